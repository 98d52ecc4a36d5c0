/*
 * Lists the groups of one priority and writes each edit straight to the store, so there is nothing
 * left to save when the dialog closes. The rows are drawn from m_groups, a copy that
 * reloadGroups() fetches; store signals lead only to redraw(), which rebuilds the rows from that
 * copy with fresh counts. Every edit therefore calls the store first and reloadGroups() after it.
 * While m_editingGroup is set, the row with its id holds a text field instead of a label.
 */
#include "todo/screens/GroupManagementView.h"

#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/TodoStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::todo {

using preferences::localized;
using preferences::localizedFormat;

GroupManagementView::GroupManagementView(AITodoPriority priority, AITodoViewModel& viewModel, QWidget* parent)
    : QDialog(parent), m_priority(priority), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("groupManagement"));
    setWindowTitle(localized(u"管理分组"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_done = new QPushButton(localized(u"完成"), this);
    m_done->setObjectName(QStringLiteral("groupDone"));
    // Return in the rename field also reaches the dialog, which would otherwise press this button
    // as its automatic default and close in the middle of a rename.
    m_done->setAutoDefault(false);
    bar->addWidget(m_done);
    bar->addStretch();
    bar->addWidget(todoTextLabel(localized(u"管理分组"), 0, QFont::DemiBold, QColor(), this));
    bar->addStretch();
    m_add = todoSymbolButton(QStringLiteral("plus"), palette().color(QPalette::WindowText), 16, this);
    m_add->setObjectName(QStringLiteral("groupAdd"));
    m_add->setAccessibleName(QStringLiteral("plus"));
    bar->addWidget(m_add);
    layout->addLayout(bar);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("groupList"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_add, &QToolButton::clicked, this, [this] {
        openNewGroupDialog(this, [this](const QString& name) { createGroup(name); });
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, &GroupManagementView::showRowMenu);
    // Counts follow every change; the list itself does not.
    AITodoStore* store = &viewModel.store();
    connect(store, &AITodoStore::activeTodosChanged, this, &GroupManagementView::redraw);
    connect(store, &AITodoStore::groupsChanged, this, &GroupManagementView::redraw);
    connect(&viewModel, &AITodoViewModel::showCompletedTodosChanged, this, &GroupManagementView::redraw);
    reloadGroups();
}

// Fetches the groups anew, and has the store supply the default group when there are none, for
// example after the last one was deleted. The signals are no substitute for this call, since
// redraw() alone would go on showing the old names.
void GroupManagementView::reloadGroups()
{
    m_groups = m_viewModel.store().groupsForPriority(m_priority);
    if (m_groups.isEmpty())
        m_groups = m_viewModel.store().ensureDefaultGroup(m_priority);
    redraw();
}

// Clearing the list also discards the rename field, so its text and focus are read first and given
// to the new field. A count that changes while someone is typing thus costs them neither. If the
// group being edited is no longer in m_groups, no field is made and m_editField stays null.
void GroupManagementView::redraw()
{
    const bool hadFocus = m_editField && m_editField->hasFocus();
    const QString typed = m_editField ? m_editField->text() : QString();
    m_list->clear();
    m_editField = nullptr;
    for (const AITodoGroup& group : std::as_const(m_groups)) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, group.id);
        auto* row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("groupRow.") + dragIdText(group.id));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        if (m_editingGroup && m_editingGroup->id == group.id) {
            m_editField = new QLineEdit(typed, row);
            m_editField->setObjectName(QStringLiteral("groupRename"));
            m_editField->setPlaceholderText(localized(u"分组名称"));
            m_editField->setAccessibleName(localized(u"分组名称"));
            connect(m_editField, &QLineEdit::returnPressed, this, &GroupManagementView::saveEdit);
            h->addWidget(m_editField, 1);
        } else {
            auto* name = todoTextLabel(group.name, 14, QFont::Normal, QColor(), row);
            name->setObjectName(QStringLiteral("groupName"));
            h->addWidget(name);
            h->addStretch();
        }
        const qsizetype count = m_viewModel.todosForGroup(group).size();
        auto* c = todoTextLabel(localizedFormat(u"%lld 项", {count}), 11, QFont::Normal, todoSecondaryColor(this), row);
        c->setObjectName(QStringLiteral("groupCount"));
        h->addWidget(c);
        // A list item takes no height from the widget set on it, so the row's own size hint is
        // passed on.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    if (m_editField && hadFocus)
        m_editField->setFocus();
}

void GroupManagementView::showRowMenu(const QPoint& at)
{
    QListWidgetItem* item = m_list->itemAt(at);
    if (!item)
        return;
    const QUuid id = item->data(Qt::UserRole).toUuid();
    std::optional<AITodoGroup> group;
    for (const AITodoGroup& g : std::as_const(m_groups)) {
        if (g.id == id)
            group = g;
    }
    if (!group)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("groupRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once and m_groups may be replaced while the menu is open, so the actions
    // hold their own copy of the group.
    const AITodoGroup g = *group;
    menu->addAction(todoSymbolIcon(QStringLiteral("trash"), palette().color(QPalette::WindowText), 14), localized(u"删除"), this, [this, g] { deleteGroup(g); });
    menu->addAction(todoSymbolIcon(QStringLiteral("pencil"), palette().color(QPalette::WindowText), 14), localized(u"编辑"), this, [this, g] { startEditing(g); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

void GroupManagementView::startEditing(const AITodoGroup& group)
{
    m_editingGroup = group;
    redraw();
    if (m_editField) {
        // redraw() carries over what was typed in the previous field. Going from renaming one
        // group to another would otherwise leave the first one's text in the second one's row.
        m_editField->setText(group.name);
        m_editField->setFocus();
    }
}

// An empty name is refused and the field stays open; a name of spaces is not empty and is stored
// as typed.
void GroupManagementView::saveEdit()
{
    if (!m_editingGroup || !m_editField || m_editField->text().isEmpty())
        return;
    AITodoGroup renamed = *m_editingGroup;
    renamed.name = m_editField->text();
    // Editing ends before the store is called: a change signal sent during updateGroup() runs
    // redraw(), which would otherwise build the rename field again. m_editField must not be used
    // after that call, as a redraw replaces it.
    m_editingGroup.reset();
    m_editField->clear();
    m_viewModel.store().updateGroup(renamed);
    reloadGroups();
}

void GroupManagementView::deleteGroup(const AITodoGroup& group)
{
    m_viewModel.store().deleteGroup(group);
    reloadGroups();
}

void GroupManagementView::createGroup(const QString& name)
{
    if (name.isEmpty())
        return;
    m_viewModel.store().createGroup(name, m_priority);
    reloadGroups();
}

} // namespace tarno::todo
