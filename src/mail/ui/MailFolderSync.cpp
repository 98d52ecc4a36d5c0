#include "mail/ui/MailFolderSync.h"

#include "mail/store/EmailAutoReplyScheduler.h"
#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace tarno::mail {

namespace {

using detail::finish;
using detail::flag;
using detail::say;

constexpr int backgroundDatabaseBelow = EmailViewModel::backgroundDatabaseBelow;
constexpr int backgroundServerBelow = EmailViewModel::backgroundServerBelow;

QString seconds(const QElapsedTimer& timer)
{
    return QString::asprintf("%.2f", double(timer.nsecsElapsed()) / 1e9);
}

qsizetype shownCount(const QList<EmailMessage>& list)
{
    return std::count_if(list.begin(), list.end(), [](const EmailMessage& m) { return !m.isDeleted; });
}

} // namespace

struct MailFolderSync::BackgroundPass
{
    QUuid accountId;
    QList<EmailFolder> folders;
    qsizetype index = 0;
};

struct MailFolderSync::DatabasePage
{
    QList<EmailFolder> folders;
    qsizetype index = 0;
    qsizetype counter = 0;
    Done done;
};

struct MailFolderSync::Refresh
{
    EmailAccount account;
    QList<EmailFolder> folders;
    qsizetype index = 0;
    std::optional<QString> firstError;
    qsizetype succeeded = 0;
    Done done;
};

MailFolderSync::MailFolderSync(EmailViewModel& viewModel)
    : m_vm(viewModel), m_store(viewModel.m_store), m_service(viewModel.m_service),
      m_notifications(viewModel.m_notifications), m_autoReplies(viewModel.m_autoReplies),
      m_preferences(viewModel.m_preferences), m_clock(viewModel.m_clock)
{
}

void MailFolderSync::later(int ms, std::function<void()> then)
{
    QTimer::singleShot(platform::TimeScale::scaled(ms), this, std::move(then));
}

void MailFolderSync::startBackgroundLoop(int ms)
{
    later(ms, [this] { backgroundPass(); });
}

