/*
 * Presents a mail account's folders as a flat Qt list behind two fixed rows, one for composing and
 * one for all mail. setFolders filters the incoming folders and stores them, and the other methods
 * read that stored list. Row numbers and list positions differ by fixedRows, so rowOf adds it
 * while folderAt and data subtract it. Two free functions supply the icon name and the unread
 * badge text.
 */
#include "mail/ui/MailFolderListModel.h"

#include "mail/ui/VisibleFolders.h"
#include "preferences/L10n.h"

using namespace Qt::StringLiterals;

namespace tarno::mail {

QString folderIconName(EmailFolderType type)
{
    // There is no default case, so a compiler can warn when a new enumerator is left out. Custom
    // folders and values outside the enum fall through to the plain folder symbol.
    switch (type) {
    case EmailFolderType::inbox:
        return u"tray.fill"_s;
    case EmailFolderType::sent:
        return u"paperplane.fill"_s;
    case EmailFolderType::drafts:
        return u"doc.text.fill"_s;
    case EmailFolderType::trash:
        return u"trash.fill"_s;
    case EmailFolderType::spam:
        return u"exclamationmark.triangle.fill"_s;
    case EmailFolderType::archive:
        return u"archivebox.fill"_s;
    case EmailFolderType::custom:
        break;
    }
    return u"folder.fill"_s;
}

std::optional<QString> unreadBadgeText(qint64 unreadCount)
{
    if (unreadCount < 1)
        return std::nullopt;
    return preferences::localizedFormat(u"%lld", {qlonglong(unreadCount)});
}

MailFolderListModel::MailFolderListModel(QObject* parent) : QAbstractListModel(parent) {}

void MailFolderListModel::setFolders(const QList<EmailFolder>& folders)
{
    QList<EmailFolder> shown = visibleFolders(folders);
    // The ids are compared in order. If they match, only contents such as names or unread counts
    // can differ, and dataChanged lets a view keep its selection and scroll position, which a
    // model reset would drop.
    bool sameRows = shown.size() == m_folders.size();
    for (qsizetype i = 0; sameRows && i < shown.size(); ++i)
        sameRows = shown[i].id == m_folders[i].id;
    if (sameRows) {
        m_folders = std::move(shown);
        // With no folders the last row would be 1, before the first folder row 2, so an empty list
        // sends no signal.
        if (!m_folders.isEmpty())
            Q_EMIT dataChanged(index(fixedRows), index(int(fixedRows + m_folders.size() - 1)));
        return;
    }
    beginResetModel();
    m_folders = std::move(shown);
    endResetModel();
}

int MailFolderListModel::rowOf(const std::optional<QUuid>& folderId) const
{
    if (!folderId)
        return 1;
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        if (m_folders[i].id == *folderId)
            return int(fixedRows + i);
    }
    return -1;
}

std::optional<EmailFolder> MailFolderListModel::folderAt(int row) const
{
    // Rows 0 and 1 give -2 and -1 here and are refused below; row 2 gives the first folder.
    const qsizetype i = row - fixedRows;
    if (i < 0 || i >= m_folders.size())
        return std::nullopt;
    return m_folders[i];
}

int MailFolderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fixedRows + m_folders.size());
}

QVariant MailFolderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const RowKind kind = row == 0 ? RowKind::compose : row == 1 ? RowKind::allMail : RowKind::folder;
    // Set only for folder rows. The cases below may dereference it unchecked only after they have
    // returned for the compose and all-mail rows.
    const EmailFolder* folder = kind == RowKind::folder ? &m_folders[row - fixedRows] : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        if (kind == RowKind::compose)
            return preferences::localized(u"写邮件");
        if (kind == RowKind::allMail)
            return preferences::localized(u"所有邮件");
        return folder->displayName();
    case Qt::AccessibleTextRole:
        if (folder && folder->unreadCount >= 1)
            return folder->displayName() + u", "_s + QString::number(folder->unreadCount);
        return data(index, Qt::DisplayRole);
    case KindRole:
        return int(kind);
    case FolderIdRole:
        return folder ? QVariant(folder->id) : QVariant();
    case IconNameRole:
        if (kind == RowKind::compose)
            return u"square.and.pencil"_s;
        if (kind == RowKind::allMail)
            return u"tray.full"_s;
        return folderIconName(folder->type);
    case UnreadCountRole:
        return folder ? folder->unreadCount : 0;
    default:
        return {};
    }
}

Qt::ItemFlags MailFolderListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.row() != 0)
        flags |= Qt::ItemIsSelectable;
    return flags;
}

} // namespace tarno::mail
