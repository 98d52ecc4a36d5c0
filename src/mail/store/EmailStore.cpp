#include "mail/store/EmailStore.h"

#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRowCoding.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/transport/EmailCredentialStore.h"
#include "platform/Characters.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarno::mail {
namespace {

constexpr QStringView kEmailStoreLogType = u"EmailStore";

QString uuidText(const QUuid& id)
{
    return EmailRowCoding::uuidText(id);
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

template <class... A>
void report(const QPointer<QObject>& context, const std::function<void(A...)>& done,
            std::type_identity_t<A>... args)
{
    if (context && done)
        done(std::move(args)...);
}

// Stable, newest first. Sorts positions and moves each message once: the
// records are large.
void sortNewestFirst(QList<EmailMessage>& list)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        order.emplace_back(list.at(i).date.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<EmailMessage> sorted;
    sorted.reserve(list.size());
    for (const auto& entry : order)
        sorted.append(std::move(list[entry.second]));
    list = std::move(sorted);
}

// A stored message brought up to date with what the server says of it; all
// that the user or the program set locally stays.
EmailMessage withServerHeaders(EmailMessage stored, const EmailMessage& fetched)
{
    const bool sameSubject = stored.subject == fetched.subject;
    stored.messageId = fetched.messageId;
    stored.subject = fetched.subject;
    stored.from = fetched.from;
    stored.to = fetched.to;
    // A message on the server never changes: what an earlier fetch could
    // not read (copies kept before Cc and References were) is filled in.
    if (!fetched.cc.isEmpty())
        stored.cc = fetched.cc;
    if (!fetched.references.isEmpty())
        stored.references = fetched.references;
    // Without a Date the fetch can only say when it ran: the date the
    // message was first stored with stays, or every sync would move it to
    // the top of the list.
    if (fetched.hasHeaderDate) {
        stored.date = fetched.date;
        stored.receivedDate = fetched.receivedDate;
    }
    // Headers carry the subject as the preview; one taken from the loaded
    // body says more and stays while the subject is the same.
    if (!(stored.isBodyLoaded && fetched.preview == fetched.subject && sameSubject && !stored.preview.isEmpty()))
        stored.preview = fetched.preview;
    stored.isNoReply = fetched.isNoReply;
    stored.syncedAt = fetched.syncedAt;
    return stored;
}

// The server's read and starred state, unless the user changed either
// since the server was asked: that change went to the server after the
// answer was made, or is still on its way there.
EmailMessage withServerFlags(EmailMessage merged, const EmailMessage& fetched,
                             const QHash<QUuid, QDateTime>& localFlagChanges)
{
    if (!fetched.serverFlagsAt)
        return merged;
    if (const auto changed = localFlagChanges.constFind(merged.id);
        changed != localFlagChanges.constEnd() && *changed >= *fetched.serverFlagsAt)
        return merged;
    merged.isRead = fetched.isRead;
    merged.isStarred = fetched.isStarred;
    return merged;
}

std::optional<qint64> rowId(const SqlRow& row)
{
    const auto v = row.value(u"rowid");
    return v ? v->integer() : std::nullopt;
}

void warnUnreadable(QStringView what, const SqlRow& row)
{
    const auto id = rowId(row);
    logLine(u"⚠️", kEmailStoreLogType,
            QStringLiteral("跳过无法读取的") + what.toString() + QStringLiteral(" (rowid=") +
                (id ? QString::number(*id) : QStringLiteral("?")) + QStringLiteral("): invalidData"));
}

QList<EmailAccount> accountsFromRows(const QList<SqlRow>& rows)
{
    QList<EmailAccount> accounts;
    for (const SqlRow& row : rows) {
        try {
            accounts.append(EmailRowCoding::accountFromRow(row));
        } catch (const EmailDatabaseError& e) {
            if (e.kind != EmailDatabaseError::Kind::invalidData)
                throw;
            warnUnreadable(u"账号", row);
        }
    }
    return accounts;
}

QList<EmailFolder> foldersFromRows(const QList<SqlRow>& rows)
{
    QList<EmailFolder> folders;
    for (const SqlRow& row : rows) {
        try {
            folders.append(EmailRowCoding::folderFromRow(row));
        } catch (const EmailDatabaseError& e) {
            if (e.kind != EmailDatabaseError::Kind::invalidData)
                throw;
            warnUnreadable(u"文件夹", row);
        }
    }
    return folders;
}

const QString kCountFolder =
    QStringLiteral("    SELECT COUNT(*) FROM email_messages\n    WHERE folder_id = ?");
// Newest first; messages of the same date by id, so that a page read from
// where the page before it ended gives the rows the offset would. The
// folder, date and id index serves all three.
const QString kPage = QStringLiteral("    SELECT rowid, * FROM email_messages\n    WHERE folder_id = ?\n"
                                     "    ORDER BY date DESC, id DESC\n    LIMIT ? OFFSET ?");
const QString kPageAfter =
    QStringLiteral("    SELECT rowid, * FROM email_messages\n    WHERE folder_id = ? AND (date, id) < (?, ?)\n"
                   "    ORDER BY date DESC, id DESC\n    LIMIT ?");
constexpr int kRestSize = 900;
const QString kUidsOfFolder = QStringLiteral("SELECT uid, rowid FROM email_messages WHERE account_id = ? AND "
                                             "folder_id = ? AND uid IS NOT NULL ORDER BY rowid");
const QString kByRowId = QStringLiteral("SELECT rowid, * FROM email_messages WHERE rowid = ?");
const QString kByUid =
    QStringLiteral("SELECT rowid, * FROM email_messages WHERE account_id = ? AND folder_id = ? "
                   "AND uid = ? LIMIT 1");

// Appends the messages whose ids are not in `ids` (those the list holds),
// moving them out of rows and adding their ids; returns how many.
qsizetype appendNew(QList<EmailMessage>& list, QList<EmailMessage> rows, QSet<QUuid>& ids)
{
    qsizetype added = 0;
    for (EmailMessage& m : rows) {
        if (ids.contains(m.id))
            continue;
        ids.insert(m.id);
        list.append(std::move(m));
        ++added;
    }
    return added;
}

// The same, with the ids taken from the list.
qsizetype appendNew(QList<EmailMessage>& list, QList<EmailMessage> rows)
{
    QSet<QUuid> ids;
    ids.reserve(list.size() + rows.size());
    for (const EmailMessage& m : std::as_const(list))
        ids.insert(m.id);
    return appendNew(list, std::move(rows), ids);
}

// The rows this connection has changed so far and the file's version as
// other connections left it: while both stay, nothing was written, and a
// folder counted before still has as many rows.
std::pair<qint64, qint64> changeMarks(SqliteConnection& db)
{
    return {db.fetchOneInteger(QStringLiteral("SELECT total_changes()")).value_or(-1),
            db.fetchOneInteger(QStringLiteral("PRAGMA data_version")).value_or(-1)};
}

// The messages of a query's rows, each read as it comes; rows that cannot
// be read are skipped with a warning. How many rows there were and the last
// one's date and id tell where a page of them ends.
struct MessageRows
{
    QList<EmailMessage> messages;
    qsizetype rows = 0;
    SqlValue lastDate;
    SqlValue lastId;
};

MessageRows readMessages(SqliteConnection& db, const QString& sql, const SqliteConnection::Arguments& arguments)
{
    MessageRows read;
    db.forEachRow(sql, arguments, [&](const SqlRow& row) {
        ++read.rows;
        read.lastDate = row.value(u"date").value_or(SqlValue());
        read.lastId = row.value(u"id").value_or(SqlValue());
        try {
            read.messages.append(EmailRowCoding::messageFromRow(row, db));
        } catch (const EmailDatabaseError& e) {
            if (e.kind != EmailDatabaseError::Kind::invalidData)
                throw;
            warnUnreadable(u"邮件", row);
        }
    });
    return read;
}

// Where a page of rows ends, `before` rows into its chain; none for an
// empty page.
std::optional<EmailStore::PageEnd> pageEnd(const MessageRows& read, qsizetype before, qint64 total,
                                           std::optional<std::pair<qint64, qint64>> countedAt)
{
    if (read.rows == 0)
        return std::nullopt;
    return EmailStore::PageEnd{before + read.rows, read.lastDate, read.lastId, total, countedAt};
}

// Freeing a folder's worth of records takes the GUI thread tens of
// milliseconds: a replaced list that large dies on a worker instead. When
// someone else still shares it, the worker only drops this reference.
constexpr qsizetype kReleaseOnWorkerFrom = 1000;

void releaseList(QList<EmailMessage> list)
{
    if (list.size() < kReleaseOnWorkerFrom)
        return;
    QThreadPool::globalInstance()->start([list = std::move(list)]() mutable { list = QList<EmailMessage>(); });
}

// One transaction writing the rows, for a background save or its retry.
EmailDatabase::Work writeRows(std::shared_ptr<const QList<EmailMessage>> rows)
{
    return [rows = std::move(rows)](SqliteConnection& db) {
        EmailRowCoding::KnownRows known;
        for (const EmailMessage& m : *rows)
            EmailRowCoding::writeMessageRow(m, db, &known);
    };
}

} // namespace

struct EmailStore::PendingSave
{
    QList<EmailMessage> batch;
    QUuid folderId;
    QPointer<QObject> context;
    SaveCallback done;
};

struct EmailStore::MergeResult
{
    QList<EmailMessage> folderList;
    QList<EmailMessage> saveList;
    QList<EmailMessage> newMessages;
    bool anyNew = false;
};

EmailStore::EmailStore(EmailDatabase& database, EmailCredentialStore& credentials, EmailRuleEngine& rules,
                       QObject* parent)
    : QObject(parent), m_database(database), m_credentials(credentials), m_rules(rules)
{
    // A written read mark, new mail or a deletion can change a folder's badge.
    connect(this, &EmailStore::backgroundWriteFinished, this, [this](bool ok) {
        if (ok)
            refreshUnreadCounts();
    });
    startUp();
}

EmailStore::~EmailStore() = default;

EmailStore& EmailStore::shared()
{
    static auto* store =
        new EmailStore(EmailDatabase::shared(), EmailCredentialStore::shared(), EmailRuleEngine::shared());
    return *store;
}

void EmailStore::notifyChange()
{
    if (m_changePending)
        return;
    m_changePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// --- Start-up ---------------------------------------------------------------

void EmailStore::startUp()
{
    loadAccounts(this, [this] {
        migrateGmailSMTPSettings([this] {
            loadFolders(this, [this] {
                m_started = true;
                Q_EMIT startupFinished();
                QTimer::singleShot(0, this,
                                   [this] { preloadMessageCache([this] { Q_EMIT preloadFinished(); }); });
            });
        });
    });
}

void EmailStore::migrateGmailSMTPSettings(std::function<void()> then)
{
    logLine(u"🔧", kEmailStoreLogType, u"开始检查 Gmail SMTP 配置迁移...");
    QList<EmailAccount> repairs;
    for (const EmailAccount& a : std::as_const(m_accounts)) {
        logLine(u"🔧", kEmailStoreLogType,
                QStringLiteral("检查账号: ") + a.emailAddress + QStringLiteral(", serviceType=") +
                    rawValue(a.serviceType) + QStringLiteral(", smtpHost=") + a.smtpHost +
                    QStringLiteral(", smtpPort=") + QString::number(a.smtpPort) +
                    QStringLiteral(", smtpEncryption=") + rawValue(a.smtpEncryption));
        if (a.serviceType == EmailServiceType::gmail && a.smtpHost == kGmailSMTPHost && a.smtpPort == 587) {
            logLine(u"🔧", kEmailStoreLogType,
                    QStringLiteral("发现需要迁移的 Gmail 账号: ") + a.emailAddress +
                        QStringLiteral(" (当前: 587+") + rawValue(a.smtpEncryption) + u')');
            repairs.append(a);
        }
    }
    logLine(u"🔧", kEmailStoreLogType, QStringLiteral("需要迁移的账号数量: ") + QString::number(repairs.size()));
    if (repairs.isEmpty()) {
        then();
        return;
    }
    auto remaining = std::make_shared<qsizetype>(repairs.size());
    for (const EmailAccount& account : std::as_const(repairs)) {
        EmailAccount repaired = account;
        repaired.smtpPort = 465;
        repaired.smtpEncryption = EmailEncryption::ssl;
        repaired.updatedAt = now();
        m_database.performDatabaseWork(
            [repaired](SqliteConnection& db) { EmailRowCoding::writeAccountRow(repaired, db); }, this,
            [this, repaired, remaining, then](DbOutcome written) {
                if (written)
                    logLine(u"✅", kEmailStoreLogType,
                            QStringLiteral("Gmail 账号 SMTP 配置已迁移: ") + repaired.emailAddress +
                                QStringLiteral(" -> 465+SSL"));
                else
                    logLine(u"❌", kEmailStoreLogType,
                            QStringLiteral("Gmail 账号迁移失败: ") + written.error().description());
                if (--*remaining > 0)
                    return;
                loadAccounts(this, [then] {
                    logLine(u"✅", kEmailStoreLogType, u"账号列表已重新加载");
                    then();
                });
            });
    }
}

void EmailStore::preloadMessageCache(std::function<void()> then)
{
    logLine(u"📦", kEmailStoreLogType, u"开始预加载邮件缓存...");
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();

    // Account after account in the order of the account list, then any
    // account the list no longer has.
    QList<QUuid> order;
    for (const EmailAccount& a : std::as_const(m_accounts)) {
        if (m_folders.contains(a.id) && !order.contains(a.id))
            order.append(a.id);
    }
    QList<QUuid> others;
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it) {
        if (!order.contains(it.key()))
            others.append(it.key());
    }
    std::sort(others.begin(), others.end());
    order += others;
    QList<EmailFolder> joined;
    for (const QUuid& account : std::as_const(order))
        joined += m_folders.value(account);

    QList<EmailFolder> important;
    for (EmailFolderType type : {EmailFolderType::inbox, EmailFolderType::spam, EmailFolderType::sent,
                                 EmailFolderType::drafts, EmailFolderType::trash}) {
        for (const EmailFolder& f : std::as_const(joined)) {
            if (f.type == type)
                important.append(f);
        }
    }
    logLine(u"📦", kEmailStoreLogType,
            QStringLiteral("需要预加载 ") + QString::number(important.size()) +
                QStringLiteral(" 个重要文件夹"));
    const QList<EmailFolder> taken = important.mid(0, preloadFolderLimit);

    auto index = std::make_shared<qsizetype>(0);
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, taken, index, step, timer, then] {
        if (*index >= taken.size()) {
            qsizetype total = 0;
            for (const auto& list : std::as_const(m_messages))
                total += list.size();
            logLine(u"📦", kEmailStoreLogType,
                    QStringLiteral("邮件缓存预加载完成，总计: ") + QString::number(total) +
                        QStringLiteral("封，耗时: ") +
                        QString::number(double(timer->nsecsElapsed()) / 1e9, 'f', 2) + QStringLiteral("秒"));
            *step = nullptr; // ends the cycle through the captured pointer
            then();
            return;
        }
        const EmailFolder& folder = taken.at(*index);
        logLine(u"📦", kEmailStoreLogType,
                QStringLiteral("预加载 [") + QString::number(*index + 1) + u'/' +
                    QString::number(taken.size()) + QStringLiteral("]: ") + folder.name +
                    QStringLiteral(" (") + rawValue(folder.type) + u')');
        loadMessages(folder.id, false, this, [this, taken, index, step] {
            ++*index;
            if (*index < taken.size())
                QTimer::singleShot(platform::TimeScale::scaled(preloadPause), this, [step] { (*step)(); });
            else
                (*step)();
        });
    };
    (*step)();
}

