#pragma once

#include "todo/AITodoGroup.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tarno::todo {

class AITodoViewModel;

// The window-modal sheet listing one quadrant's boards with their counts:
// "+" creates, the row's menu deletes or renames. Its own list reloads only
// after its own changes; the counts are read on every redraw.
class GroupManagementView final : public QDialog
{
    Q_OBJECT

public:
    GroupManagementView(AITodoPriority priority, AITodoViewModel& viewModel, QWidget* parent = nullptr);

    const QList<AITodoGroup>& groups() const { return m_groups; }
    QListWidget* list() const { return m_list; }
    QPushButton* doneButton() const { return m_done; }
    QToolButton* addButton() const { return m_add; }
    QLineEdit* editField() const { return m_editField; }

    void reloadGroups();
    void startEditing(const AITodoGroup& group);
    void saveEdit();
    void deleteGroup(const AITodoGroup& group);
    void createGroup(const QString& name);

private:
    void redraw();
    void showRowMenu(const QPoint& at);

    AITodoPriority m_priority;
    AITodoViewModel& m_viewModel;
    QList<AITodoGroup> m_groups;
    std::optional<AITodoGroup> m_editingGroup;
    QListWidget* m_list = nullptr;
    QPushButton* m_done = nullptr;
    QToolButton* m_add = nullptr;
    QLineEdit* m_editField = nullptr;
};

} // namespace tarno::todo
