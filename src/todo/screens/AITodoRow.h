#pragma once

#include "todo/AITodoItem.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tarno {
class LiftEffect;
class StateAnimation;
}

namespace tarno::todo {

class AITodoViewModel;
class TodoPanel;

// One row of the list: completion control, title, description, priority
// badge and due date; archive and delete (or restore) only while hovered.
// The badge and the date open their editors in popovers.
class AITodoRow final : public QWidget
{
    Q_OBJECT

public:
    AITodoRow(const AITodoItem& todo, AITodoViewModel& viewModel, bool isArchived, QWidget* parent = nullptr);

    const AITodoItem& todo() const { return m_todo; }
    bool isHovered() const { return m_hovered; }
    // How far the hover look has come (0 at rest, 1 hovered; the spring may
    // pass it) and the row's scale about its centre now.
    qreal hoverAmount() const;
    qreal hoverScale() const;
    QToolButton* completionButton() const { return m_complete; }
    QToolButton* priorityBadge() const { return m_badge; }
    QToolButton* dueDateButton() const { return m_due; }
    QToolButton* archiveButton() const { return m_archive; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* restoreButton() const { return m_restore; }
    QWidget* trailing() const { return m_trailing; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    // The open popovers, or null.
    QFrame* priorityPopover() const { return m_priorityPopover; }
    QFrame* dueDatePopover() const { return m_dueDatePopover; }

    // The short date and time of the user's locale.
    static QString dueText(const QDateTime& date);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);
    void togglePriorityPicker();
    void toggleDueDatePicker();

    AITodoItem m_todo;
    AITodoViewModel& m_viewModel;
    bool m_archived;
    bool m_hovered = false;
    StateAnimation* m_hover = nullptr;
    LiftEffect* m_lift = nullptr;
    QToolButton* m_complete = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QToolButton* m_badge = nullptr;
    QToolButton* m_due = nullptr;
    QWidget* m_trailing = nullptr;
    QToolButton* m_archive = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_restore = nullptr;
    QPointer<QFrame> m_priorityPopover;
    QPointer<QFrame> m_dueDatePopover;
};

// A Qt::Popup frame holding content, shown under anchor; it closes on a
// click outside and deletes itself on close.
QFrame* showPopover(QWidget* anchor, QWidget* content);

} // namespace tarno::todo
