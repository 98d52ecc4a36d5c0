/*
 * Shows the form that adds or edits a mail account and keeps it in step with a view model that
 * holds the values. Input goes from a widget to a view model setter; the change signal then runs
 * an update function, which reads the view model again and sets the widgets. The constructor
 * builds all sections first, then connects the signals, then runs the form updates once, because
 * those updates use widgets from every section. Closing has two halves: cancel() and reject() only
 * ask for it, and closeFromPresentation() carries it out.
 */
#include "mail/ui/screens/EmailAccountEditSheet.h"

#include "mail/ui/AccountSheetRules.h"
#include "mail/ui/EmailAccountViewModel.h"
#include "mail/ui/screens/ConnectionStagesView.h"
#include "mail/ui/screens/MailStyle.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"
#include "richtext/screens/ExternalLinks.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarno::mail {

namespace {

QLineEdit* titledField(const QString& title, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(title);
    return field;
}

QGroupBox* section(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setAccessibleName(title);
    return box;
}

// The label starts empty; the owner sets its text later. Wrapping is on because these notes can be
// longer than the form is wide.
QLabel* footer(QWidget* parent)
{
    QLabel* label =
        plainLabel(QString(), styleFont(TextStyle::caption), secondaryColor(parent), parent);
    label->setWordWrap(true);
    return label;
}

// Each entry carries its enum value as an int, which is what setComboValue() searches for and what
// the activated handlers convert back. Changing the stored type on one side would break the other.
void fillEncryptions(QComboBox* box)
{
    for (EmailEncryption e : encryptionsInOrder())
        box->addItem(encryptionPickerLabel(e), int(e));
}

// Selects the entry whose data equals the value. A value that is not in the list gives index -1
// and leaves the selection alone, where setting -1 would blank the box. Signals are blocked
// because the value comes from the view model and must not look like a new choice.
void setComboValue(QComboBox* box, int value)
{
    const int index = box->findData(value);
    if (index >= 0 && index != box->currentIndex()) {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(index);
    }
}

} // namespace

// The view model is held by reference and must outlive the sheet. dismissed is called when the
// user asks to close the window, dismissAll after a successful save; either may be empty.
EmailAccountEditSheet::EmailAccountEditSheet(EmailAccountViewModel& viewModel,
                                             std::function<void()> dismissAll,
                                             std::function<void()> dismissed, QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel), m_dismissAll(std::move(dismissAll)),
      m_dismissed(std::move(dismissed))
{
    setObjectName(u"accountSheet"_s);
    setWindowModality(Qt::WindowModal);
    // This height is a first estimate, as the parent may not be visible yet; showEvent() measures
    // again.
    setMinimumSize(560, heightWithin(parent));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    m_cancel = plainButton(preferences::localized(u"取消"), this);
    m_cancel->setObjectName(u"accountCancel"_s);
    connect(m_cancel, &QPushButton::clicked, this, &EmailAccountEditSheet::cancel);
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    m_confirm = plainButton(QString(), this);
    m_confirm->setObjectName(u"accountConfirm"_s);
    connect(m_confirm, &QPushButton::clicked, this, &EmailAccountEditSheet::confirm);
    bar->addWidget(m_confirm);
    outer->addLayout(bar);
    outer->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // The build functions also set the member pointers that the updates below use without a null
    // check, so all three must run before any signal is connected.
    column->addWidget(buildAccountSection());
    column->addWidget(buildServerSection());
    column->addWidget(buildTestSection());
    column->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    // The order matters: the view model handles the new type first, and the footer and server
    // section are refreshed afterwards, so they show the state it leaves behind.
    connect(&m_viewModel, &EmailAccountViewModel::serviceTypeValueChanged, this, [this] {
        setComboValue(m_service, int(m_viewModel.serviceType()));
        m_viewModel.serviceTypeChanged();
        updateServiceFooter();
        updateServerSection();
    });
    // Whether an account is being edited affects the titles, the form of the server section and
    // the rules for the buttons, so all three are refreshed together.
    connect(&m_viewModel, &EmailAccountViewModel::editingAccountChanged, this, [this] {
        updateMode();
        updateServerSection();
        updateButtons();
    });
    connect(&m_viewModel, &EmailAccountViewModel::showAdvancedSettingsChanged, this,
            &EmailAccountEditSheet::updateServerSection);
    // The summary shows all six server values, so a change to any one of them rewrites it, even
    // while it is hidden.
    for (auto changed :
         {&EmailAccountViewModel::imapHostChanged, &EmailAccountViewModel::imapPortChanged,
          &EmailAccountViewModel::imapEncryptionChanged, &EmailAccountViewModel::smtpHostChanged,
          &EmailAccountViewModel::smtpPortChanged, &EmailAccountViewModel::smtpEncryptionChanged})
        connect(&m_viewModel, changed, this, &EmailAccountEditSheet::updateSummary);
    connect(&m_viewModel, &EmailAccountViewModel::imapEncryptionChanged, this,
            [this] { setComboValue(m_imapEncryption, int(m_viewModel.imapEncryption())); });
    connect(&m_viewModel, &EmailAccountViewModel::smtpEncryptionChanged, this,
            [this] { setComboValue(m_smtpEncryption, int(m_viewModel.smtpEncryption())); });
    // A running test changes both its own section and the buttons: the rules for confirming and
    // for testing each take the testing state.
    connect(&m_viewModel, &EmailAccountViewModel::isTestingConnectionChanged, this, [this] {
        updateTestSection();
        updateButtons();
    });
    connect(&m_viewModel, &EmailAccountViewModel::connectionTestResultChanged, this,
            &EmailAccountEditSheet::updateTestSection);
    for (auto changed :
         {&EmailAccountViewModel::emailAddressChanged, &EmailAccountViewModel::passwordChanged})
        connect(&m_viewModel, changed, this, &EmailAccountEditSheet::updateButtons);
    connect(&m_viewModel, &EmailAccountViewModel::errorMessageChanged, this,
            &EmailAccountEditSheet::updateAlert);

    // Signals report only later changes, so the current values are read once here. The text fields
    // are not in this list because bindLine() has already filled them.
    setComboValue(m_service, int(m_viewModel.serviceType()));
    setComboValue(m_imapEncryption, int(m_viewModel.imapEncryption()));
    setComboValue(m_smtpEncryption, int(m_viewModel.smtpEncryption()));
    updateMode();
    updateServiceFooter();
    updateServerSection();
    updateSummary();
    updateTestSection();
    updateButtons();
}

