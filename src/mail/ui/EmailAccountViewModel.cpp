/*
 * Keeps the account form's fields and turns them into stored accounts and connection tests.
 * loadAccountForEditing() and serviceTypeChanged() fill the form, from a stored account or a
 * provider preset, and accountFromForm() turns it back into the record that both saveAccount() and
 * testConnection() use. Whether m_editingAccount is set decides between update and insert, and
 * helps decide whether preset or typed servers count. A save writes a typed password first, then
 * the account, then reloads the list and resets the form. Tests are matched by m_testSerial, so a
 * late result of a superseded test is dropped.
 */
#include "mail/ui/EmailAccountViewModel.h"

#include "mail/store/EmailStore.h"
#include "mail/transport/EmailCredentialStore.h"
#include "mail/transport/EmailService.h"
#include "mail/transport/EmailServiceError.h"
#include "mail/ui/MailPresets.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "preferences/L10n.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace tarno::mail {

namespace {

const QString kEmailAccountViewModelType = QStringLiteral("EmailAccountViewModel");

void sayAccount(QStringView emoji, const QString& text)
{
    logLine(emoji, kEmailAccountViewModelType, text);
}

QString serverText(const QString& host, qint64 port, EmailEncryption encryption)
{
    return host + u':' + QString::number(port) + u' ' + rawValue(encryption);
}

// Writes the member before emitting, so a listener that reads the property back gets the new
// value. An equal value emits nothing, which also stops two-way bindings from echoing a change
// forever.
template <class T, class Signal>
void assign(EmailAccountViewModel* self, T& member, const T& value, Signal signal)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(self->*signal)();
}

} // namespace

EmailAccountViewModel::EmailAccountViewModel(EmailStore& store, EmailCredentialStore& credentials,
                                             EmailService& service, const platform::DefaultsStore& defaults,
                                             QObject* parent)
    : QObject(parent), m_store(store), m_credentials(credentials), m_service(service), m_defaults(defaults)
{
    m_accounts = m_store.accounts();
    // No account is being edited yet, so this takes the new-account path and fills the server
    // fields for the default service type. Nothing can be connected to the signals during
    // construction.
    serviceTypeChanged();
}

EmailAccountViewModel::EmailAccountViewModel(QObject* parent)
    : EmailAccountViewModel(EmailStore::shared(), EmailCredentialStore::shared(), EmailService::shared(),
                            platform::DefaultsStore::standard(), parent)
{
}

EmailAccountViewModel::~EmailAccountViewModel() = default;

// Notifies even when the list is equal to the old one, unlike the setters built on assign().
void EmailAccountViewModel::setAccounts(const QList<EmailAccount>& value)
{
    m_accounts = value;
    Q_EMIT accountsChanged();
}

void EmailAccountViewModel::setIsAddingAccount(bool value)
{
    assign(this, m_isAddingAccount, value, &EmailAccountViewModel::isAddingAccountChanged);
}

void EmailAccountViewModel::setEditingAccount(const std::optional<EmailAccount>& value)
{
    m_editingAccount = value;
    Q_EMIT editingAccountChanged();
}

void EmailAccountViewModel::setEmailAddress(const QString& value)
{
    assign(this, m_emailAddress, value, &EmailAccountViewModel::emailAddressChanged);
}

void EmailAccountViewModel::setDisplayName(const QString& value)
{
    assign(this, m_displayName, value, &EmailAccountViewModel::displayNameChanged);
}

void EmailAccountViewModel::setPassword(const QString& value)
{
    assign(this, m_password, value, &EmailAccountViewModel::passwordChanged);
}

// Changes the type alone. The server fields follow only through serviceTypeChanged(), which must
// see the new type and so has to come second.
void EmailAccountViewModel::setServiceType(EmailServiceType value)
{
    assign(this, m_serviceType, value, &EmailAccountViewModel::serviceTypeValueChanged);
}

void EmailAccountViewModel::setShowAdvancedSettings(bool value)
{
    assign(this, m_showAdvancedSettings, value, &EmailAccountViewModel::showAdvancedSettingsChanged);
}

void EmailAccountViewModel::setImapHost(const QString& value)
{
    assign(this, m_imapHost, value, &EmailAccountViewModel::imapHostChanged);
}

void EmailAccountViewModel::setImapPort(const QString& value)
{
    assign(this, m_imapPort, value, &EmailAccountViewModel::imapPortChanged);
}

void EmailAccountViewModel::setImapEncryption(EmailEncryption value)
{
    assign(this, m_imapEncryption, value, &EmailAccountViewModel::imapEncryptionChanged);
}

