/*
 * Builds the three-column mail screen and keeps it in step with the view model it owns. Data flows
 * one way: view model signals lead to updateDetail() and updateErrorBar(), which read the current
 * state afresh instead of taking it from the signal. Message operations flow back as this view's
 * own signals, which wireMessageActions() ties to view model calls. The account and compose sheets
 * are permanent dialogs whose content is built on opening and dropped on closing, with a show flag
 * for each that must agree with the dialog. The build steps in the constructor depend on the view
 * model being in place first.
 */
#include "mail/ui/screens/EmailView.h"

#include "mail/store/EmailImageDisplayPreferences.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/screens/ComposeActionsWiring.h"
#include "mail/ui/RemoteImageBanner.h"
#include "mail/ui/screens/EmptyDetailView.h"
#include "mail/ui/screens/MailSidebarView.h"
#include "mail/ui/screens/MailStyle.h"
#include "mail/ui/screens/MessageActionBar.h"
#include "mail/ui/screens/MessageDetailView.h"
#include "mail/ui/screens/MessageListPane.h"
#include "preferences/L10n.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

EmailView::EmailView(QWidget* parent)
    : EmailView(std::make_unique<EmailViewModel>(), EmailImageDisplayPreferences::shared(), {}, parent)
{
}

// The view model must not be null: the tool bar and the panes built below dereference it at once.
EmailView::EmailView(std::unique_ptr<EmailViewModel> viewModel, EmailImageDisplayPreferences& images,
                     AvatarFetch fetch, QWidget* parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_images(images), m_fetch(std::move(fetch))
{
    setObjectName(u"emailView"_s);
    setWindowTitle(preferences::localized(u"邮箱"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildToolBar();
    column->addWidget(m_toolBar);
    buildErrorBar();
    column->addWidget(m_errorBar);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(u"mailSplitter"_s);
    // Without this a drag of the handle could fold a column to nothing in spite of its minimum
    // width.
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new MailSidebarView(*m_viewModel, m_splitter);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_listPane = new MessageListPane(*m_viewModel, m_fetch, m_splitter);
    m_listPane->setMinimumWidth(listMinimumWidth);

    m_detailStack = new QStackedWidget(m_splitter);
    m_detailStack->setObjectName(u"detailColumn"_s);
    m_detailStack->setMinimumWidth(detailMinimumWidth);
    m_emptyDetail = new EmptyDetailView(m_detailStack);
    m_detailStack->addWidget(m_emptyDetail);
    m_detailScroll = new QScrollArea(m_detailStack);
    m_detailScroll->setObjectName(u"detailScroll"_s);
    m_detailScroll->setWidgetResizable(true);
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    m_detailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar permanently there, the viewport keeps its width while a message body grows, so
    // the text is not wrapped anew when a scroll bar would have appeared.
    m_detailScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_detailStack->addWidget(m_detailScroll);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_listPane);
    m_splitter->addWidget(m_detailStack);
    // Extra width goes to the detail column.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    // The three widths add up to 200 + 350 + 800 = 1350. In a splitter of another width Qt treats
    // them as relative weights, within each column's minimum and maximum.
    m_splitter->setSizes({sidebarIdealWidth, listIdealWidth, detailIdealWidth});
    column->addWidget(m_splitter, 1);

    m_accountSheet = makeSheet(u"accountManagementSheet"_s);
    m_composeSheet = makeSheet(u"composeSheet"_s);
    // makeSheet() has already connected the same signal to sheetClosed(), and Qt runs slots in
    // connection order. So when a sheet is closed from outside, its content has been dropped
    // before the flag falls and the change signal goes out.
    connect(m_accountSheet, &QDialog::finished, this, [this] { setShowAccountManagement(false); });
    connect(m_composeSheet, &QDialog::finished, this, [this] { setShowComposeWindow(false); });

    connect(m_sidebar, &MailSidebarView::composeNewMailRequested, this, &EmailView::composeNewMail);
    connect(m_sidebar, &MailSidebarView::accountManagementRequested, this,
            [this] { setShowAccountManagement(true); });

    EmailViewModel& vm = *m_viewModel;
    // An account change while the screen shows: no folder stays selected
    // from the previous account, then its folders load.
    connect(&vm, &EmailViewModel::selectedAccountIdChanged, this, [this] {
        m_viewModel->showAllMail();
        if (const std::optional<EmailAccount> account = m_viewModel->selectedAccount())
            m_viewModel->loadFolders(*account);
    });
    // The loop needs signals of one and the same pointer type. Several of them may fire for a
    // single change; that is cheap enough because updateDetail() updates the existing pane while
    // the message stays the same.
    for (auto signal : {&EmailViewModel::messagesChanged, &EmailViewModel::selectedMessageIdChanged,
                        &EmailViewModel::showImagesChanged, &EmailViewModel::optimizedHTMLCacheChanged,
                        &EmailViewModel::optimizingMessageIdsChanged, &EmailViewModel::bodyLoadErrorsChanged})
        connect(&vm, signal, this, &EmailView::updateDetail);
    connect(&vm, &EmailViewModel::errorMessageChanged, this, &EmailView::updateErrorBar);
    connect(&vm, &EmailViewModel::isLoadingChanged, this,
            [this] { m_sync->setEnabled(!m_viewModel->isLoading()); });

    wireMessageActions();
    // The signals report changes only, so the state the view model already has is shown by hand
    // once.
    updateDetail();
    updateErrorBar();
}

EmailView::~EmailView()
{
    // The panes read the view model until they go, and nothing the view
    // model still says on its way out reaches them afterwards.
    m_viewModel->disconnect(this);
    // Left to the QWidget destructor, the splitter would be deleted after the members, and so
    // after m_viewModel, which the sidebar and the list pane hold by reference. Deleting it here
    // reverses that order.
    delete m_splitter;
    m_splitter = nullptr;
}

void EmailView::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(u"mailToolBar"_s);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setMovable(false);
    const QColor color = primaryColor(this);
    m_newMail = m_toolBar->addAction(mailSymbolIcon(u"square.and.pencil"_s, color, 16),
                                     preferences::localized(u"新邮件"));
    m_newMail->setObjectName(u"newMailAction"_s);
    m_accounts = m_toolBar->addAction(mailSymbolIcon(u"person.crop.circle.badge.plus"_s, color, 16),
                                      preferences::localized(u"账号管理"));
    m_accounts->setObjectName(u"accountsAction"_s);
    m_sync = m_toolBar->addAction(mailSymbolIcon(u"arrow.clockwise"_s, color, 16),
                                  preferences::localized(u"同步"));
    m_sync->setObjectName(u"syncAction"_s);
    // Sets the starting state; later changes arrive through isLoadingChanged, connected in the
    // constructor after this method has run.
    m_sync->setEnabled(!m_viewModel->isLoading());
    for (QAction* action : {m_newMail, m_accounts, m_sync}) {
        if (QWidget* button = m_toolBar->widgetForAction(action))
            button->setAccessibleName(action->text());
    }

    connect(m_newMail, &QAction::triggered, this, &EmailView::composeNewMail);
    connect(m_accounts, &QAction::triggered, this, [this] { setShowAccountManagement(true); });
    // The loading state is checked again here, so a trigger during a load starts no second refresh
    // whatever the action's enabled state. Without a selected account nothing happens.
    connect(m_sync, &QAction::triggered, this, [this] {
        if (m_viewModel->isLoading())
            return;
        if (const std::optional<EmailAccount> account = m_viewModel->selectedAccount())
            m_viewModel->refresh(*account);
    });
}

void EmailView::buildErrorBar()
{
    m_errorBar = new QWidget(this);
    m_errorBar->setObjectName(u"mailErrorBar"_s);
    // A child widget does not paint its palette's Window colour by itself; without this the red
    // tint set below would not show.
    m_errorBar->setAutoFillBackground(true);
    QPalette palette = m_errorBar->palette();
    palette.setColor(QPalette::Window, withOpacity(systemRed(), 0.12));
    m_errorBar->setPalette(palette);
    auto* row = new QHBoxLayout(m_errorBar);
    row->setContentsMargins(12, 4, 4, 4);
    row->addWidget(mailSymbolLabel(u"exclamationmark.triangle.fill"_s, systemRed(), 14, m_errorBar));
    m_errorLabel =
        plainLabel({}, styleFont(TextStyle::subheadline), primaryColor(this), m_errorBar);
    m_errorLabel->setObjectName(u"mailErrorText"_s);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Ignored policy keeps a long error text from forcing the window wider. The text may be
    // cut off, which is why updateErrorBar() also puts it in the tool tip.
    m_errorLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_errorLabel, 1);
    auto* close = new QToolButton(m_errorBar);
    close->setObjectName(u"mailErrorClose"_s);
    close->setAutoRaise(true);
    close->setIcon(mailSymbolIcon(u"xmark.circle.fill"_s, secondaryColor(this), 14));
    const QString closeText = preferences::localized(u"关闭");
    close->setToolTip(closeText);
    close->setAccessibleName(closeText);
    row->addWidget(close);
    // The button clears the error in the view model rather than hiding the bar; the bar goes when
    // errorMessageChanged brings updateErrorBar() round.
    connect(close, &QToolButton::clicked, this, [this] { m_viewModel->setErrorMessage(std::nullopt); });
}

