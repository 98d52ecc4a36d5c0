/*
 * Builds the dialog in which a new mail, a reply or a forward is written, and takes it from the
 * first fill of its fields to the send and the close. The view model holds the draft and the
 * sending state, and its signals come back here to refresh the editor, the attachment rows and the
 * buttons. Edits flow the other way: each one schedules an auto save through the shared
 * ComposeDrafts object, and the text reaches the view model's draft at a polish or a send. The
 * type's reply kind decides throughout which of the two drafts, flags and sets of actions are
 * used. Callbacks that may answer late hold guarded pointers, because the window can close before
 * they run.
 */
#include "mail/ui/screens/EmailComposeWindowView.h"

#include "mail/store/EmailStore.h"
#include "mail/ui/ComposeAttachmentFiles.h"
#include "mail/ui/ComposeContacts.h"
#include "mail/ui/ComposeDrafts.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/ReplyBody.h"
#include "mail/ui/screens/AttachmentSectionView.h"
#include "mail/ui/screens/MailStyle.h"
#include "mail/ui/screens/SelectableTextEditor.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

namespace {

constexpr QStringView kEmailComposeWindowViewLogType = u"EmailComposeWindow";
// Compared character by character with the view model's status text to learn that a send
// succeeded. If the two texts ever differ, the window neither closes by itself after a send nor
// skips the save on closing.
const QString kSentText = u"发送成功！"_s;

// The object name is the prefix plus the symbol, so the bold button is "symbol:bold". A caller
// that needs another name sets it afterwards, as the remove buttons of the attachment rows do.
QToolButton* symbolButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(mailSymbolIcon(symbol, primaryColor(parent), 16));
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setObjectName(u"symbol:"_s + symbol);
    return button;
}

// The title is the key handed to preferences::localized() when the menu is built, not the final
// text. Both views point at string literals, which live as long as the program.
struct PolishItem
{
    EmailPolishStyle style;
    QStringView title;
    QStringView icon;
};

// The order is the order of the menu, and the separator is placed by index: the first two entries
// stand above it and the last two below.
constexpr PolishItem kPolishItems[] = {
    {EmailPolishStyle::chineseBusiness, u"AI 中文润色", u"wand.and.stars"},
    {EmailPolishStyle::englishBusiness, u"AI 英文邮件", u"globe"},
    {EmailPolishStyle::translateToChinese, u"翻译成中文并美化", u"character.bubble"},
    {EmailPolishStyle::translateToEnglish, u"翻译成英文并美化", u"character.bubble.fill"},
};

// Drops line breaks at the start only, so "\r\n\nHello\n" becomes "Hello\n". Leading spaces stay,
// and a text made of nothing but breaks becomes empty.
QString leadingBreaksDropped(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u'\n' || text[start] == u'\r'))
        ++start;
    return text.mid(start);
}

} // namespace

// The chooser returns at once and answers later through the callback. When the user cancels,
// filesSelected is not emitted and the callback never runs, so callers must not wait for an
// answer.
AttachmentFileChooser defaultAttachmentFileChooser()
{
    return [](QWidget* parent, std::function<void(const AttachmentChoice&)> chosen) {
        auto* panel = new QFileDialog(parent ? parent->window() : nullptr, preferences::localized(u"附件"));
        // The panel has no other owner that frees it after use: it deletes itself on closing, and
        // the stored callback goes with it.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::ExistingFiles);
        QObject::connect(panel, &QFileDialog::filesSelected, panel,
                         [chosen = std::move(chosen)](const QStringList& files) {
                             if (!files.isEmpty())
                                 chosen(AttachmentChoice{files, std::nullopt});
                         });
        panel->open();
    };
}

// Uses the shared store and passes an empty chooser, which the other constructor replaces with the
// file dialog.
EmailComposeWindowView::EmailComposeWindowView(EmailViewModel& viewModel, ComposeType type,
                                               ComposeActions actions, QWidget* parent)
    : EmailComposeWindowView(viewModel, std::move(type), std::move(actions), EmailStore::shared(), {}, parent)
{
}