// --- Accounts ---------------------------------------------------------------

void EmailStore::loadAccounts(QObject* context, std::function<void()> done)
{
    const QPointer<QObject> ctx(context);
    m_database.performDatabaseRead<QList<EmailAccount>>(
        [](SqliteConnection& db) {
            return accountsFromRows(db.fetchAll(QStringLiteral(
                "SELECT rowid, * FROM email_accounts ORDER BY is_default DESC, created_at DESC")));
        },
        this,
        [this, ctx, done](tarno::Result<QList<EmailAccount>, EmailDatabaseError> loaded) {
            if (loaded) {
                m_accounts = std::move(loaded).value();
                notifyChange();
            } else {
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("加载账号失败: ") + loaded.error().description());
            }
            report(ctx, done);
        });
}

void EmailStore::writeAccount(const EmailAccount& account, QObject* context, DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    m_database.performDatabaseWork(
        [account](SqliteConnection& db) { EmailRowCoding::writeAccountRow(account, db); }, this,
        [this, ctx, done](DbOutcome written) {
            if (!written) {
                report(ctx, done, written);
                return;
            }
            loadAccounts(this, [ctx, done] { report(ctx, done, DbOutcome()); });
        });
}

void EmailStore::updateAccountSyncState(const QUuid& accountId, ConnectionStatus status,
                                        const std::optional<QDateTime>& lastSyncDate, QObject* context,
                                        DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    m_database.performDatabaseWork(
        [accountId, status, lastSyncDate](SqliteConnection& db) {
            EmailRowCoding::writeAccountSyncState(accountId, status, lastSyncDate, db);
        },
        this,
        [this, ctx, done](DbOutcome written) {
            if (!written) {
                report(ctx, done, written);
                return;
            }
            loadAccounts(this, [ctx, done] { report(ctx, done, DbOutcome()); });
        });
}

