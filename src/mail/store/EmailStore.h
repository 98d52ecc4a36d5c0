#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailDatabaseError.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"
#include "mail/store/FolderUIDState.h"
#include "mail/store/SqlValue.h"
#include "platform/Result.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace tarno::mail {

class EmailCredentialStore;
class EmailDatabase;
class EmailRuleEngine;
class SqliteConnection;
class SqlRow;

// The in-memory face of the mail database: every account, the folders of
// each account and the messages of each folder loaded so far (newest
// first), published through changed(). Account and folder changes are
// written and then reloaded whole; message lists are edited in memory and
// written in the background. Start-up loads the accounts, repairs stored
// Gmail accounts, loads the folders and then preloads the first page of up
// to eight important folders. GUI thread only; callbacks run when their
// context still exists.
class EmailStore final : public QObject
{
    Q_OBJECT

public:
    using DbOutcome = tarno::Result<void, EmailDatabaseError>;
    using DoneCallback = std::function<void(DbOutcome)>;
    using FolderCallback = std::function<void(tarno::Result<EmailFolder, EmailDatabaseError>)>;
    using MessageCallback = std::function<void(std::optional<EmailMessage>)>;
    using FolderMap = QHash<QUuid, QList<EmailFolder>>;
    using MessageMap = QHash<QUuid, QList<EmailMessage>>;

    // What saveMessages() found: the messages of the batch that were not
    // stored before, as they are stored.
    struct SaveReport
    {
        QList<EmailMessage> newMessages;
    };
    using SaveCallback = std::function<void(SaveReport)>;

    // Where a folder's last page read from the database ended: a page that
    // starts there continues from that row instead of counting past every
    // row before it.
    struct PageEnd
    {
        qsizetype loaded = 0; // rows of the chain read so far
        SqlValue date;
        SqlValue id;
        // The folder's row count, and the connection's marks of change when
        // it was counted (none: count again).
        qint64 total = 0;
        std::optional<std::pair<qint64, qint64>> countedAt;
    };

    static constexpr int firstPageSize = 100;
    static constexpr int morePageSize = 500;
    static constexpr int preloadFolderLimit = 8;
    // Between two preloaded folders, before TimeScale.
    static constexpr std::chrono::milliseconds preloadPause{50};

    // All three must outlive the store. Starts the start-up sequence.
    EmailStore(EmailDatabase& database, EmailCredentialStore& credentials, EmailRuleEngine& rules,
               QObject* parent = nullptr);
    ~EmailStore() override;

    // The program's store over the program's database, passwords and rules.
    static EmailStore& shared();

    // Default accounts first, then newest first.
    const QList<EmailAccount>& accounts() const { return m_accounts; }
    // By account id; an account without folders has no entry.
    const FolderMap& folders() const { return m_folders; }
    // By folder id.
    const MessageMap& messages() const { return m_messages; }
    QList<EmailMessage> messagesOf(const QUuid& folderId) const { return m_messages.value(folderId); }
    // Counts every change of a folder's list in memory.
    quint64 generation(const QUuid& folderId) const { return m_generations.value(folderId); }
    // The generation of the folder's last change that was not only an
    // append at the end: while it stays, a list taken at a later
    // generation is still the first part of the current one, unchanged.
    quint64 lastRewrite(const QUuid& folderId) const { return m_rewrites.value(folderId); }
    bool isStarted() const { return m_started; }
    // How many messages the database held for the folder when its last page
    // was read; none before a page or after one that came back empty.
    std::optional<qint64> storedCount(const QUuid& folderId) const;

    // Emits changed() once the current work on this thread is done.
    void notifyChange();

    void addAccount(const EmailAccount& account, QObject* context, DoneCallback done);
    // Stamps updatedAt.
    void updateAccount(const EmailAccount& account, QObject* context, DoneCallback done);
    // Writes only the account's connection state and, when given, its last
    // sync onto the stored row, as it is when the write runs; an account
    // deleted meanwhile stays deleted.
    void updateAccountSyncState(const QUuid& accountId, ConnectionStatus status,
                                const std::optional<QDateTime>& lastSyncDate, QObject* context,
                                DoneCallback done);
    // Deletes the row (its folders and messages go with it), then the password.
    void deleteAccount(const EmailAccount& account, QObject* context, DoneCallback done);
    // The first account that is default and enabled.
    std::optional<EmailAccount> defaultAccount() const;