EmailComposeWindowView::EmailComposeWindowView(EmailViewModel& viewModel, ComposeType type,
                                               ComposeActions actions, EmailStore& store,
                                               AttachmentFileChooser chooser, QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel), m_type(std::move(type)), m_actions(std::move(actions)),
      m_store(store), m_chooser(std::move(chooser)), m_draftId(composeDraftId(m_type))
{
    if (!m_chooser)
        m_chooser = defaultAttachmentFileChooser();
    setObjectName(u"emailComposeWindow"_s);
    setWindowTitle(m_type.title());
    setAccessibleName(m_type.title());
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 500);

    // The send callback shares ownership of ComposeDrafts, so these sources can be called after
    // the window is gone. They then give empty fields, no account and no attachments instead of
    // reading a destroyed window.
    const QPointer<EmailComposeWindowView> self(this);
    ComposeDrafts::Sources sources;
    sources.fields = [self] { return self ? self->fields() : ComposeFields{}; };
    sources.selectedAccount = [self]() -> std::optional<EmailAccount> {
        return self ? self->m_viewModel.selectedAccount() : std::nullopt;
    };
    sources.attachments = [self] { return self ? self->composeAttachments() : QList<EmailAttachment>(); };
    m_drafts = std::make_shared<ComposeDrafts>(m_store, m_draftId, std::move(sources));

    // Must come before the connections and updateState() below, which use the buttons, the
    // progress bar and the polish menu without checking them for null.
    buildLayout();

    // The view model keeps a new mail's draft and a reply's draft side by side. Each window
    // listens to both signals but reacts only to the one for its own kind, so a change to the
    // other draft leaves its text alone.
    connect(&m_viewModel, &EmailViewModel::composeDraftChanged, this, [this] {
        if (!m_type.isReplyKind())
            draftsChanged();
    });
    connect(&m_viewModel, &EmailViewModel::replyDraftChanged, this, [this] {
        if (m_type.isReplyKind())
            draftsChanged();
    });
    connect(&m_viewModel, &EmailViewModel::sendStatusTextChanged, this,
            &EmailComposeWindowView::sendStatusChanged);
    // A braced list in a range loop needs one common type, so a signal can join it only if it has
    // the same signature as the others.
    for (auto changed : {&EmailViewModel::isSendingComposeChanged, &EmailViewModel::isSendingReplyChanged,
                         &EmailViewModel::sendProgressChanged, &EmailViewModel::isPolishingComposeChanged,
                         &EmailViewModel::isPolishingReplyChanged})
        connect(&m_viewModel, changed, this, &EmailComposeWindowView::updateState);
    updateState();
}

// A window that was shown saves its draft here unless done() already did so; one that was never
// shown has nothing to save. Qt deletes the child widgets later, in the base class destructor, so
// the fields can still be read at this point.
EmailComposeWindowView::~EmailComposeWindowView()
{
    if (m_appeared)
        disappear();
    else
        m_drafts->cancelAutoSave();
}

