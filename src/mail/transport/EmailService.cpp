/*
 * Runs mail operations over IMAP and SMTP on a private thread pool, each with a password from the
 * credential store and the proxy settings read just before the job starts. Account-taking IMAP
 * calls open a session, run steps on it, deliver through a guarded callback and disconnect; the
 * session-taking overloads hold the steps themselves and block their caller. A session must be
 * connected, logged in and have a folder selected before UID commands make sense. Folder sync
 * answers with its first part and leaves the rest to one cancellable background task per account,
 * registered under m_tasksMutex.
 */
#include "mail/transport/EmailService.h"

#include "mail/store/AttachmentContent.h"
#include "mail/store/EmailStore.h"
#include "mail/store/MailHeaders.h"
#include "mail/transport/AttachmentFile.h"
#include "mail/transport/EmailCredentialStore.h"
#include "mail/transport/MailCertificateVerifier.h"
#include "mail/transport/MailErrorText.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "platform/SecretStore.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <vector>

namespace tarno::mail {

namespace {

constexpr auto kTag = u"EmailService";

void say(QStringView emoji, const QString& message)
{
    logLine(emoji, kTag, message);
}

QString encryptionText(EmailEncryption e)
{
    return rawValue(e);
}

// Reads the UID from a record whatever integer type it was stored as. A missing key or another
// type, such as a string, gives nullopt, and the callers here skip that record. IMAP UIDs are
// 32-bit numbers, hence the narrowing.
std::optional<quint32> uidOf(const QVariantMap& entry)
{
    const auto it = entry.constFind(QStringLiteral("uid"));
    if (it == entry.constEnd())
        return std::nullopt;
    switch (it->typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return static_cast<quint32>(it->toULongLong());
    default:
        return std::nullopt;
    }
}

// Step 10 of the first load, shared with the background batches and search.
// A first load's thousand headers, or a page's 200, are converted on the
// pool's threads (a date parse and a few decodings each), then filtered and
// counted in order.
// `asked`: when the headers were asked for, the instant their flags hold
// for (a flag the user changed after it stays as the user set it).
QList<EmailMessage> convertHeaders(const QList<QVariantMap>& headers, const QDateTime& asked,
                                   const EmailAccount& account, const EmailFolder& folder,
                                   const std::optional<QDateTime>& filterDate, bool progress)
{
    // Shorter lists are converted on the calling thread, where handing the work to other threads
    // would gain little: 127 headers run in the plain loop, 128 go to the pool.
    constexpr qsizetype kSpreadFrom = 128;
    // One slot per header, made before the work starts: the threads write to different elements
    // and need no lock, and the result keeps the order of the headers. A slot left empty marks a
    // header that was skipped.
    std::vector<std::optional<EmailMessage>> converted(static_cast<std::size_t>(headers.size()));
    const auto convertOne = [&](qsizetype i) {
        const QVariantMap& h = headers[i];
        if (h.isEmpty())
            return;
        if (const auto uid = uidOf(h)) {
            EmailMessage m = EmailService::parseMessageHeaders(h, account.id, folder.id, *uid);
            // Only a message that already carries a flag time gets the request time instead; one
            // without stays without, so it does not claim to know the server's flags.
            if (m.serverFlagsAt)
                m.serverFlagsAt = asked;
            converted[static_cast<std::size_t>(i)] = std::move(m);
        }
    };
    if (headers.size() >= kSpreadFrom) {
        // The map runs over positions instead of headers, because convertOne needs the index for
        // both the header it reads and the slot it fills.
        std::vector<qsizetype> positions(converted.size());
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        // A pool of their own: this runs on a thread of the shared pool, and
        // waiting there for work queued behind it would hang once every
        // shared thread waits (two sessions on a two-core machine).
        static QThreadPool* const conversions = [] {
            // Created once, on first use, and kept until the process ends. It has at least two
            // threads, even where the machine reports one.
            auto* pool = new QThreadPool;
            pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
            return pool;
        }();
        // Blocks until the last position is done, which is what lets convertOne hold references to
        // this function's locals.
        QtConcurrent::blockingMap(conversions, positions, convertOne);
    } else {
        for (qsizetype i = 0; i < headers.size(); ++i)
            convertOne(i);
    }
    // The floor as an instant, once: a local time compared with each UTC
    // date would be converted again for every message. An invalid date is
    // earlier than any valid one; nothing is earlier than an invalid floor.
    std::optional<qint64> floorMs;
    // Without a valid filter date there is no floor, and then messages with an invalid date are
    // kept too.
    if (filterDate && filterDate->isValid())
        floorMs = filterDate->toMSecsSinceEpoch();
    QList<EmailMessage> out;
    out.reserve(headers.size());
    for (std::optional<EmailMessage>& m : converted) {
        // With a floor, undated messages are dropped, and so is anything earlier; a message dated
        // exactly at the floor stays.
        if (!m || (floorMs && (!m->date.isValid() || m->date.toMSecsSinceEpoch() < *floorMs)))
            continue;
        out.append(std::move(*m));
        // Counts the messages kept, not the headers read: 250 kept messages out of 300 headers log
        // at 100 and at 200.
        if (progress && out.size() % 100 == 0)
            say(u"📧", QStringLiteral("已解析 %1 封邮件...").arg(out.size()));
    }
    return out;
}

QString printedError(const tarno::Error& e)
{
    return QStringLiteral("Error Domain=LibEtPanError Code=%1 \"%2\"").arg(e.code).arg(e.message);
}

QStringList addresses(const QList<EmailContact>& contacts)
{
    QStringList out;
    out.reserve(contacts.size());
    for (const EmailContact& c : contacts)
        out.append(c.email);
    return out;
}

} // namespace

// State shared by the service and the worker of one background sync, held by shared_ptr on both
// sides so that a task replaced in the map lives on until its worker is done. The mutex guards
// both flags. `cancelled` goes from false to true and is not taken back; `finished` is set when
// the worker ends, after a cancellation as well.
struct EmailService::BackgroundSync
{
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    bool finished = false;

    // The flag is set under the lock, so a worker about to wait in pause() either sees it or is
    // woken by the notification; the wake-up cannot fall between the two.
    void cancel()
    {
        const std::lock_guard lock(mutex);
        cancelled = true;
        wake.notify_all();
    }
    bool isCancelled()
    {
        const std::lock_guard lock(mutex);
        return cancelled;
    }
    // False when cancelled before or during the pause.
    bool pause(std::chrono::milliseconds ms)
    {
        // The wait checks the predicate first, so a task cancelled earlier returns at once, and a
        // spurious wake-up goes back to waiting. It yields true when cancelled, hence the
        // negation: true here means the full pause has passed.
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, ms, [this] { return cancelled; });
    }
};

