#pragma once

#include <QStyledItemDelegate>

namespace tarno::mail {

// Draws the sidebar's rows of a MailFolderListModel: "写邮件" with its blue
// symbol, "所有邮件" (primary while no folder is selected), and each folder
// with its symbol, name and unread badge.
class FolderRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setAllMailSelected(bool selected) { m_allMailSelected = selected; }
    bool allMailSelected() const { return m_allMailSelected; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_allMailSelected = true;
};

} // namespace tarno::mail