void EmailStore::addAccount(const EmailAccount& account, QObject* context, DoneCallback done)
{
    writeAccount(account, context, std::move(done));
}

void EmailStore::updateAccount(const EmailAccount& account, QObject* context, DoneCallback done)
{
    EmailAccount copy = account;
    copy.updatedAt = now();
    writeAccount(copy, context, std::move(done));
}

void EmailStore::deleteAccount(const EmailAccount& account, QObject* context, DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    const QString id = uuidText(account.id);
    m_database.performDatabaseWork(
        [id](SqliteConnection& db) {
            db.execute(QStringLiteral("DELETE FROM email_accounts WHERE id = ?"), {id});
        },
        this,
        [this, ctx, done, accountId = account.id](DbOutcome deleted) {
            if (!deleted) {
                report(ctx, done, deleted);
                return;
            }
            // Only now: a failed delete keeps the account usable.
            m_credentials.deletePassword(accountId, this, {});
            loadAccounts(this, [ctx, done] { report(ctx, done, DbOutcome()); });
        });
}

std::optional<EmailAccount> EmailStore::defaultAccount() const
{
    for (const EmailAccount& a : m_accounts) {
        if (a.isDefault && a.isEnabled)
            return a;
    }
    return std::nullopt;
}

// --- Folders ----------------------------------------------------------------

void EmailStore::loadFolders(QObject* context, std::function<void()> done)
{
    const QPointer<QObject> ctx(context);
    m_database.performDatabaseRead<FolderMap>(
        [](SqliteConnection& db) {
            const QList<EmailFolder> folders = foldersFromRows(
                db.fetchAll(QStringLiteral("SELECT rowid, * FROM email_folders ORDER BY type, name")));
            FolderMap grouped;
            for (const EmailFolder& f : folders)
                grouped[f.accountId].append(f);
            for (auto it = grouped.begin(); it != grouped.end(); ++it)
                *it = EmailRowCoding::uniqueFoldersByPath(*it);
            applyUnreadCounts(grouped, countUnread(db, {}));
            return grouped;
        },
        this,
        [this, ctx, done](tarno::Result<FolderMap, EmailDatabaseError> loaded) {
            if (loaded) {
                m_folders = std::move(loaded).value();
                notifyChange();
            } else {
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("加载文件夹失败: ") + loaded.error().description());
            }
            report(ctx, done);
        });
}

// A folder's unread count: the unread, not deleted messages stored for it,
// and the messages its server last called unseen that are not stored here.
QHash<QUuid, qint64> EmailStore::countUnread(SqliteConnection& db, const ServerUnseen& serverUnseen)
{
    QHash<QUuid, qint64> counts;
    const QList<SqlRow> rows = db.fetchAll(
        QStringLiteral("SELECT folder_id, COUNT(*) FROM email_messages WHERE is_read = 0 AND is_deleted = 0 "
                       "AND folder_id IS NOT NULL GROUP BY folder_id"));
    for (const SqlRow& row : rows) {
        const QUuid id = QUuid::fromString(row.at(0).text().value_or(QString()));
        if (!id.isNull())
            counts[id] += row.at(1).integer().value_or(0);
    }
    for (auto it = serverUnseen.constBegin(); it != serverUnseen.constEnd(); ++it) {
        QSet<quint32> notHeld = it.value();
        for (const SqlRow& row :
             db.fetchAll(QStringLiteral("SELECT uid FROM email_messages WHERE folder_id = ? AND uid IS NOT NULL"),
                         {uuidText(it.key())})) {
            if (const auto uid = row.at(0).integer(); uid && *uid >= 0 && *uid <= 0xffffffffLL)
                notHeld.remove(quint32(*uid));
        }
        counts[it.key()] += notHeld.size();
    }
    return counts;
}

void EmailStore::setServerUnseen(const QUuid& folderId, const QList<quint32>& uids)
{
    m_serverUnseen.insert(folderId, QSet<quint32>(uids.begin(), uids.end()));
    refreshUnreadCounts();
}