void MailFolderSync::syncMessages(bool loadMore, std::optional<QUuid> folderId, bool showLoading, Done done)
{
    const std::optional<EmailAccount> account = m_vm.selectedAccount();
    if (!account) {
        finish(done);
        return;
    }
    const std::optional<QUuid> id = folderId ? folderId : m_vm.m_selectedFolderId;
    if (!id) {
        if (!folderId && loadMore) {
            ++m_vm.m_currentPage;
            m_vm.updateMessages(true, std::move(done));
            return;
        }
        finish(done);
        return;
    }
    const std::optional<EmailFolder> folder = m_vm.findFolder(*id);
    if (!folder) {
        finish(done);
        return;
    }
    const bool foreground = !folderId && showLoading;
    if (foreground && !loadMore) {
        m_vm.setIsLoading(true);
        m_vm.m_currentPage = 0;
    }
    if (loadMore) {
        m_vm.setIsLoadingMore(true);
        ++m_vm.m_currentPage;
    }
    m_vm.setErrorMessage(std::nullopt);
    if (loadMore) {
        loadMoreInFolder(*account, *folder, std::move(done));
        return;
    }
    const auto joined = [this, foreground, done] {
        // Rebuilding the list says only whether the store holds more; whether
        // the server may is what the joined sync left (or unknown, so true).
        const auto end = [this, done, more = m_vm.m_hasMoreMessages] {
            m_vm.setHasMoreMessages(more || m_vm.m_hasMoreMessages);
            endLoad(done);
        };
        if (foreground || !m_vm.m_selectedFolderId)
            m_vm.updateMessages(false, end);
        else
            end();
    };
    if (joinFolderSync(folder->id, joined)) {
        say(u"🔗", QStringLiteral("文件夹 ") + folder->name + QStringLiteral(" 正在同步，等待这次同步完成"));
        return;
    }
    beginFolderSync(folder->id, std::move(done));
    done = [this, id = folder->id] { endFolderSync(id); };

    say(u"📥", QStringLiteral("开始同步邮件: ") + folder->name + QStringLiteral(", loadMore: false, limit: ") +
                  QString::number(m_vm.m_pageSize));
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const EmailFolder target = *folder;
    fetchNewest(
        *account, target, m_clock().addDays(-30), m_vm.m_pageSize,
        [this, target, foreground, timer, done](Result<QList<EmailMessage>> fetched) {
            if (!fetched) {
                failSync(fetched.error(), done);
                return;
            }
            const QList<EmailMessage> list = fetched.value();
            say(u"⏱️", QStringLiteral("同步完成，耗时: ") + seconds(*timer) +
                               QStringLiteral("秒, 获取: ") + QString::number(list.size()) +
                               QStringLiteral("封"));
            if (list.isEmpty()) {
                m_vm.setHasMoreMessages(false);
                say(u"📄", QStringLiteral("首次加载未获取到邮件"));
                endLoad(done);
                return;
            }
            whenFolderFilled(target.id, [this, list, target, foreground, done](bool filledBefore) {
                say(u"💾", QStringLiteral("开始保存 ") + QString::number(list.size()) +
                              QStringLiteral(" 封邮件到Store..."));
                auto saveTimer = std::make_shared<QElapsedTimer>();
                saveTimer->start();
                m_store.saveMessages(
                    list, target.id, this,
                    [this, list, target, filledBefore, foreground, saveTimer,
                     done](EmailStore::SaveReport report) {
                        say(u"💾",
                            QStringLiteral("保存完成，耗时: ") + seconds(*saveTimer) + QStringLiteral("秒"));
                        auto decide = [this, n = list.size(),
                                       fresh = newMail(target, filledBefore, std::move(report.newMessages)),
                                       done] {
                            if (n < m_vm.m_pageSize) {
                                m_vm.setHasMoreMessages(false);
                                say(u"📄", QStringLiteral("首次加载：返回 ") + QString::number(n) +
                                              QStringLiteral(" 封，少于 pageSize ") +
                                              QString::number(m_vm.m_pageSize) +
                                              QStringLiteral("，可能没有更多"));
                            } else {
                                m_vm.setHasMoreMessages(true);
                                say(u"📄", QStringLiteral("首次加载：返回 ") + QString::number(n) +
                                              QStringLiteral(" 封，可能还有更多"));
                            }
                            processNewMail(fresh);
                            endLoad(done);
                        };
                        if (foreground || !m_vm.m_selectedFolderId)
                            m_vm.updateMessages(false, decide);
                        else
                            decide();
                    });
            });
        });
}

void MailFolderSync::whenFolderFilled(const QUuid& folderId, std::function<void(bool filledBefore)> then)
{
    if (!m_store.messagesOf(folderId).isEmpty()) {
        then(true);
        return;
    }
    m_store.loadMessages(folderId, false, this,
                         [this, folderId, then] { then(!m_store.messagesOf(folderId).isEmpty()); });
}

bool MailFolderSync::joinFolderSync(const QUuid& folderId, Done then)
{
    const auto running = m_folderSyncs.find(folderId);
    if (running == m_folderSyncs.end())
        return false;
    running->append(std::move(then));
    return true;
}

void MailFolderSync::beginFolderSync(const QUuid& folderId, Done done)
{
    m_folderSyncs.insert(folderId, {std::move(done)});
}

void MailFolderSync::endFolderSync(const QUuid& folderId)
{
    for (const Done& waiting : m_folderSyncs.take(folderId))
        finish(waiting);
}

