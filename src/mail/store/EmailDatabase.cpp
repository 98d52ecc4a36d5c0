/*
 * Runs closures against one SQLite file on a dedicated thread and posts their outcomes back to the
 * caller's side. The constructor starts the thread and queues the opening, so the schema is set up
 * ahead of anything a caller submits. Each unit then passes through submit to the worker's run,
 * which wraps it in a transaction, turns exceptions into an error value and repeats it while
 * another connection holds the lock. The thread's event queue supplies the ordering, and the
 * destructor uses that same queue to close the connection last.
 */
#include "mail/store/EmailDatabase.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarno::mail {
namespace {

constexpr QStringView kEmailDatabaseLogType = u"EmailDatabase";

// IF NOT EXISTS lets this run at every start, but it also leaves an existing table as it is: a
// column added to this text reaches new files only. kMigrations alters email_messages alone, so a
// new column here would need its own ALTER step.
const QString kCreateAccounts = QStringLiteral("CREATE TABLE IF NOT EXISTS email_accounts (\n"
                                               "    id TEXT PRIMARY KEY,\n"
                                               "    email_address TEXT NOT NULL,\n"
                                               "    display_name TEXT,\n"
                                               "    service_type TEXT NOT NULL,\n"
                                               "    imap_host TEXT NOT NULL,\n"
                                               "    imap_port INTEGER NOT NULL,\n"
                                               "    imap_encryption TEXT NOT NULL,\n"
                                               "    smtp_host TEXT NOT NULL,\n"
                                               "    smtp_port INTEGER NOT NULL,\n"
                                               "    smtp_encryption TEXT NOT NULL,\n"
                                               "    is_enabled INTEGER NOT NULL DEFAULT 1,\n"
                                               "    is_default INTEGER NOT NULL DEFAULT 0,\n"
                                               "    last_sync_date REAL,\n"
                                               "    connection_status TEXT NOT NULL DEFAULT 'disconnected',\n"
                                               "    password_keychain_identifier TEXT,\n"
                                               "    created_at REAL NOT NULL,\n"
                                               "    updated_at REAL NOT NULL\n"
                                               ")");

const QString kCreateFolders =
    QStringLiteral("CREATE TABLE IF NOT EXISTS email_folders (\n"
                   "    id TEXT PRIMARY KEY,\n"
                   "    account_id TEXT NOT NULL,\n"
                   "    name TEXT NOT NULL,\n"
                   "    type TEXT NOT NULL,\n"
                   "    path TEXT NOT NULL,\n"
                   "    unread_count INTEGER NOT NULL DEFAULT 0,\n"
                   "    total_count INTEGER NOT NULL DEFAULT 0,\n"
                   "    last_sync_date REAL,\n"
                   "    FOREIGN KEY(account_id) REFERENCES email_accounts(id) ON DELETE CASCADE\n"
                   ")");

// Per folder: the UIDVALIDITY its stored UIDs belong to, and the highest
// mod-sequence seen at the last check of what the server still holds.
const QString kCreateFolderSync =
    QStringLiteral("CREATE TABLE IF NOT EXISTS email_folder_sync (\n"
                   "    folder_id TEXT PRIMARY KEY,\n"
                   "    uid_validity INTEGER NOT NULL,\n"
                   "    highest_mod_seq INTEGER,\n"
                   "    FOREIGN KEY(folder_id) REFERENCES email_folders(id) ON DELETE CASCADE\n"
                   ")");

// With foreign keys enforced, deleting the account deletes the message, while deleting the folder
// keeps the row with folder_id NULL. A column added here also needs an entry in kMigrations, or
// files that already have the table do not get it.
const QString kCreateMessages =
    QStringLiteral("CREATE TABLE IF NOT EXISTS email_messages (\n"
                   "    id TEXT PRIMARY KEY,\n"
                   "    account_id TEXT NOT NULL,\n"
                   "    folder_id TEXT,\n"
                   "    uid INTEGER,\n"
                   "    message_id TEXT,\n"
                   "    thread_id TEXT,\n"
                   "    subject TEXT NOT NULL,\n"
                   "    from_name TEXT,\n"
                   "    from_email TEXT NOT NULL,\n"
                   "    to_contacts TEXT,\n"
                   "    cc_contacts TEXT,\n"
                   "    bcc_contacts TEXT,\n"
                   "    reply_to_contacts TEXT,\n"
                   "    text_body TEXT,\n"
                   "    html_body TEXT,\n"
                   "    preview TEXT,\n"
                   "    date REAL NOT NULL,\n"
                   "    received_date REAL,\n"
                   "    is_read INTEGER NOT NULL DEFAULT 0,\n"
                   "    is_starred INTEGER NOT NULL DEFAULT 0,\n"
                   "    is_important INTEGER NOT NULL DEFAULT 0,\n"
                   "    is_no_reply INTEGER NOT NULL DEFAULT 0,\n"
                   "    has_attachments INTEGER NOT NULL DEFAULT 0,\n"
                   "    is_spam INTEGER NOT NULL DEFAULT 0,\n"
                   "    is_deleted INTEGER NOT NULL DEFAULT 0,\n"
                   "    contains_remote_resources INTEGER NOT NULL DEFAULT 0,\n"
                   "    tags TEXT,\n"
                   "    ai_tags TEXT,\n"
                   "    ai_summary TEXT,\n"
                   "    ai_priority TEXT,\n"
                   "    synced_at REAL NOT NULL,\n"
                   "    updated_at REAL NOT NULL,\n"
                   "    is_body_loaded INTEGER NOT NULL DEFAULT 0,\n"
                   "    body_cached_at REAL,\n"
                   "    is_draft INTEGER NOT NULL DEFAULT 0,\n"
                   "    FOREIGN KEY(account_id) REFERENCES email_accounts(id) ON DELETE CASCADE,\n"
                   "    FOREIGN KEY(folder_id) REFERENCES email_folders(id) ON DELETE SET NULL\n"
                   ")");

// message_id here holds email_messages.id, the row key, and not the email_messages column that is
// also called message_id.
const QString kCreateAttachments =
    QStringLiteral("CREATE TABLE IF NOT EXISTS email_attachments (\n"
                   "    id TEXT PRIMARY KEY,\n"
                   "    message_id TEXT NOT NULL,\n"
                   "    filename TEXT NOT NULL,\n"
                   "    mime_type TEXT NOT NULL,\n"
                   "    size INTEGER NOT NULL DEFAULT 0,\n"
                   "    content_id TEXT,\n"
                   "    is_inline INTEGER NOT NULL DEFAULT 0,\n"
                   "    local_path TEXT,\n"
                   "    FOREIGN KEY(message_id) REFERENCES email_messages(id) ON DELETE CASCADE\n"
                   ")");

// IF NOT EXISTS compares only the index name, so a changed definition needs a new name to reach
// existing files. None is UNIQUE: idx_messages_uid speeds up lookups but does not stop two rows
// from sharing account, folder and uid.
const std::array<QString, 7> kIndexes{
    QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_messages_account_folder ON email_messages(account_id, folder_id)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_messages_date ON email_messages(date DESC)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_messages_thread ON email_messages(thread_id)"),
    QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_messages_uid ON email_messages(account_id, folder_id, uid)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_folders_account ON email_folders(account_id)"),
    // A folder's pages, newest first, each read from where the one before ended.
    QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_messages_folder_date ON email_messages(folder_id, date DESC, id DESC)"),
    // Each message of a page reads its attachments, and deleting a message
    // deletes them: without it both scan every attachment of every folder.
    QStringLiteral("CREATE INDEX IF NOT EXISTS idx_attachments_message ON email_attachments(message_id)"),
};

// The statement must add exactly the named column. Otherwise the presence check would miss it
// again at the next start, and the repeated ALTER would fail as a duplicate column.
struct Migration
{
    const char16_t* column;
    const char16_t* statement;
};

// Entries are applied by presence, not by a version number. A new file runs three of them too,
// because kCreateMessages lacks rule_applied_at, has_been_replied and reference_ids. Added columns
// go to the end of the table, so positions differ between files and columns are best read by name.
// SQLite takes a NOT NULL column here only with a non-null default.
constexpr std::array<Migration, 8> kMigrations{{
    {u"is_spam", u"ALTER TABLE email_messages ADD COLUMN is_spam INTEGER NOT NULL DEFAULT 0"},
    {u"is_deleted", u"ALTER TABLE email_messages ADD COLUMN is_deleted INTEGER NOT NULL DEFAULT 0"},
    {u"contains_remote_resources",
     u"ALTER TABLE email_messages ADD COLUMN contains_remote_resources INTEGER NOT NULL DEFAULT 0"},
    {u"body_cached_at", u"ALTER TABLE email_messages ADD COLUMN body_cached_at REAL"},
    {u"rule_applied_at", u"ALTER TABLE email_messages ADD COLUMN rule_applied_at REAL"},
    {u"has_been_replied",
     u"ALTER TABLE email_messages ADD COLUMN has_been_replied INTEGER NOT NULL DEFAULT 0"},
    {u"is_draft", u"ALTER TABLE email_messages ADD COLUMN is_draft INTEGER NOT NULL DEFAULT 0"},
    // The References chain, a JSON array of Message-IDs; rows from before it read as none.
    {u"reference_ids", u"ALTER TABLE email_messages ADD COLUMN reference_ids BLOB"},
}};

// The file made 0600 before SQLite opens it, which gives its -wal and -shm
// files the same mode; a file an earlier version left open to others (and
// its companions) is closed to them.
void keepPrivate(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    // O_EXCL makes this succeed only when the file did not exist, and the mode then applies from
    // its creation. For an existing file the call fails and control goes on to the mode check
    // below.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray name = file + suffix;
        struct stat info {};
        // 077 selects the group and other bits: 0644 & 077 is 044, so the mode becomes 0600, while
        // 0600 & 077 is 0 and the file is left alone. A companion that does not exist fails stat
        // and is skipped.
        if (::stat(name.constData(), &info) == 0 && (info.st_mode & 077) != 0)
            ::chmod(name.constData(), 0600);
    }
}

} // namespace