EmailService::EmailService(EmailCredentialStore& credentials, EmailStore& store,
                           const platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_credentials(credentials), m_store(store), m_defaults(defaults)
{
    // The jobs mostly wait for servers, so the count is not tied to the number of cores. It must
    // stay above one: a connection test occupies one thread waiting for a stage that runs on
    // another, and a background sync keeps its thread through its pauses.
    m_pool.setMaxThreadCount(16);
    // Started on a pool thread so that constructing the service does not wait for it.
    m_pool.start([] { MailCertificateVerifier::loadTrustedAuthorities(); });
}

// The jobs hold a plain `this`, so they must have ended before the members go. Cancelling first
// cuts short the pauses of the background syncs. The lock is released before the wait because a
// running syncBody takes the same mutex to register its task; waiting with it held would deadlock.
EmailService::~EmailService()
{
    {
        const QMutexLocker lock(&m_tasksMutex);
        for (const auto& task : std::as_const(m_backgroundSyncTasks))
            task->cancel();
    }
    m_pool.waitForDone();
}

// The session time-out is read when a session is opened, so sessions already open keep the one
// they were given. The second value limits how long stageWithin waits for one stage of a
// connection test.
void EmailService::setServerTimeouts(std::chrono::milliseconds session, std::chrono::milliseconds connectionStage)
{
    m_sessionTimeout = session;
    m_connectionStageLimit = connectionStage;
}

// Created on the first call and held by a plain pointer that is not deleted at exit, so the
// destructor's wait for running jobs does not hold up the end of the process.
EmailService& EmailService::shared()
{
    static auto* service =
        new EmailService(EmailCredentialStore::shared(), EmailStore::shared(), platform::DefaultsStore::standard());
    return *service;
}

MailProxySettings EmailService::proxySettings() const
{
    return MailProxySettings::read(m_defaults);
}

// A one-way switch: once set, withPassword may go on to the read that shows the prompt. Until then
// a locked keyring ends in an error without disturbing the user.
void EmailService::allowKeyringUnlock()
{
    m_keyringUnlockAllowed = true;
}

namespace {

// The success check comes first because error() has a meaning only on a failed result.
bool lockedAway(const EmailCredentialStore::LoadResult& r)
{
    return !r.ok() && r.error().status == platform::SecretStore::Locked;
}

EmailServiceError lockedError()
{
    return EmailServiceError::authenticationFailed(preferences::localized(u"mail.keyring.locked"));
}

} // namespace

// The keyring is asked first without unlocking; only a password behind the
// lock, and only once the user has asked, is read through the prompt, which
// may take the user a while.
void EmailService::withPassword(const EmailAccount& account, std::function<void(Result<QString>)> then)
{
    // Copied out of the account, because the callbacks below may run after the caller's reference
    // is gone.
    const QUuid id = account.id;
    m_credentials.loadPasswordIfUnlocked(id, this, [this, id, then](EmailCredentialStore::LoadResult r) {
        // Each outcome calls `then` once. A locked keyring leads to the prompt if that is allowed,
        // otherwise to the locked error. A password that was read is passed on. What remains,
        // another failure or an account with nothing stored, is reported as password not found.
        if (lockedAway(r) && m_keyringUnlockAllowed) {
            m_credentials.loadPasswordUnlocking(id, this, [then](EmailCredentialStore::LoadResult unlocked) {
                if (unlocked.ok() && unlocked.value())
                    then(*unlocked.value());
                else
                    // A dismissed prompt reads as no password at all.
                    then(lockedError());
            });
        } else if (lockedAway(r)) {
            then(lockedError());
        } else if (r.ok() && r.value()) {
            then(*r.value());
        } else {
            then(Error::authenticationFailed(preferences::localized(u"密码未找到")));
        }
    });
}

// Blocks through creation, connection and login, so it belongs on a worker thread. The error tells
// the stages apart: connectionFailed when the session could not be made or connected,
// authenticationFailed when the login was refused. On success the session is logged in with no
// folder selected, and the caller has to disconnect it.
EmailService::Opened EmailService::openIMAPSession(const EmailAccount& account, const QString& password,
                                                   const MailProxySettings& proxy) const
{
    auto session = LibEtPanIMAPSession::create(account.imapHost, account.imapPort,
                                               encryptionText(account.imapEncryption), account.emailAddress,
                                               password);
    if (!session)
        return Error::connectionFailed(preferences::localized(u"无法创建 IMAP 会话"));
    // Proxy and time-out go in before connect(), the first step that uses the network; set later
    // they would come too late for the connection itself.
    session->setProxySettings(proxy);
    session->setTimeout(m_sessionTimeout);
    if (auto r = session->connect(); !r)
        return Error::connectionFailed(r.error().message);
    say(u"✅", QStringLiteral("IMAP 连接成功"));
    if (auto r = session->login(); !r) {
        // The connection is already up when the login is refused. The session is not handed out in
        // that case, so it has to be closed here.
        session->disconnect();
        return Error::authenticationFailed(r.error().message);
    }
    say(u"✅", QStringLiteral("IMAP 登录成功"));
    return session;
}

// Hands the open session to the caller, who then owns the disconnecting, unlike runIMAP, which
// closes the session after its steps. The callback gets either the logged-in session or the error
// from the password or the opening.
void EmailService::createIMAPSession(const EmailAccount& account, QObject* context, Callback<IMAPSessionPtr> done)
{
    auto deliver = platform::guarded<Result<IMAPSessionPtr>>(context, std::move(done));
    say(u"🔌", QStringLiteral("创建新的 IMAP 会话: ") + account.emailAddress);
    withPassword(account, [this, account, deliver](Result<QString> password) {
        if (!password) {
            deliver(password.error());
            return;
        }
        // Read before the job is queued, so the job works with its own copy and a change of
        // settings meanwhile affects later sessions, not this one.
        const MailProxySettings proxy = proxySettings();
        m_pool.start([this, account, password = password.value(), proxy, deliver] {
            Opened opened = openIMAPSession(account, password, proxy);
            if (!opened)
                deliver(opened.error());
            else
                deliver(IMAPSessionPtr(std::move(opened.value())));
        });
    });
}

// The frame for operations that need one session: password, connection, steps, answer, disconnect.
// `steps` runs later on a pool thread, so it must capture by value, and it gets a session without
// a selected folder, so it has to select one itself. If the password or the opening fails it is
// not run. Its own error is delivered like a result, and the session is closed either way.
template <class T>
void EmailService::runIMAP(const EmailAccount& account, const QString& operation, QObject* context,
                           Callback<T> done, std::function<Result<T>(LibEtPanIMAPSession&)> steps)
{
    auto deliver = platform::guarded<Result<T>>(context, std::move(done));
    say(u"🔌", QStringLiteral("创建新的 IMAP 会话: ") + account.emailAddress);
    withPassword(account, [this, account, operation, deliver, steps](Result<QString> password) {
        if (!password) {
            deliver(password.error());
            return;
        }
        const MailProxySettings proxy = proxySettings();
        m_pool.start([this, account, operation, password = password.value(), proxy, deliver, steps] {
            Opened opened = openIMAPSession(account, password, proxy);
            if (!opened) {
                deliver(opened.error());
                return;
            }
            Result<T> result = steps(*opened.value());
            say(u"🔌", QStringLiteral("断开 IMAP 连接 (%1)").arg(operation));
            // Logging out only waits for the server's goodbye: the answer
            // goes out first.
            deliver(std::move(result));
            opened.value()->disconnect();
        });
    });
}

// --- folder sync ------------------------------------------------------------

void EmailService::syncMessages(const EmailAccount& account, const EmailFolder& folder,
                                const std::optional<QDateTime>& since, int limit, bool incremental,
                                QObject* context, Callback<QList<EmailMessage>> done)
{
    // Follows the same course as runIMAP but is written out, because syncBody also needs the
    // password and proxy: the background sync it may start opens sessions of its own.
    auto deliver = platform::guarded<Result<QList<EmailMessage>>>(context, std::move(done));
    say(u"🔌", QStringLiteral("创建新的 IMAP 会话: ") + account.emailAddress);
    withPassword(account, [this, account, folder, since, limit, incremental, deliver](Result<QString> password) {
        if (!password) {
            deliver(password.error());
            return;
        }
        const MailProxySettings proxy = proxySettings();
        m_pool.start([this, account, folder, since, limit, incremental, password = password.value(), proxy, deliver] {
            Opened opened = openIMAPSession(account, password, proxy);
            if (!opened) {
                deliver(opened.error());
                return;
            }
            // A negative limit becomes 0 here, since syncBody casts it to an unsigned 64-bit
            // count: -1 would turn into 18446744073709551615.
            auto result = syncBody(*opened.value(), account, folder, since, std::max(limit, 0), incremental,
                                   password, proxy);
            say(u"🔌", QStringLiteral("断开 IMAP 连接 (syncMessages)"));
            deliver(std::move(result));
            opened.value()->disconnect();
        });
    });
}

// Lists the wanted messages, fetches the headers of the first initialLoadLimit entries over this
// session and leaves the others to a background task. If the limit is 1000 and 2500 entries are
// found, the first 1000 are handled here and the UIDs of the other 1500 go to
// syncRemainingMessages, which saves them to the store; the returned list does not contain them.
EmailService::Result<QList<EmailMessage>> EmailService::syncBody(LibEtPanIMAPSession& session,
                                                                 const EmailAccount& account,
                                                                 const EmailFolder& folder,
                                                                 const std::optional<QDateTime>& since, int limit,
                                                                 bool incremental, const QString& password,
                                                                 const MailProxySettings& proxy)
{
    if (auto r = session.selectFolder(folder.name); !r)
        return Error::connectionFailed(r.error().message);
    // The floor is applied when headers are converted, whichever way the messages were found.
    // Without `since` it is 30 days ago, so a fetch of the newest 200 can return fewer than 200.
    const std::optional<QDateTime> filterDate =
        since ? since : std::optional<QDateTime>(QDateTime::currentDateTime().addDays(-30));
    // An incremental sync ignores the caller's limit and looks at up to 200 messages.
    const int effective = incremental ? 200 : limit;
    // The date search needs a date, and either an incremental sync or a limit above 200. With
    // `since` set and a limit of 200 the newest 200 are fetched and filtered by date afterwards;
    // with 201 the server searches by date.
    const bool dateSearch = since && (incremental || limit > 200);
    Result<LibEtPanIMAPSession::Records> found = LibEtPanIMAPSession::Records();
    if (dateSearch) {
        say(u"🔍", QStringLiteral("使用日期搜索，since: ") + since->toString(Qt::ISODateWithMs));
        auto r = session.fetchMessagesSinceDate(since, static_cast<quint64>(effective));
        if (!r)
            return Error::parseError(r.error().message);
        found = r.value();
    } else {
        say(u"⚡️", QStringLiteral("使用快速方法获取最新 %1 封邮件").arg(effective));
        auto r = session.fetchLatestMessages(static_cast<quint64>(effective));
        if (!r)
            return Error::parseError(r.error().message);
        found = r.value();
    }
    const LibEtPanIMAPSession::Records& entries = found.value();
    const qsizetype n = entries.size();
    if (n > initialLoadLimit) {
        say(u"📊", QStringLiteral("邮件数量(%1)超过限制,先加载前%2封,剩余将在后台同步").arg(n).arg(initialLoadLimit));
    }
    QList<quint32> uids;
    for (qsizetype p = 0; p < n; ++p) {
        // Positions count entries, including those without a UID. On reaching the limit, the UIDs
        // from here on are gathered in their listed order and the loop ends, so an entry is in the
        // first part or in the remainder, not in both.
        if (p == initialLoadLimit) {
            QList<quint32> remainder;
            for (qsizetype q = p; q < n; ++q) {
                if (const auto uid = uidOf(entries[q]))
                    remainder.append(*uid);
            }
            auto task = std::make_shared<BackgroundSync>();
            {
                const QMutexLocker lock(&m_tasksMutex);
                // One background sync per account: a new one cancels the previous, also when that
                // was working on another folder. The old worker keeps its own pointer to its task
                // and stops when it next checks it.
                if (const auto old = m_backgroundSyncTasks.value(account.id))
                    old->cancel();
                // Registered before the job starts, so that isBackgroundSyncRunning reports it and
                // the destructor can cancel it even while it is still queued.
                m_backgroundSyncTasks.insert(account.id, task);
            }
            // The job may run while this session is still fetching the first part. It opens its
            // own sessions, so the two do not share a connection, and it captures copies because
            // this call may return long before it ends.
            m_pool.start([this, remainder, account, folder, filterDate, password, proxy, task] {
                syncRemainingMessages(remainder, account, folder, filterDate, password, proxy, task);
            });
            break;
        }
        if (const auto uid = uidOf(entries[p]))
            uids.append(*uid);
    }

    say(u"📦", QStringLiteral("批量获取 %1 封邮件头...").arg(uids.size()));
    QElapsedTimer timer;
    timer.start();
    QList<QVariantMap> headers;
    // Taken before the request goes out, not when the answer arrives. If the request leaves at
    // 10:00:00 and the user stars a message at 10:00:02 while it is under way, the star counts as
    // newer than the fetched flags. The other header and flag fetches in this class do the same.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    if (auto batch = session.fetchBatchMessageHeaders(uids)) {
        headers = batch.value();
    } else if (session.connectionLost()) {
        // One at a time over a dead connection would only fail again.
        return Error::networkError(batch.error());
    } else {
        // The connection still works, so the messages are tried one by one, and a message that
        // fails costs only itself: with 50 UIDs and one failure, 49 headers go on to conversion. A
        // message for which the server has no header is passed over without a log line.
        say(u"❌", QStringLiteral("批量获取失败，降级为逐个获取"));
        for (quint32 uid : uids) {
            auto one = session.fetchMessageHeaders(uid);
            if (one && one.value())
                headers.append(*one.value());
            else if (!one)
                say(u"⚠️", QStringLiteral("无法获取邮件头，UID: %1").arg(uid));
        }
    }
    say(u"⏱️", QStringLiteral("批量获取完成，耗时: %1秒").arg(static_cast<double>(timer.elapsed()) / 1000.0, 0, 'f', 2));
    QList<EmailMessage> messages = convertHeaders(headers, asked, account, folder, filterDate, true);
    say(u"✅", QStringLiteral("初始加载完成: %1 封邮件").arg(messages.size()));
    return messages;
}