void MailFolderSync::fetchNewest(const EmailAccount& account, const EmailFolder& folder,
                                 std::optional<QDateTime> since, std::optional<int> limit,
                                 std::function<void(Result<QList<EmailMessage>>)> done)
{
    m_store.folderUIDState(folder.id, this,
                           [this, account, folder, since, limit,
                            done = std::move(done)](std::optional<FolderUIDState> known) mutable {
                               fetchNewestKnowing(account, folder, since, limit, known, std::move(done));
                           });
}

// The fetch, the flags of the held messages it leaves out and the check of
// which held UIDs the server no longer has share one session; what is gone
// leaves the store before the fetched messages are merged into it.
void MailFolderSync::fetchNewestKnowing(const EmailAccount& account, const EmailFolder& folder,
                                        std::optional<QDateTime> since, std::optional<int> limit,
                                        std::optional<FolderUIDState> known,
                                        std::function<void(Result<QList<EmailMessage>>)> done)
{
    auto unseen = std::make_shared<std::optional<QList<quint32>>>();
    auto refreshed = std::make_shared<QList<EmailMessage>>();
    auto server = std::make_shared<std::optional<Result<ServerUIDs>>>();
    detail::runOnSession<QList<EmailMessage>>(
        this, m_service, account, QStringLiteral("syncMessages"),
        [folder, since, limit, account, unseen, refreshed, server, known,
         held = m_store.messagesOf(folder.id)](LibEtPanIMAPSession& session) {
            *server = EmailService::serverUIDs(session, folder, known);
            auto fetched = EmailService::fetchMessages(session, folder, since, limit, account, unseen.get());
            if (fetched)
                *refreshed = EmailService::refreshedFlags(session, held, fetched.value());
            return fetched;
        },
        [this, folder, unseen, refreshed, server, known,
         done = std::move(done)](Result<QList<EmailMessage>> fetched) mutable {
            const bool checked = fetched && *server && **server;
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
            if (!checked) {
                if (fetched && *server)
                    say(u"⚠️", QStringLiteral("无法检查服务器上已删除的邮件: ") + folder.name +
                                       QStringLiteral(" - ") + (**server).error().errorDescription());
                merge();
                return;
            }
            m_store.applyServerUIDs(
                folder.id, (**server).value(), this,
                [merge = std::move(merge)](tarno::Result<qsizetype, EmailDatabaseError>) { merge(); });
        });
}

QList<EmailMessage> MailFolderSync::newMail(const EmailFolder& folder, bool filledBefore,
                                            QList<EmailMessage> fresh)
{
    if (filledBefore || fresh.isEmpty())
        return fresh;
    say(u"📭", QStringLiteral("文件夹 ") + folder.name + QStringLiteral(" 首次同步，") +
                  QString::number(fresh.size()) + QStringLiteral(" 封已有邮件不发送新邮件通知"));
    return {};
}

// A load-more in a folder: the next page of what the store holds, else the
// next database page, else the server's messages below the smallest UID
// held.
void MailFolderSync::loadMoreInFolder(const EmailAccount& account, const EmailFolder& folder, Done done)
{
    const QList<EmailMessage> held = m_store.messagesOf(folder.id);
    qsizetype shown = 0;
    const EmailMessage* oldest = m_vm.heldShown(folder.id, held, &shown);
    if (oldest)
        say(u"📥", QStringLiteral("加载更多：从 ") + oldest->date.toString(Qt::ISODate) +
                      QStringLiteral(" 往前加载更早的邮件"));
    say(u"📥", QStringLiteral("开始同步邮件: ") + folder.name + QStringLiteral(", loadMore: true, limit: ") +
                  QString::number(m_vm.m_pageSize));
    auto end = [this, done] { endLoad(done); };
    const qsizetype needed = qsizetype(m_vm.m_currentPage + 1) * m_vm.m_pageSize;
    if (shown >= needed) {
        m_vm.updateMessages(true, end);
        return;
    }
    const qsizetype before = held.size();
    m_store.loadMessages(folder.id, true, this, [this, account, folder, before, end, done] {
        if (m_store.messagesOf(folder.id).size() > before) {
            m_vm.updateMessages(true, end);
            return;
        }
        fetchOlderFromServer(account, folder, done);
    });
}