// Creates the line edit and hands it back through the reference, while the returned group is what
// goes into the layout. That lets the cc and bcc groups be hidden together with their captions.
QWidget* EmailComposeWindowView::buildFieldGroup(const QString& label, QLineEdit*& field, const QString& name)
{
    auto* group = new QWidget(this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption =
        plainLabel(label, styleFont(TextStyle::caption), secondaryColor(this), group);
    column->addWidget(caption);
    field = new QLineEdit(group);
    field->setObjectName(name);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    caption->setBuddy(field);
    column->addWidget(field);
    // textChanged is also emitted for setText(), so filling a field from a draft passes through
    // fieldChanged() just like typing does.
    connect(field, &QLineEdit::textChanged, this, &EmailComposeWindowView::fieldChanged);
    return group;
}

void EmailComposeWindowView::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The window's actions: cancel, then attach, the AI menu and Send.
    auto* actionsRow = new QHBoxLayout;
    actionsRow->setContentsMargins(12, 8, 12, 8);
    m_cancelButton = plainButton(preferences::localized(u"取消"), this);
    m_cancelButton->setObjectName(u"composeCancel"_s);
    // reject() ends in done(), so cancelling keeps what was written: the draft is saved on the way
    // out rather than thrown away.
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    actionsRow->addWidget(m_cancelButton);
    actionsRow->addStretch(1);
    m_attachButton = plainButton(preferences::localized(u"附件"), this);
    m_attachButton->setObjectName(u"composeAttach"_s);
    m_attachButton->setIcon(mailSymbolIcon(u"paperclip"_s, primaryColor(this), 14));
    connect(m_attachButton, &QPushButton::clicked, this, &EmailComposeWindowView::showAttachmentPicker);
    actionsRow->addWidget(m_attachButton);

    // The button and the busy indicator share one holder because updateState() shows exactly one
    // of them at a time, in the same place in the row.
    auto* polishHolder = new QWidget(this);
    auto* polishLayout = new QHBoxLayout(polishHolder);
    polishLayout->setContentsMargins(0, 0, 0, 0);
    m_polishButton = new QToolButton(polishHolder);
    buildPolishMenu(m_polishButton);
    polishLayout->addWidget(m_polishButton);
    m_polishBusy = new BusyIndicator(13, polishHolder);
    m_polishBusy->setObjectName(u"polishBusy"_s);
    m_polishBusy->setAccessibleName(preferences::localized(u"AI 美化"));
    m_polishBusy->hide();
    polishLayout->addWidget(m_polishBusy);
    actionsRow->addWidget(polishHolder);

    m_sendButton = plainButton(preferences::localized(u"发送"), this);
    m_sendButton->setObjectName(u"composeSend"_s);
    m_sendButton->setIcon(mailSymbolIcon(u"paperplane.fill"_s, accentColor(this), 14));
    connect(m_sendButton, &QPushButton::clicked, this, &EmailComposeWindowView::sendEmail);
    actionsRow->addWidget(m_sendButton);
    outer->addLayout(actionsRow);
    outer->addWidget(divider(this));

    // The formatting row; bold and italic carry no action.
    auto* formatBar = new RoundedPanel(mailControlBackground(this), 0, this);
    auto* formatRow = new QHBoxLayout(formatBar);
    formatRow->setContentsMargins(12, 8, 12, 8);
    formatRow->setSpacing(12);
    formatRow->addWidget(symbolButton(u"bold"_s, u"粗体"_s, formatBar));
    formatRow->addWidget(symbolButton(u"italic"_s, u"斜体"_s, formatBar));
    auto* bar = new QFrame(formatBar);
    bar->setFrameShape(QFrame::VLine);
    bar->setFixedHeight(20);
    formatRow->addWidget(bar);
    QToolButton* clip = symbolButton(u"paperclip"_s, preferences::localized(u"附件"), formatBar);
    connect(clip, &QToolButton::clicked, this, &EmailComposeWindowView::showAttachmentPicker);
    formatRow->addWidget(clip);
    formatRow->addStretch(1);
    outer->addWidget(formatBar);
    outer->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    column->addWidget(buildFieldGroup(u"收件人"_s, m_to, u"composeTo"_s));
    m_ccGroup = buildFieldGroup(u"抄送"_s, m_cc, u"composeCc"_s);
    m_bccGroup = buildFieldGroup(u"密送"_s, m_bcc, u"composeBcc"_s);
    m_ccGroup->hide();
    m_bccGroup->hide();
    column->addWidget(m_ccGroup);
    column->addWidget(m_bccGroup);
    m_showCcBccButton = plainButton(preferences::localized(u"添加抄送/密送"), form);
    m_showCcBccButton->setObjectName(u"composeShowCcBcc"_s);
    m_showCcBccButton->setFlat(true);
    m_showCcBccButton->setFont(styleFont(TextStyle::caption));
    m_showCcBccButton->setStyleSheet(
        u"QPushButton { color: %1; border: none; text-align: left; }"_s.arg(accentColor(this).name()));
    // Works one way: the button hides itself, and nothing in the window folds the two groups away
    // again.
    connect(m_showCcBccButton, &QPushButton::clicked, this, [this] {
        m_showCcBcc = true;
        m_showCcBccButton->hide();
        m_ccGroup->show();
        m_bccGroup->show();
    });
    column->addWidget(m_showCcBccButton, 0, Qt::AlignLeft);
    column->addWidget(buildFieldGroup(u"主题"_s, m_subject, u"composeSubject"_s));
    column->addWidget(divider(form));

    m_attachmentSection = new QWidget(form);
    m_attachmentSection->setObjectName(u"composeAttachments"_s);
    auto* attachColumn = new QVBoxLayout(m_attachmentSection);
    attachColumn->setContentsMargins(0, 0, 0, 0);
    attachColumn->setSpacing(8);
    QLabel* heading = plainLabel(preferences::localized(u"附件"), styleFont(TextStyle::caption),
                                     secondaryColor(this), m_attachmentSection);
    attachColumn->addWidget(heading);
    m_attachmentRows = new QVBoxLayout;
    m_attachmentRows->setSpacing(8);
    attachColumn->addLayout(m_attachmentRows);
    m_attachmentSection->hide();
    column->addWidget(m_attachmentSection);

    m_editor = new SelectableTextEditor(form);
    m_editor->setObjectName(u"composeBody"_s);
    m_editor->setAccessibleName(u"正文"_s);
    m_editor->setMinimumHeight(300);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setStyleSheet(
        u"QPlainTextEdit#composeBody { background: palette(base); border-radius: 8px; }"_s);
    // fields() takes the body from m_bodyText and not from the editor, so the copy must be updated
    // before fieldChanged() decides whether Send and the AI menu are enabled.
    connect(m_editor, &SelectableTextEditor::textEdited, this, [this](const QString& text) {
        m_bodyText = text;
        fieldChanged();
    });
    // The last reported selection is kept here because polish() passes both its text and its range
    // to the action.
    connect(m_editor, &SelectableTextEditor::selectionReported, this,
            [this](const QString& text, std::optional<TextRange> range) {
                m_selectedText = text;
                m_selectedRange = range;
                m_polishButton->setToolTip(polishToolTip(m_selectedText));
            });
    column->addWidget(m_editor, 1);

    m_sendingBlock = new QWidget(form);
    m_sendingBlock->setObjectName(u"composeSending"_s);
    auto* sending = new QVBoxLayout(m_sendingBlock);
    sending->setContentsMargins(0, 8, 0, 0);
    sending->setSpacing(8);
    m_progress = new QProgressBar(m_sendingBlock);
    // Progress arrives as a fraction from 0 to 1 and is shown in thousandths, so 0.25 sets the bar
    // to 250. updateState() multiplies by the same 1000; the two must change together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(preferences::localized(u"发送"));
    sending->addWidget(m_progress);
    m_statusText =
        plainLabel(QString(), styleFont(TextStyle::caption), secondaryColor(this), m_sendingBlock);
    m_statusText->setObjectName(u"composeStatus"_s);
    sending->addWidget(m_statusText);
    m_sendingBlock->hide();
    column->addWidget(m_sendingBlock);

    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    // Below the scrolled form, so that it shows whatever the form's height.
    m_errorLine = plainLabel(QString(), styleFont(TextStyle::caption), systemRed(), this);
    m_errorLine->setObjectName(u"composeError"_s);
    m_errorLine->setWordWrap(true);
    m_errorLine->setContentsMargins(12, 6, 12, 6);
    m_errorLine->hide();
    outer->addWidget(m_errorLine);
}

