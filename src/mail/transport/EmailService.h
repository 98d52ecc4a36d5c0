#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailContact.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"
#include "mail/store/FolderUIDState.h"
#include "mail/store/MimeDecoding.h"
#include "mail/transport/EmailServiceError.h"
#include "mail/transport/LibEtPanIMAPSession.h"
#include "mail/transport/LibEtPanSMTPSession.h"
#include "mail/transport/MailProxyEnvironment.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::mail {

class EmailCredentialStore;
class EmailStore;

struct EmailConnectionStageResult
{
    QString name;
    bool success = false;
    QString detail;
};

struct EmailConnectionTestReport
{
    QList<EmailConnectionStageResult> stages; // IMAP, then SMTP
};

// The mail servers as the mail screens reach them. Every operation opens
// its own session on a worker thread, after the password was read on the
// GUI thread, and disconnects it on every way out; results come back once,
// on the context's thread, and not at all once the context is gone. Enter
// on the GUI thread.
class EmailService final : public QObject
{
    Q_OBJECT

public:
    using Error = EmailServiceError;
    template <class T> using Result = tarno::Result<T, EmailServiceError>;
    template <class T> using Callback = std::function<void(Result<T>)>;
    using IMAPSessionPtr = std::shared_ptr<LibEtPanIMAPSession>;
    using SMTPSessionPtr = std::shared_ptr<LibEtPanSMTPSession>;

    static constexpr int initialLoadLimit = 1000;
    static constexpr int backgroundBatchSize = 50;
    // After each background batch, before TimeScale, unless set otherwise.
    static constexpr std::chrono::milliseconds backgroundPause{100};

    // All three must outlive the service.
    EmailService(EmailCredentialStore& credentials, EmailStore& store, const platform::DefaultsStore& defaults,
                 QObject* parent = nullptr);
    // Cancels the background syncs and waits for every worker.
    ~EmailService() override;

    static EmailService& shared();

    void createIMAPSession(const EmailAccount& account, QObject* context, Callback<IMAPSessionPtr> done);
    void syncMessages(const EmailAccount& account, const EmailFolder& folder, const std::optional<QDateTime>& since,
                      int limit, bool incremental, QObject* context, Callback<QList<EmailMessage>> done);
    void fetchMessageBody(const EmailAccount& account, const EmailFolder& folder, const EmailMessage& message,
                          QObject* context, Callback<ParsedEmailBody> done);
    void searchMessages(const EmailAccount& account, const EmailFolder& folder, const QString& query, int limit,
                        QObject* context, Callback<QList<EmailMessage>> done);
    // The message's raw bytes, fetched with PEEK so that it stays unread.
    void fetchRawMessage(const EmailAccount& account, const EmailFolder& folder, quint32 uid, QObject* context,
                         Callback<QByteArray> done);
    void fetchFolders(const EmailAccount& account, QObject* context, Callback<QList<EmailFolder>> done);
    void markAsRead(const EmailAccount& account, const EmailFolder& folder, const EmailMessage& message,
                    QObject* context, Callback<void> done);
    // The attachment's decoded content in the private temporary folder,
    // under the safe base name of its file name; the file's path.
    void downloadAttachment(const EmailAccount& account, const EmailFolder& folder, const EmailMessage& message,
                            const EmailAttachment& attachment, QObject* context, Callback<QString> done);
    // The message actions on the server, in the message's own folder (one
    // of the account's folders the store holds); the caller then changes
    // the store. Nothing is expunged or moved.
    // \Deleted set.
    void deleteMessage(const EmailAccount& account, const EmailMessage& message, QObject* context,
                       Callback<void> done);
    // \Flagged set to the opposite of the given record's isStarred.
    void toggleStar(const EmailAccount& account, const EmailMessage& message, QObject* context,
                    Callback<void> done);
    // moveMessage with $Junk set and $NotJunk cleared; the account must have
    // a spam folder.
    void moveToSpam(const EmailAccount& account, const EmailMessage& message, QObject* context,
                    Callback<void> done);
    // moveMessage with $NotJunk set and $Junk cleared; the account must have
    // an inbox.
    void moveToInbox(const EmailAccount& account, const EmailMessage& message, QObject* context,
                     Callback<void> done);
    // What the server is told of a move: nothing (the move is the store's),
    // or the spam keywords.
    enum class MoveMark
    {
        none,
        spam,
        notSpam,
    };
    // Checks the message and its source folder and, with a mark, stores the
    // keywords there. A server that takes no keywords refuses them: the move
    // then goes ahead in the store alone, with a warning.
    void moveMessage(const EmailAccount& account, const EmailMessage& message, QObject* context,
                     Callback<void> done, MoveMark mark = MoveMark::none);