void EmailStore::folderUIDState(const QUuid& folderId, QObject* context,
                                std::function<void(std::optional<FolderUIDState>)> done)
{
    const QPointer<QObject> ctx(context);
    if (const auto known = m_uidStates.constFind(folderId); known != m_uidStates.constEnd()) {
        QTimer::singleShot(0, this, [ctx, done, state = *known] {
            if (ctx && done)
                done(state);
        });
        return;
    }
    m_database.performDatabaseRead<std::optional<FolderUIDState>>(
        [folderId](SqliteConnection& db) -> std::optional<FolderUIDState> {
            const std::optional<SqlRow> row = db.fetchOne(
                QStringLiteral(
                    "SELECT uid_validity, highest_mod_seq FROM email_folder_sync WHERE folder_id = ?"),
                {uuidText(folderId)});
            if (!row)
                return std::nullopt;
            const std::optional<qint64> validity = row->at(0).integer();
            if (!validity || *validity <= 0 || *validity > 0xffffffffLL)
                return std::nullopt;
            FolderUIDState state;
            state.uidValidity = quint32(*validity);
            if (const std::optional<qint64> modSeq = row->at(1).integer(); modSeq && *modSeq > 0)
                state.highestModSeq = quint64(*modSeq);
            return state;
        },
        this,
        [this, folderId, ctx, done](tarno::Result<std::optional<FolderUIDState>, EmailDatabaseError> read) {
            std::optional<FolderUIDState> state = read ? read.value() : std::nullopt;
            if (state && !m_uidStates.contains(folderId))
                m_uidStates.insert(folderId, *state);
            if (ctx && done)
                done(m_uidStates.contains(folderId) ? std::optional(m_uidStates.value(folderId)) : state);
        });
}

namespace {

bool inRanges(quint32 uid, const QList<std::pair<quint32, quint32>>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [uid](const std::pair<quint32, quint32>& r) {
        return uid >= r.first && uid <= r.second;
    });
}

// An attachment's file lives in a folder of its own, named by its id: only
// such a file is removed, with that folder.
void removeAttachmentFile(const QString& path)
{
    const QFileInfo file(path);
    QDir folder = file.dir();
    QFile::remove(file.filePath());
    const QString name = folder.dirName();
    if (!QUuid::fromString(name).isNull() && folder.isEmpty())
        (void)(folder.cdUp() && folder.rmdir(name));
}

} // namespace

EmailStore::Removal EmailStore::removeGoneMessages(SqliteConnection& db, const QUuid& folderId,
                                                   const ServerUIDs& server, bool scan)
{
    Removal removal;
    const QString folder = uuidText(folderId);
    if (!scan) {
        writeUIDState(db, folder, server.state);
        return removal;
    }
    const std::optional<qint64> remembered = db.fetchOneInteger(
        QStringLiteral("SELECT uid_validity FROM email_folder_sync WHERE folder_id = ?"), {folder});
    removal.validityChanged = remembered && *remembered != qint64(server.state.uidValidity);
    db.forEachRow(QStringLiteral("SELECT id, uid FROM email_messages WHERE folder_id = ? AND is_draft = 0 "
                                 "AND uid IS NOT NULL"),
                  {folder}, [&](const SqlRow& row) {
                      const std::optional<qint64> uid = row.at(1).integer();
                      if (!uid || *uid < 0 || *uid > 0xffffffffLL)
                          return;
                      const quint32 u = quint32(*uid);
                      if (!removal.validityChanged && server.uidNext && u >= *server.uidNext)
                          return;
                      const bool gone = removal.validityChanged ||
                                        (server.incremental ? inRanges(u, server.vanished)
                                                            : !std::binary_search(server.present.begin(),
                                                                                  server.present.end(), u));
                      if (gone)
                          removal.ids.insert(QUuid::fromString(row.at(0).text().value_or(QString())));
                  });
    for (const QUuid& id : std::as_const(removal.ids)) {
        const QString idText = uuidText(id);
        for (const SqlRow& row : db.fetchAll(QStringLiteral("SELECT local_path FROM email_attachments WHERE "
                                                            "message_id = ? AND local_path IS NOT NULL"),
                                             {idText})) {
            if (const std::optional<QString> path = row.at(0).text(); path && !path->isEmpty())
                removal.files.append(*path);
        }
        db.execute(QStringLiteral("DELETE FROM email_attachments WHERE message_id = ?"), {idText});
        db.execute(QStringLiteral("DELETE FROM email_messages WHERE id = ?"), {idText});
    }
    writeUIDState(db, folder, server.state);
    return removal;
}

void EmailStore::writeUIDState(SqliteConnection& db, const QString& folder, const FolderUIDState& state)
{
    db.execute(
        QStringLiteral("INSERT INTO email_folder_sync (folder_id, uid_validity, highest_mod_seq) "
                       "VALUES (?, ?, ?) ON CONFLICT(folder_id) DO UPDATE SET "
                       "uid_validity = excluded.uid_validity, highest_mod_seq = excluded.highest_mod_seq"),
        {folder, qint64(state.uidValidity),
         state.highestModSeq ? SqlValue(qint64(*state.highestModSeq)) : SqlValue()});
}

namespace {

// Tells one UID set from another: its size and an FNV-1a hash of its UIDs.
std::pair<qsizetype, quint64> setPrint(const QList<quint32>& uids)
{
    quint64 hash = 1469598103934665603ULL;
    for (const quint32 uid : uids) {
        hash ^= uid;
        hash *= 1099511628211ULL;
    }
    return {uids.size(), hash};
}

} // namespace

void EmailStore::applyServerUIDs(const QUuid& folderId, const ServerUIDs& server, QObject* context,
                                 RemovedCallback done)
{
    const QPointer<QObject> ctx(context);
    // Every held message of the folder came from its server: while the
    // server's set is the one the last look found complete, or nothing
    // vanished since the remembered mod-sequence, none of them is gone and
    // the held rows need not be read.
    const auto known = m_uidStates.constFind(folderId);
    const bool sameFolder = known != m_uidStates.constEnd() && known->uidValidity == server.state.uidValidity;
    const std::optional<std::pair<qsizetype, quint64>> print =
        server.incremental ? std::nullopt : std::optional(setPrint(server.present));
    const bool nothingGone = sameFolder && (server.incremental ? server.vanished.isEmpty()
                                                               : m_serverSets.value(folderId) == *print);
    if (nothingGone && known->highestModSeq == server.state.highestModSeq) {
        QTimer::singleShot(0, this, [ctx, done] {
            if (ctx && done)
                done(qsizetype(0));
        });
        return;
    }
    auto removal = std::make_shared<Removal>();
    m_database.performDatabaseWork(
        [folderId, server, removal, scan = !nothingGone](SqliteConnection& db) {
            *removal = removeGoneMessages(db, folderId, server, scan);
        },
        this,
        [this, folderId, server, removal, print, ctx, done](DbOutcome written) {
            if (!written) {
                logLine(u"❌", kEmailStoreLogType,
                        QStringLiteral("删除服务器上已不存在的邮件失败: ") + written.error().description());
                if (ctx && done)
                    done(written.error());
                return;
            }
            m_uidStates.insert(folderId, server.state);
            if (print)
                m_serverSets.insert(folderId, *print);
            dropRemoved(folderId, *removal);
            if (ctx && done)
                done(qsizetype(removal->ids.size()));
        });
}

void EmailStore::dropRemoved(const QUuid& folderId, const Removal& removal)
{
    for (const QString& path : removal.files)
        removeAttachmentFile(path);
    if (removal.validityChanged)
        logLine(u"🔄", kEmailStoreLogType,
                QStringLiteral("文件夹 UIDVALIDITY 已变化，重新读取: ") + uuidText(folderId));
    if (removal.ids.isEmpty())
        return;
    logLine(u"🗑️", kEmailStoreLogType,
            QStringLiteral("移除服务器上已不存在的邮件: ") + QString::number(removal.ids.size()) +
                QStringLiteral(" 封, folderId=") + uuidText(folderId));
    for (const QUuid& id : removal.ids) {
        m_unsaved.remove(id);
        m_localFlagChanges.remove(id);
    }
    if (const auto it = m_messages.constFind(folderId); it != m_messages.constEnd()) {
        QList<EmailMessage> kept;
        kept.reserve(it->size());
        for (const EmailMessage& m : *it) {
            if (!removal.ids.contains(m.id))
                kept.append(m);
        }
        if (kept.size() != it->size())
            setFolderMessages(folderId, std::move(kept));
    }
    m_pageEnds.remove(folderId);
    if (removal.validityChanged)
        m_serverUnseen.remove(folderId);
    refreshUnreadCounts();
    notifyChange();
}