void EmailComposeWindowView::buildPolishMenu(QToolButton* button)
{
    button->setObjectName(u"composePolish"_s);
    button->setText(preferences::localized(u"AI 美化"));
    button->setAccessibleName(preferences::localized(u"AI 美化"));
    button->setIcon(mailSymbolIcon(u"sparkles"_s, primaryColor(this), 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click opens the menu directly; the button has no action of its own, so a style must always
    // be picked.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolTip(polishToolTip(QString()));
    m_polishMenu = new QMenu(button);
    m_polishMenu->setObjectName(u"composePolishMenu"_s);
    // The bound repeats the length of kPolishItems. An entry added to the table appears in the
    // menu only when this number is raised as well.
    for (int i = 0; i < 4; ++i) {
        if (i == 2)
            m_polishMenu->addSeparator();
        const PolishItem& item = kPolishItems[i];
        QAction* action = m_polishMenu->addAction(
            mailSymbolIcon(item.icon.toString(), primaryColor(this), 14), preferences::localized(item.title));
        action->setObjectName(u"polishStyle"_s + QString::number(int(item.style)));
        connect(action, &QAction::triggered, this, [this, style = item.style] { polish(style); });
    }
    button->setMenu(m_polishMenu);
}

// A snapshot of what the window shows now. The HTML body is passed on as stored, even if the text
// has been edited since; sendEmail() is where it is checked against the text.
ComposeFields EmailComposeWindowView::fields() const
{
    return ComposeFields{m_to->text(),      m_cc->text(), m_bcc->text(),
                         m_subject->text(), m_bodyText,   m_htmlBodyText};
}

bool EmailComposeWindowView::canSend() const
{
    // The qualifier is needed: inside the class the bare name finds this member, which takes no
    // argument, and hides the free function.
    return mail::canSend(fields());
}

bool EmailComposeWindowView::isSending() const
{
    return m_type.isReplyKind() ? m_viewModel.isSendingReply() : m_viewModel.isSendingCompose();
}

bool EmailComposeWindowView::isPolishing() const
{
    return m_type.isReplyKind() ? m_viewModel.isPolishingReply() : m_viewModel.isPolishingCompose();
}

// Returns a copy. A change to it takes effect only when it is set back on the view model, as
// syncBodyToDraft() does.
std::optional<ReplyDraft> EmailComposeWindowView::ownDraft() const
{
    return m_type.isReplyKind() ? m_viewModel.replyDraft() : m_viewModel.composeDraft();
}

QList<EmailAttachment> EmailComposeWindowView::composeAttachments() const
{
    const std::optional<ReplyDraft> draft = ownDraft();
    return draft ? draft->attachments : QList<EmailAttachment>();
}

bool EmailComposeWindowView::isAutoSavePending() const
{
    return m_drafts->isAutoSavePending();
}

// A window can receive several show events, for instance after being hidden, and filling the
// fields again would overwrite what was typed. The flag therefore lets prefill() run once.
void EmailComposeWindowView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    // Set before prefill(), so the changes made while filling already count as changes of a
    // visible window in fieldChanged() and draftsChanged().
    m_appeared = true;
    prefill();
}

void EmailComposeWindowView::keyPressEvent(QKeyEvent* event)
{
    // Return in a field sends nothing and presses no button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() != m_editor) {
        event->accept();
        return;
    }
    // Other keys keep the dialog's usual handling. Escape rejects the window and so saves the
    // draft through done().
    QDialog::keyPressEvent(event);
}

