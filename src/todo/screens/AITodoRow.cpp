#include "todo/screens/AITodoRow.h"

#include "platform/screens/LiftEffect.h"
#include "platform/screens/StateAnimation.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/DueDatePickerView.h"
#include "todo/screens/PriorityPickerView.h"
#include "todo/screens/TodoStyle.h"
#include "preferences/InterfaceDates.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::todo {

using preferences::localized;

// The popup takes over content and is itself a child of anchor, so it goes when the anchor does
// even if it was never closed.
QFrame* showPopover(QWidget* anchor, QWidget* content)
{
    auto* popup = new QFrame(anchor, Qt::Popup);
    popup->setObjectName(QStringLiteral("popover"));
    // Closing deletes the frame later, from the event loop, so a picker's callback may close its
    // own popover and still finish. Callers should hold the result in a QPointer, as the row does,
    // since that turns null by itself.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(popup);
    layout->addWidget(content);
    // The size comes first so the frame opens at its content's size; its top left corner then
    // lands 4 pixels below the anchor's bottom left, for instance at (0, 24) in the coordinates of
    // an anchor 20 high.
    popup->adjustSize();
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    popup->show();
    return popup;
}

QString AITodoRow::dueText(const QDateTime& date)
{
    const QLocale locale = preferences::interfaceLocale();
    return locale.toString(date.toLocalTime(), locale.dateTimeFormat(QLocale::ShortFormat));
}

AITodoRow::AITodoRow(const AITodoItem& todo, AITodoViewModel& viewModel, bool isArchived, QWidget* parent)
    : QWidget(parent), m_todo(todo), m_viewModel(viewModel), m_archived(isArchived)
{
    setObjectName(dragIdText(todo.id));
    setAttribute(Qt::WA_Hover);
    // Hovered: filled, outlined, the buttons shown and 1.01 about the centre,
    // eased by a spring of response 0.2 s and damping 0.8.
    m_lift = new LiftEffect({}, {1.01}, 10, this);
    setGraphicsEffect(m_lift);
    m_hover = new StateAnimation(Motion::spring(0.2, 0.8), this);
    const QColor secondary = todoSecondaryColor(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);

    const bool completed = todo.status == AITodoStatus::completed;
    m_complete = todoSymbolButton(completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                  completed ? systemGreen() : secondary, 20, this);
    m_complete->setObjectName(QStringLiteral("completionButton"));
    const QString completeTip = completed ? localized(u"mark.as.pending") : localized(u"mark.as.completed");
    m_complete->setToolTip(completeTip);
    m_complete->setAccessibleName(completeTip);
    layout->addWidget(m_complete, 0, Qt::AlignTop);
    connect(m_complete, &QToolButton::clicked, this, [this] { m_viewModel.toggleTodoCompletion(m_todo); });

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = todoTextLabel(todo.title, 14, QFont::Normal, completed ? secondary : QColor(), this);
    m_title->setObjectName(QStringLiteral("todoTitle"));
    m_title->setWordWrap(true);
    if (completed) {
        QFont f = m_title->font();
        f.setStrikeOut(true);
        m_title->setFont(f);
    }
    column->addWidget(m_title);
    // A missing and an empty description are treated alike: no label is made and m_description
    // stays null.
    if (todo.description && !todo.description->isEmpty()) {
        m_description = todoTextLabel(*todo.description, 11, QFont::Normal, secondary, this);
        m_description->setObjectName(QStringLiteral("todoDescription"));
        m_description->setWordWrap(true);
        column->addWidget(m_description);
    }
    auto* meta = new QHBoxLayout;
    meta->setSpacing(12);
    const PriorityLook look = priorityLook(todo.priority);
    m_badge = todoSymbolButton(look.symbol, look.color, 11, this);
    m_badge->setObjectName(QStringLiteral("priorityBadge"));
    m_badge->setText(displayName(todo.priority));
    m_badge->setAccessibleName(displayName(todo.priority));
    m_badge->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_badge->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 4px; padding: 4px 8px; "
                                          "background: %1; color: %2; font-size: 11px; }")
                               .arg(cssColor(withOpacity(look.color, 0.2)), cssColor(look.color)));
    meta->addWidget(m_badge);
    const bool overdue = todo.isOverdue(viewModel.store().now());
    const QColor dueColor = overdue ? systemRed() : secondary;
    m_due = todoSymbolButton(todo.dueDate ? QStringLiteral("calendar") : QStringLiteral("calendar.badge.plus"), dueColor,
                             11, this);
    m_due->setObjectName(QStringLiteral("dueDateButton"));
    m_due->setText(todo.dueDate ? dueText(*todo.dueDate) : localized(u"add.due.date"));
    m_due->setAccessibleName(m_due->text());
    m_due->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_due->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; "
                                        "font-size: 11px; }")
                             .arg(cssColor(dueColor)));
    meta->addWidget(m_due);
    meta->addStretch();
    column->addLayout(meta);
    layout->addLayout(column, 1);
    connect(m_badge, &QToolButton::clicked, this, &AITodoRow::togglePriorityPicker);
    connect(m_due, &QToolButton::clicked, this, &AITodoRow::toggleDueDatePicker);

    m_trailing = new QWidget(this);
    m_trailing->setObjectName(QStringLiteral("trailing"));
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    const auto small = [&](const QString& symbol, const QColor& color, const QString& tip, const QString& name) {
        auto* b = todoSymbolButton(symbol, color, 12, m_trailing);
        b->setObjectName(name);
        b->setFixedSize(20, 20);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        trailing->addWidget(b);
        return b;
    };
    const QUuid id = todo.id;
    if (!isArchived) {
        // Two buttons of 20 and a gap of 6 need 46, so they fit the fixed 52.
        m_trailing->setFixedWidth(52);
        m_archive = small(QStringLiteral("archivebox"), secondary, localized(u"archive"), QStringLiteral("archiveButton"));
        m_delete = small(QStringLiteral("trash"), systemRed(), localized(u"delete"), QStringLiteral("deleteButton"));
        connect(m_archive, &QToolButton::clicked, this, [this, id] { m_viewModel.store().archiveTodo(id); });
        connect(m_delete, &QToolButton::clicked, this, [this, id] { m_viewModel.store().deleteTodo(id); });
    } else {
        m_restore = small(QStringLiteral("arrow.uturn.backward"), systemBlue(), localized(u"restore"),
                          QStringLiteral("restoreButton"));
        connect(m_restore, &QToolButton::clicked, this, [this, id] { m_viewModel.store().restoreTodo(id); });
    }
    // Fading with an effect rather than hiding keeps the buttons in the layout, so the title's
    // wrapping doesn't change on hover.
    auto* fade = new QGraphicsOpacityEffect(m_trailing);
    fade->setOpacity(0);
    m_trailing->setGraphicsEffect(fade);
    layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // The spring may overshoot: at 1.05 the lift gets the full 1.05, while the opacity is held at
    // 1.
    connect(m_hover, &StateAnimation::amountChanged, this, [this, fade](qreal amount) {
        m_lift->setAmount(amount);
        fade->setOpacity(std::clamp(amount, 0.0, 1.0));
        update();
    });
    // Comes last because it touches the trailing widget and the buttons made above, and makes them
    // let clicks through from the start.
    setHovered(false);
}