bool EmailStore::applyUnreadCounts(FolderMap& folders, const QHash<QUuid, qint64>& counts)
{
    bool changed = false;
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        for (EmailFolder& folder : *it) {
            const qint64 count = counts.value(folder.id, 0);
            if (folder.unreadCount != count) {
                folder.unreadCount = count;
                changed = true;
            }
        }
    }
    return changed;
}

void EmailStore::refreshUnreadCounts()
{
    // One count at a time; writes that end meanwhile ask for one more.
    if (m_countRunning) {
        m_countAgain = true;
        return;
    }
    m_countRunning = true;
    m_database.performDatabaseRead<QHash<QUuid, qint64>>(
        [unseen = m_serverUnseen](SqliteConnection& db) { return countUnread(db, unseen); }, this,
        [this](tarno::Result<QHash<QUuid, qint64>, EmailDatabaseError> counted) {
            m_countRunning = false;
            if (counted && applyUnreadCounts(m_folders, counted.value()))
                notifyChange();
            if (std::exchange(m_countAgain, false))
                refreshUnreadCounts();
        });
}

void EmailStore::runFolderOp(FolderOp op)
{
    m_folderOps.push_back(std::move(op));
    if (!m_folderOpRunning)
        runNextFolderOp();
}

void EmailStore::runNextFolderOp()
{
    if (m_folderOps.empty()) {
        m_folderOpRunning = false;
        return;
    }
    m_folderOpRunning = true;
    FolderOp op = std::move(m_folderOps.front());
    m_folderOps.pop_front();
    op([this] { runNextFolderOp(); });
}

void EmailStore::saveFolder(const EmailFolder& folder, QObject* context, FolderCallback done)
{
    const QPointer<QObject> ctx(context);
    // One at a time, so each sees the rows and the reload of the one before.
    runFolderOp([this, folder, ctx, done](std::function<void()> next) {
        const QString key = folder.path.toLower();
        const auto find = [key](const QList<EmailFolder>& list) -> std::optional<EmailFolder> {
            for (const EmailFolder& f : list) {
                if (f.path.toLower() == key)
                    return f;
            }
            return std::nullopt;
        };
        const auto finish = [ctx, done, next](tarno::Result<EmailFolder, EmailDatabaseError> result) {
            report(ctx, done, std::move(result));
            next();
        };
        if (m_folders.contains(folder.accountId)) {
            mergeFolder(folder, find(m_folders.value(folder.accountId)), finish);
            return;
        }
        // Not in memory yet (the start-up load may still run): the file knows.
        const QString accountId = uuidText(folder.accountId);
        m_database.performDatabaseRead<QList<EmailFolder>>(
            [accountId](SqliteConnection& db) {
                return foldersFromRows(db.fetchAll(
                    QStringLiteral(
                        "SELECT rowid, * FROM email_folders WHERE account_id = ? ORDER BY type, name"),
                    {accountId}));
            },
            this,
            [this, folder, find, finish](tarno::Result<QList<EmailFolder>, EmailDatabaseError> stored) {
                if (!stored) {
                    finish(stored.error());
                    return;
                }
                mergeFolder(folder, find(stored.value()), finish);
            });
    });
}

void EmailStore::mergeFolder(const EmailFolder& folder, const std::optional<EmailFolder>& stored,
                             std::function<void(tarno::Result<EmailFolder, EmailDatabaseError>)> finish)
{
    EmailFolder toWrite = folder;
    if (stored) {
        toWrite.id = stored->id;
        toWrite.path = stored->path.isEmpty() ? folder.name : stored->path;
    }
    storeFolder(toWrite, std::move(finish));
}

void EmailStore::storeFolder(const EmailFolder& folder,
                             std::function<void(tarno::Result<EmailFolder, EmailDatabaseError>)> finish)
{
    m_database.performDatabaseWork(
        [folder](SqliteConnection& db) { EmailRowCoding::writeFolderRow(folder, db); }, this,
        [this, folder, finish](DbOutcome written) {
            if (!written) {
                finish(written.error());
                return;
            }
            loadFolders(this, [folder, finish] { finish(folder); });
        });
}

void EmailStore::updateFolder(const EmailFolder& folder, QObject* context, DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    runFolderOp([this, folder, ctx, done](std::function<void()> next) {
        storeFolder(folder, [ctx, done, next](tarno::Result<EmailFolder, EmailDatabaseError> r) {
            report(ctx, done, r ? DbOutcome() : DbOutcome(r.error()));
            next();
        });
    });
}

// --- Messages ---------------------------------------------------------------

void EmailStore::setFolderMessages(const QUuid& folderId, QList<EmailMessage> list)
{
    const auto it = m_messages.find(folderId);
    if (it == m_messages.end())
        m_messages.insert(folderId, std::move(list));
    else
        releaseList(std::exchange(*it, std::move(list)));
    m_rewrites[folderId] = ++m_generations[folderId];
}

std::optional<qint64> EmailStore::storedCount(const QUuid& folderId) const
{
    const auto end = m_pageEnds.constFind(folderId);
    return end == m_pageEnds.constEnd() ? std::nullopt : std::optional(end->total);
}

qsizetype EmailStore::appendFolderMessages(const QUuid& folderId, QList<EmailMessage> rows)
{
    if (rows.isEmpty())
        return 0;
    QList<EmailMessage> list = takeFolderMessages(folderId);
    // Room for the folder's stored messages at once: each growth of a list
    // of thousands moves all of it into new memory on this thread.
    const qsizetype needed = list.size() + rows.size();
    if (list.capacity() < needed)
        list.reserve(std::max(needed, qsizetype(storedCount(folderId).value_or(0))));
    // The ids of the list as the last append left them, kept while nothing
    // else changed it: a page is checked against them, not the folder
    // hashed again for each page.
    IdSet& ids = m_appendedIds[folderId];
    if (ids.generation != m_generations.value(folderId) || ids.ids.size() != list.size()) {
        ids.ids.clear();
        ids.ids.reserve(list.size() + rows.size());
        for (const EmailMessage& m : std::as_const(list))
            ids.ids.insert(m.id);
    }
    const qsizetype added = appendNew(list, std::move(rows), ids.ids);
    m_messages.insert(folderId, std::move(list));
    ids.generation = ++m_generations[folderId];
    return added;
}

// The folder's list, moved out so that it can be edited without a copy; the
// caller puts it back with setFolderMessages() before returning to the loop.
QList<EmailMessage> EmailStore::takeFolderMessages(const QUuid& folderId)
{
    const auto it = m_messages.find(folderId);
    return it == m_messages.end() ? QList<EmailMessage>() : std::exchange(*it, QList<EmailMessage>());
}

void EmailStore::saveMessages(const QList<EmailMessage>& messages, const QUuid& folderId, QObject* context,
                              SaveCallback done)
{
    m_saves.push_back(
        std::make_shared<PendingSave>(PendingSave{messages, folderId, context, std::move(done)}));
    if (!m_saveRunning)
        startNextSave();
}

