#pragma once

#include "todo/AITodoItem.h"
#include "todo/screens/GroupManagementView.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;

namespace tarno {
class StateAnimation;
}

namespace tarno::todo {

class AITodoViewModel;
class KanbanColumnView;
class TodoPanel;

// One quadrant: its header (symbol, title, count, advice, context menu),
// its boards as columns in a horizontal strip and the add tile. A text drop
// outside the columns gives the dropped item this quadrant's priority.
class QuadrantCell final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int columnWidth = 280;
    static constexpr int tileHeight = 100;
    // Header, divider, a column's header and one card.
    static constexpr int minimumHeight = 230;

    struct Look
    {
        QString title;
        QString subtitle;
        QString icon;
        QColor color;
        QColor backgroundColor;
    };
    QuadrantCell(const Look& look, const QList<AITodoItem>& todos, AITodoViewModel& viewModel,
                 AITodoPriority targetPriority, QWidget* parent = nullptr);

    AITodoPriority targetPriority() const { return m_priority; }
    QWidget* header() const { return m_header; }
    QLabel* countBadge() const { return m_count; }
    QToolButton* addTile() const { return m_addTile; }
    const QList<KanbanColumnView*>& columns() const { return m_columns; }
    bool isDragOver() const { return m_dragOver; }
    // The drop highlight now: how far it has faded in (0 gone, 1 whole), its
    // scale about the cell's centre (0.95 to 1) and its outline's colour.
    qreal dropHighlightOpacity() const;
    qreal dropHighlightScale() const;
    QColor dropHighlightColor() const;
    GroupManagementView* groupManagement() const { return m_sheet; }
    // The header's menu: "新建分组", "管理分组", separator, "重置为默认分组".
    QMenu* makeHeaderMenu();
    void openCreateGroupDialog();
    void openGroupManagement();

    static Look lookFor(AITodoPriority priority);

    // Brings the cell up to date with the store by rebuilding only the
    // boards whose items changed. False when the boards themselves changed
    // (created, renamed, deleted, reordered): the cell must be made anew.
    bool refresh(const QList<AITodoItem>& todos);
    // Makes the boards and cards that have come into view; called when the
    // strip scrolls or widens, and when the view moves in what holds it.
    void fillColumns();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDragOver(bool over);
    // Narrows the columns and the add tile so that a quadrant with one
    // group shows it whole, without a sideways scroll.
    void fitColumns();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Look m_look;
    AITodoViewModel& m_viewModel;
    AITodoPriority m_priority;
    QWidget* m_header = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_addTile = nullptr;
    QList<AITodoGroup> m_groups;
    QList<KanbanColumnView*> m_columns;
    QWidget* m_strip = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_tile = nullptr;
    int m_columnWidth = columnWidth;
    bool m_dragOver = false;
    // Fades and grows the drop highlight in and out.
    StateAnimation* m_dropHighlight = nullptr;
    QPointer<GroupManagementView> m_sheet;
};

} // namespace tarno::todo
