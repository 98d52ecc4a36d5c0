/*
 * Shows one quadrant as a header over a sideways strip of columns, and keeps it in step with the
 * store. A resize of the strip's viewport first sets the column widths and then lets the columns
 * make their cards; scrolling does only the latter. Menu actions, dialogs and drops go to the
 * store or the view model and leave the widgets alone: their result shows once refresh() has
 * swapped the columns concerned, or the caller has made a new cell because it returned false. Drag
 * events drive one animation, whose amount paintEvent() turns into the highlight's opacity and
 * scale.
 */
#include "todo/screens/QuadrantCell.h"

#include "platform/SystemColors.h"
#include "platform/screens/ScreenStyle.h"
#include "platform/screens/StateAnimation.h"
#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/GroupManagementView.h"
#include "todo/screens/KanbanColumnView.h"
#include "todo/screens/TodoDrop.h"
#include "todo/screens/TodoStyle.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::todo {

using preferences::localized;

// The last priority leaves the switch for the shared return, which also serves a value outside the
// enumeration. With no default label, a compiler can warn when a new priority has no case.
QuadrantCell::Look QuadrantCell::lookFor(AITodoPriority priority)
{
    switch (priority) {
    case AITodoPriority::importantUrgent:
        return {localized(u"todo.quadrant.important.urgent"), localized(u"todo.quadrant.important.urgent.desc"),
                QStringLiteral("exclamationmark.triangle.fill"), systemRed(), QColor::fromRgbF(1.0, 0.95, 0.96)};
    case AITodoPriority::importantNotUrgent:
        return {localized(u"todo.quadrant.important.not.urgent"),
                localized(u"todo.quadrant.important.not.urgent.desc"), QStringLiteral("star.fill"), systemOrange(),
                QColor::fromRgbF(1.0, 0.97, 0.94)};
    case AITodoPriority::notImportantUrgent:
        return {localized(u"todo.quadrant.not.important.urgent"),
                localized(u"todo.quadrant.not.important.urgent.desc"), QStringLiteral("clock.fill"), systemYellow(),
                QColor::fromRgbF(1.0, 0.99, 0.96)};
    case AITodoPriority::notImportantNotUrgent:
        break;
    }
    return {localized(u"todo.quadrant.not.important.not.urgent"),
            localized(u"todo.quadrant.not.important.not.urgent.desc"), QStringLiteral("circle.fill"), systemGray(),
            QColor::fromRgbF(0.97, 0.98, 0.99)};
}

QuadrantCell::QuadrantCell(const Look& look, const QList<AITodoItem>& todos, AITodoViewModel& viewModel,
                           AITodoPriority targetPriority, QWidget* parent)
    : QWidget(parent), m_look(look), m_viewModel(viewModel), m_priority(targetPriority)
{
    setObjectName(QStringLiteral("quadrant.") + rawValue(targetPriority));
    setAccessibleName(look.title);
    setAcceptDrops(true);
    m_dropHighlight = new StateAnimation(Motion::easeInOut(0.2), this);
    // paintEvent() reads the animation's amount, so each step needs a repaint. The empty qOverload
    // picks update() without arguments among its overloads.
    connect(m_dropHighlight, &StateAnimation::amountChanged, this, qOverload<>(&QWidget::update));
    const QColor secondary = todoSecondaryColor(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new TodoPanel(withOpacity(look.color, 0.05), 0, this);
    m_header = header;
    header->setObjectName(QStringLiteral("quadrantHeader"));
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(12, 8, 12, 8);
    hv->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(todoSymbolLabel(look.icon, look.color, 14, header));
    auto* title = todoTextLabel(look.title, 13, QFont::DemiBold, QColor(), header);
    title->setObjectName(QStringLiteral("quadrantTitle"));
    top->addWidget(title);
    top->addStretch();
    m_count = todoBadge(QString::number(todos.size()), 12, secondary, withOpacity(look.color, 0.15), header);
    m_count->setObjectName(QStringLiteral("quadrantCount"));
    top->addWidget(m_count);
    hv->addLayout(top);
    auto* subtitle = todoTextLabel(look.subtitle, 11, QFont::Normal, secondary, header);
    subtitle->setObjectName(QStringLiteral("quadrantSubtitle"));
    hv->addWidget(subtitle);
    layout->addWidget(header);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
        // The signal gives the position in the header's coordinates, while popup() wants it on the
        // screen.
        makeHeaderMenu()->popup(header->mapToGlobal(at));
    });
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    QList<AITodoGroup> groups = viewModel.store().groupsForPriority(targetPriority);
    if (groups.isEmpty())
        groups = viewModel.store().ensureDefaultGroup(targetPriority);
    auto* scroll = m_scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Taken after the default group has been asked for, so that it matches the columns built
    // below, order included. refresh() compares the store's groups with it.
    m_groups = groups;
    auto* strip = m_strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    auto* h = new QHBoxLayout(strip);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(12);
    for (const AITodoGroup& group : std::as_const(groups)) {
        auto* column = new KanbanColumnView(group, viewModel, look.color, strip);
        column->setFixedWidth(columnWidth);
        h->addWidget(column);
        m_columns.append(column);
    }
    auto* tile = new TodoPanel(palette().color(QPalette::Base), 6, strip);
    tile->setBorder(withOpacity(look.color, 0.3), 1, true);
    m_tile = tile;
    tile->setFixedSize(columnWidth, tileHeight);
    auto* tl = new QVBoxLayout(tile);
    tl->setContentsMargins(0, 0, 0, 0);
    m_addTile = new TodoPlainButton(tile);
    m_addTile->setObjectName(QStringLiteral("addGroupTile"));
    m_addTile->setAccessibleName(localized(u"添加看板"));
    // Expanding both ways makes the whole tile clickable, not just the symbol and text.
    m_addTile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* bl = new QVBoxLayout(m_addTile);
    bl->setSpacing(8);
    bl->addStretch();
    auto* plus = todoSymbolLabel(QStringLiteral("plus.circle"), look.color, 24, m_addTile);
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    bl->addWidget(plus, 0, Qt::AlignHCenter);
    auto* addText = todoTextLabel(localized(u"添加看板"), 11, QFont::Normal, secondary, m_addTile);
    addText->setAttribute(Qt::WA_TransparentForMouseEvents);
    addText->setWordWrap(true);
    addText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    bl->addWidget(addText, 0, Qt::AlignHCenter);
    bl->addStretch();
    tl->addWidget(m_addTile);
    // Top alignment keeps the small tile from being centred in the height of the strip, and the
    // stretch after it takes the spare width, so that the columns stay together at the left.
    h->addWidget(tile, 0, Qt::AlignTop);
    h->addStretch();
    connect(m_addTile, &QToolButton::clicked, this, &QuadrantCell::openCreateGroupDialog);
    scroll->setWidget(strip);
    layout->addWidget(scroll, 1);
    // Installed once the tile and columns exist, since a resize seen by the filter runs
    // fitColumns(), which uses them.
    scroll->viewport()->installEventFilter(this);
    // Boards scrolled in from the side make their parts and cards then.
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &QuadrantCell::fillColumns);
}