// Lives on the database thread and owns the connection there.
class EmailDatabase::Worker final : public QObject
{
public:
    // Null until open succeeds; created, used and reset on the database thread only.
    std::unique_ptr<SqliteConnection> connection;
    // Set when the database closes: a unit locked out then fails instead of
    // keeping the program from quitting.
    std::atomic<bool> closing = false;

    // The folder has to exist before keepPrivate can create the file in it, and keepPrivate has to
    // come before SQLite opens the path. Failures are logged, not returned, since the constructor
    // does not wait; callers learn of a failed open through the null connection that run checks.
    void open(const QString& folder, const QString& path, int busyTimeoutMs)
    {
        platform::AppPaths::ensurePrivateDir(folder);
        keepPrivate(path);
        auto opened = SqliteConnection::open(path, busyTimeoutMs);
        if (!opened) {
            logLine(u"❌", kEmailDatabaseLogType, QStringLiteral("初始化数据库失败: ") + opened.error().description());
            return;
        }
        connection = std::move(opened).value();
        try {
            // All schema statements share one write transaction, so an error halfway leaves the
            // file with the schema it had before.
            connection->inTransaction(false, [this] { createTables(*connection); });
        } catch (const EmailDatabaseError& error) {
            logLine(u"❌", kEmailDatabaseLogType, QStringLiteral("初始化数据库失败: ") + error.description());
        }
    }