// Ties a text field to one view model property in both directions. textEdited fires only for
// typing, not for setText(), so a value written by the view model is not sent back to it.
void EmailAccountEditSheet::bindLine(QLineEdit* field, QString (EmailAccountViewModel::*get)() const,
                                     void (EmailAccountViewModel::*set)(const QString&),
                                     void (EmailAccountViewModel::*changed)())
{
    field->setText((m_viewModel.*get)());
    connect(field, &QLineEdit::textEdited, this,
            [this, set](const QString& text) { (m_viewModel.*set)(text); });
    // The field is the context object, so the connection ends with it. The comparison matters
    // while typing: setText() moves the cursor to the end, so writing back the same text would
    // make it jump on every key pressed in the middle.
    connect(&m_viewModel, changed, field, [this, field, get] {
        const QString value = (m_viewModel.*get)();
        if (field->text() != value)
            field->setText(value);
    });
}

QWidget* EmailAccountEditSheet::buildAccountSection()
{
    QGroupBox* box = section(preferences::localized(u"账号信息"), this);
    auto* column = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    m_service = new QComboBox(box);
    m_service->setObjectName(u"accountService"_s);
    m_service->setAccessibleName(preferences::localized(u"邮箱服务"));
    for (EmailServiceType type : serviceTypesInOrder())
        m_service->addItem(rawValue(type), int(type));
    // activated fires only when the user picks an entry. The handler just sets the value; the rest
    // of the form follows from the view model's change signal.
    connect(m_service, &QComboBox::activated, this, [this](int index) {
        m_viewModel.setServiceType(EmailServiceType(m_service->itemData(index).toInt()));
    });
    form->addRow(preferences::localized(u"邮箱服务"), m_service);

    m_address = titledField(preferences::localized(u"邮箱地址"), box);
    m_address->setObjectName(u"accountAddress"_s);
    m_address->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    bindLine(m_address, &EmailAccountViewModel::emailAddress, &EmailAccountViewModel::setEmailAddress,
             &EmailAccountViewModel::emailAddressChanged);
    form->addRow(preferences::localized(u"邮箱地址"), m_address);

    m_displayName = titledField(preferences::localized(u"显示名称"), box);
    m_displayName->setObjectName(u"accountDisplayName"_s);
    m_displayName->setPlaceholderText(preferences::localized(u"可选"));
    bindLine(m_displayName, &EmailAccountViewModel::displayName, &EmailAccountViewModel::setDisplayName,
             &EmailAccountViewModel::displayNameChanged);
    form->addRow(preferences::localized(u"显示名称"), m_displayName);

    m_password = titledField(preferences::localized(u"密码"), box);
    m_password->setObjectName(u"accountPassword"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    bindLine(m_password, &EmailAccountViewModel::password, &EmailAccountViewModel::setPassword,
             &EmailAccountViewModel::passwordChanged);
    // The title is a label of its own, not a string given to addRow(), because updateMode()
    // changes it between adding and editing. With addRow() given a label, the buddy has to be set
    // by hand.
    m_passwordTitle = new QLabel(box);
    m_passwordTitle->setTextFormat(Qt::PlainText);
    m_passwordTitle->setBuddy(m_password);
    form->addRow(m_passwordTitle, m_password);
    column->addLayout(form);

    // The icon and the text share one widget, so updateServiceFooter() can hide the whole hint at
    // once for services that have none.
    m_hintLine = new QWidget(box);
    m_hintLine->setObjectName(u"passwordHint"_s);
    auto* hintRow = new QHBoxLayout(m_hintLine);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    hintRow->addWidget(mailSymbolLabel(u"info.circle.fill"_s, systemOrange(), 12, m_hintLine));
    m_hintText =
        plainLabel(QString(), styleFont(TextStyle::caption), primaryColor(this), m_hintLine);
    m_hintText->setObjectName(u"passwordHintText"_s);
    m_hintText->setWordWrap(true);
    hintRow->addWidget(m_hintText, 1);
    column->addWidget(m_hintLine);

    const QString linkText = preferences::localized(u"在浏览器中设置 Gmail 应用专用密码");
    m_gmailLink = plainButton(linkText, box);
    m_gmailLink->setObjectName(u"gmailAppPasswordLink"_s);
    m_gmailLink->setFlat(true);
    m_gmailLink->setIcon(mailSymbolIcon(u"link"_s, systemBlue(), 10));
    m_gmailLink->setFont(styleFont(TextStyle::caption));
    m_gmailLink->setStyleSheet(
        u"QPushButton { color: %1; border: none; text-align: left; margin-left: 20px; }"_s.arg(
            systemBlue().name()));
    connect(m_gmailLink, &QPushButton::clicked, this, [] {
        const QUrl url = gmailAppPasswordUrl();
        if (url.isValid())
            richtext::openExternalLink(url);
    });
    column->addWidget(m_gmailLink, 0, Qt::AlignLeft);
    return box;
}

// Builds the host, port and encryption inputs for one protocol. It is called once with true and
// once with false; the flag selects the object names, the view model properties and the member
// that keeps the combo box.
QWidget* EmailAccountEditSheet::buildServerFields(bool imap)
{
    auto* group = new QWidget(this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(plainLabel(imap ? preferences::localized(u"接收邮件服务器 (IMAP)") : preferences::localized(u"发送邮件服务器 (SMTP)"),
                                     styleFont(TextStyle::subheadline, QFont::Medium),
                                     secondaryColor(this), group));
    QLineEdit* host = titledField(preferences::localized(u"服务器地址"), group);
    host->setPlaceholderText(preferences::localized(u"服务器地址"));
    host->setObjectName(imap ? u"imapHost"_s : u"smtpHost"_s);
    if (imap)
        bindLine(host, &EmailAccountViewModel::imapHost, &EmailAccountViewModel::setImapHost,
                 &EmailAccountViewModel::imapHostChanged);
    else
        bindLine(host, &EmailAccountViewModel::smtpHost, &EmailAccountViewModel::setSmtpHost,
                 &EmailAccountViewModel::smtpHostChanged);
    column->addWidget(host);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLineEdit* port = titledField(preferences::localized(u"端口"), group);
    port->setPlaceholderText(preferences::localized(u"端口"));
    port->setObjectName(imap ? u"imapPort"_s : u"smtpPort"_s);
    port->setFixedWidth(120);
    if (imap)
        bindLine(port, &EmailAccountViewModel::imapPort, &EmailAccountViewModel::setImapPort,
                 &EmailAccountViewModel::imapPortChanged);
    else
        bindLine(port, &EmailAccountViewModel::smtpPort, &EmailAccountViewModel::setSmtpPort,
                 &EmailAccountViewModel::smtpPortChanged);
    row->addWidget(port);
    auto* encryption = new QComboBox(group);
    encryption->setObjectName(imap ? u"imapEncryption"_s : u"smtpEncryption"_s);
    encryption->setAccessibleName(preferences::localized(u"加密方式"));
    fillEncryptions(encryption);
    // The box is captured directly, so the handler reads the entry from the box that was used,
    // whichever protocol it belongs to.
    connect(encryption, &QComboBox::activated, this, [this, encryption, imap](int index) {
        const auto value = EmailEncryption(encryption->itemData(index).toInt());
        imap ? m_viewModel.setImapEncryption(value) : m_viewModel.setSmtpEncryption(value);
    });
    (imap ? m_imapEncryption : m_smtpEncryption) = encryption;
    row->addWidget(encryption, 1);
    column->addLayout(row);
    return group;
}

// Makes the read-only counterpart of buildServerFields(). The labels that vary start empty and are
// kept in members for updateSummary() to fill. Both rows use the same object names inside, so a
// label has to be looked up within its own row.
QWidget* EmailAccountEditSheet::buildSummaryRow(bool imap)
{
    auto* row = new QWidget(this);
    row->setObjectName(imap ? u"imapSummary"_s : u"smtpSummary"_s);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(plainLabel(imap ? preferences::localized(u"接收邮件 (IMAP)") : preferences::localized(u"发送邮件 (SMTP)"),
                                   styleFont(TextStyle::subheadline, QFont::Medium),
                                   secondaryColor(this), row));
    QLabel* host = plainLabel(QString(), styleFont(TextStyle::body), primaryColor(this), row);
    host->setObjectName(u"summaryHost"_s);
    text->addWidget(host);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    QLabel* port = plainLabel(QString(), styleFont(TextStyle::caption), tertiaryColor(this), row);
    port->setObjectName(u"summaryPort"_s);
    details->addWidget(port);
    details->addWidget(
        plainLabel(preferences::localized(u"•"), styleFont(TextStyle::caption), tertiaryColor(this), row));
    QLabel* encryption =
        plainLabel(QString(), styleFont(TextStyle::caption), tertiaryColor(this), row);
    encryption->setObjectName(u"summaryEncryption"_s);
    details->addWidget(encryption);
    details->addStretch(1);
    text->addLayout(details);
    line->addLayout(text, 1);
    line->addWidget(mailSymbolLabel(u"checkmark.circle.fill"_s, systemGreen(), 16, row), 0, Qt::AlignTop);
    if (imap) {
        m_imapHostSummary = host;
        m_imapPortSummary = port;
        m_imapEncryptionSummary = encryption;
    } else {
        m_smtpHostSummary = host;
        m_smtpPortSummary = port;
        m_smtpEncryptionSummary = encryption;
    }
    return row;
}

QWidget* EmailAccountEditSheet::buildServerSection()
{
    QGroupBox* box = section(preferences::localized(u"服务器配置"), this);
    auto* column = new QVBoxLayout(box);
    m_disclosure = new QToolButton(box);
    m_disclosure->setObjectName(u"serverDisclosure"_s);
    m_disclosure->setText(preferences::localized(u"服务器设置"));
    m_disclosure->setAccessibleName(preferences::localized(u"服务器设置"));
    m_disclosure->setCheckable(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    // Only the collapsible form stores the user's choice. In the expanded form the click has
    // already unchecked the button, so updateServerSection() puts it back: open is true there
    // whatever was clicked, and the fields stay in view.
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        if (serverSectionForm(m_viewModel.serviceType(), isEditing()) == ServerSectionForm::collapsibleFields)
            m_viewModel.setShowAdvancedSettings(open);
        else
            updateServerSection();
    });
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);

    // The fields and the summary are both built up front and then shown or hidden, so switching
    // the service does not lose the widgets or their connections.
    m_serverFields = new QWidget(box);
    m_serverFields->setObjectName(u"serverFields"_s);
    auto* fields = new QVBoxLayout(m_serverFields);
    fields->setContentsMargins(0, 8, 0, 8);
    fields->setSpacing(16);
    fields->addWidget(buildServerFields(true));
    fields->addWidget(divider(m_serverFields));
    fields->addWidget(buildServerFields(false));
    column->addWidget(m_serverFields);

    m_summary = new QWidget(box);
    m_summary->setObjectName(u"serverSummary"_s);
    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(0, 4, 0, 4);
    summary->setSpacing(12);
    summary->addWidget(buildSummaryRow(true));
    summary->addWidget(divider(m_summary));
    summary->addWidget(buildSummaryRow(false));
    column->addWidget(m_summary);

    m_serverFooter = footer(box);
    m_serverFooter->setObjectName(u"serverFooter"_s);
    column->addWidget(m_serverFooter);
    return box;
}