// Works through the remainder in batches of backgroundBatchSize until it is done or cancelled. It
// has no caller to report to: a failed batch is logged and the run goes on with the next one. At
// any moment one batch is being saved while at most one more is being prepared.
void EmailService::syncRemainingMessages(const QList<quint32>& remainder, const EmailAccount& account,
                                         const EmailFolder& folder, const std::optional<QDateTime>& filterDate,
                                         const QString& password, const MailProxySettings& proxy,
                                         const std::shared_ptr<BackgroundSync>& task)
{
    say(u"🔄", QStringLiteral("开始后台同步剩余 %1 封邮件...").arg(remainder.size()));
    int synced = 0;
    // Each batch has a session of its own. The next batch's session is
    // opened, its folder selected and its headers fetched and converted
    // while the current batch is saved and paused, so that only the saving
    // and the pause are paid one batch after another.
    struct Prepared
    {
        Opened opened;
        // Set when a step after the login failed. The session is still in `opened` then, so that
        // syncBatch can close it.
        std::optional<QString> failure;
        QList<EmailMessage> messages;
    };
    std::future<Prepared> next;
    const auto prepare = [&](qsizetype from) {
        // std::async gives the preparation a thread outside m_pool. `next` must have been emptied
        // by get() before this assignment, because replacing an unfinished future of this kind
        // waits for its work. mid() shortens the last batch: of 120 UIDs in batches of 50, the one
        // from 100 on holds 20.
        next = std::async(std::launch::async, [this, account, password, proxy, folder, filterDate,
                                               batch = remainder.mid(from, backgroundBatchSize)] {
            Prepared p{openIMAPSession(account, password, proxy), std::nullopt, {}};
            // The opening error travels inside `opened`, so `failure` can stay empty here;
            // syncBatch looks at `opened` first.
            if (!p.opened)
                return p;
            LibEtPanIMAPSession& session = *p.opened.value();
            if (auto r = session.selectFolder(folder.name); !r) {
                p.failure = r.error().message;
                return p;
            }
            const QDateTime asked = QDateTime::currentDateTimeUtc();
            auto headers = session.fetchBatchMessageHeaders(batch);
            if (!headers) {
                p.failure = headers.error().message;
                return p;
            }
            p.messages = convertHeaders(headers.value(), asked, account, folder, filterDate, false);
            return p;
        });
    };
    // Logging out waits for the server's answer; nothing after it needs the
    // session, so it ends beside the next batch.
    const auto disconnectAside = [this](std::unique_ptr<LibEtPanIMAPSession> session) {
        // A job stored as a std::function must be copyable, which a lambda holding a unique_ptr is
        // not, so the session changes to a shared_ptr. The lambda then holds the last reference,
        // and the session is destroyed after its disconnect.
        m_pool.start(
            [session = std::shared_ptr<LibEtPanIMAPSession>(std::move(session))] { session->disconnect(); });
    };
    auto syncBatch = [&](Prepared prepared) {
        std::unique_ptr<LibEtPanIMAPSession> session;
        // Closes the session if this batch has taken one over, and logs the reason. Returning from
        // syncBatch then ends this batch, not the whole run.
        auto fail = [&](const QString& description) {
            if (session)
                session->disconnect();
            say(u"⚠️", QStringLiteral("后台同步批次失败: ") + description);
        };
        if (!prepared.opened)
            return fail(prepared.opened.error().errorDescription());
        // Taken over before `failure` is looked at, so that fail() finds the session and closes
        // it.
        session = std::move(prepared.opened.value());
        if (prepared.failure)
            return fail(*prepared.failure);
        if (!prepared.messages.isEmpty()) {
            const QUuid folderId = folder.id;
            // Counted before the list is moved away below, and therefore before the store has
            // written anything: the total is of messages handed over for saving.
            synced += static_cast<int>(prepared.messages.size());
            // The worker does not touch the store itself. The save is queued to the thread the
            // service lives on, and the lambda owns the messages, so the batch can be gone by the
            // time it runs.
            QMetaObject::invokeMethod(
                this,
                [this, messages = std::move(prepared.messages), folderId] {
                    m_store.saveMessages(messages, folderId, this, {});
                },
                Qt::QueuedConnection);
        }
        // Thins out the progress log by looking at the last two digits: totals of 100 or 130 are
        // logged, 50 or 180 are not. The total counts messages kept by the date filter, while the
        // number beside it counts the UIDs asked for.
        if (synced % 100 < 50)
            say(u"🔄", QStringLiteral("后台已同步 %1/%2 封邮件").arg(synced).arg(remainder.size()));
        // A cancellation during the pause ends it early; the session is closed here and the loop
        // then sees the same flag and stops.
        if (!task->pause(platform::TimeScale::scaled(m_backgroundPause)))
            return fail(QStringLiteral("任务已取消"));
        disconnectAside(std::move(session));
    };
    for (qsizetype from = 0; from < remainder.size(); from += backgroundBatchSize) {
        if (task->isCancelled()) {
            say(u"⚠️", QStringLiteral("后台同步被取消"));
            break;
        }
        // Applies to the first round only. Later rounds find the batch that the round before them
        // started to prepare.
        if (!next.valid())
            prepare(from);
        // Waits for the preparation and empties `next`, which must happen before prepare() below
        // fills it again.
        Prepared prepared = next.get();
        // Started before this batch is saved and paused, so that both overlap. With 120 UIDs in
        // batches of 50 the rounds start at 0, 50 and 100, and the last prepares nothing because
        // 150 is past the end.
        if (from + backgroundBatchSize < remainder.size())
            prepare(from + backgroundBatchSize);
        syncBatch(std::move(prepared));
    }
    // A batch prepared for after the cancellation.
    if (next.valid()) {
        // get() waits until that preparation has ended, since its session can be closed only then.
        // Its messages are dropped.
        if (Prepared unused = next.get(); unused.opened)
            unused.opened.value()->disconnect();
    }
    say(u"✅", QStringLiteral("后台同步完成: %1 封邮件").arg(synced));
    // The flag is read from other threads by isBackgroundSyncRunning, so it is set under the
    // task's lock, also when the run was cancelled.
    const std::lock_guard lock(task->mutex);
    task->finished = true;
}

// A finished task stays in the map until a newer one replaces it, so the flag decides, not the
// presence of an entry. A cancelled task counts as running until its worker has stopped. The locks
// are taken in the order map, then task, as where a task is cancelled under m_tasksMutex; the
// reverse order elsewhere could deadlock.
bool EmailService::isBackgroundSyncRunning(const QUuid& accountId) const
{
    const QMutexLocker lock(&m_tasksMutex);
    const auto task = m_backgroundSyncTasks.value(accountId);
    if (!task)
        return false;
    const std::lock_guard taskLock(task->mutex);
    return !task->finished;
}

// --- session steps ------------------------------------------------------------

