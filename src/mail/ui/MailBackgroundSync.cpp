/*
 * Walks an account's folders one at a time, tops up those with few cached messages from the
 * database and the server, and hands new mail to notifications and auto-replies. A pass is a chain
 * of callbacks and single-shot timers: pass() takes the folder list, passFolder() handles one
 * folder and arranges the next step, and the end of the list schedules the next pass.
 * m_folderSyncs is what passes and screens share: beginFolderSync() registers a fetch,
 * joinFolderSync() queues later callers behind it and endFolderSync() releases them. Fetch results
 * come back from the session work in shared cells and are then merged into the store.
 */
#include "mail/ui/MailBackgroundSync.h"

#include "mail/store/EmailAutoReplyScheduler.h"
#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace tarno::mail {

namespace {

using detail::finish;
using detail::say;

// Both in milliseconds, before later() scales them. Ten folders that each end in a pause add 20 s
// to a pass, on top of the 30 s between passes.
constexpr int kPassInterval = 30000;
constexpr int kFolderPause = 2000;

// `f` bound to a context: dropped once the context is gone.
template <class F> auto whileAlive(QObject* context, F f)
{
    // The QPointer turns null when the context is destroyed, so the test belongs inside the call.
    // A context that is null from the start drops the call too.
    return [context = QPointer<QObject>(context), f = std::move(f)](auto&&... args) {
        if (context)
            f(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

// The cursor of one walk, held by shared_ptr because it has to outlive each callback that carries
// the walk on. The folder list is a snapshot: folders added meanwhile wait for the next pass.
struct MailBackgroundSync::Pass
{
    QUuid accountId;
    QList<EmailFolder> folders;
    qsizetype index = 0;
};

// An empty clock falls back to the system time. The clock matters for folders without cached mail,
// whose fetch window is counted back from now.
MailBackgroundSync::MailBackgroundSync(EmailStore& store, EmailService& service,
                                       EmailNotificationService& notifications,
                                       EmailAutoReplyScheduler& autoReplies,
                                       preferences::UserPreferences& preferences, Clock clock,
                                       QObject* parent)
    : QObject(parent), m_store(store), m_service(service), m_notifications(notifications),
      m_autoReplies(autoReplies), m_preferences(preferences),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

MailBackgroundSync::~MailBackgroundSync() = default;

MailBackgroundSync& MailBackgroundSync::shared()
{
    // Created at the first call and never deleted, so its destructor does not run during static
    // teardown at exit.
    static auto* sync = new MailBackgroundSync(
        EmailStore::shared(), EmailService::shared(), EmailNotificationService::shared(),
        EmailAutoReplyScheduler::shared(), preferences::UserPreferences::shared(), {});
    return *sync;
}

void MailBackgroundSync::later(int ms, std::function<void()> then)
{
    // With `this` as the timer's context, Qt drops the call once this object is destroyed; that is
    // why the callbacks may capture a bare `this`.
    QTimer::singleShot(platform::TimeScale::scaled(ms), this, std::move(then));
}

void MailBackgroundSync::start()
{
    // Each pass schedules its successor, so a second start would set a second endless chain going
    // beside the first.
    if (m_started)
        return;
    m_started = true;
    later(kPassInterval, [this] { pass(); });
}

void MailBackgroundSync::setAccount(const std::optional<QUuid>& accountId)
{
    // Kept apart from m_accountId so that "the screen chose no account" differs from "the screen
    // has not said yet". A pass already running keeps the account it began with.
    m_accountChosen = true;
    m_accountId = accountId;
}

std::optional<QUuid> MailBackgroundSync::passAccount() const
{
    // An explicit choice of none is returned as it is and must not fall through to the default
    // account.
    if (m_accountChosen)
        return m_accountId;
    if (const std::optional<EmailAccount> account = m_store.defaultAccount())
        return account->id;
    const QList<EmailAccount> accounts = m_store.accounts();
    if (!accounts.isEmpty())
        return accounts.first().id;
    return std::nullopt;
}

// --- one fetch per folder ---------------------------------------------------------

bool MailBackgroundSync::joinFolderSync(const QUuid& folderId, QObject* context, Done then)
{
    // False means that nothing was queued and `then` was not kept: the caller has to begin a fetch
    // of its own.
    const auto running = m_folderSyncs.find(folderId);
    if (running == m_folderSyncs.end())
        return false;
    running->waiting.append({QPointer<QObject>(context), std::move(then)});
    return true;
}

// The owner's own callback goes first into the waiting list, so it runs before those of callers
// that join later.
void MailBackgroundSync::beginFolderSync(const QUuid& folderId, QObject* owner, Done done)
{
    FolderSync sync;
    sync.owner = owner;
    sync.waiting.append({QPointer<QObject>(owner), std::move(done)});
    m_folderSyncs.insert(folderId, std::move(sync));
    // This object needs no watch on itself, and m_owners keeps an owner with several fetches from
    // being connected twice.
    if (owner != this && !m_owners.contains(owner)) {
        m_owners.insert(owner);
        // `gone` is already being destroyed and serves as a key alone. Removing it lets a later
        // object at the same address be watched afresh.
        connect(owner, &QObject::destroyed, this, [this](QObject* gone) {
            m_owners.remove(gone);
            ownerGone();
        });
    }
}

void MailBackgroundSync::endFolderSync(const QUuid& folderId)
{
    // The entry leaves the hash before any callback runs, so a callback can begin a new fetch of
    // the same folder. An unknown id yields an empty entry and nothing happens.
    const FolderSync ended = m_folderSyncs.take(folderId);
    for (const auto& [context, waiting] : ended.waiting) {
        if (context)
            finish(waiting);
    }
}

// The fetches of an owner that went end now: its results are dropped with
// it, so nothing else would end them.
void MailBackgroundSync::ownerGone()
{
    // The ids are collected first because endFolderSync() changes the hash being walked. QPointers
    // to an object are already null when its destroyed signal arrives, which is how its fetches
    // are recognised.
    QList<QUuid> orphaned;
    for (auto it = m_folderSyncs.cbegin(); it != m_folderSyncs.cend(); ++it) {
        if (!it->owner)
            orphaned.append(it.key());
    }
    for (const QUuid& id : std::as_const(orphaned))
        endFolderSync(id);
}

// --- fetching a folder's newest ---------------------------------------------------

void MailBackgroundSync::fetchNewest(const EmailAccount& account, const EmailFolder& folder,
                                     std::optional<QDateTime> since, std::optional<int> limit,
                                     QObject* context, std::function<void(Result<QList<EmailMessage>>)> done)
{
    // What the server says is taken in even when the caller has gone.
    auto deliver = whileAlive(context, std::move(done));
    // The store is asked with `this` as context, not the caller's, so the fetch goes on without
    // the caller; only `deliver` depends on it.
    m_store.folderUIDState(folder.id, this,
                           [this, account, folder, since, limit,
                            deliver = std::move(deliver)](std::optional<FolderUIDState> known) mutable {
                               fetchNewestKnowing(account, folder, since, limit, known, std::move(deliver));
                           });
}

// The fetch, the flags of the held messages it leaves out and the check of
// which held UIDs the server no longer has share one session; what is gone
// leaves the store before the fetched messages are merged into it.
void MailBackgroundSync::fetchNewestKnowing(const EmailAccount& account, const EmailFolder& folder,
                                            std::optional<QDateTime> since, std::optional<int> limit,
                                            std::optional<FolderUIDState> known,
                                            std::function<void(Result<QList<EmailMessage>>)> done)
{
    // The session work fills these three cells and the completion reads them. `server` stays empty
    // if the work never reached the check, which is why it is tested before it is dereferenced
    // twice.
    auto unseen = std::make_shared<std::optional<QList<quint32>>>();
    auto refreshed = std::make_shared<QList<EmailMessage>>();
    auto server = std::make_shared<std::optional<Result<ServerUIDs>>>();
    // The held messages are copied into the work here, before it starts, so the session work
    // itself does not reach into the store.
    detail::runOnSession<QList<EmailMessage>>(
        this, m_service, account, QStringLiteral("syncMessages"),
        [folder, since, limit, account, unseen, refreshed, server, known,
         held = m_store.messagesOf(folder.id)](LibEtPanIMAPSession& session) {
            *server = EmailService::serverUIDs(session, folder, known);
            // The check has just selected the folder; a second SELECT would
            // only cost the server another opening of it.
            auto fetched = **server ? EmailService::fetchSelectedMessages(session, folder, since, limit, account,
                                                                          unseen.get())
                                    : EmailService::fetchMessages(session, folder, since, limit, account,
                                                                  unseen.get());
            // After a failed fetch `refreshed` stays empty, and merge() then has no flags to save.
            if (fetched)
                *refreshed = EmailService::refreshedFlags(session, held, fetched.value());
            return fetched;
        },
        [this, folder, unseen, refreshed, server, known,
         done = std::move(done)](Result<QList<EmailMessage>> fetched) mutable {
            const bool checked = fetched && *server && **server;
            // With a known UIDVALIDITY of 7 and 9 from the server, this is true and the refreshed
            // flags are dropped. Without a known state there is nothing to compare and it stays
            // false.
            const bool reread =
                checked && known && known->uidValidity != (**server).value().state.uidValidity;
            auto merge = [this, folderId = folder.id, fetched, unseen, refreshed, reread,
                          done = std::move(done)] {
                if (fetched && *unseen)
                    m_store.setServerUnseen(folderId, **unseen);
                // Flags asked for under an earlier UIDVALIDITY belong to other messages.
                if (!refreshed->isEmpty() && !reread)
                    m_store.saveMessages(*refreshed, folderId, this, {});
                done(fetched);
            };
            // Without a usable UID list nothing may be removed from the store. A failed fetch also
            // comes this way, and merge() then just passes its error to `done`.
            if (!checked) {
                if (fetched && *server)
                    say(u"⚠️", QStringLiteral("无法检查服务器上已删除的邮件: ") + folder.name +
                                       QStringLiteral(" - ") + (**server).error().errorDescription());
                merge();
                return;
            }
            // merge() waits for the removal and runs whatever its result, so a database error
            // there does not hold back the fetched messages.
            m_store.applyServerUIDs(
                folder.id, (**server).value(), this,
                [merge = std::move(merge)](tarno::Result<qsizetype, EmailDatabaseError>) { merge(); });
        });
}

void MailBackgroundSync::whenFolderFilled(const QUuid& folderId, QObject* context,
                                          std::function<void(bool filledBefore)> then)
{
    // Messages in memory answer at once, so `then` may run before this function returns; otherwise
    // it runs after the database read. Ask before saving a fetch, or the fetched messages
    // themselves would make the folder look filled.
    if (!m_store.messagesOf(folderId).isEmpty()) {
        then(true);
        return;
    }
    m_store.loadMessages(folderId, false, context,
                         [this, folderId, then] { then(!m_store.messagesOf(folderId).isEmpty()); });
}

QList<EmailMessage> MailBackgroundSync::newMail(const EmailFolder& folder, bool filledBefore,
                                                QList<EmailMessage> fresh)
{
    // A first fill of 200 messages returns an empty list; 3 new ones in a folder filled before
    // come back as those 3.
    if (filledBefore || fresh.isEmpty())
        return fresh;
    say(u"📭", QStringLiteral("文件夹 ") + folder.name + QStringLiteral(" 首次同步，") +
                  QString::number(fresh.size()) + QStringLiteral(" 封已有邮件不发送新邮件通知"));
    return {};
}

// --- new mail ---------------------------------------------------------------------

void MailBackgroundSync::processNewMail(QList<EmailMessage> messages)
{
    if (messages.isEmpty())
        return;
    // The queue is shared by the steps that empty it, and the first step waits for the event loop,
    // so the caller finishes before any notification goes out.
    auto queue = std::make_shared<QList<EmailMessage>>(std::move(messages));
    QTimer::singleShot(0, this, [this, queue] { processNextNewMail(queue); });
}

void MailBackgroundSync::processNextNewMail(std::shared_ptr<QList<EmailMessage>> queue)
{
    if (queue->isEmpty())
        return;
    const EmailMessage message = queue->takeFirst();
    m_notifications.notifyNewEmail(message);
    // Read anew for each message, so switching the setting affects those still queued. The zero
    // timer returns to the event loop instead of recursing once per message.
    if (!m_preferences.emailAutoReplyEnabled()) {
        QTimer::singleShot(0, this, [this, queue] { processNextNewMail(queue); });
        return;
    }
    // The scheduler gets no context object, so the callback checks for itself whether this object
    // still exists. If not, the rest of the queue is dropped.
    const QPointer<MailBackgroundSync> self(this);
    m_autoReplies.processNewMessage(message, [self, queue] {
        if (self)
            self->processNextNewMail(queue);
    });
}

// --- the passes -------------------------------------------------------------------

void MailBackgroundSync::pass()
{
    const std::optional<QUuid> accountId = passAccount();
    // Nothing to walk now, but the timer is set again so that an account added or chosen later is
    // picked up.
    if (!accountId) {
        later(kPassInterval, [this] { pass(); });
        return;
    }
    auto pass = std::make_shared<Pass>();
    pass->accountId = *accountId;
    // An account without folders gives an empty list, and passFolder() ends the pass at once.
    pass->folders = m_store.folders().value(pass->accountId);
    say(u"🔄", QStringLiteral("后台同步：开始检查 ") + QString::number(pass->folders.size()) +
                  QStringLiteral(" 个文件夹..."));
    passFolder(pass);
}

void MailBackgroundSync::passFolder(std::shared_ptr<Pass> pass)
{
    // The one place where a walked pass schedules the next, so two passes do not overlap.
    if (pass->index >= pass->folders.size()) {
        say(u"🔄", QStringLiteral("后台同步：本轮完成"));
        later(kPassInterval, [this] { this->pass(); });
        return;
    }
    const EmailFolder folder = pass->folders[pass->index];
    auto next = [this, pass] {
        ++pass->index;
        passFolder(pass);
    };
    auto pauseThenNext = [this, next] { later(kFolderPause, next); };
    const qsizetype n = m_store.messagesOf(folder.id).size();
    // `n` is counted before loading and decides both steps. A folder with 700 messages gets a
    // database page but no fetch; one with 480 gets both, even if the page lifts it above 500.
    if (n >= databaseBelow) {
        pauseThenNext();
        return;
    }
    say(u"🔄", QStringLiteral("后台同步：文件夹 ") + folder.name + QStringLiteral(" 当前有 ") +
                  QString::number(n) + QStringLiteral(" 封，尝试加载更多..."));
    m_store.loadMessages(folder.id, true, this, [this, pass, folder, n, next, pauseThenNext] {
        if (n >= serverBelow) {
            pauseThenNext();
            return;
        }
        // Looked up again because the account may have been removed during the load. The remaining
        // folders are then stepped through without a pause.
        std::optional<EmailAccount> account;
        for (const EmailAccount& a : m_store.accounts()) {
            if (a.id == pass->accountId) {
                account = a;
                break;
            }
        }
        if (!account) {
            next();
            return;
        }
        // The user's own sync of the folder is fetching the same.
        if (m_folderSyncs.contains(folder.id)) {
            pauseThenNext();
            return;
        }
        say(u"🔄", QStringLiteral("后台同步：文件夹 ") + folder.name +
                      QStringLiteral(" 邮件较少，从服务器同步更多..."));
        const QList<EmailMessage> cached = m_store.messagesOf(folder.id);
        // The window reaches 365 days behind the oldest cached message, so it moves back as older
        // mail comes in: with the oldest from 1 June 2023, `since` is 1 June 2022.
        QDateTime oldest = m_clock();
        if (!cached.isEmpty()) {
            oldest =
                std::min_element(cached.begin(), cached.end(),
                                 [](const EmailMessage& a, const EmailMessage& b) { return a.date < b.date; })
                    ->date;
        }
        QDateTime since = oldest.toLocalTime().addDays(-365);
        // An invalid date cannot bound a search, so a moment far in the past takes its place.
        if (!since.isValid())
            since = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
        const EmailAccount owner = *account;
        say(u"🔄", QStringLiteral("后台同步：文件夹 ") + folder.name + QStringLiteral(" since=") +
                      since.toString(Qt::ISODate));
        beginFolderSync(folder.id, this, {});
        // Each way out of the fetch below has to come through here. A path that skipped it would
        // leave the folder marked as syncing and stop the chain of passes.
        const auto then = [this, id = folder.id, pauseThenNext] {
            endFolderSync(id);
            pauseThenNext();
        };
        fetchNewest(
            owner, folder, since, fetchLimit, this,
            [this, folder, pauseThenNext = then](Result<QList<EmailMessage>> fetched) {
                if (!fetched) {
                    say(u"❌", QStringLiteral("后台同步失败：") + folder.name + QStringLiteral(" - ") +
                                  fetched.error().errorDescription());
                    pauseThenNext();
                    return;
                }
                const QList<EmailMessage> list = fetched.value();
                if (list.isEmpty()) {
                    pauseThenNext();
                    return;
                }
                // Whether the folder was filled has to be settled before the save, as newMail()
                // uses it to tell a first fill from new mail.
                whenFolderFilled(folder.id, this, [this, folder, list, pauseThenNext](bool filledBefore) {
                    m_store.saveMessages(
                        list, folder.id, this,
                        [this, folder, filledBefore, pauseThenNext](EmailStore::SaveReport report) {
                            // What was held already is no news: only the new
                            // ones are counted and offered to the notifications.
                            const qsizetype added = report.newMessages.size();
                            if (added > 0)
                                say(u"🔄", QStringLiteral("后台同步：文件夹 ") + folder.name +
                                              QStringLiteral(" 同步了 ") + QString::number(added) +
                                              QStringLiteral(" 封新邮件"));
                            processNewMail(newMail(folder, filledBefore, std::move(report.newMessages)));
                            pauseThenNext();
                        });
                });
            });
    });
}

} // namespace tarno::mail
