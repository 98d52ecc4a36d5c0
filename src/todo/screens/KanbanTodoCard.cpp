#include "todo/screens/KanbanTodoCard.h"

#include "platform/screens/LabelElider.h"

#include "platform/SystemColors.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/TodoDrop.h"
#include "todo/screens/TodoStyle.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::todo {

using preferences::localized;
using preferences::localizedFormat;

QString KanbanTodoCard::dueDateText(const QDateTime& date, const QDateTime& now)
{
    const QLocale zh(QLocale::Chinese, QLocale::China);
    const QDateTime local = date.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = zh.toString(local.time(), zh.timeFormat(QLocale::ShortFormat));
    if (local.date() == today)
        return localizedFormat(u"today.at.time", {time});
    if (local.date() == today.addDays(1))
        return localizedFormat(u"tomorrow.at.time", {time});
    return zh.toString(local, zh.dateTimeFormat(QLocale::ShortFormat));
}

QMimeData* KanbanTodoCard::makeDragData(const AITodoItem& todo)
{
    auto* mime = new QMimeData;
    mime->setText(dragIdText(todo.id));
    return mime;
}

KanbanTodoCard::KanbanTodoCard(const AITodoItem& todo, AITodoViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_todo(todo), m_viewModel(viewModel)
{
    setObjectName(dragIdText(todo.id));
    setAccessibleName(todo.title);
    setAcceptDrops(true);
    const QColor secondary = todoSecondaryColor(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    const bool completed = todo.status == AITodoStatus::completed;
    m_status = todoIconButton(completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                              completed ? systemGreen() : secondary, 14, this);
    m_status->setObjectName(QStringLiteral("cardStatus"));
    const QString tip = completed ? localized(u"mark.as.pending") : localized(u"mark.as.completed");
    m_status->setToolTip(tip);
    m_status->setAccessibleName(tip);
    connect(m_status, &QToolButton::clicked, this, [this] { m_viewModel.toggleTodoCompletion(m_todo); });
    layout->addWidget(m_status, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* title = todoTextLabel(todo.title, 13, QFont::Medium, QColor(), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    // Two whole lines from the top: centred, a longer text loses half of its
    // first and last lines.
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title->setMaximumHeight(textLinesHeight(title->font(), 2));
    column->addWidget(title);
    if (todo.description && !todo.description->isEmpty()) {
        auto* d = todoTextLabel(*todo.description, 11, QFont::Normal, secondary, this);
        d->setObjectName(QStringLiteral("cardDescription"));
        d->setWordWrap(true);
        d->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        d->setMaximumHeight(textLinesHeight(d->font(), 2));
        column->addWidget(d);
    }
    if (todo.dueDate) {
        const QColor c = todo.isOverdue(viewModel.store().now()) ? systemRed() : secondary;
        auto* due = new QHBoxLayout;
        due->setSpacing(4);
        due->addWidget(todoSymbolLabel(QStringLiteral("calendar"), c, 9, this));
        auto* text = todoTextLabel(dueDateText(*todo.dueDate, viewModel.store().now()), 10, QFont::Normal, c, this);
        text->setObjectName(QStringLiteral("cardDue"));
        due->addWidget(text);
        due->addStretch();
        column->addLayout(due);
    }
    layout->addLayout(column, 1);
}

// The column scrolls its cards: each keeps the height its wrapped texts
// need at its width instead of being squeezed to the column's.
void KanbanTodoCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (layout() && layout()->hasHeightForWidth()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (minimumHeight() != needed)
            setMinimumHeight(needed);
    }
}

void KanbanTodoCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(1, 0, -1, -2);
    if (m_dragging) {
        // 0.95 about the centre.
        const QPointF c = r.center();
        r = QRectF(c.x() - r.width() * 0.475, c.y() - r.height() * 0.475, r.width() * 0.95, r.height() * 0.95);
    }
    QPainterPath shadow;
    shadow.addRoundedRect(r.translated(0, 1), 6, 6);
    p.fillPath(shadow, QColor(0, 0, 0, 13));
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p.fillPath(path, palette().color(QPalette::Base));
}

void KanbanTodoCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void KanbanTodoCard::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void KanbanTodoCard::startDrag()
{
    setDragging(true);
    auto* reset = new QTimer(this);
    reset->setSingleShot(true);
    connect(reset, &QTimer::timeout, this, [this, reset] {
        setDragging(false);
        reset->deleteLater();
    });
    reset->start(platform::TimeScale::scaled(3000));
    m_resets.append(reset);

    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData(m_todo));
    drag->setPixmap(grab().scaledToWidth(std::max(1, width() / 2)));
    QPointer<KanbanTodoCard> self(this);
    beginLocalDrag();
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    endLocalDrag();
    Q_UNUSED(self);
}

void KanbanTodoCard::setDragging(bool dragging)
{
    m_dragging = dragging;
    // Made at the first drag: most cards are never dragged.
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_fade);
    }
    m_fade->setOpacity(dragging ? 0.5 : 1.0);
    setProperty("dragging", dragging);
    update();
}

void KanbanTodoCard::dragEnterEvent(QDragEnterEvent* event)
{
    if (DropPayload::acceptable(*event->mimeData()))
        event->acceptProposedAction();
}

void KanbanTodoCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (DropPayload::acceptable(*event->mimeData()))
        event->acceptProposedAction();
}

void KanbanTodoCard::dropEvent(QDropEvent* event)
{
    // Taken here, so the column around it moves nothing.
    // Only the latest reset is the card's to cancel; earlier ones still run.
    if (!m_resets.isEmpty() && m_resets.last()) {
        m_resets.last()->stop();
        m_resets.last()->deleteLater();
    }
    m_resets.removeAll(nullptr);
    setDragging(false);
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace tarno::todo