void EmailAccountViewModel::setSmtpHost(const QString& value)
{
    assign(this, m_smtpHost, value, &EmailAccountViewModel::smtpHostChanged);
}

void EmailAccountViewModel::setSmtpPort(const QString& value)
{
    assign(this, m_smtpPort, value, &EmailAccountViewModel::smtpPortChanged);
}

void EmailAccountViewModel::setSmtpEncryption(EmailEncryption value)
{
    assign(this, m_smtpEncryption, value, &EmailAccountViewModel::smtpEncryptionChanged);
}

void EmailAccountViewModel::setIsTestingConnection(bool value)
{
    assign(this, m_isTestingConnection, value, &EmailAccountViewModel::isTestingConnectionChanged);
}

void EmailAccountViewModel::setConnectionTestResult(const std::optional<ConnectionTestResult>& value)
{
    m_connectionTestResult = value;
    Q_EMIT connectionTestResultChanged();
}

void EmailAccountViewModel::setErrorMessage(const std::optional<QString>& value)
{
    assign(this, m_errorMessage, value, &EmailAccountViewModel::errorMessageChanged);
}

// Compares host, port and encryption exactly, so a host that differs only in letter case counts as
// custom. A service without a preset has nothing to compare with and is custom too. IMAP is
// checked first: an account that differs in both protocols logs just the IMAP line.
bool EmailAccountViewModel::hasCustomServerConfig(const EmailAccount& account) const
{
    const std::optional<MailServerPreset> preset = mailServerPreset(account.serviceType, m_defaults);
    if (!preset)
        return true;
    if (account.imapHost != preset->imapHost || account.imapPort != 993 ||
        account.imapEncryption != EmailEncryption::ssl) {
        sayAccount(u"📝", QStringLiteral("检测到自定义 IMAP 配置"));
        return true;
    }
    if (account.smtpHost != preset->smtpHost || account.smtpPort != preset->smtpPort ||
        account.smtpEncryption != preset->smtpEncryption) {
        sayAccount(u"📝", QStringLiteral("检测到自定义 SMTP 配置: ") +
                       serverText(account.smtpHost, account.smtpPort, account.smtpEncryption) +
                       QStringLiteral(" vs 预设: ") +
                       serverText(preset->smtpHost, preset->smtpPort, preset->smtpEncryption));
        return true;
    }
    return false;
}

// Copies an account into the form. The fields are set one by one, and each changed one emits at
// once, so listeners run while the form is still half filled.
void EmailAccountViewModel::loadAccountForEditing(const EmailAccount& given)
{
    // Must be set before setServiceType() below: a listener that answers the type change with
    // serviceTypeChanged() would otherwise act on a half-loaded form.
    m_isLoadingEditData = true;
    const auto& stored = m_store.accounts();
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const EmailAccount& a) { return a.id == given.id; });
    // The store's version wins over the caller's, which may be older; the caller's is used when no
    // stored id matches. It is a copy, so it stays valid whatever the listeners do to the store's
    // list.
    const EmailAccount account = it != stored.end() ? *it : given;
    setEditingAccount(account);
    setIsAddingAccount(false);
    setEmailAddress(account.emailAddress);
    setDisplayName(account.displayName);
    setServiceType(account.serviceType);
    setImapHost(account.imapHost);
    setImapPort(QString::number(account.imapPort));
    setImapEncryption(account.imapEncryption);
    setSmtpHost(account.smtpHost);
    setSmtpPort(QString::number(account.smtpPort));
    setSmtpEncryption(account.smtpEncryption);
    sayAccount(u"📝", QStringLiteral("加载账号配置 - SMTP: ") +
                   serverText(account.smtpHost, account.smtpPort, account.smtpEncryption));
    // The advanced section opens exactly when the servers are not the preset's, so that unusual
    // settings are visible.
    const bool custom = hasCustomServerConfig(account);
    sayAccount(u"📝", QStringLiteral("编辑账号: ") + account.emailAddress + QStringLiteral(", hasCustomConfig: ") +
                   logFlag(custom) + QStringLiteral(", showAdvancedSettings: ") + logFlag(custom));
    setShowAdvancedSettings(custom);
    // The stored password is not shown. A field left blank means "keep it" to saveAccount() and
    // "load it" to testConnection().
    setPassword(QString());
    QPointer<EmailAccountViewModel> self(this);
    // A zero timer fires only after control returns to the event loop, so calls that the setters
    // trigger directly still see the flag set. Clearing it at the end of this method would miss
    // changes that arrive later in the same turn.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_isLoadingEditData = false;
        sayAccount(u"📝", QStringLiteral("编辑数据加载完成，允许 serviceTypeChanged 更新配置"));
    });
}