// Saves run one after another, so each merges against what the one before
// published.
void EmailStore::startNextSave()
{
    if (m_saves.empty()) {
        m_saveRunning = false;
        return;
    }
    m_saveRunning = true;
    std::shared_ptr<PendingSave> job = m_saves.front();
    m_saves.pop_front();
    // A new save is the next pass of a sync: what failed before goes first.
    retryUnsavedWrites();

    QSet<UidKey> inMemory;
    // A const list: iterating a shared copy as a mutable one copies it whole.
    const QList<EmailMessage> held = m_messages.value(job->folderId);
    for (const EmailMessage& m : held) {
        if (m.uid)
            inMemory.insert({m.accountId, *m.uid});
    }
    QList<UidKey> wanted;
    QSet<UidKey> seen;
    for (const EmailMessage& m : std::as_const(job->batch)) {
        if (!m.uid)
            continue;
        const UidKey key{m.accountId, *m.uid};
        if (!inMemory.contains(key) && !seen.contains(key)) {
            seen.insert(key);
            wanted.append(key);
        }
    }
    if (wanted.isEmpty()) {
        mergeAndSort(job, {}, 0);
        return;
    }
    const QString folder = uuidText(job->folderId);
    m_database.performDatabaseRead<StoredCopies>(
        [wanted, folder](SqliteConnection& db) {
            StoredCopies stored;
            // A large batch: one pass over the folder's uids (idx_messages_uid)
            // instead of one query per message.
            QHash<UidKey, qint64> rowIds;
            const bool scan = wanted.size() > 64;
            if (scan) {
                QSet<QUuid> accounts;
                for (const UidKey& key : wanted)
                    accounts.insert(key.first);
                for (const QUuid& account : accounts) {
                    for (const SqlRow& row : db.fetchAll(kUidsOfFolder, {uuidText(account), folder})) {
                        const auto uid = row.at(0).integer();
                        const auto rowid = row.at(1).integer();
                        if (uid && rowid && *uid >= 0 && *uid <= 0xffffffffLL &&
                            !rowIds.contains({account, quint32(*uid)}))
                            rowIds.insert({account, quint32(*uid)}, *rowid);
                    }
                }
            }
            for (const UidKey& key : wanted) {
                MessageRows read;
                if (!scan)
                    read = readMessages(db, kByUid, {uuidText(key.first), folder, qint64(key.second)});
                else if (const auto it = rowIds.constFind(key); it != rowIds.constEnd())
                    read = readMessages(db, kByRowId, {*it});
                for (const EmailMessage& m : std::as_const(read.messages))
                    stored.insert(key, m);
            }
            return stored;
        },
        this,
        [this, job](tarno::Result<StoredCopies, EmailDatabaseError> stored) {
            if (!stored)
                logLine(u"⚠️", kEmailStoreLogType,
                        QStringLiteral("查找已保存的邮件失败: ") + stored.error().description());
            mergeAndSort(job, stored ? std::move(stored).value() : StoredCopies(), 0);
        });
}

EmailStore::MergeResult EmailStore::mergeBatch(QList<EmailMessage> list, const QList<EmailMessage>& batch,
                                               const StoredCopies& stored,
                                               const QHash<QUuid, QDateTime>& localFlagChanges)
{
    MergeResult result;
    list.reserve(list.size() + batch.size());
    QHash<UidKey, qsizetype> positions;
    positions.reserve(list.size() + batch.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const EmailMessage& m = list.at(i);
        if (m.uid && !positions.contains({m.accountId, *m.uid}))
            positions.insert({m.accountId, *m.uid}, i);
    }
    result.saveList.reserve(batch.size());
    for (const EmailMessage& incoming : batch) {
        // A message without uid (not on the server) never matches another.
        if (incoming.uid) {
            const UidKey key{incoming.accountId, *incoming.uid};
            if (const auto at = positions.constFind(key); at != positions.constEnd()) {
                EmailMessage merged =
                    withServerFlags(withServerHeaders(list.at(*at), incoming), incoming, localFlagChanges);
                list[*at] = merged;
                result.saveList.append(std::move(merged));
                continue;
            }
            if (const auto copy = stored.constFind(key); copy != stored.constEnd()) {
                EmailMessage merged =
                    withServerFlags(withServerHeaders(*copy, incoming), incoming, localFlagChanges);
                positions.insert(key, list.size());
                list.append(merged);
                result.saveList.append(std::move(merged));
                continue;
            }
            positions.insert(key, list.size());
        }
        list.append(incoming);
        result.saveList.append(incoming);
        result.newMessages.append(incoming);
        result.anyNew = true;
    }
    result.folderList = std::move(list);
    return result;
}

void EmailStore::mergeAndSort(std::shared_ptr<PendingSave> job, StoredCopies stored, int attempt)
{
    const QUuid folderId = job->folderId;
    // The list keeps changing under the sort: merge and sort here.
    if (attempt >= 3) {
        MergeResult merged = mergeBatch(takeFolderMessages(folderId), job->batch, stored, m_localFlagChanges);
        logSortStart(merged.folderList.size());
        sortNewestFirst(merged.folderList);
        publishSave(job, std::move(merged));
        return;
    }
    // The merge copies the held list; that copy, the sort and the old
    // list's references all stay on the worker.
    const quint64 generation = m_generations.value(folderId);
    auto* watcher = new QFutureWatcher<MergeResult>(this);
    connect(watcher, &QFutureWatcher<MergeResult>::finished, this,
            [this, watcher, job, stored, generation, attempt]() mutable {
                watcher->deleteLater();
                MergeResult merged = watcher->future().takeResult();
                if (m_generations.value(job->folderId) != generation) {
                    // Changed meanwhile (a page, an update): merge into the list as it is now.
                    releaseList(std::move(merged.folderList));
                    mergeAndSort(job, std::move(stored), attempt + 1);
                    return;
                }
                publishSave(job, std::move(merged));
            });
    watcher->setFuture(QtConcurrent::run(
        [](QList<EmailMessage> list, QList<EmailMessage> batch, StoredCopies copies,
           QHash<QUuid, QDateTime> localFlagChanges) {
            MergeResult merged = mergeBatch(std::move(list), batch, copies, localFlagChanges);
            logSortStart(merged.folderList.size());
            sortNewestFirst(merged.folderList);
            return merged;
        },
        m_messages.value(folderId), job->batch, stored, m_localFlagChanges));
}

void EmailStore::logSortStart(qsizetype count)
{
    logLine(u"📊", kEmailStoreLogType,
            QStringLiteral("开始后台排序，数量: ") + QString::number(count) + QStringLiteral("封"));
}

void EmailStore::publishSave(const std::shared_ptr<PendingSave>& job, MergeResult merged)
{
    const QUuid folderId = job->folderId;
    setFolderMessages(folderId, std::move(merged.folderList));
    notifyChange();
    logLine(u"✅", kEmailStoreLogType, u"后台排序完成，通知UI更新");

    QList<EmailMessage> toSave = std::move(merged.saveList);
    if (merged.anyNew) {
        for (EmailMessage& m : toSave)
            m = m_rules.processEmail(m);
    }
    const auto rows = std::make_shared<const QList<EmailMessage>>(std::move(toSave));
    m_database.performDatabaseWork(
        writeRows(rows),
        this,
        [this, rows](DbOutcome written) {
            if (written) {
                logLine(u"✅", kEmailStoreLogType,
                        QStringLiteral("后台保存了 ") + QString::number(rows->size()) +
                            QStringLiteral(" 封邮件到数据库（已应用规则引擎）"));
            } else {
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("后台保存邮件失败: ") + written.error().description());
                for (const EmailMessage& m : *rows)
                    m_unsaved.insert(m.id, m);
                logLine(u"⚠️", kEmailStoreLogType,
                        QString::number(rows->size()) + QStringLiteral(" 封邮件未保存，将在下次同步时重试"));
            }
            Q_EMIT backgroundWriteFinished(written.ok());
        });
    report(job->context, job->done, SaveReport{std::move(merged.newMessages)});
    startNextSave();
}