void MailFolderSync::fetchOlderFromServer(const EmailAccount& account, const EmailFolder& folder, Done done)
{
    std::optional<quint32> smallest;
    // Read through a const list: iterating a shared copy would copy it whole.
    const QList<EmailMessage> held = m_store.messagesOf(folder.id);
    for (const EmailMessage& m : held) {
        if (m.uid && (!smallest || *m.uid < *smallest))
            smallest = m.uid;
    }
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const int limit = m_vm.m_pageSize;
    detail::runOnSession<QList<EmailMessage>>(
        this, m_service, account, QStringLiteral("syncMessages"),
        [folder, smallest, limit, account](LibEtPanIMAPSession& session) {
            if (smallest)
                return EmailService::fetchMessagesBelowUID(session, folder, *smallest, limit, account);
            return EmailService::fetchMessages(session, folder, std::nullopt, limit, account);
        },
        [this, folder, timer, done](Result<QList<EmailMessage>> fetched) {
            if (!fetched) {
                failSync(fetched.error(), done);
                return;
            }
            const QList<EmailMessage> list = fetched.value();
            say(u"⏱️", QStringLiteral("同步完成，耗时: ") + seconds(*timer) +
                               QStringLiteral("秒, 获取: ") + QString::number(list.size()) +
                               QStringLiteral("封"));
            auto end = [this, done] { endLoad(done); };
            if (list.isEmpty()) {
                m_vm.setHasMoreMessages(false);
                say(u"📄", QStringLiteral("加载更多时未获取到邮件，已加载所有邮件"));
                end();
                return;
            }
            say(u"💾", QStringLiteral("开始保存 ") + QString::number(list.size()) +
                          QStringLiteral(" 封邮件到Store..."));
            auto saveTimer = std::make_shared<QElapsedTimer>();
            saveTimer->start();
            // An older page is no new mail: no notification, no reply.
            m_store.saveMessages(list, folder.id, this,
                                 [this, n = list.size(), saveTimer, end](EmailStore::SaveReport) {
                                     say(u"💾", QStringLiteral("保存完成，耗时: ") + seconds(*saveTimer) +
                                                   QStringLiteral("秒"));
                                     m_vm.updateMessages(true, [this, n, end] {
                                         const bool more = n >= m_vm.m_pageSize;
                                         m_vm.setHasMoreMessages(more);
                                         say(u"📄", QStringLiteral("加载更多：返回 ") + QString::number(n) +
                                                       (more ? QStringLiteral(" 封，可能还有更多")
                                                             : QStringLiteral(" 封，hasMoreMessages=false")));
                                         end();
                                     });
                                 });
        });
}

void MailFolderSync::failSync(const EmailServiceError& error, Done done)
{
    const QString description = error.errorDescription();
    m_vm.setErrorMessage(description);
    say(u"❌", QStringLiteral("加载邮件失败: ") + description);
    endLoad(done);
}

void MailFolderSync::endLoad(const Done& done)
{
    m_vm.setIsLoading(false);
    clearLoadingMore();
    finish(done);
}

void MailFolderSync::processNewMail(QList<EmailMessage> messages)
{
    if (messages.isEmpty())
        return;
    auto queue = std::make_shared<QList<EmailMessage>>(std::move(messages));
    QTimer::singleShot(0, this, [this, queue] { processNextNewMail(queue); });
}

void MailFolderSync::processNextNewMail(std::shared_ptr<QList<EmailMessage>> queue)
{
    if (queue->isEmpty())
        return;
    const EmailMessage message = queue->takeFirst();
    m_notifications.notifyNewEmail(message);
    if (!m_preferences.emailAutoReplyEnabled()) {
        QTimer::singleShot(0, this, [this, queue] { processNextNewMail(queue); });
        return;
    }
    const QPointer<MailFolderSync> self(this);
    m_autoReplies.processNewMessage(message, [self, queue] {
        if (self)
            self->processNextNewMail(queue);
    });
}