qreal AITodoRow::hoverAmount() const
{
    return m_hover->amount();
}

qreal AITodoRow::hoverScale() const
{
    return m_lift->look().scale;
}

// Sets the target at once and lets the animation follow, so the buttons take clicks from the
// moment the pointer enters, not when the fade ends.
void AITodoRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_hover->setOn(hovered);
    // Invisible buttons let clicks through to the row and keep their space.
    m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    // An archived row has only the restore button and other rows only the other two, so some of
    // these are null.
    for (QToolButton* b : {m_archive, m_delete, m_restore}) {
        if (b)
            b->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    }
    update();
}

void AITodoRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void AITodoRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void AITodoRow::paintEvent(QPaintEvent*)
{
    // At half way, 0.5, the fill has opacity 0.05 and the outline 0.1; at rest nothing is painted.
    const qreal amount = std::clamp(m_hover->amount(), 0.0, 1.0);
    if (amount <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = todoSecondaryColor(this);
    QPainterPath path;
    // Half a pixel in on each side, so the 1 wide outline falls on whole pixels and isn't cut at
    // the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, 10, 10);
    p.fillPath(path, withOpacity(secondary, 0.1 * amount));
    p.setPen(QPen(withOpacity(secondary, 0.2 * amount), 1));
    p.drawPath(path);
}

// The QPointer is null once a closed popover has been deleted, so it alone tells whether to close
// or to open.
void AITodoRow::togglePriorityPicker()
{
    if (m_priorityPopover) {
        m_priorityPopover->close();
        return;
    }
    QPointer<AITodoRow> self(this);
    auto* picker = new PriorityPickerView(m_todo.priority, [self](AITodoPriority priority) {
        if (!self)
            return;
        // Copied before anything else, so what is passed on doesn't depend on the row outliving
        // the update.
        const AITodoItem todo = self->m_todo;
        if (self->m_priorityPopover)
            self->m_priorityPopover->close();
        self->m_viewModel.updateTodoPriority(todo, priority);
    });
    m_priorityPopover = showPopover(m_badge, picker);
}

void AITodoRow::toggleDueDatePicker()
{
    if (m_dueDatePopover) {
        m_dueDatePopover->close();
        return;
    }
    QPointer<AITodoRow> self(this);
    // No date clears the due date; otherwise the copy takes the new one. Either way updatedAt is
    // set from the store's clock.
    auto* picker = new DueDatePickerView(m_todo.dueDate, [self](const std::optional<QDateTime>& date) {
        if (!self)
            return;
        AITodoItem todo = self->m_todo;
        todo.dueDate = date;
        todo.updatedAt = self->m_viewModel.store().now();
        AITodoStore& store = self->m_viewModel.store();
        if (self->m_dueDatePopover)
            self->m_dueDatePopover->close();
        store.updateTodo(todo);
    });
    m_dueDatePopover = showPopover(m_due, picker);
}

} // namespace tarno::todo