QWidget* EmailAccountEditSheet::buildTestSection()
{
    QGroupBox* box = section(preferences::localized(u"连接测试"), this);
    auto* column = new QVBoxLayout(box);
    auto* buttonRow = new QHBoxLayout;
    m_testBusy = new BusyIndicator(12, box);
    m_testBusy->setObjectName(u"testBusy"_s);
    m_testBusy->hide();
    buttonRow->addWidget(m_testBusy);
    m_testButton = plainButton(preferences::localized(u"测试连接"), box);
    m_testButton->setObjectName(u"testConnection"_s);
    connect(m_testButton, &QPushButton::clicked, this, &EmailAccountEditSheet::testConnection);
    buttonRow->addWidget(m_testButton);
    m_cancelTestButton = plainButton(preferences::localized(u"取消"), box);
    m_cancelTestButton->setObjectName(u"cancelConnectionTest"_s);
    m_cancelTestButton->setAccessibleName(preferences::localized(u"取消"));
    m_cancelTestButton->hide();
    connect(m_cancelTestButton, &QPushButton::clicked, this, [this] { m_viewModel.cancelConnectionTest(); });
    buttonRow->addWidget(m_cancelTestButton);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);

    // The block starts empty; updateTestSection() fills it whenever there is a result to show.
    m_resultBlock = new QWidget(box);
    m_resultBlock->setObjectName(u"testResult"_s);
    m_resultLayout = new QVBoxLayout(m_resultBlock);
    m_resultLayout->setContentsMargins(0, 4, 0, 0);
    m_resultLayout->setSpacing(8);
    column->addWidget(m_resultBlock);

    m_testFooter = footer(box);
    m_testFooter->setObjectName(u"testFooter"_s);
    m_testFooter->setText(preferences::localized(u"测试连接以确保账号配置正确"));
    column->addWidget(m_testFooter);
    return box;
}

