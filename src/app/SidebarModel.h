#pragma once

#include "app/SidebarItem.h"

#include <QAbstractListModel>

namespace tarno::app {

// The eleven features as a list model for the sidebar.
class SidebarModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ItemRole = Qt::UserRole + 1, // int(SidebarItem)
        IconNameRole,
    };

    explicit SidebarModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex indexOf(SidebarItem item) const;
    static SidebarItem itemAt(const QModelIndex& index);
};

} // namespace tarno::app
