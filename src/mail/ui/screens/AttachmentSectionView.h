#pragma once

#include "mail/store/EmailAttachment.h"

#include <QList>
#include <QWidget>

class QPushButton;

namespace tarno::mail {

// One attachment: its icon, name and size, and the button that downloads
// ("下载") or opens ("打开") it.
class AttachmentRowView final : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentRowView(const EmailAttachment& attachment, QWidget* parent = nullptr);

    const EmailAttachment& attachment() const { return m_attachment; }
    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    void previewRequested(const tarno::mail::EmailAttachment& attachment);

private:
    EmailAttachment m_attachment;
    QPushButton* m_button = nullptr;
};

// The name above the size: the block the attachment rows and the compose
// window's list share.
QWidget* attachmentNameAndSize(const EmailAttachment& attachment, QWidget* parent);

// Under a message's body: a divider, "附件 (n)" and one row per attachment.
class AttachmentSectionView final : public QWidget
{
    Q_OBJECT
public:
    explicit AttachmentSectionView(const QList<EmailAttachment>& attachments, QWidget* parent = nullptr);

    QList<AttachmentRowView*> rows() const { return m_rows; }

Q_SIGNALS:
    void previewRequested(const tarno::mail::EmailAttachment& attachment);

private:
    QList<AttachmentRowView*> m_rows;
};

} // namespace tarno::mail