QMessageBox* EmailAccountEditSheet::errorAlert() const
{
    return m_alert;
}

bool EmailAccountEditSheet::isEditing() const
{
    return m_viewModel.editingAccount().has_value();
}

// Finds the height the sheet may take: that of the outermost visible window above it, otherwise
// the primary screen's free height, otherwise 640. The result is kept within 320 and 640, so a
// window 500 high gives 500, one 900 high gives 640, and one 200 high gives 320, which is taller
// than the window itself.
int EmailAccountEditSheet::heightWithin(const QWidget* over)
{
    const QWidget* outermost = over ? over->window() : nullptr;
    // The parent may itself be in a dialog, so the walk goes on from window to window until one
    // has no parent.
    while (outermost && outermost->parentWidget())
        outermost = outermost->parentWidget()->window();
    int room = 640;
    if (outermost && outermost->isVisible())
        room = outermost->height();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableGeometry().height();
    return std::clamp(room, 320, 640);
}

void EmailAccountEditSheet::showEvent(QShowEvent* event)
{
    // The form scrolls: what does not fit the height left is reached there.
    const int room = heightWithin(parentWidget());
    // The minimum has to come down before the resize, because a widget cannot be made smaller than
    // its minimum. If the constructor set 640 and the window is now 500 high, the reverse order
    // would leave the sheet at 640.
    setMinimumHeight(room);
    if (height() > room)
        resize(width(), room);
    QDialog::showEvent(event);
}