void QuadrantCell::fillColumns()
{
    for (KanbanColumnView* column : std::as_const(m_columns))
        column->fillCards();
}

// Watches the viewport and not the cell, as its width is the room the columns have. The event is
// passed on, so the scroll area still handles it.
bool QuadrantCell::eventFilter(QObject* watched, QEvent* event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // Widths come first, so that cards are made for the width they will have.
        fitColumns();
        // A wider strip can bring boards into view.
        fillColumns();
    }
    return QWidget::eventFilter(watched, event);
}

void QuadrantCell::fitColumns()
{
    constexpr int compactTile = 64;
    // 16 is the strip's left and right margins, 8 each, and the 12 below is its spacing; they must
    // change together with the layout in the constructor.
    const int room = m_scroll->viewport()->width() - 16;
    int tile = columnWidth;
    m_columnWidth = columnWidth;
    // A full column, the spacing and a full tile take 280 + 12 + 280 = 572. With less room than
    // that, a single column gets the compact tile beside it; with several columns all keep the
    // full width and the strip scrolls.
    if (m_columns.size() == 1 && room < 2 * columnWidth + 12) {
        tile = compactTile;
        // With a viewport of 316 the room is 300 and the column gets 300 - 12 - 64 = 224, an exact
        // fit. At 400 the result of 308 is held to 280. At 200 it would be 108 and is raised to
        // 160, so the strip then scrolls after all.
        m_columnWidth = std::clamp(room - 12 - compactTile, 160, columnWidth);
    }
    m_tile->setFixedSize(tile, tileHeight);
    for (KanbanColumnView* column : std::as_const(m_columns))
        column->setFixedWidth(m_columnWidth);
}

// The groups are compared before anything is touched, so a false result leaves the cell as it was.
bool QuadrantCell::refresh(const QList<AITodoItem>& todos)
{
    if (m_viewModel.store().groupsForPriority(m_priority) != m_groups)
        return false;
    m_count->setText(QString::number(todos.size()));
    auto* strip = static_cast<QHBoxLayout*>(m_strip->layout());
    // A reference to the list's own entry, so that the assignment below puts the new column into
    // m_columns.
    for (KanbanColumnView*& column : m_columns) {
        const AITodoGroup group = column->group();
        if (m_viewModel.todosForGroup(group) == column->todos())
            continue;
        auto* fresh = new KanbanColumnView(group, m_viewModel, m_look.color, m_strip);
        // A swap does not resize the viewport, so fitColumns() will not run for the new column; it
        // takes the width last worked out.
        fresh->setFixedWidth(m_columnWidth);
        // In its place from the start, so that it makes the cards of what
        // shows there.
        fresh->setGeometry(column->geometry());
        // replaceWidget() hands back the layout item that held the old column, and the caller owns
        // it. Deleting the item does not delete the column.
        delete strip->replaceWidget(column, fresh);
        // deleteLater: one of its cards may still be the source of a drag.
        column->hide();
        column->deleteLater();
        column = fresh;
        // A child made after its parent was shown starts hidden.
        fresh->show();
    }
    return true;
}