    // Stores a listed folder, merged into a stored folder of the account
    // with the same path in any letter case (kept id and path); looks in
    // the database when the account's folders are not loaded yet.
    void saveFolder(const EmailFolder& folder, QObject* context, FolderCallback done);
    void updateFolder(const EmailFolder& folder, QObject* context, DoneCallback done);

    // Merges fetched messages into the folder's list: a message that matches
    // a stored one by account and uid (in memory, else in the database)
    // keeps the stored id and every local field and takes the server's
    // header fields (its date only when the headers had one). Publishes the list newest first, reports, then passes
    // the batch through the rules when it brought new mail and writes it in
    // one transaction (backgroundWriteFinished()).
    void saveMessages(const QList<EmailMessage>& messages, const QUuid& folderId, QObject* context,
                      SaveCallback done);
    // The UIDs the folder's server called unseen just now: the folder's
    // unread count also counts those of them not stored here.
    void setServerUnseen(const QUuid& folderId, const QList<quint32>& uids);
    // What the store remembers of the folder on its server; none before the
    // first check.
    void folderUIDState(const QUuid& folderId, QObject* context,
                        std::function<void(std::optional<FolderUIDState>)> done);
    // Takes in what a check of the folder found on its server: a UIDVALIDITY
    // other than the remembered one removes every message of the folder,
    // else the held messages the server no longer has are removed (their
    // rows, attachment rows and attachment files); then the state is
    // remembered. `done` gets how many messages went, once written.
    using RemovedCallback = std::function<void(tarno::Result<qsizetype, EmailDatabaseError>)>;
    void applyServerUIDs(const QUuid& folderId, const ServerUIDs& server, QObject* context,
                         RemovedCallback done);
    // Replaces the message in memory (stamping updatedAt) and writes it. A
    // change of its read or starred state is remembered, so that headers the
    // server sent before it do not undo it.
    void updateMessage(const EmailMessage& message);
    // The same; `done` gets the write's outcome once it has ended. A refused
    // write also leaves memory, unless a later change replaced it.
    void updateMessage(const EmailMessage& message, QObject* context, DoneCallback done);
    // Without loadMore: nothing when the folder's list is loaded, else the
    // newest 100 and, in the background, up to 900 more. With loadMore: the
    // next 500 after those in memory. `done` runs once the page is in.
    void loadMessages(const QUuid& folderId, bool loadMore, QObject* context, std::function<void()> done);
    // From memory, else the database.
    void findMessage(const QUuid& accountId, const QUuid& folderId, quint32 uid, QObject* context,
                     MessageCallback done);

    void saveDraft(const EmailMessage& draft, QObject* context, DoneCallback done);
    void loadDraft(const QUuid& draftId, QObject* context, MessageCallback done);
    void deleteDraft(const QUuid& draftId, QObject* context, DoneCallback done);

    void loadAccounts(QObject* context, std::function<void()> done);
    void loadFolders(QObject* context, std::function<void()> done);

Q_SIGNALS:
    // After accounts, folders or messages changed.
    void changed();
    // Accounts loaded, repaired and folders loaded.
    void startupFinished();
    void preloadFinished();
    // A background write of saveMessages() or updateMessage() ended.
    void backgroundWriteFinished(bool ok);

private:
    struct PendingSave;
    struct MergeResult;
    using UidKey = std::pair<QUuid, quint32>;
    using StoredCopies = QHash<UidKey, EmailMessage>;
    using FolderOp = std::function<void(std::function<void()> next)>;

    void startUp();
    void migrateGmailSMTPSettings(std::function<void()> then);
    void preloadMessageCache(std::function<void()> then);