// Sets every text that differs between adding and editing. Accessible names are set along with the
// visible ones, since they were given explicitly and would otherwise keep the old wording.
void EmailAccountEditSheet::updateMode()
{
    const bool editing = isEditing();
    const QString title = editing ? preferences::localized(u"编辑邮箱账号") : preferences::localized(u"添加邮箱账号");
    setWindowTitle(title);
    setAccessibleName(title);
    m_passwordTitle->setText(editing ? preferences::localized(u"密码（留空则不修改）") : preferences::localized(u"密码"));
    m_password->setAccessibleName(m_passwordTitle->text());
    m_confirm->setText(editing ? preferences::localized(u"保存") : preferences::localized(u"添加"));
    m_confirm->setAccessibleName(m_confirm->text());
}

void EmailAccountEditSheet::updateServiceFooter()
{
    const EmailServiceType type = m_viewModel.serviceType();
    const std::optional<QString> hint = passwordHint(type);
    m_hintLine->setVisible(hint.has_value());
    m_hintText->setText(hint.value_or(QString()));
    m_hintText->setAccessibleName(m_hintText->text());
    m_gmailLink->setVisible(type == EmailServiceType::gmail);
}

// Chooses between the editable fields and the read-only summary, which are never shown together.
// The preset form shows the summary and hides the arrow button; the other forms show the button,
// with the fields below it when open.
void EmailAccountEditSheet::updateServerSection()
{
    const ServerSectionForm form = serverSectionForm(m_viewModel.serviceType(), isEditing());
    const bool open = form == ServerSectionForm::expandedFields || m_viewModel.showAdvancedSettings();
    m_disclosure->setVisible(form != ServerSectionForm::presetSummary);
    {
        // Without the blocker, setChecked() would emit toggled, whose handler either stores the
        // value as if the user had clicked or calls this function again.
        const QSignalBlocker blocker(m_disclosure);
        m_disclosure->setChecked(open);
    }
    m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_serverFields->setVisible(form != ServerSectionForm::presetSummary && open);
    m_summary->setVisible(form == ServerSectionForm::presetSummary);
    const std::optional<QString> text = serverSectionFooter(form);
    m_serverFooter->setVisible(text.has_value());
    m_serverFooter->setText(text.value_or(QString()));
    m_serverFooter->setAccessibleName(m_serverFooter->text());
}