// Applies the preset of the chosen type to the form, but only for a new account. The loading check
// comes first because loadAccountForEditing() sets m_editingAccount early, and without it a custom
// type would already open the advanced section here.
void EmailAccountViewModel::serviceTypeChanged()
{
    if (m_isLoadingEditData) {
        sayAccount(u"📝", QStringLiteral("serviceTypeChanged: 跳过覆盖（正在加载编辑数据）"));
        return;
    }
    // Stored servers survive a change of type while editing. Choosing custom merely reveals the
    // fields; choosing another type leaves the section as it was.
    if (m_editingAccount) {
        if (m_serviceType == EmailServiceType::custom)
            setShowAdvancedSettings(true);
        sayAccount(u"📝", QStringLiteral("serviceTypeChanged: 编辑模式下不覆盖服务器配置"));
        return;
    }
    sayAccount(u"📝", QStringLiteral("serviceTypeChanged: 应用预设配置 for ") + rawValue(m_serviceType) +
                   QStringLiteral("（仅用于新建账号）"));
    const std::optional<MailServerPreset> preset = mailServerPreset(m_serviceType, m_defaults);
    // Without a preset the server fields keep their present text, and the section opens so that
    // they can be typed over.
    if (!preset) {
        setShowAdvancedSettings(true);
        return;
    }
    setImapHost(preset->imapHost);
    setImapPort(QStringLiteral("993"));
    setImapEncryption(EmailEncryption::ssl);
    setShowAdvancedSettings(false);
    setSmtpHost(preset->smtpHost);
    setSmtpPort(QString::number(preset->smtpPort));
    setSmtpEncryption(preset->smtpEncryption);
}

// Returns the fields to those of a new account. m_editingAccount and m_isAddingAccount are left
// alone; saveAccount() clears them itself.
void EmailAccountViewModel::resetForm()
{
    setEmailAddress(QString());
    setDisplayName(QString());
    setPassword(QString());
    setServiceType(EmailServiceType::gmail);
    setShowAdvancedSettings(false);
    setConnectionTestResult(std::nullopt);
    setErrorMessage(std::nullopt);
    // Needed because setServiceType() does not touch the servers, and emits nothing when the type
    // was gmail already. It refills them when no account is being edited or loaded.
    serviceTypeChanged();
}

// Builds the record without changing the form or the store, so a save and a test work from the
// same values.
EmailAccount EmailAccountViewModel::accountFromForm() const
{
    // An empty name falls back to the address, so the list has something to show.
    const QString name = m_displayName.isEmpty() ? m_emailAddress : m_displayName;
    const std::optional<MailServerPreset> preset = mailServerPreset(m_serviceType, m_defaults);
    EmailAccount account;
    if (m_editingAccount) {
        // Starting from the edited account keeps its id, creation time and the other fields that
        // the form does not hold.
        account = *m_editingAccount;
    } else {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        account.isEnabled = true;
        // The first account becomes the default one; with one or more in the list, a new account
        // does not.
        account.isDefault = m_accounts.isEmpty();
        account.connectionStatus = ConnectionStatus::disconnected;
        account.createdAt = now;
        account.updatedAt = now;
    }
    account.emailAddress = m_emailAddress;
    account.displayName = name;
    account.serviceType = m_serviceType;
    // For a new account with a preset, the servers come straight from the preset and text typed
    // into the server fields is not used. An edited account, or one whose type has no preset,
    // takes the form's values, with the ports converted from text.
    if (!m_editingAccount && preset) {
        account.imapHost = preset->imapHost;
        account.imapPort = preset->imapPort;
        account.imapEncryption = preset->imapEncryption;
        account.smtpHost = preset->smtpHost;
        account.smtpPort = preset->smtpPort;
        account.smtpEncryption = preset->smtpEncryption;
    } else {
        account.imapHost = m_imapHost;
        account.imapPort = portFromText(m_imapPort, 993);
        account.imapEncryption = m_imapEncryption;
        account.smtpHost = m_smtpHost;
        account.smtpPort = portFromText(m_smtpPort, 587);
        account.smtpEncryption = m_smtpEncryption;
    }
    return account;
}