void MailFolderSync::loadMoreMessages()
{
    if (m_vm.m_isLoadingMore || m_loadMoreRunning || !m_vm.m_hasMoreMessages) {
        say(u"📄", QStringLiteral("loadMoreMessages 跳过：isLoadingMore=") + flag(m_vm.m_isLoadingMore) +
                      QStringLiteral(", hasMoreMessages=") + flag(m_vm.m_hasMoreMessages));
        return;
    }
    m_vm.setIsLoadingMore(true);
    m_loadMoreRunning = true;
    if (!m_vm.m_selectedFolderId) {
        ++m_vm.m_currentPage;
        QTimer::singleShot(0, this, [this] {
            m_vm.updateMessages(true, [this] { loadMoreFromDatabase([this] { endLoadMore(); }); });
        });
        return;
    }
    QTimer::singleShot(0, this,
                       [this] { syncMessages(true, std::nullopt, true, [this] { endLoadMore(); }); });
}

// A sync ending while a load-more runs leaves the flag to the load-more:
// clearing it would let a second load-more start beside the first, and both
// would ask for the same older page.
void MailFolderSync::clearLoadingMore()
{
    if (!m_loadMoreRunning)
        m_vm.setIsLoadingMore(false);
}

void MailFolderSync::endLoadMore()
{
    m_loadMoreRunning = false;
    m_vm.setIsLoadingMore(false);
}

void MailFolderSync::loadMoreFromDatabase(Done done)
{
    if (!m_vm.m_selectedAccountId) {
        finish(done);
        return;
    }
    auto page = std::make_shared<DatabasePage>();
    page->folders = m_store.folders().value(*m_vm.m_selectedAccountId);
    page->done = std::move(done);
    loadMoreFromDatabaseStep(page);
}

void MailFolderSync::loadMoreFromDatabaseStep(std::shared_ptr<DatabasePage> page)
{
    if (page->index < page->folders.size()) {
        const QUuid id = page->folders[page->index].id;
        const qsizetype before = m_store.messagesOf(id).size();
        m_store.loadMessages(id, before > 0, this, [this, page, id, before] {
            page->counter += m_store.messagesOf(id).size() - before;
            ++page->index;
            loadMoreFromDatabaseStep(page);
        });
        return;
    }
    if (page->counter == 0)
        say(u"📄", QStringLiteral(
                      "从数据库加载更多邮件完成，无新邮件，但可能服务器上还有，保持 hasMoreMessages = true"));
    else
        say(u"📄", QStringLiteral("从数据库加载更多邮件完成，加载了 ") + QString::number(page->counter) +
                      QStringLiteral(" 封，可能还有更多"));
    m_vm.updateMessages(true, [this, page] {
        // Nothing more in the database and every held message shown: the
        // end of the merged list.
        qsizetype held = 0;
        for (const EmailFolder& f : std::as_const(page->folders))
            held += shownCount(m_store.messagesOf(f.id));
        m_vm.setHasMoreMessages(page->counter > 0 || m_vm.m_messages.size() < held);
        finish(page->done);
    });
}

// --- background top-up ----------------------------------------------------------

void MailFolderSync::backgroundPass()
{
    if (!m_vm.m_selectedAccountId) {
        later(30000, [this] { backgroundPass(); });
        return;
    }
    auto pass = std::make_shared<BackgroundPass>();
    pass->accountId = *m_vm.m_selectedAccountId;
    pass->folders = m_store.folders().value(pass->accountId);
    say(u"🔄", QStringLiteral("后台同步：开始检查 ") + QString::number(pass->folders.size()) +
                  QStringLiteral(" 个文件夹..."));
    backgroundFolder(pass);
}