QDialog* EmailView::makeSheet(const QString& objectName)
{
    // A window-modal frame around what the sheet shows, which is made
    // afresh at each opening and dropped when the sheet closes.
    auto* sheet = new QDialog(this);
    sheet->setObjectName(objectName);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sheet->resize(600, 480);
    // The slot learns which sheet closed from the captured pointer, since finished carries only
    // the result code.
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetClosed(sheet); });
    return sheet;
}

namespace {

// `content` becomes the sheet's only content, a plain child widget, and its
// own closing closes the sheet.
void embedInSheet(QDialog* sheet, QDialog* content)
{
    content->setWindowFlags(Qt::Widget);
    sheet->layout()->addWidget(content);
    content->show();
    sheet->setWindowTitle(content->windowTitle());
    // The sheet grows to fit but is not shrunk here: at 600 by 480, a content hint of 700 by 400
    // gives 700 by 480. As the dialog is reused, the larger size carries over to the next opening.
    sheet->resize(sheet->size().expandedTo(content->sizeHint()));
    QObject::connect(content, &QDialog::finished, sheet, [sheet](int result) {
        // When dropContent() closes the content, the sheet is already hidden, and this check stops
        // a second done() and a second finished signal. When the content closes itself, the sheet
        // is still visible and closes with the same result.
        if (sheet->isVisible())
            sheet->done(result);
    });
}

// The content of a sheet that has closed: it is given its own close first
// when the sheet was closed from outside (Esc, the window's close button),
// so that it runs what it does on closing.
template <class Content> void dropContent(QDialog* sheet, QPointer<Content>& content)
{
    Content* old = content;
    // Cleared before done() runs, so code reached from the closing content finds no current
    // content and a nested call for the same sheet returns at the check below.
    content = nullptr;
    if (!old)
        return;
    // isHidden() is true only for a widget hidden explicitly, as a dialog is by its own done().
    // Content inside a closed sheet is invisible but not hidden, so this tells a sheet closed from
    // outside from content that closed itself; isVisible() would be false in both cases.
    if (!old->isHidden())
        old->done(QDialog::Rejected);
    sheet->layout()->removeWidget(old);
    old->hide();
    // Deletion waits for the event loop because this may run inside the content's own finished
    // signal, and deleting the emitter there would destroy it in mid-call.
    old->deleteLater();
}

} // namespace

