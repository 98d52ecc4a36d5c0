#pragma once

#include "mail/store/EmailAIService.h"
#include "mail/ui/ComposeActions.h"
#include "mail/ui/ComposeDraftRules.h"
#include "mail/ui/TextRange.h"

#include <QDialog>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarno {
class BusyIndicator;
}

namespace tarno::mail {

class ComposeDrafts;
class EmailStore;
class EmailViewModel;
class SelectableTextEditor;

// What the file chooser gives back: the chosen files in order, or an error.
struct AttachmentChoice
{
    QStringList paths;
    std::optional<QString> error;
};
// Opens a chooser for several files of any type; tests answer it themselves.
using AttachmentFileChooser =
    std::function<void(QWidget* parent, std::function<void(const AttachmentChoice& choice)> chosen)>;
AttachmentFileChooser defaultAttachmentFileChooser();

// The window where a new mail, a reply, a reply to all or a forward is
// written and sent through the mail screen's view model. Its draft is kept
// in the mail database under draftId(): restored on opening, saved 2 s after
// each change and on closing, deleted after a send.
class EmailComposeWindowView final : public QDialog
{
    Q_OBJECT

public:
    using ComposeType = mail::ComposeType;

    // `viewModel` and `store` must outlive the window; the send and the draft
    // writes it starts finish even after it is gone.
    EmailComposeWindowView(EmailViewModel& viewModel, ComposeType type, ComposeActions actions,
                           EmailStore& store, AttachmentFileChooser chooser = {}, QWidget* parent = nullptr);
    // Over the shared mail store.
    EmailComposeWindowView(EmailViewModel& viewModel, ComposeType type, ComposeActions actions,
                           QWidget* parent = nullptr);
    ~EmailComposeWindowView() override;

    const ComposeType& composeType() const { return m_type; }
    const QUuid& draftId() const { return m_draftId; }
    ComposeFields fields() const;
    bool canSend() const;
    bool isSending() const;
    QList<EmailAttachment> composeAttachments() const;
    const QString& selectedText() const { return m_selectedText; }
    const std::optional<TextRange>& selectedRange() const { return m_selectedRange; }
    bool isAutoSavePending() const;

    // The window's operations, public for the mail screen and for tests.
    void sendEmail();
    void polish(EmailPolishStyle style);
    void syncBodyToDraft();
    void handleAttachmentSelection(const AttachmentChoice& choice);
    void importAttachment(const QString& path);
    void removeAttachment(const EmailAttachment& attachment);
    void showAttachmentPicker();
    void saveCurrentDraft(std::function<void()> done = {});

    void done(int result) override;

Q_SIGNALS:
    // A draft save, the restore and the post-send steps ended (for tests).
    void storedDraftLoaded();
    void sendFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    QWidget* buildFieldGroup(const QString& label, QLineEdit*& field, const QString& name);
    void buildPolishMenu(QToolButton* button);
    void prefill();
    // The body the editor starts with; keeps a prepared HTML body.
    QString prefilledBody(const ReplyDraft& draft);
    void restoreStoredDraft(const EmailMessage& draft);
    void setBodyText(const QString& body);
    void fieldChanged();
    void draftsChanged();
    void rebuildAttachmentList();
    void updateState();
    void sendStatusChanged();
    // `refused`: the view model turned the send down before it began (a
    // reminder such as the missing attachment, not a failed transfer).
    void finishSend(std::optional<QString> error, bool refused = false);
    void disappear();
    std::optional<ReplyDraft> ownDraft() const;
    bool isPolishing() const;

    EmailViewModel& m_viewModel;
    ComposeType m_type;
    ComposeActions m_actions;
    EmailStore& m_store;
    AttachmentFileChooser m_chooser;
    QUuid m_draftId;
    std::shared_ptr<ComposeDrafts> m_drafts;

    QString m_bodyText;
    std::optional<QString> m_htmlBodyText;
    QString m_selectedText;
    std::optional<TextRange> m_selectedRange;
    bool m_showCcBcc = false;
    bool m_appeared = false;
    bool m_disappeared = false;
    bool m_sendInFlight = false;
    bool m_dismissScheduled = false;
    bool m_handingOver = false;
    // The draft body last seen, so only a change of the body flows back.
    std::optional<QString> m_lastDraftBody;

    QLineEdit* m_to = nullptr;
    QLineEdit* m_cc = nullptr;
    QLineEdit* m_bcc = nullptr;
    QLineEdit* m_subject = nullptr;
    QWidget* m_ccGroup = nullptr;
    QWidget* m_bccGroup = nullptr;
    QPushButton* m_showCcBccButton = nullptr;
    QWidget* m_attachmentSection = nullptr;
    QVBoxLayout* m_attachmentRows = nullptr;
    SelectableTextEditor* m_editor = nullptr;
    QWidget* m_sendingBlock = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_errorLine = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_attachButton = nullptr;
    QToolButton* m_polishButton = nullptr;
    QMenu* m_polishMenu = nullptr;
    BusyIndicator* m_polishBusy = nullptr;
};

} // namespace tarno::mail
