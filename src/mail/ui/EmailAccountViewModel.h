#pragma once

#include "mail/store/EmailAccount.h"
#include "platform/Result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::mail {

class EmailCredentialStore;

// One stage of a connection test as the sheet lists it.
struct ConnectionTestStageResult
{
    QUuid id; // fresh for each stage of each test
    QString name;
    bool success = false;
    QString detail;
};

// The outcome of one connection test.
struct ConnectionTestResult
{
    bool success = false;
    QString message;
    QList<ConnectionTestStageResult> stages;
};

class EmailService;
class EmailStore;

// The account list and the add/edit sheet of the mail client's account
// screen: fills the form from a preset or a stored account, validates it
// and saves it (password first, into the secret store), deletes accounts.
// GUI thread.
class EmailAccountViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<tarno::mail::EmailAccount> accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(bool isAddingAccount READ isAddingAccount WRITE setIsAddingAccount NOTIFY isAddingAccountChanged)
    Q_PROPERTY(std::optional<tarno::mail::EmailAccount> editingAccount READ editingAccount WRITE setEditingAccount
                   NOTIFY editingAccountChanged)
    Q_PROPERTY(QString emailAddress READ emailAddress WRITE setEmailAddress NOTIFY emailAddressChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(tarno::mail::EmailServiceType serviceType READ serviceType WRITE setServiceType NOTIFY
                   serviceTypeValueChanged)
    Q_PROPERTY(bool showAdvancedSettings READ showAdvancedSettings WRITE setShowAdvancedSettings NOTIFY
                   showAdvancedSettingsChanged)
    Q_PROPERTY(QString imapHost READ imapHost WRITE setImapHost NOTIFY imapHostChanged)
    Q_PROPERTY(QString imapPort READ imapPort WRITE setImapPort NOTIFY imapPortChanged)
    Q_PROPERTY(tarno::mail::EmailEncryption imapEncryption READ imapEncryption WRITE setImapEncryption NOTIFY
                   imapEncryptionChanged)
    Q_PROPERTY(QString smtpHost READ smtpHost WRITE setSmtpHost NOTIFY smtpHostChanged)
    Q_PROPERTY(QString smtpPort READ smtpPort WRITE setSmtpPort NOTIFY smtpPortChanged)
    Q_PROPERTY(tarno::mail::EmailEncryption smtpEncryption READ smtpEncryption WRITE setSmtpEncryption NOTIFY
                   smtpEncryptionChanged)
    Q_PROPERTY(bool isTestingConnection READ isTestingConnection NOTIFY isTestingConnectionChanged)
    Q_PROPERTY(std::optional<tarno::mail::ConnectionTestResult> connectionTestResult READ connectionTestResult NOTIFY
                   connectionTestResultChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)

public:
    // The error's description as the sheet shows it.
    using DoneCallback = std::function<void(tarno::Result<void, QString>)>;

    // All must outlive the view model.
    EmailAccountViewModel(EmailStore& store, EmailCredentialStore& credentials, EmailService& service,
                          const platform::DefaultsStore& defaults, QObject* parent = nullptr);
    // Over the shared instances.
    explicit EmailAccountViewModel(QObject* parent = nullptr);
    ~EmailAccountViewModel() override;

    const QList<EmailAccount>& accounts() const { return m_accounts; }
    bool isAddingAccount() const { return m_isAddingAccount; }
    void setIsAddingAccount(bool value);
    const std::optional<EmailAccount>& editingAccount() const { return m_editingAccount; }
    void setEditingAccount(const std::optional<EmailAccount>& value);
    QString emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const QString& value);
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString& value);
    QString password() const { return m_password; }
    void setPassword(const QString& value);
    EmailServiceType serviceType() const { return m_serviceType; }
    // The picker calls serviceTypeChanged() after this.
    void setServiceType(EmailServiceType value);
    bool showAdvancedSettings() const { return m_showAdvancedSettings; }
    void setShowAdvancedSettings(bool value);
    QString imapHost() const { return m_imapHost; }
    void setImapHost(const QString& value);
    QString imapPort() const { return m_imapPort; }
    void setImapPort(const QString& value);
    EmailEncryption imapEncryption() const { return m_imapEncryption; }
    void setImapEncryption(EmailEncryption value);
    QString smtpHost() const { return m_smtpHost; }
    void setSmtpHost(const QString& value);
    QString smtpPort() const { return m_smtpPort; }
    void setSmtpPort(const QString& value);
    EmailEncryption smtpEncryption() const { return m_smtpEncryption; }
    void setSmtpEncryption(EmailEncryption value);
    bool isTestingConnection() const { return m_isTestingConnection; }
    const std::optional<ConnectionTestResult>& connectionTestResult() const { return m_connectionTestResult; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& value);
    bool isLoadingEditData() const { return m_isLoadingEditData; }

    void loadAccountForEditing(const EmailAccount& account);
    void saveAccount(QObject* context, DoneCallback done);
    void deleteAccount(const EmailAccount& account, QObject* context, DoneCallback done);
    void serviceTypeChanged();
    void resetForm();
    // Tries the servers saveAccount() would store with the typed password
    // (or, editing, the stored one); `done`, when given, runs after the
    // result is published.
    void testConnection(std::function<void()> done = {});
    // Ends the running test at once: its result is "连接测试已取消" and what
    // the servers answer later is dropped (with its `done`).
    void cancelConnectionTest();

    // Whether the account's servers differ from its service's preset.
    bool hasCustomServerConfig(const EmailAccount& account) const;
    // The account saveAccount() would store now (no id for a new one).
    EmailAccount accountFromForm() const;

Q_SIGNALS:
    void accountsChanged();
    void isAddingAccountChanged();
    void editingAccountChanged();
    void emailAddressChanged();
    void displayNameChanged();
    void passwordChanged();
    void serviceTypeValueChanged();
    void showAdvancedSettingsChanged();
    void imapHostChanged();
    void imapPortChanged();
    void imapEncryptionChanged();
    void smtpHostChanged();
    void smtpPortChanged();
    void smtpEncryptionChanged();
    void isTestingConnectionChanged();
    void connectionTestResultChanged();
    void errorMessageChanged();

private:
    void setAccounts(const QList<EmailAccount>& value);
    void setIsTestingConnection(bool value);
    void setConnectionTestResult(const std::optional<ConnectionTestResult>& value);
    void runTest(quint64 serial, const EmailAccount& account, const QString& password,
                 std::function<void()> done);

    EmailStore& m_store;
    EmailCredentialStore& m_credentials;
    EmailService& m_service;
    const platform::DefaultsStore& m_defaults;

    QList<EmailAccount> m_accounts;
    bool m_isAddingAccount = false;
    std::optional<EmailAccount> m_editingAccount;
    QString m_emailAddress;
    QString m_displayName;
    QString m_password;
    EmailServiceType m_serviceType = EmailServiceType::gmail;
    bool m_showAdvancedSettings = false;
    QString m_imapHost;
    QString m_imapPort = QStringLiteral("993");
    EmailEncryption m_imapEncryption = EmailEncryption::ssl;
    QString m_smtpHost;
    QString m_smtpPort = QStringLiteral("587");
    EmailEncryption m_smtpEncryption = EmailEncryption::startTLS;
    bool m_isTestingConnection = false;
    std::optional<ConnectionTestResult> m_connectionTestResult;
    std::optional<QString> m_errorMessage;
    bool m_isLoadingEditData = false;
    // Counts tests started and cancelled; a result of an earlier count is dropped.
    quint64 m_testSerial = 0;
};

} // namespace tarno::mail
