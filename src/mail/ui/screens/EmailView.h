#pragma once

#include "mail/ui/ComposeType.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/screens/EmailAccountEditSheet.h"
#include "mail/ui/screens/EmailAccountManagementView.h"
#include "mail/ui/screens/EmailAvatarView.h"
#include "mail/ui/screens/EmailComposeWindowView.h"
#include "mail/ui/screens/MessageDetailView.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace tarno::mail {

class EmailImageDisplayPreferences;
class EmailStore;
class EmptyDetailView;
class MailSidebarView;
class MessageListPane;

// The e-mail screen: the tool bar, the error bar, and three columns
// (mailboxes, messages, the selected message) over the screen's own view
// model, which lives as long as the screen. Its own state is the two
// sheets and what the compose sheet is opened for.
class EmailView final : public QWidget
{
    Q_OBJECT
public:
    // Small enough minimums that the three columns fit beside the main
    // window's sidebar in its default 800-wide window.
    static constexpr int sidebarMinimumWidth = 140;
    static constexpr int sidebarIdealWidth = 200;
    static constexpr int sidebarMaximumWidth = 250;
    static constexpr int listMinimumWidth = 200;
    static constexpr int listIdealWidth = 350;
    static constexpr int detailMinimumWidth = 240;
    static constexpr int detailIdealWidth = 800;

    // Over the program's shared services.
    explicit EmailView(QWidget* parent = nullptr);
    // images must outlive the view; an empty fetch is the program's avatar service.
    EmailView(std::unique_ptr<EmailViewModel> viewModel, EmailImageDisplayPreferences& images,
              AvatarFetch fetch, QWidget* parent = nullptr);
    ~EmailView() override;

    EmailViewModel& viewModel() const { return *m_viewModel; }

    bool showAccountManagement() const { return m_showAccountManagement; }
    void setShowAccountManagement(bool show);
    bool showComposeWindow() const { return m_showComposeWindow; }
    void setShowComposeWindow(bool show);
    const std::optional<ComposeType>& composeWindowType() const { return m_composeWindowType; }
    void setComposeWindowType(const std::optional<ComposeType>& type);

    // "新邮件" and the sidebar's "写邮件": drop the drafts, then open the
    // compose sheet for a new mail.
    void composeNewMail();
    // The detail pane's reply group: a reply or reply-all to a no-reply
    // sender is refused into the error bar; otherwise the draft is made
    // and the compose sheet opens for it.
    void openReply(const EmailMessage& message, ReplyDraft::ReplyType type);

    QToolBar* toolBar() const { return m_toolBar; }
    QAction* newMailAction() const { return m_newMail; }
    QAction* accountsAction() const { return m_accounts; }
    QAction* syncAction() const { return m_sync; }
    QWidget* errorBar() const { return m_errorBar; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QSplitter* splitter() const { return m_splitter; }
    MailSidebarView* sidebar() const { return m_sidebar; }
    MessageListPane* listPane() const { return m_listPane; }
    // The selected message's pane; none while nothing is selected.
    MessageDetailView* detailView() const { return m_detail; }
    EmptyDetailView* emptyDetail() const { return m_emptyDetail; }
    QScrollArea* detailScrollArea() const { return m_detailScroll; }
    QDialog* accountManagementSheet() const { return m_accountSheet; }
    QDialog* composeSheet() const { return m_composeSheet; }
    // What the two sheets show while they are open; none otherwise.
    EmailAccountManagementView* accountManagementView() const { return m_accountView; }
    EmailComposeWindowView* composeWindow() const { return m_composeWindow; }

    // The compose window's draft store and file chooser (by default the
    // shared mail store and the file dialog); `store` must outlive the view.
    void setComposeServices(EmailStore& store, AttachmentFileChooser chooser = {});
    // How account management makes its view model at each opening (by
    // default over the program's shared instances).
    void setAccountViewModelFactory(EmailAccountManagementView::ViewModelFactory factory);

Q_SIGNALS:
    void showAccountManagementChanged();
    void showComposeWindowChanged();
    void composeWindowTypeChanged();

    // What the screen's controls ask of the view model's message
    // operations; wireMessageActions() connects them.
    void cancelDraftsRequested();
    void replyDraftRequested(const tarno::mail::EmailMessage& message,
                             tarno::mail::ReplyDraft::ReplyType type);
    void aiLayoutRequested(const tarno::mail::EmailMessage& message);
    void starRequested(const tarno::mail::EmailMessage& message);
    void markSpamRequested(const tarno::mail::EmailMessage& message);
    void unmarkSpamRequested(const tarno::mail::EmailMessage& message);
    void deleteRequested(const tarno::mail::EmailMessage& message);
    void showImagesRequested(const tarno::mail::EmailMessage& message, bool rememberChoice);
    void attachmentRequested(const tarno::mail::EmailMessage& message,
                             const tarno::mail::EmailAttachment& attachment);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolBar();
    void buildErrorBar();
    void wireMessageActions();
    void updateDetail();
    void updateErrorBar();
    QDialog* makeSheet(const QString& objectName);
    void fillAccountSheet();
    void fillComposeSheet();
    void sheetClosed(QDialog* sheet);

    std::unique_ptr<EmailViewModel> m_viewModel;
    EmailImageDisplayPreferences& m_images;
    AvatarFetch m_fetch;

    bool m_showAccountManagement = false;
    bool m_showComposeWindow = false;
    std::optional<ComposeType> m_composeWindowType;

    QToolBar* m_toolBar = nullptr;
    QAction* m_newMail = nullptr;
    QAction* m_accounts = nullptr;
    QAction* m_sync = nullptr;
    QWidget* m_errorBar = nullptr;
    QLabel* m_errorLabel = nullptr;
    QSplitter* m_splitter = nullptr;
    MailSidebarView* m_sidebar = nullptr;
    MessageListPane* m_listPane = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    EmptyDetailView* m_emptyDetail = nullptr;
    QScrollArea* m_detailScroll = nullptr;
    QPointer<MessageDetailView> m_detail;
    QDialog* m_accountSheet = nullptr;
    QDialog* m_composeSheet = nullptr;
    QPointer<EmailAccountManagementView> m_accountView;
    QPointer<EmailComposeWindowView> m_composeWindow;
    EmailStore* m_composeStore = nullptr;
    AttachmentFileChooser m_attachmentChooser;
    EmailAccountManagementView::ViewModelFactory m_accountViewModelFactory;
};

} // namespace tarno::mail
