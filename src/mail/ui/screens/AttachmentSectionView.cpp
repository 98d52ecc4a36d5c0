/*
 * Draws the attachments of a message as a counted header followed by one row each. A row keeps a
 * copy of its attachment and sends that copy out when its button is pressed; the section forwards
 * the signal unchanged, so a receiver needs to connect only to the section. No file is downloaded
 * or opened here.
 */
#include "mail/ui/screens/AttachmentSectionView.h"

#include "mail/ui/AttachmentPresentation.h"
#include "mail/ui/screens/MailStyle.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

// The parent both owns the block and supplies the text colors, so the labels follow the widget
// they are shown in.
QWidget* attachmentNameAndSize(const EmailAttachment& attachment, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel* name = plainLabel(attachment.filename, styleFont(TextStyle::subheadline),
                                  primaryColor(parent), block);
    name->setObjectName(u"attachmentName"_s);
    name->setAccessibleName(attachment.filename);
    const QString sizeText = attachmentSizeText(attachment.size);
    QLabel* size = plainLabel(sizeText, styleFont(TextStyle::caption), secondaryColor(parent), block);
    size->setObjectName(u"attachmentSize"_s);
    size->setAccessibleName(sizeText);
    column->addWidget(name);
    column->addWidget(size);
    return block;
}

AttachmentRowView::AttachmentRowView(const EmailAttachment& attachment, QWidget* parent)
    : QWidget(parent), m_attachment(attachment)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    QLabel* icon = mailSymbolLabel(attachmentIconName(attachment.mimeType), secondaryColor(this), 18, this);
    // The fixed width is a little more than the 18 pixel symbol, so names line up whatever icon
    // the type gets.
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    row->addWidget(attachmentNameAndSize(attachment, this), 1);

    // A local path means the file is already here, so the button offers to open it. This is
    // decided once: after a download the row must be built again to change its label.
    const bool local = attachment.localPath.has_value();
    const QString label = preferences::localized(local ? u"打开" : u"下载");
    m_button = new QPushButton(mailSymbolIcon(local ? u"eye"_s : u"arrow.down.circle"_s, primaryColor(this), 14),
                               label, this);
    m_button->setFont(styleFont(TextStyle::caption));
    // The file name is added so that a screen reader can tell the buttons apart, as in "下载 a.pdf".
    m_button->setAccessibleName(label + u' ' + attachment.filename);
    row->addWidget(m_button);
    // Downloading and opening use the same signal; the receiver can tell them apart by localPath.
    connect(m_button, &QPushButton::clicked, this, [this] { Q_EMIT previewRequested(m_attachment); });
}

// An empty list still gets the divider and a header with the count 0, so a caller that wants
// nothing shown must not create the section.
AttachmentSectionView::AttachmentSectionView(const QList<EmailAttachment>& attachments, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(divider(this));
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column);
    const QString header = preferences::localizedFormat(u"附件 (%lld)", {qlonglong(attachments.size())});
    QLabel* title = plainLabel(header, styleFont(TextStyle::headline), primaryColor(this), this);
    title->setObjectName(u"attachmentHeader"_s);
    title->setAccessibleName(header);
    column->addWidget(title);
    for (const EmailAttachment& attachment : attachments) {
        auto* row = new AttachmentRowView(attachment, this);
        connect(row, &AttachmentRowView::previewRequested, this, &AttachmentSectionView::previewRequested);
        column->addWidget(row);
        // The list only refers to the rows; this widget owns them as their parent.
        m_rows.append(row);
    }
}

} // namespace tarno::mail