// Validates the form, then saves in two asynchronous steps: the password if one was typed, then
// the account. A failure at either step ends the save with its message and leaves the form as
// typed, so the user can try again.
void EmailAccountViewModel::saveAccount(QObject* context, DoneCallback done)
{
    // Every outcome goes through here. The queued call makes done run from the event loop even for
    // the immediate validation errors, so a caller sees one order of events. A null context falls
    // back to the application object.
    auto finish = [context, done = std::move(done)](tarno::Result<void, QString> result) {
        // Never inside the call.
        QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(),
                                  [done, result] { done(result); }, Qt::QueuedConnection);
    };
    if (m_emailAddress.isEmpty()) {
        finish(EmailServiceError::invalidConfiguration(QStringLiteral("邮箱地址不能为空")).errorDescription());
        return;
    }
    // A blank password is an error only for a new account; while editing it means that the stored
    // one stays.
    if (m_password.isEmpty() && !m_editingAccount) {
        finish(EmailServiceError::invalidConfiguration(QStringLiteral("密码不能为空")).errorDescription());
        return;
    }
    // Taken once, now: typing in the form while the password is being written does not change what
    // is stored.
    EmailAccount account = accountFromForm();
    const bool editing = m_editingAccount.has_value();
    if (editing) {
        sayAccount(u"💾", QStringLiteral("保存配置 - SMTP: ") + m_smtpHost + u':' + m_smtpPort + u' ' +
                       rawValue(m_smtpEncryption));
    } else {
        // The id must exist before the password is saved, because the password is filed under it
        // and has to be found again through it.
        account.id = QUuid::createUuid();
    }
    QPointer<EmailAccountViewModel> self(this);
    // The second step, run directly when there is no password to write and otherwise from the
    // password callback. It holds copies of its data and only a QPointer to the view model, which
    // may be destroyed in between; in that case the step does nothing.
    auto store = [self, account, editing, finish] {
        if (!self)
            return;
        auto stored = [self, finish](EmailStore::DbOutcome result) {
            if (!self)
                return;
            if (!result.ok()) {
                finish(result.error().description());
                return;
            }
            // One turn of the GUI loop first, as other work may be waiting.
            QTimer::singleShot(0, self, [self, finish] {
                // Reads the list back from the store instead of patching the old one, so the view
                // shows what was really kept.
                self->setAccounts(self->m_store.accounts());
                self->resetForm();
                self->setIsAddingAccount(false);
                self->setEditingAccount(std::nullopt);
                // Comes last, and finish() queues it once more, so done finds the new list and a
                // closed form.
                finish({});
            });
        };
        if (editing) {
            sayAccount(u"💾", QStringLiteral("保存账号更新: ") + account.emailAddress);
            sayAccount(u"💾", QStringLiteral("SMTP配置: ") +
                           serverText(account.smtpHost, account.smtpPort, account.smtpEncryption));
            self->m_store.updateAccount(account, self, stored);
        } else {
            self->m_store.addAccount(account, self, stored);
        }
    };
    // Only an edit gets this far with a blank password. Going on to savePassword() would replace
    // the stored password with an empty one.
    if (m_password.isEmpty()) {
        store();
        return;
    }
    m_credentials.savePassword(account.id, m_password, this,
                               [store, finish](EmailCredentialStore::SaveResult saved) {
                                   if (!saved.ok()) {
                                       // The account is not added: its password would be lost.
                                       const EmailCredentialError& error = saved.error();
                                       // The detail is preferred as the more specific text; the
                                       // general description stands in when there is none.
                                       finish(preferences::localizedFormat(
                                           u"mail.key.store.not.saved",
                                           {error.detail.isEmpty() ? error.description() : error.detail}));
                                       return;
                                   }
                                   store();
                               });
}