void EmailView::setComposeServices(EmailStore& store, AttachmentFileChooser chooser)
{
    // Only the address is kept, and it is read when the compose sheet is next filled; a window
    // already open keeps the store it was built with.
    m_composeStore = &store;
    m_attachmentChooser = std::move(chooser);
}

void EmailView::setAccountViewModelFactory(EmailAccountManagementView::ViewModelFactory factory)
{
    m_accountViewModelFactory = std::move(factory);
}

void EmailView::fillAccountSheet()
{
    dropContent(m_accountSheet, m_accountView);
    // A fresh view model, with a fresh copy of the accounts, each time.
    m_accountView = new EmailAccountManagementView(m_accountViewModelFactory);
    embedInSheet(m_accountSheet, m_accountView);
}

void EmailView::fillComposeSheet()
{
    // Closing normally leaves nothing to drop, but the old content must be out of the layout
    // before new content goes in. With no compose type set, the sheet is then left empty.
    dropContent(m_composeSheet, m_composeWindow);
    if (!m_composeWindowType)
        return;
    EmailViewModel& vm = *m_viewModel;
    EmailStore& store = m_composeStore ? *m_composeStore : EmailStore::shared();
    m_composeWindow =
        new EmailComposeWindowView(vm, *m_composeWindowType, composeActions(vm), store, m_attachmentChooser);
    embedInSheet(m_composeSheet, m_composeWindow);
}