void EmailStore::retryUnsavedWrites()
{
    if (m_unsaved.isEmpty() || m_unsavedRetryRunning)
        return;
    // The folder's copy is the newest: a flag set since the failure stays.
    QHash<QUuid, EmailMessage> pending = std::exchange(m_unsaved, {});
    QSet<QUuid> folders;
    for (const EmailMessage& m : std::as_const(pending)) {
        if (m.folderId)
            folders.insert(*m.folderId);
    }
    for (const QUuid& folderId : std::as_const(folders)) {
        const QList<EmailMessage> held = m_messages.value(folderId);
        for (const EmailMessage& m : held) {
            if (const auto it = pending.find(m.id); it != pending.end())
                *it = m;
        }
    }
    const auto rows = std::make_shared<const QList<EmailMessage>>(pending.values());
    m_unsavedRetryRunning = true;
    logLine(u"🔄", kEmailStoreLogType,
            QStringLiteral("重新保存上次未能保存的 ") + QString::number(rows->size()) + QStringLiteral(" 封邮件"));
    m_database.performDatabaseWork(
        writeRows(rows),
        this,
        [this, rows](DbOutcome written) {
            m_unsavedRetryRunning = false;
            if (written) {
                logLine(u"✅", kEmailStoreLogType,
                        QStringLiteral("已重新保存 ") + QString::number(rows->size()) + QStringLiteral(" 封邮件"));
            } else {
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("后台保存邮件失败: ") + written.error().description());
                // A failure of a later batch holds the newer copy.
                for (const EmailMessage& m : *rows) {
                    if (!m_unsaved.contains(m.id))
                        m_unsaved.insert(m.id, m);
                }
            }
            Q_EMIT backgroundWriteFinished(written.ok());
        });
}

void EmailStore::updateMessage(const EmailMessage& message)
{
    updateMessage(message, nullptr, {});
}

void EmailStore::updateMessage(const EmailMessage& message, QObject* context, DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    EmailMessage copy = message;
    copy.updatedAt = now();
    bool found = false;
    std::optional<EmailMessage> previous;
    std::optional<QDateTime> previousFlagChange;
    if (copy.folderId) {
        auto it = m_messages.find(*copy.folderId);
        if (it != m_messages.end()) {
            // Looks first: writing into a list that a worker still shares copies it.
            const auto at = std::find_if(it->cbegin(), it->cend(),
                                         [&copy](const EmailMessage& m) { return m.id == copy.id; });
            if (at != it->cend()) {
                previous = *at;
                if (const auto change = m_localFlagChanges.constFind(copy.id);
                    change != m_localFlagChanges.cend())
                    previousFlagChange = *change;
                if (at->isRead != copy.isRead || at->isStarred != copy.isStarred)
                    m_localFlagChanges.insert(copy.id, copy.updatedAt);
                (*it)[at - it->cbegin()] = copy;
                found = true;
            }
        }
    }
    const QString folderText = copy.folderId ? uuidText(*copy.folderId) : QStringLiteral("nil");
    if (found) {
        m_rewrites[*copy.folderId] = ++m_generations[*copy.folderId];
        const bool hasBody = copy.isBodyLoaded || (copy.textBody && !copy.textBody->isEmpty()) ||
                             (copy.htmlBody && !copy.htmlBody->isEmpty());
        logLine(u"✅", kEmailStoreLogType,
                QStringLiteral("更新内存中的邮件: ") + logExcerpt(copy.subject) +
                    QStringLiteral(", folderId=") + folderText + QStringLiteral(", hasBody=") +
                    logFlag(hasBody) + QStringLiteral(", htmlBody长度=") +
                    QString::number(copy.htmlBody ? characterCount(*copy.htmlBody) : 0));
        notifyChange();
    } else {
        logLine(u"⚠️", kEmailStoreLogType,
                QStringLiteral("无法更新邮件（未找到）: ") + logExcerpt(copy.subject) +
                    QStringLiteral(", folderId=") + folderText);
        // Its row is written all the same, one the folder's list lacks.
        if (copy.folderId)
            m_wholeFolderHeld.remove(*copy.folderId);
    }
    m_database.performDatabaseWork(
        [copy](SqliteConnection& db) { EmailRowCoding::writeMessageRow(copy, db); }, this,
        [this, ctx, copy, previous, previousFlagChange, done = std::move(done)](DbOutcome written) {
            if (!written) {
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("后台更新邮件失败: ") + written.error().description());
                // The refused change leaves memory too, unless a later one replaced it.
                if (previous)
                    restoreRefusedUpdate(copy, *previous, previousFlagChange);
            }
            Q_EMIT backgroundWriteFinished(written.ok());
            report(ctx, done, written);
        });
}

void EmailStore::restoreRefusedUpdate(const EmailMessage& refused, const EmailMessage& previous,
                                      const std::optional<QDateTime>& previousFlagChange)
{
    const auto it = m_messages.find(*refused.folderId);
    if (it == m_messages.end())
        return;
    const auto at = std::find_if(it->cbegin(), it->cend(), [&refused](const EmailMessage& m) {
        return m.id == refused.id && m.updatedAt == refused.updatedAt;
    });
    if (at == it->cend())
        return;
    (*it)[at - it->cbegin()] = previous;
    if (previousFlagChange)
        m_localFlagChanges.insert(refused.id, *previousFlagChange);
    else
        m_localFlagChanges.remove(refused.id);
    m_rewrites[*refused.folderId] = ++m_generations[*refused.folderId];
    notifyChange();
}

