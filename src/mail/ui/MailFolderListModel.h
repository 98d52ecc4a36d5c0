#pragma once

#include "mail/store/EmailFolder.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// The sidebar's list: "写邮件" (never selectable), "所有邮件", then the
// visible folders of the account in order.
class MailFolderListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class RowKind
    {
        compose,
        allMail,
        folder,
    };
    enum Role
    {
        KindRole = Qt::UserRole + 1,
        FolderIdRole,
        IconNameRole,
        UnreadCountRole,
    };
    static constexpr int fixedRows = 2;

    explicit MailFolderListModel(QObject* parent = nullptr);

    // Keeps only the folders the sidebar lists.
    void setFolders(const QList<EmailFolder>& folders);
    const QList<EmailFolder>& shownFolders() const { return m_folders; }
    bool isEmpty() const { return m_folders.isEmpty(); }

    // The row showing a folder id, or "所有邮件" for none; -1 when not shown.
    int rowOf(const std::optional<QUuid>& folderId) const;
    // The folder a row stands for; none for the fixed rows.
    std::optional<EmailFolder> folderAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<EmailFolder> m_folders;
};

// The unread badge's text: none below 1, the whole count otherwise.
std::optional<QString> unreadBadgeText(qint64 unreadCount);

// The sidebar's symbol for a folder type.
QString folderIconName(EmailFolderType type);

} // namespace tarno::mail
