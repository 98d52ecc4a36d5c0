#include "todo/screens/AITodoQuadrantView.h"

#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/QuadrantCell.h"

#include <QPainter>
#include <QTimer>

namespace tarno::todo {

AITodoQuadrantView::AITodoQuadrantView(AITodoViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("quadrantView"));
    AITodoStore* store = &viewModel.store();
    connect(store, &AITodoStore::activeTodosChanged, this, &AITodoQuadrantView::rebuildSoon);
    connect(store, &AITodoStore::groupsChanged, this, &AITodoQuadrantView::rebuildSoon);
    connect(&viewModel, &AITodoViewModel::showCompletedTodosChanged, this, &AITodoQuadrantView::rebuildSoon);
    rebuild();
}

void AITodoQuadrantView::rebuildSoon()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void AITodoQuadrantView::rebuild()
{
    // deleteLater: a card of an old cell may still be the source of a drag.
    for (QuadrantCell* cell : std::as_const(m_cells)) {
        cell->hide();
        cell->deleteLater();
    }
    m_cells.clear();
    for (AITodoPriority priority : allPriorities) {
        auto* cell = new QuadrantCell(QuadrantCell::lookFor(priority), m_viewModel.todosForPriority(priority),
                                      m_viewModel, priority, this);
        m_cells.append(cell);
    }
    placeCells();
    for (QuadrantCell* cell : std::as_const(m_cells))
        cell->show();
}

void AITodoQuadrantView::placeCells()
{
    if (m_cells.size() != 4)
        return;
    const QRect inner = rect().adjusted(20, 8, -20, -8);
    const int w = inner.width() / 2;
    const int h = inner.height() / 2;
    for (int i = 0; i < 4; ++i) {
        const int col = i % 2;
        const int row = i / 2;
        m_cells[i]->setGeometry(inner.left() + col * w, inner.top() + row * h, w, h);
    }
}

void AITodoQuadrantView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCells();
}

void AITodoQuadrantView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect inner = rect().adjusted(20, 8, -20, -8);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    p.setPen(line);
    p.drawLine(inner.left() + inner.width() / 2, inner.top(), inner.left() + inner.width() / 2, inner.bottom());
    p.drawLine(inner.left(), inner.top() + inner.height() / 2, inner.right(), inner.top() + inner.height() / 2);
}

} // namespace tarno::todo