    void createSMTPSession(const EmailAccount& account, QObject* context, Callback<SMTPSessionPtr> done);
    // autoReply marks the message "Auto-Submitted: auto-replied"; inReplyTo,
    // the Message-ID of the message a reply answers, goes into its
    // In-Reply-To and, after that message's own `references`, its References.
    void sendMessage(const EmailAccount& account, const QList<EmailContact>& to, const QList<EmailContact>& cc,
                     const QList<EmailContact>& bcc, const QString& subject, const QString& body,
                     const std::optional<QString>& htmlBody, const QList<EmailAttachment>& attachments,
                     bool readReceipt, bool autoReply, QObject* context, Callback<void> done,
                     const std::optional<QString>& inReplyTo = std::nullopt,
                     const QList<QString>& references = {});

    // Each stage gives up after connectionStageLimit.
    void testConnection(const EmailAccount& account, const QString& password, QObject* context,
                        Callback<EmailConnectionTestReport> done);
    static constexpr std::chrono::seconds connectionStageLimit{45};

    // How long a silent server is waited for: each session's connect,
    // handshake, read and write (MailSocket::standardTimeout unless set),
    // and each stage of a connection test (connectionStageLimit). Real
    // time, whatever the time scale. Set before the first operation.
    void setServerTimeouts(std::chrono::milliseconds session, std::chrono::milliseconds connectionStage);
    // The pause after each background batch (backgroundPause unless set),
    // before TimeScale. Set before the first sync.
    void setBackgroundPause(std::chrono::milliseconds pause) { m_backgroundPause = pause; }
    // Blocking; worker threads only.
    EmailConnectionStageResult testIMAPStage(const EmailAccount& account, const QString& password) const;
    EmailConnectionStageResult testSMTPStage(const EmailAccount& account, const QString& password) const;

    // The steps of the operations on a session the caller opened and
    // closes; blocking, worker threads only.
    // limit given and at most 200: the newest, the date ignored; else a
    // date search (200 when no limit) when there is a date or the limit is
    // over 200, the newest 200 otherwise.
    // With `unseen`, also the UIDs of the folder's unseen messages (left
    // none when the server does not say).
    static Result<QList<EmailMessage>> fetchMessages(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                     const std::optional<QDateTime>& since,
                                                     std::optional<int> limit, const EmailAccount& account,
                                                     std::optional<QList<quint32>>* unseen = nullptr);
    // fetchMessages on a session that has just selected the folder (after
    // serverUIDs): the same steps without a second SELECT.
    static Result<QList<EmailMessage>> fetchSelectedMessages(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                             const std::optional<QDateTime>& since,
                                                             std::optional<int> limit, const EmailAccount& account,
                                                             std::optional<QList<quint32>>* unseen = nullptr);
    // After fetchMessages on the same session: the held messages outside
    // `fetched` whose read or starred state the server now gives otherwise,
    // as held but with the server's flags and the time they were asked for
    // (saving them keeps what the user changed since). A failure is logged
    // and refreshes nothing.
    static QList<EmailMessage> refreshedFlags(LibEtPanIMAPSession& session, const QList<EmailMessage>& held,
                                              const QList<EmailMessage>& fetched);
    // Which UIDs the folder holds now, as QRESYNC's VANISHED since the
    // remembered state where the server offers it and the state allows,
    // else as the folder's UID set. Before any SELECT of the session: the
    // server takes ENABLE only then.
    static Result<ServerUIDs> serverUIDs(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                         const std::optional<FolderUIDState>& known);
    // Whether the selected folder no longer holds the UID.
    static bool uidGone(LibEtPanIMAPSession& session, quint32 uid);
    // The headers of the `limit` largest UIDs below belowUid, for paging a
    // folder back in time; no date floor.
    static Result<QList<EmailMessage>> fetchMessagesBelowUID(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                             quint32 belowUid, int limit, const EmailAccount& account);
    static Result<QByteArray> fetchRawMessage(LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid);
    static Result<void> markAsRead(LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid);
    static Result<void> setStarred(LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid,
                                   bool starred);
    static Result<void> markDeleted(LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid);
    void moveToFolderOfType(const EmailAccount& account, const EmailMessage& message, EmailFolderType type,
                            const QString& missingText, QObject* context, Callback<void> done, MoveMark mark);
    static Result<void> setSpamMark(LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid,
                                    bool spam);
    static Result<QList<EmailMessage>> searchMessages(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                      const QString& query, int limit, const EmailAccount& account);

