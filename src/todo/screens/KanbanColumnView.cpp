/*
 * Shows one group as a column that puts off its work twice: makeParts() builds the header and
 * scroll area when the column first comes into view, and fillCards() then turns items from
 * m_pending into cards as they are scrolled to. Show, resize, move and scroll-bar changes all end
 * in fillCards(), which is cheap to call again. Nothing here listens to the store: name and items
 * stay as they were at construction, and renames, deletions and drops are only sent to the store.
 * Members made by makeParts() are null before it has run.
 */
#include "todo/screens/KanbanColumnView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/KanbanTodoCard.h"
#include "todo/screens/TodoDrop.h"
#include "todo/screens/TodoStyle.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::todo {

using preferences::localized;

KanbanColumnView::KanbanColumnView(const AITodoGroup& group, AITodoViewModel& viewModel, const QColor& accentColor,
                                   QWidget* parent)
    : QWidget(parent), m_group(group), m_viewModel(viewModel), m_accent(accentColor)
{
    setObjectName(QStringLiteral("column.") + dragIdText(group.id));
    setAccessibleName(group.name);
    setAcceptDrops(true);
    // Read once, here. The count badge, the empty placeholder and the cards all work from this
    // list, so they agree with each other even if the store changes before the parts are made.
    m_todos = viewModel.todosForGroup(group);
}

void KanbanColumnView::makeParts()
{
    if (m_made)
        return;
    // Set before the parts exist, because laying them out below can move the scroll bar's range,
    // which calls fillCards() and through it this method again.
    m_made = true;
    const AITodoGroup& group = m_group;
    const QColor& accentColor = m_accent;
    const QColor secondary = todoSecondaryColor(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new TodoPanel(palette().color(QPalette::Window).lighter(103), 6, this);
    outer->addWidget(m_panel);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new TodoPanel(withOpacity(accentColor, 0.05), 0, m_panel);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 8, 10, 8);
    m_name = todoTextLabel(group.name, 12, QFont::DemiBold, QColor(), header);
    m_name->setObjectName(QStringLiteral("columnName"));
    m_name->installEventFilter(this);
    h->addWidget(m_name);
    m_headerLayout = h;
    h->addStretch();
    // The default board gets no delete button, so m_delete stays null for it and each use has to
    // check.
    if (!group.isDefault) {
        m_delete = todoIconButton(QStringLiteral("xmark.circle.fill"), secondary, 11, header);
        m_delete->setObjectName(QStringLiteral("columnDelete"));
        m_delete->setToolTip(localized(u"删除看板"));
        m_delete->setAccessibleName(localized(u"删除看板"));
        connect(m_delete, &QToolButton::clicked, this, &KanbanColumnView::confirmDelete);
        h->addWidget(m_delete);
    }
    const QList<AITodoItem>& todos = m_todos;
    m_count = todoBadge(QString::number(todos.size()), 11, secondary, withOpacity(accentColor, 0.15), header);
    m_count->setObjectName(QStringLiteral("columnCount"));
    h->addWidget(m_count);
    layout->addWidget(header);
    auto* line = new QFrame(m_panel);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    auto* scroll = m_scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* cards = m_cardLayout = new QVBoxLayout(content);
    cards->setContentsMargins(0, 8, 0, 8);
    cards->setSpacing(6);
    if (todos.isEmpty()) {
        m_empty = new QWidget(content);
        m_empty->setObjectName(QStringLiteral("columnEmpty"));
        auto* e = new QVBoxLayout(m_empty);
        e->setContentsMargins(0, 20, 0, 20);
        e->setSpacing(4);
        e->addWidget(todoSymbolLabel(QStringLiteral("tray"), withOpacity(secondary, 0.3), 24, m_empty), 0,
                     Qt::AlignHCenter);
        e->addWidget(todoTextLabel(localized(u"暂无事项"), 10, QFont::Normal, secondary, m_empty), 0,
                     Qt::AlignHCenter);
        cards->addWidget(m_empty);
    } else {
        m_pending = todos;
    }
    // The stretch keeps a few cards at the top and must stay the last item: fillCards() inserts
    // each card just before it.
    cards->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &KanbanColumnView::fillCards);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &KanbanColumnView::fillCards);
    // A drag may have entered while there was no panel to highlight; setDragOver() kept the state
    // for this moment.
    if (m_dragOver)
        m_panel->setHighlight(m_accent);
    // Made while the board shows (scrolled into view): laid out and shown
    // now, as the parts of a board made before it showed would be.
    if (isVisible()) {
        outer->activate();
        m_panel->show();
    }
}