// Tests the form without saving anything. Old results are cleared first, so the sheet does not
// show an earlier outcome while the new test runs.
void EmailAccountViewModel::testConnection(std::function<void()> done)
{
    setIsTestingConnection(true);
    setErrorMessage(std::nullopt);
    setConnectionTestResult(std::nullopt);
    // The servers saving would store: the preset for a new provider
    // account, the form's while editing or for a custom account.
    EmailAccount account = accountFromForm();
    // The tested account gets an id of its own and loses its sync date, status and keychain
    // reference, so it does not pass for the stored account it was copied from.
    account.id = QUuid::createUuid();
    account.isDefault = false;
    account.lastSyncDate.reset();
    account.connectionStatus = ConnectionStatus::disconnected;
    account.passwordKeychainIdentifier.reset();
    sayAccount(u"🔌", QStringLiteral("测试连接 - SMTP: ") + m_smtpHost + u':' + m_smtpPort + u' ' +
                   rawValue(m_smtpEncryption));
    // The test's number from its start: a cancel while the keyring is read
    // ends it as surely as one while the servers are asked.
    const quint64 serial = ++m_testSerial;
    // A typed password wins over the stored one. A new account has none stored, so it goes on even
    // when blank and runTest() reports the missing password.
    if (!m_password.isEmpty() || !m_editingAccount) {
        runTest(serial, account, m_password, std::move(done));
        return;
    }
    QPointer<EmailAccountViewModel> self(this);
    // Uses the edited account's id, since the throwaway id above has no password filed under it.
    m_credentials.loadPassword(
        m_editingAccount->id, this,
        [self, serial, account, done = std::move(done)](EmailCredentialStore::LoadResult loaded) {
            // Example: this test took serial 1 and a cancel raised the counter to 2, so 1 != 2 and
            // the test stops before any server is contacted. A second testConnection() has the
            // same effect.
            if (!self || serial != self->m_testSerial)
                return;
            // A read error counts as no stored password.
            const QString password = loaded.ok() ? loaded.value().value_or(QString()) : QString();
            self->runTest(serial, account, password, done);
        });
}

void EmailAccountViewModel::cancelConnectionTest()
{
    // With no test running there is nothing to cancel, and an earlier result must not be replaced
    // by a cancelled one.
    if (!m_isTestingConnection)
        return;
    // The sessions end by their own time-outs; what they find is dropped.
    ++m_testSerial;
    sayAccount(u"🛑", QStringLiteral("连接测试已取消"));
    // Published here directly, because the running test's own callback no longer matches the
    // serial and will not clear the testing flag.
    setConnectionTestResult(ConnectionTestResult{false, preferences::localized(u"连接测试已取消"), {}});
    setIsTestingConnection(false);
}

// Runs the test for one serial and publishes its outcome. Both paths, the missing password and the
// servers' answer, end in the same lambda, which checks the serial again since a cancel may have
// come while waiting.
void EmailAccountViewModel::runTest(quint64 serial, const EmailAccount& account, const QString& password,
                                    std::function<void()> done)
{
    auto finished = [this, done, serial](const ConnectionTestResult& result,
                                         const std::optional<QString>& error) {
        if (serial != m_testSerial)
            return;
        // The result and the error are set before the testing flag drops, so a listener waiting
        // for the flag finds them in place; done comes after all three.
        setConnectionTestResult(result);
        if (error)
            setErrorMessage(error);
        setIsTestingConnection(false);
        if (done)
            done();
    };
    if (password.isEmpty()) {
        const QString text = QStringLiteral("密码不能为空");
        // Deferred by one turn of the event loop, so that testConnection() has returned before the
        // result and done arrive.
        QTimer::singleShot(0, this, [finished, text] { finished(ConnectionTestResult{false, text, {}}, text); });
        return;
    }
    m_service.testConnection(
        account, password, this, [finished](EmailService::Result<EmailConnectionTestReport> report) {
            // The test could not produce a report, so there are no stages to list and the error
            // text serves as both result message and form error.
            if (!report.ok()) {
                const QString text = report.error().errorDescription();
                finished(ConnectionTestResult{false, text, {}}, text);
                return;
            }
            ConnectionTestResult result;
            // Starts true and is combined with each stage, so one failure is enough: a passed
            // stage followed by a failed one gives true, then false, and later passes cannot turn
            // it back.
            result.success = true;
            for (const EmailConnectionStageResult& stage : report.value().stages) {
                result.stages.append({QUuid::createUuid(), stage.name, stage.success, stage.detail});
                result.success = result.success && stage.success;
            }
            result.message = result.success ? QStringLiteral("IMAP 与 SMTP 均已通过")
                                            : QStringLiteral("连接失败，请查看详细阶段信息");
            // Failed stages are told through the result alone; the form's error message stays
            // cleared as testConnection() left it.
            finished(result, std::nullopt);
        });
}

// Runs under the caller's context and keeps only a QPointer to the view model, so done can still
// report the outcome after the view model is gone. done is called unchecked and must not be empty.
void EmailAccountViewModel::deleteAccount(const EmailAccount& account, QObject* context, DoneCallback done)
{
    QPointer<EmailAccountViewModel> self(this);
    m_store.deleteAccount(account, context, [self, done = std::move(done)](EmailStore::DbOutcome result) {
        if (!result.ok()) {
            done(result.error().description());
            return;
        }
        // The list is refreshed before done, so the caller already sees it without the account.
        // After a failure it stays untouched.
        if (self)
            self->setAccounts(self->m_store.accounts());
        done({});
    });
}

} // namespace tarno::mail