    static EmailMessage parseMessageHeaders(const QVariantMap& headers, const QUuid& accountId,
                                            const QUuid& folderId, quint32 uid);
    static std::optional<QDateTime> parseEmailDate(const QString& text);
    static EmailFolderType folderType(const QString& mailboxName);
    // A name from a message fit to be a file name in our folder.
    static QString safeFileName(const QString& name);

    // Whether a background sync is tracked and running for the account.
    bool isBackgroundSyncRunning(const QUuid& accountId) const;

    // Passwords are read without unlocking a locked keyring (so without
    // the desktop's unlock prompt) until the user first asks for mail work
    // (a manual refresh, a send); from then on a read may unlock it.
    void allowKeyringUnlock();

private:
    struct BackgroundSync;
    using Opened = Result<std::unique_ptr<LibEtPanIMAPSession>>;

    // The account's password, or the error to report for want of one.
    void withPassword(const EmailAccount& account, std::function<void(Result<QString>)> then);
    Opened openIMAPSession(const EmailAccount& account, const QString& password,
                           const MailProxySettings& proxy) const;
    Result<std::unique_ptr<LibEtPanSMTPSession>> openSMTPSession(const EmailAccount& account,
                                                                 const QString& password,
                                                                 const MailProxySettings& proxy) const;
    template <class T>
    void runIMAP(const EmailAccount& account, const QString& operation, QObject* context, Callback<T> done,
                 std::function<Result<T>(LibEtPanIMAPSession&)> steps);
    void flagAction(const EmailAccount& account, const EmailMessage& message, const QString& operation,
                    const QString& folderText, QObject* context, Callback<void> done,
                    std::function<Result<void>(LibEtPanIMAPSession&, const EmailFolder&, quint32)> steps);
    Result<QList<EmailMessage>> syncBody(LibEtPanIMAPSession& session, const EmailAccount& account,
                                         const EmailFolder& folder, const std::optional<QDateTime>& since, int limit,
                                         bool incremental, const QString& password, const MailProxySettings& proxy);
    void syncRemainingMessages(const QList<quint32>& remainder, const EmailAccount& account,
                               const EmailFolder& folder, const std::optional<QDateTime>& filterDate,
                               const QString& password, const MailProxySettings& proxy,
                               const std::shared_ptr<BackgroundSync>& task);
    MailProxySettings proxySettings() const;
    // The stage's result, or a failed one named `name` once the limit passed.
    EmailConnectionStageResult stageWithin(const QString& name, std::function<EmailConnectionStageResult()> stage);

    EmailCredentialStore& m_credentials;
    std::atomic<bool> m_keyringUnlockAllowed{false};
    EmailStore& m_store;
    const platform::DefaultsStore& m_defaults;
    QThreadPool m_pool;
    std::chrono::milliseconds m_sessionTimeout{MailSocket::standardTimeout};
    std::chrono::milliseconds m_connectionStageLimit{connectionStageLimit};
    std::chrono::milliseconds m_backgroundPause{backgroundPause};
    mutable QMutex m_tasksMutex;
    QHash<QUuid, std::shared_ptr<BackgroundSync>> m_backgroundSyncTasks;
};

} // namespace tarno::mail