    // The unit in its transaction; exceptions end here and what crosses back
    // is the error value. A unit locked out by another connection has been
    // rolled back and runs again after a pause.
    std::optional<EmailDatabaseError> run(bool readOnly, const std::function<void(SqliteConnection&)>& unit)
    {
        if (!connection)
            return EmailDatabaseError::notInitialized();
        unsigned long pauseMs = 50;
        // The pause doubles up to a ceiling: 50, 100, 200, 400, 800, then 1000 ms each time.
        // Sleeping here holds up the units queued behind, which keeps their order. A unit can run
        // several times, so it must not have effects outside the transaction that a repeat would
        // double; the unit of performDatabaseRead just overwrites its result.
        for (bool logged = false;; logged = true) {
            std::optional<EmailDatabaseError> error;
            try {
                connection->inTransaction(readOnly, [&] { unit(*connection); });
                return std::nullopt;
            } catch (const EmailDatabaseError& e) {
                error = e;
            } catch (const std::exception& e) {
                // -1 is no SQLite result code; it marks an exception of a type other than
                // EmailDatabaseError.
                error = EmailDatabaseError::sqlite(-1, QString::fromUtf8(e.what()));
            } catch (...) {
                error = EmailDatabaseError::sqlite(-1, QStringLiteral("unknown failure"));
            }
            // closing is looked at only after a failed attempt, so each unit still queued at
            // shutdown gets one try.
            if (!SqliteConnection::isLockedOut(*error) || closing)
                return error;
            if (!logged)
                logLine(u"⚠️", kEmailDatabaseLogType,
                        QStringLiteral("数据库被其他程序占用，稍后重试: ") + error->description());
            QThread::msleep(pauseMs);
            pauseMs = std::min(pauseMs * 2, 1000UL);
        }
    }
};