void EmailAccountEditSheet::updateSummary()
{
    auto fill = [](QLabel* host, QLabel* port, QLabel* encryption, const QString& hostText,
                   const QString& portText, EmailEncryption value) {
        host->setText(hostText);
        host->setAccessibleName(hostText);
        port->setText(preferences::localizedFormat(u"端口: %@", {portText}));
        port->setAccessibleName(port->text());
        encryption->setText(encryptionSummaryLabel(value));
        encryption->setAccessibleName(encryption->text());
    };
    fill(m_imapHostSummary, m_imapPortSummary, m_imapEncryptionSummary, m_viewModel.imapHost(),
         m_viewModel.imapPort(), m_viewModel.imapEncryption());
    fill(m_smtpHostSummary, m_smtpPortSummary, m_smtpEncryptionSummary, m_viewModel.smtpHost(),
         m_viewModel.smtpPort(), m_viewModel.smtpEncryption());
}

// Runs when a test starts or ends and when its result changes. The result rows are rebuilt from
// nothing each time, so calling it twice in a row does no harm.
void EmailAccountEditSheet::updateTestSection()
{
    const bool testing = m_viewModel.isTestingConnection();
    m_testBusy->setVisible(testing);
    m_cancelTestButton->setVisible(testing);
    // The busy indicator stands in for the icon during a test.
    m_testButton->setIcon(testing ? QIcon() : mailSymbolIcon(u"network"_s, primaryColor(this), 14));
    // takeAt() hands the item over to the caller, and deleting an item does not delete the widget
    // it holds. The widget must go too, or the old result would stay on screen as a child of the
    // block.
    while (QLayoutItem* item = m_resultLayout->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    const std::optional<ConnectionTestResult>& result = m_viewModel.connectionTestResult();
    // The general note and the result take turns: one is visible exactly when the other is not.
    m_resultBlock->setVisible(result.has_value());
    m_testFooter->setVisible(!result.has_value());
    if (!result)
        return;
    auto* line = new QWidget(m_resultBlock);
    line->setObjectName(u"testResultLine"_s);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(mailSymbolLabel(result->success ? u"checkmark.circle.fill"_s : u"xmark.circle.fill"_s,
                                   result->success ? systemGreen() : systemRed(), 14, line));
    QLabel* message = plainLabel(result->message, styleFont(TextStyle::subheadline),
                                     result->success ? primaryColor(this) : systemRed(), line);
    message->setObjectName(u"testResultMessage"_s);
    message->setWordWrap(true);
    message->setAccessibleName(result->message);
    row->addWidget(message, 1);
    m_resultLayout->addWidget(line);
    m_resultLayout->addWidget(new ConnectionStagesView(result->stages, m_resultBlock));
}

// The rules themselves are in canConfirmAccount() and canTestConnection(). m_saving is no signal
// of the view model, so whoever changes it must call this function afterwards.
void EmailAccountEditSheet::updateButtons()
{
    const bool editing = isEditing();
    const bool testing = m_viewModel.isTestingConnection();
    m_confirm->setEnabled(
        canConfirmAccount(m_viewModel.emailAddress(), m_viewModel.password(), editing, testing, m_saving));
    m_testButton->setEnabled(
        canTestConnection(m_viewModel.emailAddress(), m_viewModel.password(), editing, testing));
}

// Follows the view model's error message: a text opens the alert, and no text closes it. If an
// alert is already there, a second error replaces its text instead of stacking another one on top.
void EmailAccountEditSheet::updateAlert()
{
    const std::optional<QString>& message = m_viewModel.errorMessage();
    if (!message) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (!m_alert) {
        m_alert =
            new QMessageBox(QMessageBox::Warning, preferences::localized(u"错误"), QString(), QMessageBox::NoButton, this);
        m_alert->setObjectName(u"accountErrorAlert"_s);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        // The message may contain text from elsewhere, and plain text format keeps any markup in
        // it from being interpreted.
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setWindowModality(Qt::WindowModal);
        QPushButton* ok = m_alert->addButton(preferences::localized(u"好"), QMessageBox::RejectRole);
        ok->setObjectName(u"alertOk"_s);
        // However the alert is closed, the message is cleared with it, so the view model does not
        // keep an error the user has already dismissed.
        connect(m_alert, &QMessageBox::finished, this, [this] { m_viewModel.setErrorMessage(std::nullopt); });
    }
    m_alert->setText(*message);
    // open() returns at once, unlike exec(), so no nested event loop runs inside the signal
    // handler.
    m_alert->open();
}

// Clears the view model's form and both states that say an account is being added or edited. It
// does not close the dialog itself; closeFromPresentation() does that.
void EmailAccountEditSheet::cancel()
{
    m_viewModel.resetForm();
    m_viewModel.setIsAddingAccount(false);
    m_viewModel.setEditingAccount(std::nullopt);
}

void EmailAccountEditSheet::confirm()
{
    // The button's state is the one place where the rules are applied, so it is checked here too,
    // in case this is reached by something other than a click.
    if (!m_confirm->isEnabled())
        return;
    // A second press before the first save ends would add the account twice.
    m_saving = true;
    updateButtons();
    // The sheet may be deleted before the save ends, so the callback watches it through a
    // QPointer. For the same reason it holds its own copy of dismissAll and its own pointer to the
    // view model, and never reads them through the sheet.
    const QPointer<EmailAccountEditSheet> self(this);
    EmailAccountViewModel* viewModel = &m_viewModel;
    m_viewModel.saveAccount(viewModel,
                            [self, viewModel, dismissAll = m_dismissAll](tarno::Result<void, QString> saved) {
                                if (self) {
                                    // The flag is lowered on failure as well, so the user can
                                    // correct the form and try again.
                                    self->m_saving = false;
                                    self->updateButtons();
                                }
                                // This part does not depend on the sheet: a finished save still
                                // dismisses, and a failed one still reports its error, after the
                                // sheet is gone.
                                if (saved.ok()) {
                                    if (dismissAll)
                                        dismissAll();
                                    return;
                                }
                                viewModel->setErrorMessage(saved.error());
                            });
}

void EmailAccountEditSheet::testConnection()
{
    if (m_testButton->isEnabled())
        m_viewModel.testConnection();
}

// Really closes the sheet and schedules its deletion, so it must not be used afterwards. The flag
// is set first, so that a reject() arriving during the close goes to the dialog and does not ask
// for dismissal again.
void EmailAccountEditSheet::closeFromPresentation()
{
    m_closing = true;
    if (m_alert)
        m_alert->close();
    QDialog::reject();
    deleteLater();
}

// Passes the request on instead of hiding the dialog, so the state that presents the sheet can be
// cleared first. If m_dismissed is empty, the request has no effect and the sheet stays open.
void EmailAccountEditSheet::reject()
{
    // Esc or the window's close button: the presentation's own clearing.
    if (m_closing) {
        QDialog::reject();
        return;
    }
    if (m_dismissed)
        m_dismissed();
}

} // namespace tarno::mail