// Fills the window in two steps: first from the view model's draft, then from a stored draft if
// the loader delivers one, whose fields replace the first ones. A reply window without a draft
// starts with empty fields.
void EmailComposeWindowView::prefill()
{
    if (const std::optional<ReplyDraft> draft = ownDraft()) {
        // Remembers the draft's own body, which may differ from what the editor shows. For a
        // forward with only HTML the draft body is empty while the editor shows the text of the
        // HTML; a later draft change with a body still empty then counts as unchanged and leaves
        // the editor alone.
        m_lastDraftBody = draft->body;
        m_to->setText(addressFieldText(draft->to));
        m_cc->setText(addressFieldText(draft->cc));
        m_bcc->setText(addressFieldText(draft->bcc));
        m_subject->setText(draft->subject);
        setBodyText(prefilledBody(*draft));
    } else if (!m_type.isReplyKind()) {
        // Gives a new mail an empty draft to work on, since syncBodyToDraft() does nothing when
        // there is none.
        m_viewModel.setComposeDraft(ReplyDraft{});
    }
    rebuildAttachmentList();
    const QPointer<EmailComposeWindowView> self(this);
    m_drafts->loadStoredDraft([self](const EmailMessage& draft) {
        if (self)
            self->restoreStoredDraft(draft);
    });
}

// Picks the first text that applies: the draft's body, the text of its HTML, or a quote made from
// the answered mail's HTML. Not a pure lookup: the HTML case also stores the HTML in
// m_htmlBodyText for the send.
QString EmailComposeWindowView::prefilledBody(const ReplyDraft& draft)
{
    if (!draft.body.isEmpty())
        return draft.body;
    // A forward of a mail that has only HTML: the draft carries the HTML,
    // which is sent as prepared; the editor shows its text.
    if (draft.htmlBody) {
        m_htmlBodyText = draft.htmlBody;
        return htmlShownText(*draft.htmlBody);
    }
    // A reply to such a mail quotes nothing of it in the draft: the editor
    // quotes its text, so the answer does not go out without it.
    const bool answers =
        m_type.kind == ComposeType::Kind::reply || m_type.kind == ComposeType::Kind::replyAll;
    // The test is for a missing plain text, not an empty one. A mail whose text part exists but is
    // empty gets no quote here.
    if (answers && m_type.message && !m_type.message->textBody && m_type.message->htmlBody) {
        const EmailMessage& message = *m_type.message;
        return replyQuote(message.date, message.from, leadingBreaksDropped(htmlShownText(*message.htmlBody)));
    }
    // The body is known to be empty here, so the editor starts blank.
    return draft.body;
}

// Replaces every field, including with empty values: a stored draft without plain text clears the
// editor, and one without HTML drops the HTML kept by prefilledBody().
void EmailComposeWindowView::restoreStoredDraft(const EmailMessage& draft)
{
    m_to->setText(addressFieldText(draft.to));
    m_cc->setText(addressFieldText(draft.cc));
    m_bcc->setText(addressFieldText(draft.bcc));
    m_subject->setText(draft.subject);
    setBodyText(draft.textBody.value_or(QString()));
    m_htmlBodyText = draft.htmlBody;
    Q_EMIT storedDraftLoaded();
}

// An equal text returns early, so a body that merely echoes what the editor already holds neither
// resets the editor nor schedules a save. m_bodyText is set first, so anything that reacts to the
// editor's change already sees the new text.
void EmailComposeWindowView::setBodyText(const QString& body)
{
    if (body == m_bodyText)
        return;
    m_bodyText = body;
    m_editor->setText(body);
    fieldChanged();
}

// Runs after each change to a field or the body. Changes before the first show, or after the
// window has made its closing save, only refresh the buttons.
void EmailComposeWindowView::fieldChanged()
{
    // Nothing is saved from the press of Send until the send ends: a save
    // landing after the send deleted the draft would bring the sent text back.
    if (m_appeared && !m_disappeared && !m_sendInFlight)
        m_drafts->scheduleAutoSave();
    updateState();
}