// Returns before the file is open. The open call is the first event in the worker's queue, so
// units may be submitted at once.
EmailDatabase::EmailDatabase(const QString& folder, QObject* parent, int busyTimeoutMs)
    : QObject(parent), m_path(folder + QStringLiteral("/email.db"))
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("EmailDatabase"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread);
    m_thread->start();
    const QString path = m_path;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, folder, path, busyTimeoutMs] { worker->open(folder, path, busyTimeoutMs); },
        Qt::QueuedConnection);
}

// Blocks until the queue is drained, so it must not run on the database thread, which would be
// waiting for itself.
EmailDatabase::~EmailDatabase()
{
    // Queued after every unit submitted so far, so they all run first.
    m_worker->closing = true;
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            // The connection closes on the thread that used it; quit then ends the event loop,
            // which lets the wait in the destructor return.
            worker->connection.reset();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

EmailDatabase& EmailDatabase::shared()
{
    // Held by pointer, so static destruction at exit does not run the destructor.
    static auto* database = new EmailDatabase(defaultFolder());
    return *database;
}

QString EmailDatabase::defaultFolder()
{
    return platform::AppPaths::applicationSupport() + QStringLiteral("/tarno/Email");
}

// An empty done is allowed: the work still runs, but its error is dropped.
void EmailDatabase::performDatabaseWork(Work work, QObject* context, DoneCallback done)
{
    submit(false, std::move(work), context,
           [done = std::move(done)](std::optional<EmailDatabaseError> error) {
               if (!done)
                   return;
               if (error)
                   done(*error);
               else
                   done(tarno::Result<void, EmailDatabaseError>());
           });
}

// Two queued hops: one to the worker, which runs the unit, and one back to the context's thread,
// where finished gets the error or none. That thread needs a running event loop for the second. A
// null context counts as one that is gone: the unit runs and nothing is reported.
void EmailDatabase::submit(bool readOnly, std::function<void(SqliteConnection&)> unit, QObject* context,
                           std::function<void(std::optional<EmailDatabaseError>)> finished)
{
    const QPointer<QObject> ctx(context);
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, readOnly, unit = std::move(unit), ctx, finished = std::move(finished)] {
            const std::optional<EmailDatabaseError> error = worker->run(readOnly, unit);
            if (!ctx)
                return;
            QMetaObject::invokeMethod(
                ctx.data(),
                [ctx, finished, error] {
                    if (ctx && finished)
                        finished(error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// The messages table comes before its migration, and the indexes come last, so that an index may
// also name a column that an older file gains only through the migration.
void EmailDatabase::createTables(SqliteConnection& db)
{
    db.execute(kCreateAccounts);
    db.execute(kCreateFolders);
    db.execute(kCreateMessages);
    migrateMessageColumns(db);
    db.execute(kCreateAttachments);
    db.execute(kCreateFolderSync);
    for (const QString& index : kIndexes)
        db.execute(index);
}

void EmailDatabase::migrateMessageColumns(SqliteConnection& db)
{
    // createTables has just made the table, so this matters to a direct caller: with no table, the
    // first ALTER would fail.
    if (!db.tableExists(QStringLiteral("email_messages")))
        return;
    const QStringList present = db.columns(QStringLiteral("email_messages"));
    for (const Migration& m : kMigrations) {
        // A file that lacks only is_draft and reference_ids runs just those two statements; a
        // second pass then runs none.
        if (!present.contains(QString::fromUtf16(m.column)))
            db.execute(QString::fromUtf16(m.statement));
    }
}

} // namespace tarno::mail
