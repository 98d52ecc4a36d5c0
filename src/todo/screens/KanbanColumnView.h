#pragma once

#include "todo/AITodoGroup.h"
#include "todo/AITodoItem.h"

#include <QColor>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarno::todo {

class AITodoViewModel;
class KanbanTodoCard;
class TodoPanel;

// One board: the header with its name (renamed by a double click unless it
// is the default board), delete button and count, then its cards or
// "暂无事项". A text drop anywhere on it moves the item into the board.
// A board scrolled off to the side is an empty widget of its width until
// it comes into view, or until one of its parts is asked for.
class KanbanColumnView final : public QWidget
{
    Q_OBJECT

public:
    KanbanColumnView(const AITodoGroup& group, AITodoViewModel& viewModel, const QColor& accentColor,
                     QWidget* parent = nullptr);

    const AITodoGroup& group() const { return m_group; }
    // Each makes the board's parts if it has not made them yet.
    QLabel* nameLabel();
    QToolButton* deleteButton();
    QLabel* countBadge();
    QWidget* emptyPlaceholder();
    // Null until the first rename.
    QLineEdit* renameField() const { return m_rename; }
    // Whether the header and the cards' area are made yet.
    bool hasParts() const { return m_made; }
    const QList<KanbanTodoCard*>& cards() const { return m_cards; }
    // The items the board was built with.
    const QList<AITodoItem>& todos() const { return m_todos; }
    bool isDragOver() const { return m_dragOver; }
    bool isEditing() const { return m_editing; }
    QMessageBox* deleteAlert() const { return m_alert; }
    // Makes the parts and the cards that have come into view, none while
    // the column lies outside what its window shows (a board scrolled off to
    // the side); the quadrant calls it when its strip scrolls.
    void fillCards();
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Makes the header, the divider and the cards' scroll area once.
    void makeParts();
    bool isInView() const;
    void startEditing();
    void submitRename();
    void confirmDelete();
    void setDragOver(bool over);

    AITodoGroup m_group;
    AITodoViewModel& m_viewModel;
    QColor m_accent;
    TodoPanel* m_panel = nullptr;
    QLabel* m_name = nullptr;
    QLineEdit* m_rename = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QToolButton* m_delete = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_empty = nullptr;
    QList<KanbanTodoCard*> m_cards;
    QList<AITodoItem> m_todos;
    // Cards are made as they scroll in.
    QList<AITodoItem> m_pending;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    bool m_made = false;
    bool m_dragOver = false;
    bool m_editing = false;
    QPointer<QMessageBox> m_alert;
};

} // namespace tarno::todo