EmailService::Result<QList<EmailMessage>> EmailService::fetchMessages(LibEtPanIMAPSession& session,
                                                                      const EmailFolder& folder,
                                                                      const std::optional<QDateTime>& since,
                                                                      std::optional<int> limit,
                                                                      const EmailAccount& account,
                                                                      std::optional<QList<quint32>>* unseen)
{
    // Selecting is all this adds; a caller whose session already has the folder open uses
    // fetchSelectedMessages directly and saves the extra command.
    if (auto r = session.selectFolder(folder.name); !r)
        return Error::connectionFailed(r.error().message);
    return fetchSelectedMessages(session, folder, since, limit, account, unseen);
}

// The folder must already be selected on the session: `folder` serves here only to label the
// converted messages. With a null `unseen` the server is not asked for unread messages; if that
// question fails, `*unseen` keeps its value and the fetch goes on.
EmailService::Result<QList<EmailMessage>> EmailService::fetchSelectedMessages(
    LibEtPanIMAPSession& session, const EmailFolder& folder, const std::optional<QDateTime>& since,
    std::optional<int> limit, const EmailAccount& account, std::optional<QList<quint32>>* unseen)
{
    if (unseen) {
        // The badge of a folder held only in part; without it the badge
        // counts what is held.
        auto found = session.searchUnseenUIDs();
        if (found)
            *unseen = std::move(found).value();
        else
            say(u"⚠️", QStringLiteral("无法获取未读邮件数: ") + found.error().message);
    }
    const int effective = std::max(limit.value_or(200), 0);
    // A limit of up to 200 takes the newest messages whether or not `since` is given, and so does
    // a call with neither. A larger limit, or `since` alone, goes to the date search. For example,
    // a limit of 50 asks for the newest 50, while `since` without a limit searches by date for up
    // to 200.
    const bool newest = (limit && *limit <= 200) || (!limit && !since);
    auto found = newest ? session.fetchLatestMessages(static_cast<quint64>(effective))
                        : session.fetchMessagesSinceDate(since, static_cast<quint64>(effective));
    if (!found)
        return Error::networkError(found.error());
    QList<quint32> uids;
    for (const QVariantMap& e : found.value()) {
        if (const auto uid = uidOf(e))
            uids.append(*uid);
    }
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto headers = session.fetchBatchMessageHeaders(uids);
    if (!headers)
        return Error::networkError(headers.error());
    return convertHeaders(headers.value(), asked, account, folder, std::nullopt, false);
}

// Brings read and star marks up to date for held messages that the last fetch did not include, and
// returns copies of those that changed. If 1, 2 and 3 are held and 3 was fetched, the server is
// asked about 1 and 2; if only 2 differs, the list holds just that one. A failed request is logged
// and looks like no change. The folder must be selected.
QList<EmailMessage> EmailService::refreshedFlags(LibEtPanIMAPSession& session, const QList<EmailMessage>& held,
                                                const QList<EmailMessage>& fetched)
{
    QSet<quint32> fetchedUids;
    for (const EmailMessage& m : fetched) {
        if (m.uid)
            fetchedUids.insert(*m.uid);
    }
    // Holds pointers into `held`, valid because that list is not changed during the call. When two
    // held messages share a UID, the first one is used.
    QHash<quint32, const EmailMessage*> others;
    QList<quint32> uids;
    for (const EmailMessage& m : held) {
        if (m.uid && !fetchedUids.contains(*m.uid) && !others.contains(*m.uid)) {
            others.insert(*m.uid, &m);
            uids.append(*m.uid);
        }
    }
    if (uids.isEmpty())
        return {};
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto flags = session.fetchFlags(uids);
    if (!flags) {
        say(u"⚠️", QStringLiteral("无法刷新其余邮件的标记: ") + flags.error().message);
        return {};
    }
    QList<EmailMessage> refreshed;
    for (const QVariantMap& record : flags.value()) {
        const auto uid = uidOf(record);
        // A record without a UID, or for a UID that was not asked about, finds no stored message
        // and is skipped.
        const EmailMessage* stored = uid ? others.value(*uid) : nullptr;
        if (!stored)
            continue;
        // A key missing from the record reads as false, that is, as unread or not starred.
        const bool seen = record.value(QStringLiteral("seen")).toBool();
        const bool flagged = record.value(QStringLiteral("flagged")).toBool();
        if (seen == stored->isRead && flagged == stored->isStarred)
            continue;
        EmailMessage m = *stored;
        m.isRead = seen;
        m.isStarred = flagged;
        // The copy carries the time of the request, so that a change the user made after it can be
        // told to be newer.
        m.serverFlagsAt = asked;
        refreshed.append(std::move(m));
    }
    say(u"🏷️", QStringLiteral("刷新了 %1 封邮件的标记，%2 封有变化").arg(uids.size()).arg(refreshed.size()));
    return refreshed;
}

// Gets one page of older messages: up to `limit` of those with the highest UIDs below belowUid.
// Fewer come back when the folder holds no more, and an empty list is a normal end, not an error.
EmailService::Result<QList<EmailMessage>> EmailService::fetchMessagesBelowUID(LibEtPanIMAPSession& session,
                                                                              const EmailFolder& folder,
                                                                              quint32 belowUid, int limit,
                                                                              const EmailAccount& account)
{
    if (auto r = session.selectFolder(folder.name); !r)
        return Error::connectionFailed(r.error().message);
    // UIDs start at 1, so nothing lies below it, and belowUid - 1 would wrap around for 0. A limit
    // of zero or less has to stop here as well, since the window below starts from it as an
    // unsigned number.
    if (belowUid <= 1 || limit <= 0)
        return QList<EmailMessage>();
    // The newest `limit` UIDs below belowUid: a range just below it first,
    // wider while it holds too few (deleted messages leave gaps), so a page
    // does not list the whole mailbox.
    QList<quint32> uids;
    // With belowUid 1000 and limit 50 the first search covers 950 to 999. If it finds too few, the
    // next cover 800 to 999, then 200 to 999, then 1 to 999, where the loop ends whatever was
    // found. The 64-bit window cannot overflow: it passes the 32-bit UID range long before.
    for (quint64 window = quint64(limit);; window *= 4) {
        const quint32 first = belowUid > window ? static_cast<quint32>(belowUid - window) : 1u;
        auto found = session.searchUIDRange(first, belowUid - 1);
        if (!found)
            return Error::networkError(found.error());
        // A wider range contains the earlier one, so the list starts afresh; appending would
        // repeat UIDs.
        uids.clear();
        for (const QVariantMap& e : found.value()) {
            if (const auto uid = uidOf(e))
                uids.append(*uid);
        }
        if (uids.size() >= limit || first == 1)
            break;
    }
    // Sorted downwards so that the cut keeps the UIDs nearest to belowUid, whatever order the
    // server listed them in. Without it messages could be lost between two pages.
    std::sort(uids.begin(), uids.end(), std::greater<>());
    if (uids.size() > limit)
        uids.resize(limit);
    if (uids.isEmpty())
        return QList<EmailMessage>();
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto headers = session.fetchBatchMessageHeaders(uids);
    if (!headers)
        return Error::networkError(headers.error());
    return convertHeaders(headers.value(), asked, account, folder, std::nullopt, false);
}

EmailService::Result<QByteArray> EmailService::fetchRawMessage(LibEtPanIMAPSession& session,
                                                               const EmailFolder& folder, quint32 uid)
{
    if (auto r = session.selectFolder(folder.name); !r)
        return Error::networkError(r.error());
    auto body = session.fetchMessageBody(uid);
    if (!body)
        return Error::networkError(body.error());
    // No body can mean a deleted message or one the server returned nothing for. The second
    // question is asked only in that case; a message that still exists gives an empty array.
    if (!body.value() && uidGone(session, uid))
        return Error::messageGone();
    return body.value().value_or(QByteArray());
}

// True only when the search succeeded and found nothing. A failed search counts as not gone, so
// that a dropped connection is not taken for a deleted message. The right folder must be selected,
// since UIDs hold within one folder.
bool EmailService::uidGone(LibEtPanIMAPSession& session, quint32 uid)
{
    auto found = session.searchUIDRange(uid, uid);
    return found && found.value().isEmpty();
}