void MailFolderSync::backgroundFolder(std::shared_ptr<BackgroundPass> pass)
{
    if (pass->index >= pass->folders.size()) {
        say(u"🔄", QStringLiteral("后台同步：本轮完成"));
        later(30000, [this] { backgroundPass(); });
        return;
    }
    const EmailFolder folder = pass->folders[pass->index];
    auto next = [this, pass] {
        ++pass->index;
        backgroundFolder(pass);
    };
    auto pauseThenNext = [this, next] { later(2000, next); };
    const qsizetype n = m_store.messagesOf(folder.id).size();
    if (n >= backgroundDatabaseBelow) {
        pauseThenNext();
        return;
    }
    say(u"🔄", QStringLiteral("后台同步：文件夹 ") + folder.name + QStringLiteral(" 当前有 ") +
                  QString::number(n) + QStringLiteral(" 封，尝试加载更多..."));
    m_store.loadMessages(folder.id, true, this, [this, pass, folder, n, next, pauseThenNext] {
        if (n >= backgroundServerBelow) {
            pauseThenNext();
            return;
        }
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
        QDateTime oldest = m_clock();
        if (!cached.isEmpty()) {
            oldest =
                std::min_element(cached.begin(), cached.end(),
                                 [](const EmailMessage& a, const EmailMessage& b) { return a.date < b.date; })
                    ->date;
        }
        QDateTime since = oldest.toLocalTime().addDays(-365);
        if (!since.isValid())
            since = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
        const EmailAccount owner = *account;
        const int limit = m_vm.m_pageSize;
        say(u"🔄", QStringLiteral("后台同步：文件夹 ") + folder.name + QStringLiteral(" since=") +
                      since.toString(Qt::ISODate));
        beginFolderSync(folder.id, {});
        const auto then = [this, id = folder.id, pauseThenNext] {
            endFolderSync(id);
            pauseThenNext();
        };
        fetchNewest(owner, folder, since, limit,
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
                        whenFolderFilled(folder.id, [this, folder, list, pauseThenNext](bool filledBefore) {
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
                                    processNewMail(
                                        newMail(folder, filledBefore, std::move(report.newMessages)));
                                    pauseThenNext();
                                });
                        });
                    });
    });
}

// --- manual refresh ---------------------------------------------------------------

void MailFolderSync::refresh(const EmailAccount& account, Done done)
{
    // The user asked: a locked keyring may now show its unlock prompt.
    m_service.allowKeyringUnlock();
    m_vm.setIsLoading(true);
    m_vm.setSyncProgress(0.0);
    m_vm.setSyncStatus(QStringLiteral("正在同步..."));
    m_vm.setErrorMessage(std::nullopt);
    auto job = std::make_shared<Refresh>();
    job->account = account;
    job->done = std::move(done);
    m_service.fetchFolders(account, this, [this, job](Result<QList<EmailFolder>> listed) {
        if (!listed) {
            job->firstError = listed.error().errorDescription();
            m_vm.setErrorMessage(job->firstError);
            m_vm.setSyncStatus(QStringLiteral("同步失败"));
            m_vm.setIsLoading(false);
            later(2000, [this] {
                m_vm.setSyncStatus(QString());
                m_vm.setSyncProgress(0.0);
            });
            // The server could not be reached or refused the listing.
            m_store.updateAccountSyncState(job->account.id, ConnectionStatus::error, std::nullopt, this,
                                           [job](EmailStore::DbOutcome) { finish(job->done); });
            return;
        }
        job->folders = listed.value();
        m_vm.setSyncProgress(0.3);
        m_vm.setSyncStatus(QStringLiteral("已获取 ") + QString::number(job->folders.size()) +
                           QStringLiteral(" 个文件夹"));
        refreshFolder(job);
    });
}