// Brings a changed draft into the window. With "Hi" in the draft and "Hi there" in the editor,
// adding an attachment leaves the draft body at "Hi", so the typing stays; a draft body changed to
// "Hello" differs from the remembered one and replaces the text.
void EmailComposeWindowView::draftsChanged()
{
    const std::optional<ReplyDraft> draft = ownDraft();
    if (draft) {
        // Only a change of the draft's body flows back: an attachment added
        // to a draft whose body lags behind the editor must not undo typing.
        if (!m_lastDraftBody || *m_lastDraftBody != draft->body) {
            m_lastDraftBody = draft->body;
            // The fresh reply draft prepared at Send is replaced by the
            // window's own fields at once: it never reaches the editor.
            if (m_appeared && !m_handingOver)
                setBodyText(draft->body);
        }
    } else {
        // With nothing remembered, the next draft counts as new whatever its body is, even an
        // empty one.
        m_lastDraftBody.reset();
    }
    rebuildAttachmentList();
    updateState();
}

// The rows are rebuilt from the draft each time and not patched, so the view model's list is the
// only record of the attachments. The whole section is hidden when that list is empty.
void EmailComposeWindowView::rebuildAttachmentList()
{
    while (QLayoutItem* item = m_attachmentRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<EmailAttachment> attachments = composeAttachments();
    for (const EmailAttachment& attachment : attachments) {
        auto* row = new RoundedPanel(mailControlBackground(this), 6, m_attachmentSection);
        row->setObjectName(u"composeAttachmentRow"_s);
        row->setAccessibleName(attachment.filename);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->addWidget(mailSymbolLabel(composeAttachmentIconName(attachment.mimeType),
                                        secondaryColor(this), 18, row));
        line->addWidget(attachmentNameAndSize(attachment, row), 1);
        QToolButton* remove = symbolButton(u"xmark.circle.fill"_s, u"移除 "_s + attachment.filename, row);
        remove->setIcon(mailSymbolIcon(u"xmark.circle.fill"_s, secondaryColor(this), 16));
        remove->setObjectName(u"composeRemoveAttachment"_s);
        // The attachment is captured by value because the list it comes from is local to this
        // method and gone by the time of the click.
        connect(remove, &QToolButton::clicked, this, [this, attachment] { removeAttachment(attachment); });
        line->addWidget(remove);
        m_attachmentRows->addWidget(row);
    }
    m_attachmentSection->setVisible(!attachments.isEmpty());
}

// Derives the state of the buttons, progress and status from the view model and the window's
// flags. It changes neither of them, so it can be called after any change and in any order.
void EmailComposeWindowView::updateState()
{
    const bool sending = isSending();
    // Two flags block Send. isSending() reflects the view model, while m_sendInFlight covers this
    // window's own send from the press until finishSend(), which on success comes after the stored
    // draft's deletion.
    m_sendButton->setEnabled(canSend() && !sending && !m_sendInFlight);
    const bool polishing = isPolishing();
    m_polishButton->setEnabled(!isBlankText(m_bodyText) && !polishing);
    for (QAction* action : m_polishMenu->actions())
        action->setEnabled(!polishing);
    m_polishButton->setVisible(!polishing);
    m_polishBusy->setVisible(polishing);
    m_polishButton->setToolTip(polishToolTip(m_selectedText));
    m_sendingBlock->setVisible(sending);
    // Values outside the range are clamped before scaling: 1.2 shows as 1000 and a negative value
    // as 0.
    m_progress->setValue(int(qBound(0.0, m_viewModel.sendProgress(), 1.0) * 1000));
    const QString status = m_viewModel.sendStatusText();
    m_statusText->setText(status);
    m_statusText->setAccessibleName(status);
    m_statusText->setVisible(!status.isEmpty());
}

// Closes the window shortly after a successful send. Later status changes must not start a second
// timer, hence the flag, which is never cleared.
void EmailComposeWindowView::sendStatusChanged()
{
    updateState();
    if (m_viewModel.sendStatusText() != kSentText || m_dismissScheduled)
        return;
    m_dismissScheduled = true;
    m_drafts->cancelAutoSave();
    // The delay leaves the success text readable for a moment. With this window as its context the
    // timer is dropped if the window is destroyed first. accept() leads to disappear(), which
    // skips the save while the status still says sent.
    QTimer::singleShot(platform::TimeScale::scaled(300), this, [this] { accept(); });
}

// Checks that a send is possible, hands the fields over to the view model's draft, then starts the
// action and deals with its answer. The action takes no fields, so the draft must be complete
// before it is called.
void EmailComposeWindowView::sendEmail()
{
    if (m_sendInFlight || isSending() || !canSend())
        return;
    ComposeFields current = fields();
    // The HTML goes out only while it still says what the editor shows.
    current.htmlBody = htmlBodyToSend(current.body, current.htmlBody);
    if (!m_viewModel.selectedAccount()) {
        logLine(u"❌", kEmailComposeWindowViewLogType, u"没有选中账号"_s);
        return;
    }
    // A missing action must return before m_sendInFlight is set: only finishSend() clears that
    // flag, and without a send it would never run and Send would stay disabled.
    const auto send = m_type.isReplyKind() ? m_actions.sendReply : m_actions.sendCompose;
    if (!send)
        return;
    // A save due after the last keystroke must not bring the sent text back.
    m_drafts->cancelAutoSave();
    m_errorLine->hide();
    m_sendInFlight = true;
    updateState();

    // Held over the draft changes below, whose signals may come straight back to draftsChanged().
    // It must be cleared again before the send, so that later draft changes reach the editor.
    m_handingOver = true;
    if (m_type.isReplyKind()) {
        // The attachments are read first because createReplyDraft may put a fresh draft in place
        // of the one that holds them.
        const std::optional<ReplyDraft> before = m_viewModel.replyDraft();
        const QList<EmailAttachment> attachments = before ? before->attachments : QList<EmailAttachment>();
        if (m_actions.createReplyDraft && m_type.message)
            m_actions.createReplyDraft(*m_type.message, m_type.replyType());
        // The draft is read again here on purpose: this is the one createReplyDraft just prepared,
        // while the attachments come from the one before it.
        m_viewModel.setReplyDraft(replyKindDraft(current, attachments, m_viewModel.replyDraft(), m_type));
    } else {
        m_viewModel.setComposeDraft(newMailDraft(current, m_viewModel.composeDraft()));
    }
    m_handingOver = false;

    // The rest may run after the window is gone.
    const QPointer<EmailComposeWindowView> self(this);
    const QPointer<EmailViewModel> viewModel(&m_viewModel);
    // A refusal (no draft, no recipient, a missing attachment) answers before
    // the send returns; a send that began answers later.
    auto returned = std::make_shared<bool>(false);
    // Everything needed later is captured by value or through a guarded pointer. If the window
    // closes during the send, the view model's flags are still reset on failure and the stored
    // draft is still deleted on success.
    send([self, viewModel, drafts = m_drafts, type = m_type, actions = m_actions,
          returned](std::optional<QString> error) {
        if (error) {
            logLine(u"❌", kEmailComposeWindowViewLogType, u"发送失败: "_s + *error);
            // The view model is put right before finishSend(), whose updateState() reads the
            // sending flag and would otherwise keep Send disabled.
            if (viewModel) {
                viewModel->setErrorMessage(*error);
                if (type.isReplyKind())
                    viewModel->setIsSendingReply(false);
                else
                    viewModel->setIsSendingCompose(false);
                viewModel->setSendProgress(0);
                viewModel->setSendStatusText(QString());
            }
            // An answer given during the call finds the shared flag still false and counts as a
            // refusal. One that comes after the call has returned finds it true and counts as a
            // failed send.
            if (self)
                self->finishSend(error, !*returned);
            return;
        }
        drafts->cancelAutoSave();
        auto deleteDraft = [self, drafts] {
            drafts->deleteStoredDraft([self] {
                if (self)
                    self->finishSend(std::nullopt);
            });
        };
        // Only a reply or a reply to all marks the answered mail; a forward goes straight to
        // deleting the draft. When the mail is marked, the deletion is handed over as the
        // completion, so finishSend() waits for both.
        const bool marks = type.kind == ComposeType::Kind::reply || type.kind == ComposeType::Kind::replyAll;
        if (marks && actions.markAsReplied && type.message)
            actions.markAsReplied(*type.message, deleteDraft);
        else
            deleteDraft();
    });
    *returned = true;
}

// Ends the send for the window, which stays open: after an error the user can correct and send
// again, and after a success sendStatusChanged() does the closing.
void EmailComposeWindowView::finishSend(std::optional<QString> error, bool refused)
{
    m_sendInFlight = false;
    if (error) {
        // A refusal is shown as the reminder it is, not under the label of
        // an invalid configuration that the error type gives it.
        QString text = *error;
        // An error built with no detail supplies the label to cut off. If the label were "Setup:
        // ", a refusal "Setup: no recipient" would be shown as "no recipient", while a failure
        // that came later would keep its label.
        const QString configuration = EmailServiceError::invalidConfiguration(QString()).errorDescription();
        if (refused && text.startsWith(configuration))
            text = text.mid(configuration.size());
        m_errorLine->setText(text);
        m_errorLine->setAccessibleName(text);
        m_errorLine->show();
    }
    updateState();
    Q_EMIT sendFinished(!error);
}

// Writes the editor's text into the view model's draft. If this comes back as a draft change,
// draftsChanged() remembers the new body and setBodyText() stops at once, because the editor
// already holds it.
void EmailComposeWindowView::syncBodyToDraft()
{
    std::optional<ReplyDraft> draft = ownDraft();
    if (!draft)
        return;
    draft->body = m_bodyText;
    if (m_type.isReplyKind())
        m_viewModel.setReplyDraft(draft);
    else
        m_viewModel.setComposeDraft(draft);
}

void EmailComposeWindowView::polish(EmailPolishStyle style)
{
    const auto call = m_type.isReplyKind() ? m_actions.polishReply : m_actions.polishCompose;
    if (!call || isPolishing())
        return;
    // The action receives the style and the selection but not the whole body, so the draft must
    // hold the current text before the call.
    syncBodyToDraft();
    const bool hasSelection = !m_selectedText.isEmpty() && m_selectedRange.has_value();
    const std::optional<QString> selected =
        hasSelection ? std::optional<QString>(m_selectedText) : std::nullopt;
    const QPointer<EmailComposeWindowView> self(this);
    // No body means there is nothing to apply, and the text and selection stay as they are. After
    // a new body the selection is forgotten, since its range counted positions in the old text.
    call(style, selected, m_selectedRange, [self](std::optional<QString> body) {
        if (!self || !body)
            return;
        self->setBodyText(*body);
        self->m_selectedText.clear();
        self->m_selectedRange.reset();
        self->updateState();
    });
}

void EmailComposeWindowView::showAttachmentPicker()
{
    const QPointer<EmailComposeWindowView> self(this);
    // The chooser may answer long after this method has returned, so the window is checked again
    // before the choice is used.
    m_chooser(this, [self](const AttachmentChoice& choice) {
        if (self)
            self->handleAttachmentSelection(choice);
    });
}

void EmailComposeWindowView::handleAttachmentSelection(const AttachmentChoice& choice)
{
    if (choice.error) {
        logLine(u"❌", kEmailComposeWindowViewLogType, u"选择附件失败: "_s + *choice.error);
        return;
    }
    for (const QString& path : choice.paths)
        importAttachment(path);
}

// Copies the file first and hands only the copy to the view model. A file that fails is logged and
// skipped, and the remaining files of the same choice are still imported.
void EmailComposeWindowView::importAttachment(const QString& path)
{
    auto copied = copyAttachmentFile(path);
    if (!copied) {
        switch (copied.error().kind) {
        case AttachmentImportError::Kind::inaccessible:
            logLine(u"⚠️", kEmailComposeWindowViewLogType, u"无法访问文件: "_s + path);
            break;
        case AttachmentImportError::Kind::unreadable:
            logLine(u"⚠️", kEmailComposeWindowViewLogType, u"无法读取文件: "_s + path);
            break;
        case AttachmentImportError::Kind::saveFailed:
            logLine(u"❌", kEmailComposeWindowViewLogType, u"保存附件失败: "_s + copied.error().description);
            break;
        }
        return;
    }
    // Nothing is added to the rows here: they change when the view model reports its changed
    // draft.
    const auto add = m_type.isReplyKind() ? m_actions.addReplyAttachment : m_actions.addComposeAttachment;
    if (add)
        add(copied.value());
}

void EmailComposeWindowView::removeAttachment(const EmailAttachment& attachment)
{
    const auto remove =
        m_type.isReplyKind() ? m_actions.removeReplyAttachment : m_actions.removeComposeAttachment;
    if (remove)
        remove(attachment.id);
}

void EmailComposeWindowView::saveCurrentDraft(std::function<void()> done)
{
    m_drafts->saveCurrentDraft(std::move(done));
}

// Accepting and rejecting both end here, which makes this the one place that saves on closing. The
// flag check leaves out a dialog finished before it was ever shown.
void EmailComposeWindowView::done(int result)
{
    if (m_appeared)
        disappear();
    QDialog::done(result);
}

// Runs its work once, although both done() and the destructor call it. Setting m_disappeared first
// also stops fieldChanged() from scheduling further saves.
void EmailComposeWindowView::disappear()
{
    if (m_disappeared)
        return;
    m_disappeared = true;
    m_drafts->cancelAutoSave();
    // After a successful send no draft is saved, or the mail just sent would return as an
    // unfinished one.
    if (m_viewModel.sendStatusText() != kSentText)
        m_drafts->saveCurrentDraft();
}

} // namespace tarno::mail