// Finds out which messages of a folder still exist, trying the cheap ways first: the server's own
// resync answer, then a comparison of counters with `known`, then a search of just the new UIDs,
// and last a list of all UIDs. `incremental` means the caller's list still holds apart from what
// `vanished` names; otherwise `present` holds the full set. The folder is selected here.
EmailService::Result<ServerUIDs> EmailService::serverUIDs(LibEtPanIMAPSession& session,
                                                          const EmailFolder& folder,
                                                          const std::optional<FolderUIDState>& known)
{
    ServerUIDs out;
    if (session.offersQResync()) {
        // On a first look both values are empty; the selection still returns the state to compare
        // with next time.
        const std::optional<quint32> validity = known ? std::optional(known->uidValidity) : std::nullopt;
        const std::optional<quint64> modSeq = known ? known->highestModSeq : std::nullopt;
        auto selected = session.selectFolderResync(folder.name, validity, modSeq);
        if (!selected)
            return Error::networkError(selected.error());
        // UIDs can be compared only under the same UIDVALIDITY. Without it no stored UID could be
        // matched to the server, so this is an error and not an empty answer.
        if (!selected.value().uidValidity)
            return Error::parseError(QStringLiteral("服务器未返回 UIDVALIDITY"));
        out.state.uidValidity = *selected.value().uidValidity;
        out.state.highestModSeq = selected.value().highestModSeq;
        // An unchanged mod-sequence means nothing was expunged since; the
        // server's VANISHED answer says what was. Without an answer the
        // UID set tells.
        if (selected.value().vanishedKnown) {
            out.incremental = true;
            out.vanished = selected.value().vanished;
            return out;
        }
    } else {
        if (auto r = session.selectFolder(folder.name); !r)
            return Error::networkError(r.error());
        const std::optional<quint32> validity = session.selectedUIDValidity();
        if (!validity)
            return Error::parseError(QStringLiteral("服务器未返回 UIDVALIDITY"));
        out.state.uidValidity = *validity;
    }
    out.uidNext = session.selectedUIDNext();
    out.state.uidNext = out.uidNext;
    out.state.messageCount = session.selectedMessageCount();
    // No new UID and as many messages as at the last full look: none went.
    if (known && known->uidValidity == out.state.uidValidity && out.uidNext && out.state.messageCount &&
        known->uidNext == out.uidNext && known->messageCount == out.state.messageCount) {
        // Suppose UIDNEXT was 501 with 120 messages, and is so again. A new message would have
        // raised UIDNEXT and a removal would have lowered the count, so the folder is unchanged.
        // Both numbers must be known, or two missing values would pass for equal ones.
        out.incremental = true;
        return out;
    }
    // New mail only: UIDs only grow, so the folder holds what it held, less
    // what went, plus the UIDs from the last UIDNEXT on. When those alone
    // make up the growth, none went.
    if (known && known->uidValidity == out.state.uidValidity && known->uidNext.has_value() &&
        known->messageCount.has_value() && out.uidNext.has_value() && out.state.messageCount.has_value() &&
        *out.uidNext > *known->uidNext && *out.state.messageCount > *known->messageCount) {
        // Suppose UIDNEXT went from 501 to 504 and the count from 120 to 122. The search covers
        // 501 to 503. Two hits give 120 + 2 = 122, so nothing old went; three give 123, so one
        // held message is gone and the full list is needed. The sum is made in 64 bits so it
        // cannot overflow. A failed search falls through to the full list too.
        auto fresh = session.searchUIDRange(*known->uidNext, *out.uidNext - 1);
        if (fresh && qint64(*known->messageCount) + fresh.value().size() == qint64(*out.state.messageCount)) {
            out.incremental = true;
            return out;
        }
    }
    // The way for a first look, a changed UIDVALIDITY or counts that do not add up. Nothing is
    // left to fall back on, so a failure here is reported.
    auto all = session.searchAllUIDs();
    if (!all)
        return Error::networkError(all.error());
    out.present = std::move(all).value();
    return out;
}

EmailService::Result<void> EmailService::markAsRead(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                    quint32 uid)
{
    if (auto r = session.selectFolder(folder.name); !r)
        return Error::networkError(r.error());
    // A store of a UID the folder no longer holds is no error to the server.
    if (uidGone(session, uid))
        return Error::messageGone();
    if (auto r = session.markAsRead(uid); !r)
        return Error::networkError(r.error());
    return {};
}

EmailService::Result<QList<EmailMessage>> EmailService::searchMessages(LibEtPanIMAPSession& session,
                                                                       const EmailFolder& folder,
                                                                       const QString& query, int limit,
                                                                       const EmailAccount& account)
{
    if (auto r = session.selectFolder(folder.name); !r)
        return Error::connectionFailed(r.error().message);
    say(u"🔍", QStringLiteral("开始搜索邮件，查询: %1, 文件夹: %2").arg(logExcerpt(query), folder.name));
    // A negative limit becomes 0 before the cast to an unsigned count.
    auto found = session.searchMessages(query, static_cast<quint64>(std::max(limit, 0)));
    if (!found)
        return Error::parseError(preferences::localizedFormat(u"搜索失败: %@", {found.error().message}));
    say(u"✅", QStringLiteral("搜索完成，找到 %1 封邮件").arg(found.value().size()));
    QList<quint32> uids;
    for (const QVariantMap& e : found.value()) {
        if (const auto uid = uidOf(e))
            uids.append(*uid);
    }
    // IMAP has no way to write an empty UID set, so a search without usable hits ends here instead
    // of asking for headers.
    if (uids.isEmpty())
        return QList<EmailMessage>();
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto headers = session.fetchBatchMessageHeaders(uids);
    if (!headers)
        return Error::networkError(headers.error());
    return convertHeaders(headers.value(), asked, account, folder, std::nullopt, false);
}

// --- the other IMAP operations ------------------------------------------------

void EmailService::fetchRawMessage(const EmailAccount& account, const EmailFolder& folder, quint32 uid,
                                   QObject* context, Callback<QByteArray> done)
{
    runIMAP<QByteArray>(account, QStringLiteral("fetchRawMessage"), context, std::move(done),
                        [folder, uid](LibEtPanIMAPSession& session) { return fetchRawMessage(session, folder, uid); });
}

void EmailService::fetchMessageBody(const EmailAccount& account, const EmailFolder& folder,
                                    const EmailMessage& message, QObject* context, Callback<ParsedEmailBody> done)
{
    // A message without a UID cannot be asked for, so no session is opened. The error takes the
    // same guarded route as a server's answer, so the caller has one place to handle both.
    if (!message.uid) {
        say(u"❌", QStringLiteral("fetchMessageBody: 邮件 UID 不存在"));
        platform::guarded<Result<ParsedEmailBody>>(context, std::move(done))(
            Error::invalidConfiguration(QStringLiteral("邮件 UID 不存在")));
        return;
    }
    const quint32 uid = *message.uid;
    say(u"📧", QStringLiteral("fetchMessageBody: 开始获取正文, folder=%1, uid=%2").arg(folder.name).arg(uid));
    runIMAP<ParsedEmailBody>(
        account, QStringLiteral("fetchMessageBody"), context, std::move(done),
        [folder, uid](LibEtPanIMAPSession& session) -> Result<ParsedEmailBody> {
            if (auto r = session.selectFolder(folder.name); !r) {
                say(u"❌", QStringLiteral("fetchMessageBody: 选择文件夹失败: ") + r.error().message);
                return Error::connectionFailed(r.error().message);
            }
            say(u"📧", QStringLiteral("fetchMessageBody: 文件夹选择成功"));
            auto raw = session.fetchMessageBody(uid);
            if (!raw)
                return Error::networkError(raw.error());
            // Must come before the check for empty data; otherwise a message deleted on the server
            // would be reported as one whose body could not be read.
            if (!raw.value() && uidGone(session, uid)) {
                say(u"❌", QStringLiteral("fetchMessageBody: 邮件已不在服务器上"));
                return Error::messageGone();
            }
            const QByteArray data = raw.value().value_or(QByteArray());
            say(u"📧", QStringLiteral("fetchMessageBody: 获取到数据 %1 字节").arg(data.size()));
            if (data.isEmpty()) {
                say(u"❌", QStringLiteral("fetchMessageBody: 邮件正文为空"));
                return Error::parseError(preferences::localized(u"未获取到邮件正文"));
            }
            ParsedEmailBody body = parseEmailBody(data);
            // The attachment list is made from the same raw bytes as the text, so the body needs
            // no second fetch.
            body.attachments = listAttachments(data);
            say(u"📧", QStringLiteral("fetchMessageBody: 解析完成, textBody=%1字符, htmlBody=%2字符, hasRemote=%3")
                           .arg(body.textBody ? body.textBody->size() : 0)
                           .arg(body.htmlBody ? body.htmlBody->size() : 0)
                           .arg(logFlag(body.containsRemoteResources)));
            return body;
        });
}

void EmailService::searchMessages(const EmailAccount& account, const EmailFolder& folder, const QString& query,
                                  int limit, QObject* context, Callback<QList<EmailMessage>> done)
{
    runIMAP<QList<EmailMessage>>(account, QStringLiteral("searchMessages"), context, std::move(done),
                                 [account, folder, query, limit](LibEtPanIMAPSession& session) {
                                     return searchMessages(session, folder, query, limit, account);
                                 });
}

// Guesses the type from the mailbox name, ignoring case. INBOX must match as a whole, so that
// "INBOX/Sent" is a sent folder; the others match anywhere in the name. The first match wins, so
// the order decides mixed names: "Deleted Drafts" becomes drafts, not trash. A name with none of
// these words is custom.
EmailFolderType EmailService::folderType(const QString& mailboxName)
{
    const QString upper = mailboxName.toUpper();
    if (upper == u"INBOX")
        return EmailFolderType::inbox;
    if (upper.contains(u"SENT"))
        return EmailFolderType::sent;
    if (upper.contains(u"DRAFT"))
        return EmailFolderType::drafts;
    if (upper.contains(u"TRASH") || upper.contains(u"DELETED"))
        return EmailFolderType::trash;
    if (upper.contains(u"SPAM") || upper.contains(u"JUNK"))
        return EmailFolderType::spam;
    if (upper.contains(u"ARCHIVE"))
        return EmailFolderType::archive;
    return EmailFolderType::custom;
}