QLabel* KanbanColumnView::nameLabel()
{
    makeParts();
    return m_name;
}

QToolButton* KanbanColumnView::deleteButton()
{
    makeParts();
    return m_delete;
}

QLabel* KanbanColumnView::countBadge()
{
    makeParts();
    return m_count;
}

QWidget* KanbanColumnView::emptyPlaceholder()
{
    makeParts();
    return m_empty;
}

namespace {

// The part of the widget that its ancestors leave in view, in its own
// coordinates: empty for a column scrolled out of its quadrant's strip.
QRect shownRect(const QWidget* widget)
{
    // Walks up to the window, with offset holding each ancestor's origin in the widget's
    // coordinates, and cuts the rectangle to each ancestor's size. Take a column 200 wide at x 500
    // in a strip, behind a viewport 450 wide. Unscrolled, the viewport covers x -500 to -51 of the
    // column, so nothing is left. With the strip scrolled by 200 it covers -300 to 149, and 150
    // pixels remain.
    QRect shown = widget->rect();
    QPoint offset;
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset -= w->pos();
        shown &= QRect(offset, w->parentWidget()->size());
    }
    return shown;
}

} // namespace

bool KanbanColumnView::isInView() const
{
    return isVisible() && !shownRect(this).isEmpty();
}

void KanbanColumnView::setVisible(bool visible)
{
    // Made before it shows when it will show in view, so that its parts are
    // laid out and shown with it.
    if (visible && !m_made && !isVisible() && (isWindow() || (parentWidget() && parentWidget()->isVisible())) &&
        !shownRect(this).isEmpty())
        makeParts();
    QWidget::setVisible(visible);
}

void KanbanColumnView::fillCards()
{
    // A made board with every card made has nothing to do: the page calls
    // this for every board at each step it scrolls.
    if (m_made && m_pending.isEmpty())
        return;
    if (!isInView())
        return;
    makeParts();
    // Still needed after the check above: before makeParts() has run, m_pending is empty for every
    // board, and only now does that mean there are no items.
    if (m_pending.isEmpty())
        return;
    // About one card per 50 pixels, to two cards below the visible end.
    constexpr int cardHeight = 50;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // At the top of a viewport 400 high this is 0 + 400 + 100 = 500, so the target is 10 cards;
    // scrolled down by 300 it is 800, so 16. The target counts all cards made so far, not the ones
    // to add.
    const int visibleEnd = bar->value() + m_scroll->viewport()->height() + 2 * cardHeight;
    int target = visibleEnd / cardHeight;
    // At the end of what is made, one more batch whatever the guess said.
    if (bar->value() >= bar->maximum() - cardHeight)
        target = std::max<int>(target, int(m_cards.size()) + 8);
    QWidget* content = m_scroll->widget();
    while (!m_pending.isEmpty() && m_cards.size() < target) {
        auto* card = new KanbanTodoCard(m_pending.takeFirst(), m_viewModel, content);
        m_cardLayout->insertWidget(m_cardLayout->count() - 1, card);
        card->show();
        m_cards.append(card);
    }
}

void KanbanColumnView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fillCards();
}

void KanbanColumnView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fillCards();
}

// Reports only a move within the column's own parent. Scrolling an ancestor leaves that position
// as it is and sends no event here, so whoever scrolls has to call fillCards().
void KanbanColumnView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fillCards();
}