void MailFolderSync::refreshFolder(std::shared_ptr<Refresh> job)
{
    if (job->index >= job->folders.size()) {
        finishRefresh(job);
        return;
    }
    const EmailFolder listed = job->folders[job->index];
    // A folder that fails is skipped; the refresh goes on with the next.
    auto advance = [this, job, listed](const std::optional<QString>& error) {
        if (error) {
            say(u"❌", QStringLiteral("同步文件夹失败: ") + listed.name + QStringLiteral(" - ") + *error);
            if (!job->firstError)
                job->firstError = error;
        } else {
            ++job->succeeded;
        }
        const double n = double(job->folders.size());
        m_vm.setSyncProgress(double(job->index + 1) / n * 0.7 + 0.3);
        m_vm.setSyncStatus(QStringLiteral("正在同步 ") + listed.name + QStringLiteral("..."));
        ++job->index;
        refreshFolder(job);
    };
    m_store.saveFolder(
        listed, this, [this, job, advance](tarno::Result<EmailFolder, EmailDatabaseError> saved) {
            if (!saved) {
                advance(saved.error().description());
                return;
            }
            const EmailFolder folder = saved.value();
            // A sync of the folder running now brings what this would.
            if (joinFolderSync(folder.id, [advance] { advance(std::nullopt); }))
                return;
            beginFolderSync(folder.id, {});
            auto then = [this, id = folder.id, advance](const std::optional<QString>& error) {
                endFolderSync(id);
                advance(error);
            };
            fetchNewest(job->account, folder, std::nullopt, std::nullopt,
                        [this, folder, advance = std::move(then)](Result<QList<EmailMessage>> fetched) {
                            if (!fetched) {
                                advance(fetched.error().errorDescription());
                                return;
                            }
                            const QList<EmailMessage> list = fetched.value();
                            whenFolderFilled(folder.id, [this, folder, list, advance](bool filledBefore) {
                                m_store.saveMessages(
                                    list, folder.id, this,
                                    [this, folder, filledBefore, advance](EmailStore::SaveReport report) {
                                        advance(std::nullopt);
                                        const QList<EmailMessage> fresh =
                                            newMail(folder, filledBefore, std::move(report.newMessages));
                                        for (const EmailMessage& m : fresh)
                                            m_notifications.notifyNewEmail(m);
                                    });
                            });
                        });
        });
}

void MailFolderSync::finishRefresh(std::shared_ptr<Refresh> job)
{
    auto end = [this, job] {
        if (job->firstError) {
            m_vm.setSyncStatus(QStringLiteral("同步失败"));
            if (!m_vm.m_errorMessage)
                m_vm.setErrorMessage(job->firstError);
        }
        m_vm.setIsLoading(false);
        later(2000, [this] {
            m_vm.setSyncStatus(QString());
            m_vm.setSyncProgress(0.0);
        });
        finish(job->done);
    };
    if (job->firstError) {
        m_vm.setSyncStatus(QStringLiteral("同步失败"));
    } else {
        m_vm.setSyncStatus(QStringLiteral("同步完成"));
        m_vm.setSyncProgress(1.0);
    }
    // Only the refresh's own fields, onto the account as it is stored now:
    // an edit saved meanwhile stays, and a deleted account is not written
    // back. A refresh whose every folder failed reached nothing.
    const bool reached = job->folders.isEmpty() || job->succeeded > 0;
    const std::optional<QDateTime> synced = reached ? std::optional(m_clock()) : std::nullopt;
    m_store.updateAccountSyncState(job->account.id,
                                   reached ? ConnectionStatus::connected : ConnectionStatus::error, synced,
                                   this, [this, job, end](EmailStore::DbOutcome written) {
                                       if (!written) {
                                           if (!job->firstError)
                                               job->firstError = written.error().description();
                                           end();
                                           return;
                                       }
                                       if (m_vm.m_selectedAccountId == job->account.id)
                                           syncMessages(false, std::nullopt, true, end);
                                       else
                                           end();
                                   });
}

} // namespace tarno::mail