void EmailService::fetchFolders(const EmailAccount& account, QObject* context, Callback<QList<EmailFolder>> done)
{
    runIMAP<QList<EmailFolder>>(account, QStringLiteral("fetchFolders"), context, std::move(done),
                                [account](LibEtPanIMAPSession& session) -> Result<QList<EmailFolder>> {
                                    auto listed = session.fetchFolderList();
                                    if (!listed)
                                        return Error::connectionFailed(listed.error().message);
                                    QList<EmailFolder> folders;
                                    QSet<QString> seen;
                                    for (const LibEtPanIMAPSession::ListedFolder& entry : listed.value()) {
                                        const QString& name = entry.name;
                                        // A container of other folders (or one that does not exist)
                                        // cannot be opened: it is neither listed nor synced.
                                        if (!entry.selectable) {
                                            say(u"📁", QStringLiteral("文件夹不可打开，已跳过: ") + name);
                                            continue;
                                        }
                                        // A name the server lists twice gives one folder, the
                                        // first.
                                        if (seen.contains(name))
                                            continue;
                                        seen.insert(name);
                                        EmailFolder f;
                                        // A new id on each call: two calls give the same mailbox
                                        // different ids, so a comparison with folders from an
                                        // earlier call has to go by path or name.
                                        f.id = QUuid::createUuid();
                                        f.accountId = account.id;
                                        f.name = name;
                                        f.path = name;
                                        f.type = folderType(name);
                                        folders.append(f);
                                    }
                                    return folders;
                                });
}

void EmailService::markAsRead(const EmailAccount& account, const EmailFolder& folder, const EmailMessage& message,
                              QObject* context, Callback<void> done)
{
    if (!message.uid) {
        platform::guarded<Result<void>>(context, std::move(done))(
            Error::invalidConfiguration(QStringLiteral("邮件 UID 不存在")));
        return;
    }
    const quint32 uid = *message.uid;
    runIMAP<void>(account, QStringLiteral("markAsRead"), context, std::move(done),
                  [folder, uid](LibEtPanIMAPSession& session) { return markAsRead(session, folder, uid); });
}

// Turns a name from a message into a plain file name: no folders, no control characters, no
// leading dots, not empty, at most 200 UTF-16 units. For example, "docs\\.report.pdf" with one
// backslash loses its folder and its dot and becomes "report.pdf".
QString EmailService::safeFileName(const QString& name)
{
    QString base = name;
    // Both kinds of separator become one, so that the cut below also works on names written with
    // backslashes. A name ending in a separator leaves an empty last section and gets the fallback
    // name.
    base.replace(u'\\', u'/');
    base = base.section(u'/', -1);
    QString clean;
    for (QChar c : std::as_const(base)) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    }
    clean = clean.trimmed();
    // Repeated until no dot leads: "..notes" becomes "notes", and a name of dots alone becomes
    // empty, which the next check replaces.
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    if (clean.isEmpty())
        clean = QStringLiteral("attachment");
    return clean.left(200);
}

void EmailService::downloadAttachment(const EmailAccount& account, const EmailFolder& folder,
                                      const EmailMessage& message, const EmailAttachment& attachment,
                                      QObject* context, Callback<QString> done)
{
    if (!message.uid) {
        platform::guarded<Result<QString>>(context, std::move(done))(
            Error::invalidConfiguration(QStringLiteral("邮件 UID 不存在")));
        return;
    }
    const quint32 uid = *message.uid;
    // Looked up before the job is queued and handed to it as a copy.
    const QString dir = platform::AppPaths::privateTempDir();
    runIMAP<QString>(
        account, QStringLiteral("downloadAttachment"), context, std::move(done),
        [folder, uid, message, attachment, dir](LibEtPanIMAPSession& session) -> Result<QString> {
            // Downloads the complete message, even for a small attachment, and picks the part out
            // of it in memory. This overload selects the folder itself, and its error, such as a
            // message that is gone, is passed on unchanged.
            auto raw = fetchRawMessage(session, folder, uid);
            if (!raw)
                return raw.error();
            const std::optional<QByteArray> content =
                attachmentContent(raw.value(), attachment, sameNameBefore(message.attachments, attachment));
            if (!content)
                return Error::parseError(QStringLiteral("未找到附件: ") + attachment.filename);
            Result<QString> path = writeAttachmentFile(dir, attachment, *content);
            if (!path)
                return path;
            say(u"📎", QStringLiteral("附件下载完成: ") + attachment.filename);
            return path.value();
        });
}

// Common start of the actions on one message: finds the message's folder in the store, then runs
// `steps` with that folder and the UID over a new session. A missing UID, folder id or stored
// folder ends the call before any connection is made; `folderText` words the two folder cases.
void EmailService::flagAction(const EmailAccount& account, const EmailMessage& message, const QString& operation,
                              const QString& folderText, QObject* context, Callback<void> done,
                              std::function<Result<void>(LibEtPanIMAPSession&, const EmailFolder&, quint32)> steps)
{
    // Moves `done` away, so it can be used once; each use returns at once, and only the path
    // without a failure reaches the other move below.
    auto fail = [&](const QString& text) {
        platform::guarded<Result<void>>(context, std::move(done))(Error::invalidConfiguration(text));
    };
    if (!message.uid)
        return fail(QStringLiteral("邮件 UID 不存在"));
    if (!message.folderId)
        return fail(folderText);
    std::optional<EmailFolder> folder;
    // Only the folders of this account are looked through, so a folder id belonging to another
    // account counts as not found.
    for (const EmailFolder& f : m_store.folders().value(account.id)) {
        if (f.id == *message.folderId) {
            folder = f;
            break;
        }
    }
    if (!folder)
        return fail(folderText);
    runIMAP<void>(account, operation, context, std::move(done),
                  [folder = *folder, uid = *message.uid, steps = std::move(steps)](LibEtPanIMAPSession& session) {
                      return steps(session, folder, uid);
                  });
}

namespace {

// Selects the folder and then runs one change on it, since a UID means something only in the
// selected folder. Both failures come back as networkError.
tarno::Result<void, EmailServiceError> storeInFolder(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                               const std::function<tarno::Result<void>(LibEtPanIMAPSession&)>& store)
{
    if (auto r = session.selectFolder(folder.name); !r)
        return EmailServiceError::networkError(r.error());
    if (auto r = store(session); !r)
        return EmailServiceError::networkError(r.error());
    return {};
}

} // namespace

EmailService::Result<void> EmailService::setStarred(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                    quint32 uid, bool starred)
{
    return storeInFolder(session, folder, [uid, starred](LibEtPanIMAPSession& s) {
        return s.storeFlags(uid, starred, {QStringLiteral("\\Flagged")});
    });
}

// Sets the flag and asks for no expunge: by the IMAP standard the message then stays in the
// folder, marked, until one takes place.
EmailService::Result<void> EmailService::markDeleted(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                     quint32 uid)
{
    return storeInFolder(session, folder, [uid](LibEtPanIMAPSession& s) {
        return s.storeFlags(uid, true, {QStringLiteral("\\Deleted")});
    });
}

// RFC 5788 keywords on the message where it is, so that other clients and
// the server's filters see the same mark.
EmailService::Result<void> EmailService::setSpamMark(LibEtPanIMAPSession& session, const EmailFolder& folder,
                                                     quint32 uid, bool spam)
{
    const QString junk = QStringLiteral("$Junk");
    const QString notJunk = QStringLiteral("$NotJunk");
    return storeInFolder(session, folder, [&](LibEtPanIMAPSession& s) -> tarno::Result<void> {
        // A refused keyword leaves the mark to the store; the connection
        // failing is still a failure.
        const auto keyword = [&s, uid](bool add, const QString& name) -> tarno::Result<void> {
            // Tells a refusal from a failure: a server that does not allow the keyword still
            // answers, and that counts as success with a log line, while an error of another kind
            // is returned and ends the operation.
            tarno::Result<void> r = s.storeFlags(uid, add, {name});
            if (r || !LibEtPanIMAPSession::refusedByServer(r.error()))
                return r;
            say(u"⚠️", QStringLiteral("服务器不接受标记 %1，仅更新本地状态: %2").arg(name, s.lastResponse()));
            return {};
        };
        // The new keyword is set before its opposite is taken away. For spam that is $Junk added,
        // then $NotJunk removed; for not spam the other way round. If the first step fails on the
        // connection, the second is not tried.
        if (auto r = keyword(true, spam ? junk : notJunk); !r)
            return r;
        return keyword(false, spam ? notJunk : junk);
    });
}

void EmailService::deleteMessage(const EmailAccount& account, const EmailMessage& message, QObject* context,
                                 Callback<void> done)
{
    flagAction(account, message, QStringLiteral("deleteMessage"), QStringLiteral("找不到邮件所在文件夹"), context,
               std::move(done), &EmailService::markDeleted);
}

void EmailService::toggleStar(const EmailAccount& account, const EmailMessage& message, QObject* context,
                              Callback<void> done)
{
    // The new state is worked out from the message as passed in, before the job is queued, and
    // sent as a fixed value; running the steps does not flip whatever the server holds at that
    // time.
    const bool starred = !message.isStarred;
    flagAction(account, message, QStringLiteral("toggleStar"), QStringLiteral("找不到邮件所在文件夹"), context,
               std::move(done), [starred](LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid) {
                   return setStarred(session, folder, uid, starred);
               });
}

void EmailService::moveToSpam(const EmailAccount& account, const EmailMessage& message, QObject* context,
                              Callback<void> done)
{
    moveToFolderOfType(account, message, EmailFolderType::spam, QStringLiteral("找不到垃圾邮件文件夹"), context,
                       std::move(done), MoveMark::spam);
}

