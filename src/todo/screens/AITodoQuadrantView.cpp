/*
 * Shows to-do items as a two by two board with one QuadrantCell per priority. Store and view model
 * signals queue one rebuild, which offers each cell its new items through refresh and replaces the
 * cells that decline. placeCells gives them their geometry after a rebuild or resize, and
 * paintEvent draws the dividing cross from the same inner rectangle, so the margins in both must
 * change together.
 */
#include "todo/screens/AITodoQuadrantView.h"

#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/QuadrantCell.h"

#include <QPainter>
#include <QTimer>

#include <utility>

namespace tarno::todo {

AITodoQuadrantView::AITodoQuadrantView(AITodoViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("quadrantView"));
    // The 16 is the 8 pixel margin above and below, so at this height each cell gets exactly
    // minimumHeight.
    setMinimumHeight(2 * QuadrantCell::minimumHeight + 16);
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
        // Cleared before rebuild, so a change signalled while it runs queues another pass.
        m_rebuildQueued = false;
        rebuild();
    });
}

void AITodoQuadrantView::rebuild()
{
    // True on the first run from the constructor; later runs rely on m_cells being in
    // allPriorities order.
    const bool fresh = m_cells.size() != 4;
    QList<QuadrantCell*> made;
    for (std::size_t i = 0; i < allPriorities.size(); ++i) {
        const AITodoPriority priority = allPriorities[i];
        const QList<AITodoItem> todos = m_viewModel.todosForPriority(priority);
        if (!fresh && m_cells[qsizetype(i)]->refresh(todos))
            continue;
        auto* cell = new QuadrantCell(QuadrantCell::lookFor(priority), todos, m_viewModel, priority, this);
        if (fresh) {
            m_cells.append(cell);
        } else {
            // deleteLater: a card of the old cell may still be the source of a drag.
            QuadrantCell* old = std::exchange(m_cells[qsizetype(i)], cell);
            old->hide();
            old->deleteLater();
        }
        made.append(cell);
    }
    placeCells();
    // Widgets added to a visible parent stay hidden until shown; placing them first keeps them
    // from appearing at a default position.
    for (QuadrantCell* cell : std::as_const(made))
        cell->show();
}

void AITodoQuadrantView::placeCells()
{
    if (m_cells.size() != 4)
        return;
    // A widget of 840 by 616 leaves 800 by 600 inside, so cells are 400 by 300 and index 3 sits at
    // 420, 308.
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

void AITodoQuadrantView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Scrolled in the to-do screen: boards that were below what it showed
    // come into view.
    for (QuadrantCell* cell : std::as_const(m_cells))
        cell->fillColumns();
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