    void writeAccount(const EmailAccount& account, QObject* context, DoneCallback done);
    void runFolderOp(FolderOp op);
    void runNextFolderOp();
    void storeFolder(const EmailFolder& folder,
                     std::function<void(tarno::Result<EmailFolder, EmailDatabaseError>)> finish);
    void mergeFolder(const EmailFolder& folder, const std::optional<EmailFolder>& stored,
                     std::function<void(tarno::Result<EmailFolder, EmailDatabaseError>)> finish);

    void startNextSave();
    // Writes again the messages whose background write failed, each as the
    // folder holds it now.
    void retryUnsavedWrites();
    void mergeAndSort(std::shared_ptr<PendingSave> job, StoredCopies stored, int attempt);
    void publishSave(const std::shared_ptr<PendingSave>& job, MergeResult merged);
    static MergeResult mergeBatch(QList<EmailMessage> list, const QList<EmailMessage>& batch,
                                  const StoredCopies& stored, const QHash<QUuid, QDateTime>& localFlagChanges);
    void setFolderMessages(const QUuid& folderId, QList<EmailMessage> list);
    QList<EmailMessage> takeFolderMessages(const QUuid& folderId);
    // Appends the rows the folder's list does not hold yet; how many.
    qsizetype appendFolderMessages(const QUuid& folderId, QList<EmailMessage> rows);
    void loadRestOfFolder(const QUuid& folderId, const PageEnd& from);
    struct IdSet
    {
        quint64 generation = 0;
        QSet<QUuid> ids;
    };
    QHash<QUuid, IdSet> m_appendedIds;
    QHash<QUuid, PageEnd> m_pageEnds;
    // Folders whose every stored message is held: a read found no more, and
    // every write since went through the held list. Paging on in one asks
    // the database nothing.
    QSet<QUuid> m_wholeFolderHeld;
    static void logSortStart(qsizetype count);

    using ServerUnseen = QHash<QUuid, QSet<quint32>>;
    static QHash<QUuid, qint64> countUnread(SqliteConnection& db, const ServerUnseen& serverUnseen);
    static bool applyUnreadCounts(FolderMap& folders, const QHash<QUuid, qint64>& counts);
    void refreshUnreadCounts();

    EmailDatabase& m_database;
    EmailCredentialStore& m_credentials;
    EmailRuleEngine& m_rules;

    QList<EmailAccount> m_accounts;
    FolderMap m_folders;
    MessageMap m_messages;
    // Bumped whenever a folder's list in memory changes.
    QHash<QUuid, quint64> m_generations;
    QHash<QUuid, quint64> m_rewrites;
    bool m_started = false;
    bool m_changePending = false;

    std::deque<std::shared_ptr<PendingSave>> m_saves;
    bool m_saveRunning = false;
    // Messages a background write failed to store, by id, until a later
    // save writes them.
    QHash<QUuid, EmailMessage> m_unsaved;
    bool m_unsavedRetryRunning = false;
    std::deque<FolderOp> m_folderOps;
    bool m_folderOpRunning = false;
    // By message id: when the user last changed its read or starred state.
    QHash<QUuid, QDateTime> m_localFlagChanges;
    ServerUnseen m_serverUnseen;
    QHash<QUuid, FolderUIDState> m_uidStates;
    struct Removal
    {
        QSet<QUuid> ids;
        QStringList files;
        bool validityChanged = false;
    };
    // With `scan` false only the state is written: nothing is gone.
    static Removal removeGoneMessages(SqliteConnection& db, const QUuid& folderId, const ServerUIDs& server,
                                      bool scan);
    static void writeUIDState(SqliteConnection& db, const QString& folder, const FolderUIDState& state);
    // By folder: the server's UID set the last complete look was made against.
    QHash<QUuid, std::pair<qsizetype, quint64>> m_serverSets;
    void dropRemoved(const QUuid& folderId, const Removal& removal);
    void restoreRefusedUpdate(const EmailMessage& refused, const EmailMessage& previous,
                              const std::optional<QDateTime>& previousFlagChange);
    bool m_countRunning = false;
    bool m_countAgain = false;
};

} // namespace tarno::mail