void EmailService::moveToInbox(const EmailAccount& account, const EmailMessage& message, QObject* context,
                               Callback<void> done)
{
    moveToFolderOfType(account, message, EmailFolderType::inbox, QStringLiteral("找不到收件箱"), context,
                       std::move(done), MoveMark::notSpam);
}

void EmailService::moveToFolderOfType(const EmailAccount& account, const EmailMessage& message, EmailFolderType type,
                                      const QString& missingText, QObject* context, Callback<void> done,
                                      MoveMark mark)
{
    // Checked here as well as in flagAction, so that a missing UID is reported as such before the
    // target folder is looked for.
    if (!message.uid) {
        platform::guarded<Result<void>>(context, std::move(done))(
            Error::invalidConfiguration(QStringLiteral("邮件 UID 不存在")));
        return;
    }
    // The target only has to exist: the message stays where it is on the server.
    const auto folders = m_store.folders().value(account.id);
    // Also true for an empty list, so an account with no stored folders gets the message about the
    // missing folder.
    if (std::none_of(folders.begin(), folders.end(), [type](const EmailFolder& f) { return f.type == type; })) {
        platform::guarded<Result<void>>(context, std::move(done))(Error::invalidConfiguration(missingText));
        return;
    }
    moveMessage(account, message, context, std::move(done), mark);
}

void EmailService::moveMessage(const EmailAccount& account, const EmailMessage& message, QObject* context,
                               Callback<void> done, MoveMark mark)
{
    flagAction(account, message, QStringLiteral("moveMessage"), QStringLiteral("找不到源文件夹"), context,
               std::move(done), [mark](LibEtPanIMAPSession& session, const EmailFolder& folder, quint32 uid) {
                   // The mark decides what is stored on the server: MoveMark::spam sets the junk
                   // keyword, and the other mark sets its opposite, both in the folder that holds
                   // the message now.
                   if (mark != MoveMark::none)
                       return setSpamMark(session, folder, uid, mark == MoveMark::spam);
                   if (auto r = session.selectFolder(folder.name); !r)
                       return Result<void>(Error::networkError(r.error()));
                   say(u"⚠️", QStringLiteral("移动邮件功能需要 LibEtPan 支持，当前仅更新本地状态"));
                   return Result<void>();
               });
}

// --- sending --------------------------------------------------------------------

EmailService::Result<std::unique_ptr<LibEtPanSMTPSession>>
EmailService::openSMTPSession(const EmailAccount& account, const QString& password,
                              const MailProxySettings& proxy) const
{
    // Goes through the same order as openIMAPSession, with proxy and time-out set before
    // connecting, and blocks in the same way. The caller has to disconnect the session it
    // receives.
    say(u"📧", QStringLiteral("正在创建 LibEtPan SMTP 会话对象..."));
    auto session = LibEtPanSMTPSession::create(account.smtpHost, account.smtpPort,
                                               encryptionText(account.smtpEncryption), account.emailAddress,
                                               password);
    if (!session) {
        say(u"❌", QStringLiteral("无法创建 SMTP 会话对象"));
        return Error::connectionFailed(preferences::localized(u"无法创建 SMTP 会话"));
    }
    session->setProxySettings(proxy);
    session->setTimeout(m_sessionTimeout);
    say(u"📧", QStringLiteral("SMTP 会话对象创建成功，正在连接服务器..."));
    if (auto r = session->connect(); !r) {
        // Built first because the log lines use its description and the same value is returned
        // after the session has been closed.
        const Error failure = Error::connectionFailed(r.error().message);
        say(u"❌", QStringLiteral("SMTP 连接失败: ") + failure.errorDescription());
        say(u"❌", QStringLiteral("错误详情: ") + printedError(r.error()));
        say(u"❌", QStringLiteral("错误域: LibEtPanError, 错误代码: %1").arg(r.error().code));
        if (!session->lastFailureReason().isEmpty())
            say(u"❌", QStringLiteral("失败原因: ") + session->lastFailureReason());
        // These extra lines go to the log only; the caller gets the same connectionFailed whatever
        // the code was.
        if (r.error().code != -1) {
            say(u"❌", QStringLiteral("LibEtPan 错误代码: %1").arg(r.error().code));
            if (r.error().code == 27)
                say(u"💡", QStringLiteral("建议: SSL/TLS 错误，请检查端口和加密方式是否匹配（SSL 通常用 465，STARTTLS 用 587）"));
            else if (r.error().code == 24)
                say(u"💡", QStringLiteral("建议: STARTTLS 握手失败，可以尝试使用 SSL 直接连接（端口 465）"));
        }
        session->disconnect();
        return failure;
    }
    say(u"✅", QStringLiteral("SMTP 连接成功"));
    say(u"📧", QStringLiteral("正在登录 SMTP 服务器..."));
    if (auto r = session->login(); !r) {
        const Error failure = Error::authenticationFailed(r.error().message);
        say(u"❌", QStringLiteral("SMTP 登录失败: ") + failure.errorDescription());
        say(u"❌", QStringLiteral("错误详情: ") + printedError(r.error()));
        say(u"❌", QStringLiteral("错误域: LibEtPanError, 错误代码: %1").arg(r.error().code));
        session->disconnect();
        return failure;
    }
    say(u"✅", QStringLiteral("SMTP 登录成功"));
    say(u"✅", QStringLiteral("SMTP 会话创建成功"));
    return session;
}

// Opens a session for the caller, who has to keep it and disconnect it. Password and proxy are
// handled as for IMAP, and the blocking part runs on the pool.
void EmailService::createSMTPSession(const EmailAccount& account, QObject* context, Callback<SMTPSessionPtr> done)
{
    auto deliver = platform::guarded<Result<SMTPSessionPtr>>(context, std::move(done));
    say(u"📧", QStringLiteral("创建新的 SMTP 会话"));
    say(u"📧", QStringLiteral("SMTP 服务器: %1:%2").arg(account.smtpHost).arg(account.smtpPort));
    say(u"📧", QStringLiteral("SMTP 加密方式: ") + encryptionText(account.smtpEncryption));
    say(u"📧", QStringLiteral("用户名: ") + account.emailAddress);
    withPassword(account, [this, account, deliver](Result<QString> password) {
        if (!password) {
            say(u"❌", QStringLiteral("SMTP 密码未找到"));
            deliver(password.error());
            return;
        }
        const MailProxySettings proxy = proxySettings();
        m_pool.start([this, account, password = password.value(), proxy, deliver] {
            auto opened = openSMTPSession(account, password, proxy);
            if (!opened)
                deliver(opened.error());
            else
                deliver(SMTPSessionPtr(std::move(opened.value())));
        });
    });
}

// Sending takes two jobs: createSMTPSession opens the session on the pool, and its callback starts
// a second job that reads the attachments and sends, so neither holds up the calling thread. The
// session creation gets the service as its context instead of the caller's object, which matters
// only for the final answer.
void EmailService::sendMessage(const EmailAccount& account, const QList<EmailContact>& to,
                               const QList<EmailContact>& cc, const QList<EmailContact>& bcc, const QString& subject,
                               const QString& body, const std::optional<QString>& htmlBody,
                               const QList<EmailAttachment>& attachments, bool readReceipt, bool autoReply,
                               QObject* context, Callback<void> done, const std::optional<QString>& inReplyTo,
                               const QList<QString>& references)
{
    auto deliver = platform::guarded<Result<void>>(context, std::move(done));
    say(u"📧", QStringLiteral("开始发送邮件"));
    say(u"📧", QStringLiteral("发件人: ") + account.emailAddress);
    say(u"📧", QStringLiteral("收件人: ") + addresses(to).join(u", "));
    if (!cc.isEmpty())
        say(u"📧", QStringLiteral("抄送: ") + addresses(cc).join(u", "));
    if (!bcc.isEmpty())
        say(u"📧", QStringLiteral("密送: ") + addresses(bcc).join(u", "));
    say(u"📧", QStringLiteral("主题: ") + logExcerpt(subject));
    say(u"📧", QStringLiteral("正文长度: %1 字符").arg(body.size()));
    if (htmlBody)
        say(u"📧", QStringLiteral("HTML 正文长度: %1 字符").arg(htmlBody->size()));
    say(u"📧", QStringLiteral("附件数量: %1").arg(attachments.size()));

    createSMTPSession(account, this, [this, to, cc, bcc, subject, body, htmlBody, attachments, readReceipt,
                                      autoReply, inReplyTo, references, deliver](Result<SMTPSessionPtr> opened) {
        if (!opened) {
            deliver(opened.error());
            return;
        }
        SMTPSessionPtr session = opened.value();
        // The job holds its own reference to the session and copies of the mail's parts, so
        // nothing depends on the caller after this point.
        m_pool.start([session, to, cc, bcc, subject, body, htmlBody, attachments, readReceipt, autoReply, inReplyTo,
                      references, deliver] {
            say(u"📧", QStringLiteral("正在准备邮件数据（后台线程）..."));
            const QStringList toList = addresses(to);
            const QStringList ccList = addresses(cc);
            const QStringList bccList = addresses(bcc);
            QList<LibEtPanSMTPSession::Attachment> records;
            for (const EmailAttachment& a : attachments) {
                QFile file(a.localPath.value_or(QString()));
                if (a.localPath && file.open(QIODevice::ReadOnly)) {
                    // Read completely into memory: the session is given the bytes, not a path.
                    const QByteArray data = file.readAll();
                    say(u"📎", QStringLiteral("附件已加载: %1 (%2, %3 字节)").arg(a.filename, a.mimeType).arg(data.size()));
                    records.append({{QStringLiteral("data"), data},
                                    {QStringLiteral("filename"), a.filename},
                                    {QStringLiteral("mimeType"), a.mimeType}});
                } else {
                    say(u"⚠️", QStringLiteral("无法读取附件: ") + a.filename);
                }
            }
            say(u"📧", QStringLiteral("正在调用 SMTP sendMessage..."));
            // Empty lists are passed as nullopt, so that the session sees no copy recipients or
            // attachments at all instead of a list with nothing in it.
            auto sent = session->sendMessage(
                toList, ccList.isEmpty() ? std::nullopt : std::optional(ccList),
                bccList.isEmpty() ? std::nullopt : std::optional(bccList), subject, body, htmlBody,
                records.isEmpty() ? std::nullopt : std::optional(records), readReceipt, autoReply, inReplyTo,
                references);
            // Starts out as success and is overwritten only in the failure branch.
            Result<void> result;
            if (sent) {
                say(u"✅", QStringLiteral("邮件发送成功"));
            } else {
                const QString message = sent.error().message;
                say(u"❌", QStringLiteral("邮件发送失败: ") + message);
                say(u"❌", QStringLiteral("错误详情: ") + printedError(sent.error()));
                say(u"❌", QStringLiteral("错误域: LibEtPanError, 错误代码: %1").arg(sent.error().code));
                say(u"❌", QStringLiteral("错误信息: {NSLocalizedDescription = \"%1\"}").arg(message));
                // The order sorts failures from special to general: a lost connection first, then
                // a mail above the server's size limit, and the rest as a network error. The
                // caller can so tell a mail that needs shrinking from one worth sending again.
                if (MailErrorText::smtpConnectionLost(sent.error().code))
                    result = Error::connectionFailed(message);
                else if (LibEtPanSMTPSession::overSizeLimit(sent.error()))
                    result = Error::messageTooLarge(message);
                else
                    result = Error::networkError(sent.error());
            }
            say(u"🔌", QStringLiteral("断开 SMTP 连接 (sendMessage)"));
            session->disconnect();
            deliver(result);
        });
    });
}

