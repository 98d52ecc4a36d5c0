#pragma once

#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/screens/AttachmentSectionView.h"
#include "mail/ui/screens/EmailAvatarView.h"
#include "mail/ui/screens/EmailBodyWebView.h"
#include "mail/ui/screens/RemoteResourcesBannerView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

class QBoxLayout;

namespace tarno::mail {

class MessageActionBar;
class ReplyButtonGroup;

// What the detail pane draws, read from the view model each time it
// publishes a change.
struct MessageDetailState
{
    EmailMessage message;
    bool showImages = false;
    // The AI re-laid-out HTML when the optimised layout is in use.
    std::optional<QString> optimizedHtml;
    bool optimizing = false;
    bool showBanner = false;
    // Why the body did not load: shown with a retry in place of the
    // loading line.
    std::optional<QString> bodyError;
};

// The selected message: header with avatar, reply group and action bar,
// the AI summary, the remote-image banner, the body card, the loading
// line and the attachments. One per selected message, so its body view
// starts at the least height; later changes of the same message update it
// in place and never reload an unchanged body.
class MessageDetailView final : public QWidget
{
    Q_OBJECT
public:
    explicit MessageDetailView(const MessageDetailState& state, AvatarFetch fetch = {},
                               QWidget* parent = nullptr);

    void setState(const MessageDetailState& state);
    const MessageDetailState& state() const { return m_state; }

    ReplyButtonGroup* replyGroup() const { return m_replyGroup; }
    MessageActionBar* actionBar() const { return m_actionBar; }
    RemoteResourcesBannerView* banner() const { return m_banner; }
    EmailBodyWebView* bodyView() const { return m_bodyView; }
    AttachmentSectionView* attachments() const { return m_attachments; }
    QWidget* loadingRow() const { return m_loadingRow; }
    QWidget* bodyErrorRow() const { return m_bodyErrorRow; }

Q_SIGNALS:
    void replyRequested(const tarno::mail::EmailMessage& message, tarno::mail::ReplyDraft::ReplyType type);
    void showImagesRequested(const tarno::mail::EmailMessage& message, bool rememberChoice);
    void attachmentRequested(const tarno::mail::EmailAttachment& attachment);
    void bodyRetryRequested(const QUuid& messageId);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader(AvatarFetch fetch);
    QWidget* makeSummary();
    QWidget* makeBodyErrorRow();
    void updateBody();
    void updateAttachments();

    MessageDetailState m_state;
    QVBoxLayout* m_column = nullptr;
    EmailAvatarView* m_avatar = nullptr;
    QLabel* m_sender = nullptr;
    QLabel* m_address = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_subject = nullptr;
    ReplyButtonGroup* m_replyGroup = nullptr;
    QBoxLayout* m_tools = nullptr;
    // Lays the tools out for the width the view is offered.
    void fitTools(int offered);
    MessageActionBar* m_actionBar = nullptr;
    QWidget* m_summaryBlock = nullptr;
    QLabel* m_summary = nullptr;
    QPointer<RemoteResourcesBannerView> m_banner;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QPointer<EmailBodyWebView> m_bodyView;
    QPointer<QLabel> m_preview;
    QWidget* m_loadingRow = nullptr;
    QWidget* m_bodyErrorRow = nullptr;
    QLabel* m_bodyErrorText = nullptr;
    QPointer<AttachmentSectionView> m_attachments;
    QList<EmailAttachment> m_shownAttachments;
    bool m_attachmentsShown = false;
};

} // namespace tarno::mail