void EmailStore::loadMessages(const QUuid& folderId, bool loadMore, QObject* context,
                              std::function<void()> done)
{
    const QPointer<QObject> ctx(context);
    const QString folder = uuidText(folderId);
    const auto cached = m_messages.constFind(folderId);
    if (cached != m_messages.constEnd() && !cached->isEmpty() &&
        (!loadMore || m_wholeFolderHeld.contains(folderId))) {
        logLine(u"📦", kEmailStoreLogType,
                QStringLiteral("文件夹 ") + folder + QStringLiteral(" 已有缓存 ") +
                    QString::number(cached->size()) + QStringLiteral(" 封邮件，跳过加载"));
        report(ctx, done);
        return;
    }
    logLine(u"📦", kEmailStoreLogType,
            QStringLiteral("开始从数据库加载文件夹 ") + folder + QStringLiteral(" 的邮件..."));
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const qsizetype offset = loadMore ? m_messages.value(folderId).size() : 0;
    const int limit = loadMore ? morePageSize : firstPageSize;
    // Right after the page before it: from that page's last row.
    std::optional<PageEnd> after;
    if (const auto end = m_pageEnds.constFind(folderId);
        loadMore && end != m_pageEnds.constEnd() && end->loaded == offset && offset > 0)
        after = *end;

    struct Page
    {
        qint64 total = 0;
        QList<EmailMessage> messages;
        std::optional<PageEnd> end;
    };
    m_database.performDatabaseRead<Page>(
        [folder, limit, offset, after](SqliteConnection& db) {
            Page page;
            // Counting a large folder for each of its pages would make paging
            // it to the end cost the square of its size.
            const auto marks = changeMarks(db);
            if (after && after->countedAt == marks)
                page.total = after->total;
            else
                page.total = db.fetchOneInteger(kCountFolder, {folder}).value_or(0);
            MessageRows read = after ? readMessages(db, kPageAfter, {folder, after->date, after->id, qint64(limit)})
                                     : readMessages(db, kPage, {folder, qint64(limit), qint64(offset)});
            page.end = pageEnd(read, offset, page.total, marks);
            page.messages = std::move(read.messages);
            return page;
        },
        this,
        [this, ctx, done, folderId, folder, loadMore, offset, timer](tarno::Result<Page, EmailDatabaseError> read) {
            if (!read) {
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("加载邮件失败: ") + read.error().description());
                report(ctx, done);
                return;
            }
            Page page = std::move(read).value();
            const qint64 loaded = offset + page.messages.size();
            const bool more = loaded < page.total;
            if (more)
                m_wholeFolderHeld.remove(folderId);
            else
                m_wholeFolderHeld.insert(folderId);
            logLine(u"📦", kEmailStoreLogType,
                    QStringLiteral("加载完成: ") + QString::number(page.messages.size()) +
                        QStringLiteral(" 封邮件，数据库总数: ") + QString::number(page.total) +
                        QStringLiteral("，已加载: ") + QString::number(loaded) +
                        QStringLiteral("，还有更多: ") + logFlag(more) + QStringLiteral("，耗时: ") +
                        QString::number(double(timer->nsecsElapsed()) / 1e6, 'f', 3) + QStringLiteral("ms"));
            const qsizetype pageSize = page.messages.size();
            if (page.end)
                m_pageEnds.insert(folderId, *page.end);
            else
                m_pageEnds.remove(folderId);
            if (loadMore) {
                appendFolderMessages(folderId, std::move(page.messages));
            } else {
                // Anything a save put there while the page was read stays.
                QList<EmailMessage> current = takeFolderMessages(folderId);
                QList<EmailMessage> list = std::move(page.messages);
                if (appendNew(list, std::move(current)) > 0) {
                    sortNewestFirst(list);
                    m_pageEnds.remove(folderId);
                }
                setFolderMessages(folderId, std::move(list));
            }
            notifyChange();

            if (!loadMore && pageSize >= firstPageSize && more && page.end)
                loadRestOfFolder(folderId, *page.end);
            report(ctx, done);
        });
}

void EmailStore::loadRestOfFolder(const QUuid& folderId, const PageEnd& from)
{
    const QString folder = uuidText(folderId);
    struct Rest
    {
        QList<EmailMessage> messages;
        std::optional<PageEnd> end;
    };
    m_database.performDatabaseRead<Rest>(
        [folder, from](SqliteConnection& db) {
            MessageRows read = readMessages(db, kPageAfter, {folder, from.date, from.id, qint64(kRestSize)});
            const auto marks = changeMarks(db);
            auto end = pageEnd(read, from.loaded, from.total, from.countedAt == marks ? from.countedAt : std::nullopt);
            return Rest{std::move(read.messages), std::move(end)};
        },
        this,
        [this, folderId, from](tarno::Result<Rest, EmailDatabaseError> rest) {
            if (!rest) {
                logLine(u"❌", kEmailStoreLogType,
                        QStringLiteral("后台加载剩余邮件失败: ") + rest.error().description());
                return;
            }
            if (rest.value().messages.isEmpty())
                return;
            // The chain goes on only while the list is the first page as read.
            const auto end = m_pageEnds.constFind(folderId);
            const bool chained = end != m_pageEnds.constEnd() && end->loaded == from.loaded &&
                                 m_messages.value(folderId).size() == from.loaded;
            const qsizetype added = appendFolderMessages(folderId, std::move(rest.value().messages));
            if (chained && rest.value().end)
                m_pageEnds.insert(folderId, *rest.value().end);
            else
                m_pageEnds.remove(folderId);
            notifyChange();
            logLine(u"📦", kEmailStoreLogType,
                    QStringLiteral("后台加载完成，新增: ") + QString::number(added) + QStringLiteral(" 封邮件"));
        });
}

void EmailStore::findMessage(const QUuid& accountId, const QUuid& folderId, quint32 uid, QObject* context,
                             MessageCallback done)
{
    const QList<EmailMessage> held = m_messages.value(folderId);
    for (const EmailMessage& m : held) {
        if (m.uid == uid && m.accountId == accountId) {
            if (done && context)
                done(m);
            return;
        }
    }
    const QPointer<QObject> ctx(context);
    m_database.performDatabaseRead<std::optional<EmailMessage>>(
        [account = uuidText(accountId), folder = uuidText(folderId), uid](SqliteConnection& db) {
            const QList<EmailMessage> found = readMessages(db, kByUid, {account, folder, qint64(uid)}).messages;
            return found.isEmpty() ? std::optional<EmailMessage>() : std::optional(found.first());
        },
        this,
        [ctx, done](tarno::Result<std::optional<EmailMessage>, EmailDatabaseError> found) {
            if (!found)
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("查找邮件失败: ") + found.error().description());
            report(ctx, done, found ? found.value() : std::optional<EmailMessage>());
        });
}

// --- Drafts -----------------------------------------------------------------

void EmailStore::saveDraft(const EmailMessage& draft, QObject* context, DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    // A row no held list has.
    if (draft.folderId)
        m_wholeFolderHeld.remove(*draft.folderId);
    else
        m_wholeFolderHeld.clear();
    m_database.performDatabaseWork(
        [draft](SqliteConnection& db) { EmailRowCoding::writeMessageRow(draft, db); }, this,
        [ctx, done, subject = draft.subject, id = draft.id](DbOutcome written) {
            if (written)
                logLine(u"✅", kEmailStoreLogType,
                        QStringLiteral("草稿已保存: ") + logExcerpt(subject) + QStringLiteral(", draftId=") +
                            uuidText(id));
            report(ctx, done, written);
        });
}

void EmailStore::loadDraft(const QUuid& draftId, QObject* context, MessageCallback done)
{
    const QPointer<QObject> ctx(context);
    m_database.performDatabaseRead<std::optional<EmailMessage>>(
        [id = uuidText(draftId)](SqliteConnection& db) -> std::optional<EmailMessage> {
            const auto row = db.fetchOne(
                QStringLiteral("    SELECT * FROM email_messages\n    WHERE id = ? AND is_draft = 1"), {id});
            if (!row)
                return std::nullopt;
            return EmailRowCoding::messageFromRow(*row, db);
        },
        this,
        [ctx, done](tarno::Result<std::optional<EmailMessage>, EmailDatabaseError> loaded) {
            if (!loaded)
                logLine(u"❌", kEmailStoreLogType, QStringLiteral("加载草稿失败: ") + loaded.error().description());
            report(ctx, done, loaded ? loaded.value() : std::optional<EmailMessage>());
        });
}

void EmailStore::deleteDraft(const QUuid& draftId, QObject* context, DoneCallback done)
{
    const QPointer<QObject> ctx(context);
    const QString id = uuidText(draftId);
    m_database.performDatabaseWork(
        [id](SqliteConnection& db) {
            db.execute(QStringLiteral("    DELETE FROM email_messages\n    WHERE id = ? AND is_draft = 1"),
                       {id});
        },
        this,
        [ctx, done, id](DbOutcome deleted) {
            if (deleted)
                logLine(u"✅", kEmailStoreLogType, QStringLiteral("草稿已删除: draftId=") + id);
            report(ctx, done, deleted);
        });
}

} // namespace tarno::mail
