/*
 * Presents the fixed list of sidebar features to Qt views, one row per entry of kAllSidebarItems.
 * The row number is the position in that array, and itemAt gets a feature back by way of ItemRole.
 */
#include "app/SidebarModel.h"

namespace tarno::app {

SidebarModel::SidebarModel(QObject* parent) : QAbstractListModel(parent) {}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(kAllSidebarItems.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid indexes, those of another model and rows out of range before the array is
    // accessed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SidebarItem item = kAllSidebarItems[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rawValue(item);
    case ItemRole:
        return static_cast<int>(item);
    case IconNameRole:
        return iconName(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(ItemRole, "item");
    names.insert(IconNameRole, "iconName");
    return names;
}

QModelIndex SidebarModel::indexOf(SidebarItem item) const
{
    for (size_t i = 0; i < kAllSidebarItems.size(); ++i) {
        if (kAllSidebarItems[i] == item)
            return index(static_cast<int>(i));
    }
    return {};
}

SidebarItem SidebarModel::itemAt(const QModelIndex& index)
{
    // Needs a valid index: an invalid one yields an empty variant, which reads as 0 and comes back
    // as voiceInput.
    return static_cast<SidebarItem>(index.data(ItemRole).toInt());
}

} // namespace tarno::app