// --- connection test ----------------------------------------------------------------

namespace {

// One stage of a connection test: the session made, connected and logged
// in, and what went wrong, in the words of its protocol ("IMAP", "SMTP").
// `failed` words a failure to connect (false) or to log in (true).
template <class Session>
EmailConnectionStageResult testStage(const QString& name, const QString& protocol, Session session,
                                     const QString& host, qint64 port, const MailProxySettings& proxy,
                                     std::chrono::milliseconds timeout,
                                     const std::function<QString(bool login, const QString& why)>& failed)
{
    // Begins as a failure; success is set only after the login, so each early return below reports
    // a failed stage with its reason in `detail`.
    EmailConnectionStageResult stage{name, false, QString()};
    if (!session) {
        stage.detail = QStringLiteral("无法创建 %1 会话，请检查配置是否正确").arg(protocol);
        return stage;
    }
    session->setProxySettings(proxy);
    session->setTimeout(timeout);
    say(u"🔌", QStringLiteral("测试 %1 连接: %2:%3").arg(protocol, host).arg(port));
    if (auto r = session->connect(); !r) {
        stage.detail = failed(false, r.error().message);
        // From the connection attempt on, each way out disconnects, so a test leaves no session
        // open.
        session->disconnect();
        return stage;
    }
    say(u"✅", protocol + QStringLiteral(" 连接成功"));
    say(u"🔐", QStringLiteral("测试 %1 登录…").arg(protocol));
    if (auto r = session->login(); !r) {
        stage.detail = failed(true, r.error().message);
        session->disconnect();
        return stage;
    }
    say(u"✅", protocol + QStringLiteral(" 登录成功"));
    session->disconnect();
    stage.success = true;
    stage.detail = QStringLiteral("连接和登录成功");
    return stage;
}

} // namespace

// Uses the password passed in and not the stored one, so settings can be tried before they are
// saved. The session is created in the argument list, and testStage handles the case that none
// could be made.
EmailConnectionStageResult EmailService::testIMAPStage(const EmailAccount& account, const QString& password) const
{
    return testStage(QStringLiteral("接收服务器 (IMAP)"), QStringLiteral("IMAP"),
                     LibEtPanIMAPSession::create(account.imapHost, account.imapPort,
                                                 encryptionText(account.imapEncryption), account.emailAddress,
                                                 password),
                     account.imapHost, account.imapPort, proxySettings(), m_sessionTimeout, [](bool login, const QString& why) {
                         return login ? preferences::localizedFormat(u"IMAP 登录失败: %@", {why})
                                      : preferences::localizedFormat(u"IMAP 连接失败: %@", {why});
                     });
}

// The same test for the outgoing server; only the session type, the server fields and the wording
// differ.
EmailConnectionStageResult EmailService::testSMTPStage(const EmailAccount& account, const QString& password) const
{
    return testStage(QStringLiteral("发送服务器 (SMTP)"), QStringLiteral("SMTP"),
                     LibEtPanSMTPSession::create(account.smtpHost, account.smtpPort,
                                                 encryptionText(account.smtpEncryption), account.emailAddress,
                                                 password),
                     account.smtpHost, account.smtpPort, proxySettings(), m_sessionTimeout, [](bool login, const QString& why) {
                         return login ? preferences::localizedFormat(u"SMTP 登录失败: %@", {why})
                                      : preferences::localizedFormat(u"SMTP 连接失败: %@", {why});
                     });
}

void EmailService::testConnection(const EmailAccount& account, const QString& password, QObject* context,
                                  Callback<EmailConnectionTestReport> done)
{
    auto deliver = platform::guarded<Result<EmailConnectionTestReport>>(context, std::move(done));
    // Both hosts and the password are needed, and a gap is reported at once as an error. Later
    // failures do not come as an error: the report is delivered as a success, with the failed
    // stages marked inside it.
    if (account.imapHost.isEmpty() || account.smtpHost.isEmpty() || password.isEmpty()) {
        deliver(Error::invalidConfiguration(QStringLiteral("服务器地址或密码不能为空")));
        return;
    }
    m_pool.start([this, account, password, deliver] {
        EmailConnectionTestReport report;
        // The stages run one after the other, and SMTP is tested even when IMAP failed, so that
        // the user sees the state of both. The waiting can add up to about twice the stage limit:
        // with 20 seconds, about 40.
        report.stages.append(stageWithin(QStringLiteral("接收服务器 (IMAP)"),
                                         [this, account, password] { return testIMAPStage(account, password); }));
        report.stages.append(stageWithin(QStringLiteral("发送服务器 (SMTP)"),
                                         [this, account, password] { return testSMTPStage(account, password); }));
        deliver(report);
    });
}

// Waits at most m_connectionStageLimit for `stage`. The caller is itself a pool job, so a test
// takes two pool threads while it waits. When the time is up a failed result is returned, and the
// stage goes on until it ends by itself; the destructor's wait covers it.
EmailConnectionStageResult EmailService::stageWithin(const QString& name,
                                                     std::function<EmailConnectionStageResult()> stage)
{
    // The stage runs on a thread of its own, so that one the server keeps
    // waiting ends the test's wait and is left to its own time-outs.
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<EmailConnectionStageResult> result;
    };
    // Shared, because after a time-out this function returns while the stage may still write its
    // result; on the stack that memory would be gone.
    auto outcome = std::make_shared<Outcome>();
    m_pool.start([outcome, stage = std::move(stage)] {
        // Runs without the lock. If it were held here, the waiting side could not get it back when
        // its time is up and would be stuck as long as the stage.
        EmailConnectionStageResult result = stage();
        const std::lock_guard lock(outcome->mutex);
        outcome->result = std::move(result);
        outcome->ended.notify_all();
    });
    const auto limit = m_connectionStageLimit;
    std::unique_lock lock(outcome->mutex);
    // The predicate is tested before waiting, so a stage that ended before this point is not
    // missed, and a spurious wake-up does not pass for a result.
    if (outcome->ended.wait_for(lock, limit, [&] { return outcome->result.has_value(); }))
        return *outcome->result;
    say(u"⏱️", QStringLiteral("连接测试超时: %1").arg(name));
    return {name, false,
            preferences::localizedFormat(u"连接测试超时（%@ 秒）：请检查端口和加密方式",
                                         {QString::number(connectionStageLimit.count())})};
}

// --- header conversion ----------------------------------------------------------------

EmailMessage EmailService::parseMessageHeaders(const QVariantMap& headers, const QUuid& accountId,
                                               const QUuid& folderId, quint32 uid)
{
    // The namespace has to be written out: inside the class the plain name finds this member
    // first, and the function would call itself without end.
    return mail::parseMessageHeaders(headers, accountId, folderId, uid);
}

std::optional<QDateTime> EmailService::parseEmailDate(const QString& text)
{
    // Qualified for the same reason as the call in parseMessageHeaders.
    return mail::parseEmailDate(text);
}

} // namespace tarno::mail