void EmailView::sheetClosed(QDialog* sheet)
{
    if (sheet == m_composeSheet)
        dropContent(m_composeSheet, m_composeWindow);
    else if (sheet == m_accountSheet)
        dropContent(m_accountSheet, m_accountView);
}

// ---- the message operations ---------------------------------------------
//
// Every control that acts on a message (the action bar, the reply group,
// the banner's "显示图片", the attachment buttons, the drafts dropped by
// "新邮件") reaches the view model through this one place.
void EmailView::wireMessageActions()
{
    EmailViewModel* vm = m_viewModel.get();
    connect(this, &EmailView::cancelDraftsRequested, this, [vm] { vm->cancelDrafts(); });
    connect(this, &EmailView::replyDraftRequested, this,
            [vm](const EmailMessage& message, ReplyDraft::ReplyType type) { vm->createReplyDraft(message, type); });
    connect(this, &EmailView::aiLayoutRequested, this,
            [vm](const EmailMessage& message) { vm->toggleAIOptimizedLayout(message); });
    connect(this, &EmailView::starRequested, this, [vm](const EmailMessage& message) { vm->toggleStar(message); });
    connect(this, &EmailView::markSpamRequested, this,
            [vm](const EmailMessage& message) { vm->markAsSpam(message); });
    connect(this, &EmailView::unmarkSpamRequested, this,
            [vm](const EmailMessage& message) { vm->unmarkSpam(message); });
    connect(this, &EmailView::deleteRequested, this,
            [vm](const EmailMessage& message) { vm->deleteMessage(message); });
    connect(this, &EmailView::showImagesRequested, this, [vm](const EmailMessage& message, bool rememberChoice) {
        vm->setShowImages(message, true, rememberChoice);
    });
    connect(this, &EmailView::attachmentRequested, this,
            [vm](const EmailMessage& message, const EmailAttachment& attachment) {
                vm->previewAttachment(attachment, message);
            });
}

void EmailView::setShowAccountManagement(bool show)
{
    // This check also ends the re-entry on closing. With show false, done() below emits finished,
    // whose slot calls this method with false again; the flag is already false, so the inner call
    // returns and the change signal goes out once.
    if (m_showAccountManagement == show)
        return;
    m_showAccountManagement = show;
    if (show) {
        fillAccountSheet();
        m_accountSheet->open();
    }
    else if (m_accountSheet->isVisible())
        m_accountSheet->done(QDialog::Rejected);
    Q_EMIT showAccountManagementChanged();
}

void EmailView::setShowComposeWindow(bool show)
{
    // A repeated true leaves an open sheet and its content as they are; a new compose type takes
    // effect only at the next opening.
    if (m_showComposeWindow == show)
        return;
    m_showComposeWindow = show;
    if (show) {
        fillComposeSheet();
        m_composeSheet->open();
    }
    else if (m_composeSheet->isVisible())
        m_composeSheet->done(QDialog::Rejected);
    Q_EMIT showComposeWindowChanged();
}

// The type must be set before the sheet is opened, because fillComposeSheet() reads it then. It is
// not cleared on closing, so opening by the flag alone reuses the last type.
void EmailView::setComposeWindowType(const std::optional<ComposeType>& type)
{
    m_composeWindowType = type;
    Q_EMIT composeWindowTypeChanged();
}

void EmailView::composeNewMail()
{
    Q_EMIT cancelDraftsRequested();
    setComposeWindowType(ComposeType{ComposeType::Kind::newMail, std::nullopt});
    setShowComposeWindow(true);
}

void EmailView::openReply(const EmailMessage& message, ReplyDraft::ReplyType type)
{
    // A forward passes even for a no-reply sender, as it does not go back to that sender.
    if (type != ReplyDraft::ReplyType::forward && message.isNoReply) {
        m_viewModel->setErrorMessage(preferences::localized(u"这是一个 no-reply 邮箱，无法回复"));
        return;
    }
    // The draft request comes before the window is built, so the view model has dealt with it by
    // the time the compose window reads its state.
    Q_EMIT replyDraftRequested(message, type);
    const ComposeType::Kind kind = type == ReplyDraft::ReplyType::reply      ? ComposeType::Kind::reply
                                   : type == ReplyDraft::ReplyType::replyAll ? ComposeType::Kind::replyAll
                                                                             : ComposeType::Kind::forward;
    setComposeWindowType(ComposeType{kind, message});
    setShowComposeWindow(true);
}

void EmailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they must not load the account again. Showing the screen from within the program
    // does load it, and a folder already selected is kept.
    if (event->spontaneous())
        return;
    if (!m_viewModel->selectedFolderId())
        m_viewModel->showAllMail();
    m_viewModel->loadAccount();
}

// Brings the detail column in line with the selection in one of three ways: the empty page, new
// state for the existing pane, or a new pane. It reads everything from the view model, so it can
// be called at any time and for any of the connected signals.
void EmailView::updateDetail()
{
    const std::optional<EmailMessage> message = m_viewModel->selectedMessage();
    if (!message) {
        m_detailStack->setCurrentWidget(m_emptyDetail);
        // takeWidget() hands ownership to the caller, so the pane must be deleted here. It is
        // deferred because the selection may have changed from within one of the pane's own
        // signals.
        if (QWidget* old = m_detailScroll->takeWidget())
            old->deleteLater();
        return;
    }
    MessageDetailState state;
    state.message = *message;
    state.showImages = m_viewModel->showImages();
    const auto optimized = m_viewModel->optimizedHTMLCache().constFind(message->id);
    // A message without a cached layout leaves optimizedHtml at its default.
    if (optimized != m_viewModel->optimizedHTMLCache().cend())
        state.optimizedHtml = *optimized;
    state.optimizing = m_viewModel->optimizingMessageIds().contains(message->id);
    state.showBanner = showsRemoteImageBanner(*message, state.showImages, m_images.preferences());
    state.bodyError = m_viewModel->bodyLoadError(message->id);

    // The pane is matched by message id, not by content, so a star or a finished body load updates
    // it in place and the reader's scroll position is not reset.
    if (m_detail && m_detail->state().message.id == message->id) {
        m_detail->setState(state);
        return;
    }
    // Each message gets a new pane, so its body starts at the least height.
    if (QWidget* old = m_detailScroll->takeWidget())
        old->deleteLater();
    m_detail = new MessageDetailView(state, m_fetch);
    connect(m_detail, &MessageDetailView::replyRequested, this, &EmailView::openReply);
    connect(m_detail, &MessageDetailView::showImagesRequested, this, &EmailView::showImagesRequested);
    connect(m_detail, &MessageDetailView::bodyRetryRequested, this,
            [this](const QUuid& messageId) { m_viewModel->retryMessageBody(messageId); });
    connect(m_detail, &MessageDetailView::attachmentRequested, this,
            [this](const EmailAttachment& attachment) {
                // The selected message at the press, not the one the pane was built for.
                if (const std::optional<EmailMessage> selected = m_viewModel->selectedMessage())
                    Q_EMIT attachmentRequested(*selected, attachment);
            });
    MessageActionBar* bar = m_detail->actionBar();
    // The bar's signals are passed on as this view's own signals of the same name, so they end in
    // the connections made by wireMessageActions().
    connect(bar, &MessageActionBar::aiLayoutRequested, this, &EmailView::aiLayoutRequested);
    connect(bar, &MessageActionBar::starRequested, this, &EmailView::starRequested);
    connect(bar, &MessageActionBar::markSpamRequested, this, &EmailView::markSpamRequested);
    connect(bar, &MessageActionBar::unmarkSpamRequested, this, &EmailView::unmarkSpamRequested);
    connect(bar, &MessageActionBar::deleteRequested, this, &EmailView::deleteRequested);
    m_detailScroll->setWidget(m_detail);
    // The scroll area outlives its panes, so its old position would otherwise carry over to the
    // new message.
    m_detailScroll->verticalScrollBar()->setValue(0);
    m_detailStack->setCurrentWidget(m_detailScroll);
}

void EmailView::updateErrorBar()
{
    const std::optional<QString>& error = m_viewModel->errorMessage();
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setAccessibleName(error.value_or(QString()));
    m_errorLabel->setToolTip(error.value_or(QString()));
    // Visibility follows whether an error is set, not its text: an error holding an empty string
    // still shows the bar.
    m_errorBar->setVisible(error.has_value());
}

} // namespace tarno::mail