bool KanbanColumnView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name && event->type() == QEvent::MouseButtonDblClick) {
        startEditing();
        // The double click is used up here and goes no further to the label.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KanbanColumnView::startEditing()
{
    if (m_group.isDefault)
        return;
    // Made on the first rename: most boards are never renamed.
    if (!m_rename) {
        m_rename = new QLineEdit(m_name->parentWidget());
        m_rename->setObjectName(QStringLiteral("columnRename"));
        m_rename->setFrame(false);
        m_rename->setPlaceholderText(localized(u"看板名称"));
        m_rename->setAccessibleName(localized(u"看板名称"));
        QFont f = m_rename->font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        m_rename->setFont(f);
        // Placed right after the hidden name with a stretch of 1, so the field takes the free
        // width of the header.
        m_headerLayout->insertWidget(m_headerLayout->indexOf(m_name) + 1, m_rename, 1);
        connect(m_rename, &QLineEdit::returnPressed, this, &KanbanColumnView::submitRename);
    }
    m_rename->setText(m_group.name);
    m_editing = true;
    m_name->hide();
    if (m_delete)
        m_delete->hide();
    m_rename->show();
    m_rename->setFocus();
    m_rename->selectAll();
}

// Leaves editing first and calls the store last, so that anything reacting to the change finds the
// header back in its normal state. An empty or unchanged name just ends the editing and writes
// nothing. m_group and the label are not touched here.
void KanbanColumnView::submitRename()
{
    const QString name = m_rename->text();
    m_editing = false;
    m_rename->hide();
    m_name->show();
    if (m_delete)
        m_delete->show();
    // Untrimmed, as typed.
    if (!name.isEmpty() && name != m_group.name) {
        AITodoGroup renamed = m_group;
        renamed.name = name;
        m_viewModel.store().updateGroup(renamed);
    }
}

void KanbanColumnView::confirmDelete()
{
    auto* alert = new QMessageBox(QMessageBox::Warning, localized(u"删除看板"),
                                  QStringLiteral("确定要删除看板「") + m_group.name +
                                      QStringLiteral("」吗？该看板中的事项将移动到默认看板。"),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("deleteGroupAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->addButton(localized(u"取消"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("alertCancel"));
    QPushButton* del = alert->addButton(localized(u"删除"), QMessageBox::DestructiveRole);
    del->setObjectName(QStringLiteral("alertDelete"));
    AITodoStore* store = &m_viewModel.store();
    const AITodoGroup group = m_group;
    // Deleting the group may lead to this column being removed, so the slot uses only the store
    // pointer and a copy of the group, and has the store as its context instead of the column.
    connect(del, &QPushButton::clicked, store, [store, group] { store->deleteGroup(group); });
    m_alert = alert;
    alert->open();
}

void KanbanColumnView::setDragOver(bool over)
{
    m_dragOver = over;
    if (m_panel)
        m_panel->setHighlight(over ? m_accent : QColor());
}

// Without acceptance here Qt sends this widget no drop, which is why dropEvent() reads the payload
// without testing it again.
void KanbanColumnView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DropPayload::acceptable(*event->mimeData()))
        return;
    event->acceptProposedAction();
    setDragOver(true);
}

void KanbanColumnView::dragMoveEvent(QDragMoveEvent* event)
{
    if (DropPayload::acceptable(*event->mimeData()))
        event->acceptProposedAction();
}

void KanbanColumnView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDragOver(false);
}

// Reached for drops beside the cards; a card under the pointer accepts the drop itself and moves
// nothing. The payload is read now, while the event's mime data is valid, and the work gets copies
// and the store pointer, so it does not need this column to exist when it runs.
void KanbanColumnView::dropEvent(QDropEvent* event)
{
    setDragOver(false);
    const DropPayload payload = DropPayload::from(*event->mimeData());
    event->acceptProposedAction();
    AITodoStore* store = &m_viewModel.store();
    const AITodoGroup group = m_group;
    postDropWork(store, [store, group, payload] { handleColumnDrop(*store, group, payload); });
}

} // namespace tarno::todo