// Returns the menu unshown, for the caller to pop up. It deletes itself when closed, so a caller
// must not keep the pointer past that.
QMenu* QuadrantCell::makeHeaderMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("quadrantMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor text = palette().color(QPalette::WindowText);
    menu->addAction(todoSymbolIcon(QStringLiteral("plus.circle"), text, 14), localized(u"新建分组"), this,
                    &QuadrantCell::openCreateGroupDialog);
    menu->addAction(todoSymbolIcon(QStringLiteral("slider.horizontal.3"), text, 14), localized(u"管理分组"), this,
                    &QuadrantCell::openGroupManagement);
    menu->addSeparator();
    AITodoViewModel* vm = &m_viewModel;
    const AITodoPriority priority = m_priority;
    // The handler holds the view model and the priority, not the cell, which may be replaced once
    // the groups have been reset.
    menu->addAction(todoSymbolIcon(QStringLiteral("arrow.counterclockwise"), text, 14), localized(u"重置为默认分组"),
                    vm, [vm, priority] { vm->resetGroupsToDefault(priority); });
    return menu;
}

void QuadrantCell::openCreateGroupDialog()
{
    AITodoStore* store = &m_viewModel.store();
    const AITodoPriority priority = m_priority;
    // The dialog belongs to the window and its callback holds the store and the priority, so a
    // name can still be entered after this cell has been replaced.
    openNewGroupDialog(window(), [store, priority](const QString& name) { store->createGroup(name, priority); });
}

void QuadrantCell::openGroupManagement()
{
    // Parented to the window: the cell is rebuilt with every store change.
    auto* sheet = new GroupManagementView(m_priority, m_viewModel, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A QPointer, so groupManagement() gives null again once closing has deleted the sheet.
    m_sheet = sheet;
    sheet->open();
}

// The flag changes at once, while the highlight follows over the length of the animation.
void QuadrantCell::setDragOver(bool over)
{
    m_dragOver = over;
    m_dropHighlight->setOn(over);
}

qreal QuadrantCell::dropHighlightOpacity() const
{
    return std::clamp(m_dropHighlight->amount(), 0.0, 1.0);
}

qreal QuadrantCell::dropHighlightScale() const
{
    // Half faded in gives 0.95 + 0.05 * 0.5 = 0.975.
    return 0.95 + 0.05 * dropHighlightOpacity();
}

QColor QuadrantCell::dropHighlightColor() const
{
    return withOpacity(accentColor(this), dropHighlightOpacity());
}

void QuadrantCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, m_look.backgroundColor);
    const qreal shown = dropHighlightOpacity();
    if (shown > 0) {
        // In the accent colour, growing from 0.95 about the centre as it
        // fades in.
        const qreal scale = dropHighlightScale();
        // These three calls scale about the centre instead of the top left corner, and their order
        // matters. In a cell 400 wide at scale 0.95 the left edge lands at 10 and the right one at
        // 390.
        p.translate(r.center());
        p.scale(scale, scale);
        p.translate(-r.center());
        const QColor accent = accentColor(this);
        p.fillRect(r, withOpacity(accent, 0.1 * shown));
        p.setPen(QPen(dropHighlightColor(), 2));
        // The outline is 2 wide and centred on its path; moving the path in by 1 keeps the whole
        // stroke inside the cell at full scale.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
    }
}

// Without accepting the enter event the cell would get no moves and no drop, so an unusable
// payload ends here, before the highlight is switched on.
void QuadrantCell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DropPayload::acceptable(*event->mimeData()))
        return;
    event->acceptProposedAction();
    setDragOver(true);
}

void QuadrantCell::dragMoveEvent(QDragMoveEvent* event)
{
    if (DropPayload::acceptable(*event->mimeData()))
        event->acceptProposedAction();
}

// Also comes when the drag moves on to a child that accepts it, so the highlight goes out there
// too.
void QuadrantCell::dragLeaveEvent(QDragLeaveEvent*)
{
    setDragOver(false);
}

void QuadrantCell::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight must be ended here.
    setDragOver(false);
    const DropPayload payload = DropPayload::from(*event->mimeData());
    event->acceptProposedAction();
    AITodoStore* store = &m_viewModel.store();
    const AITodoPriority priority = m_priority;
    // The work gets copies of the payload and the priority and a pointer to the store. It needs
    // neither the event's mime data, which may be gone after the drop, nor this cell, which the
    // change may replace.
    postDropWork(store, [store, priority, payload] { handleQuadrantDrop(*store, priority, payload); });
}

} // namespace tarno::todo
