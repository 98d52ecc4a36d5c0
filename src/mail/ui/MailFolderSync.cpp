/*
 * Moves mail from the server and the database into the store, and from there into the view model's
 * message list. It serves the sync of one folder, the loading of older pages, and a manual refresh
 * that walks through an account's folders one at a time. The work runs as chains of callbacks that
 * carry a Done to the end. The view model holds the shared state: page number, loading flags and
 * error text. A folder sync is registered with the background object by beginFolderSync and must
 * be closed by endFolderSync, so that a second request for the same folder can join it instead of
 * fetching again.
 */
#include "mail/ui/MailFolderSync.h"

#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "mail/ui/MailBackgroundSync.h"
#include "platform/TimeScale.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tarno::mail {

namespace {

using detail::finish;
using detail::flag;
using detail::say;

// Nanoseconds divided by 1e9 and printed with two decimals, so 1,234,567,890 ns becomes "1.23".
QString seconds(const QElapsedTimer& timer)
{
    return QString::asprintf("%.2f", double(timer.nsecsElapsed()) / 1e9);
}

qsizetype shownCount(const QList<EmailMessage>& list)
{
    return std::count_if(list.begin(), list.end(), [](const EmailMessage& m) { return !m.isDeleted; });
}

} // namespace

// The state of one load-more across the account's folders. The step callbacks share ownership of
// it, so it lives until the last step is done. The counter adds up the messages gained over all
// folders, not only the current one.
struct MailFolderSync::DatabasePage
{
    QList<EmailFolder> folders;
    qsizetype index = 0;
    qsizetype counter = 0;
    Done done;
};

// The state of one manual refresh, owned jointly by its callbacks. The first error is kept for the
// final status, while the count of succeeded folders decides whether the account counts as
// reached; both can be set in the same run.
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
      m_notifications(viewModel.m_notifications), m_background(viewModel.m_background),
      m_clock(viewModel.m_clock)
{
}

// The object is the timer's context, so a callback still waiting when the object is destroyed is
// never run.
void MailFolderSync::later(int ms, std::function<void()> then)
{
    QTimer::singleShot(platform::TimeScale::scaled(ms), this, std::move(then));
}

// Syncs the given folder, or the selected one when none is given. The early exits call finish and
// not endLoad, because this method has not raised a loading flag at that point.
void MailFolderSync::syncMessages(bool loadMore, std::optional<QUuid> folderId, bool showLoading, Done done)
{
    const std::optional<EmailAccount> account = m_vm.selectedAccount();
    if (!account) {
        finish(done);
        return;
    }
    const std::optional<QUuid> id = folderId ? folderId : m_vm.m_selectedFolderId;
    if (!id) {
        // No folder is selected, so the list is the merged one. Loading more then means showing
        // one page more of what the store already holds, with no server request.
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
    // Only a sync of the selected folder may show the loading state and go back to page 0. A sync
    // for an explicitly named folder leaves the page the user has reached alone.
    const bool foreground = !folderId && showLoading;
    if (foreground && !loadMore) {
        m_vm.setIsLoading(true);
        m_vm.m_currentPage = 0;
    }
    // Pages count from 0 and the number is raised before loading, because loadMoreInFolder works
    // out from it how many messages must be on show.
    if (loadMore) {
        m_vm.setIsLoadingMore(true);
        ++m_vm.m_currentPage;
    }
    m_vm.setErrorMessage(std::nullopt);
    if (loadMore) {
        loadMoreInFolder(*account, *folder, std::move(done));
        return;
    }
    // Runs when a sync of this folder that was already under way ends. The flag is captured before
    // updateMessages can change it, so if the sync left true and the rebuild sets false, the OR
    // brings true back.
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
    // Joining avoids a second fetch of the same folder. The callback holds its own copy of done,
    // so the caller is still answered when this returns early.
    if (m_background.joinFolderSync(folder->id, this, joined)) {
        say(u"🔗", QStringLiteral("文件夹 ") + folder->name + QStringLiteral(" 正在同步，等待这次同步完成"));
        return;
    }
    // The caller's done goes to the background object, and the variable is then reused for a
    // callback that closes the registration. From here each way out must call the new done, or the
    // folder would stay marked as syncing and later requests would wait on it.
    m_background.beginFolderSync(folder->id, this, std::move(done));
    done = [this, id = folder->id] { m_background.endFolderSync(id); };

    say(u"📥", QStringLiteral("开始同步邮件: ") + folder->name + QStringLiteral(", loadMore: false, limit: ") +
                  QString::number(m_vm.m_pageSize));
    // Shared ownership keeps the timer alive after this function returns, since the fetch callback
    // reads it later.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const EmailFolder target = *folder;
    // Asks for at most one page, with a date 30 days before the clock's time as the other bound:
    // on 31 March that is 1 March.
    m_background.fetchNewest(
        *account, target, m_clock().addDays(-30), m_vm.m_pageSize, this,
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
            // The filled state is obtained before the save, so newMail judges the folder as it was
            // without the messages just fetched.
            m_background.whenFolderFilled(
                target.id, this, [this, list, target, foreground, done](bool filledBefore) {
                    say(u"💾", QStringLiteral("开始保存 ") + QString::number(list.size()) +
                                  QStringLiteral(" 封邮件到Store..."));
                    auto saveTimer = std::make_shared<QElapsedTimer>();
                    saveTimer->start();
                    m_store.saveMessages(
                        list, target.id, this,
                        [this, list, target, filledBefore, foreground, saveTimer,
                         done](EmailStore::SaveReport report) {
                            say(u"💾", QStringLiteral("保存完成，耗时: ") + seconds(*saveTimer) +
                                          QStringLiteral("秒"));
                            // The new messages are worked out now, while the report is at hand,
                            // but the rest waits until the list is rebuilt. The rebuild sets the
                            // has-more flag from the store alone, so the server's answer has to be
                            // written after it.
                            auto decide = [this, n = list.size(),
                                           fresh = MailBackgroundSync::newMail(target, filledBefore,
                                                                               std::move(report.newMessages)),
                                           done] {
                                // A short page means the server had no more to give within the
                                // bounds asked for. With a page size of 50, 49 messages clear the
                                // flag and 50 set it.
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
                                m_background.processNewMail(fresh);
                                endLoad(done);
                            };
                            // A background sync rebuilds the list only when the merged list is on
                            // show; otherwise it goes straight to the closing step.
                            if (foreground || !m_vm.m_selectedFolderId)
                                m_vm.updateMessages(false, decide);
                            else
                                decide();
                        });
                });
        });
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
    // The page number is already raised here. With a page size of 50, page 1 needs 100 shown
    // messages; if the store has them, neither the database nor the server is asked.
    const qsizetype needed = qsizetype(m_vm.m_currentPage + 1) * m_vm.m_pageSize;
    if (shown >= needed) {
        m_vm.updateMessages(true, end);
        return;
    }
    // The size before the load is the only measure of success: if the store has not grown
    // afterwards, the database had nothing more for this folder and the server is asked.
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
    // Messages without a UID are skipped, so held UIDs of 120, 95 and 101 give 95. If no message
    // has one, this stays empty and the newest messages are fetched without a lower bound to start
    // from.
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
    // The session work captures copies of what it needs and not this object, so it reads no view
    // model state while it runs.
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
                                     // The flag is set inside the callback because updateMessages
                                     // changes it too; set earlier, the server's answer would be
                                     // overwritten.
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

// Going through endLoad means a failed sync also clears the loading flags and calls done, which
// for a registered sync closes its registration.
void MailFolderSync::failSync(const EmailServiceError& error, Done done)
{
    const QString description = error.errorDescription();
    m_vm.setErrorMessage(description);
    say(u"❌", QStringLiteral("加载邮件失败: ") + description);
    endLoad(done);
}

// The flags are cleared before done is called, so whatever done starts does not find the finished
// load still marked as running.
void MailFolderSync::endLoad(const Done& done)
{
    m_vm.setIsLoading(false);
    clearLoadingMore();
    finish(done);
}

void MailFolderSync::loadMoreMessages()
{
    // Both flags are raised below before the timer is started, so a second call made before the
    // work begins is turned away here.
    if (m_vm.m_isLoadingMore || m_loadMoreRunning || !m_vm.m_hasMoreMessages) {
        say(u"📄", QStringLiteral("loadMoreMessages 跳过：isLoadingMore=") + flag(m_vm.m_isLoadingMore) +
                      QStringLiteral(", hasMoreMessages=") + flag(m_vm.m_hasMoreMessages));
        return;
    }
    m_vm.setIsLoadingMore(true);
    m_loadMoreRunning = true;
    // The page is raised here only for the merged list. For a selected folder syncMessages raises
    // it, and doing it in both places would skip a page.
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

// Passed as the done of both load-more paths. It lowers the running mark and sets the view model's
// flag directly, which clearLoadingMore refuses to do while a load-more runs. If it were not
// reached, later load-more calls would be skipped.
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
    // A copy of the folder list, so the steps keep a stable index even if the store's folders
    // change meanwhile. An account with no entry gives an empty list and the first step goes
    // straight to the end.
    page->folders = m_store.folders().value(*m_vm.m_selectedAccountId);
    page->done = std::move(done);
    loadMoreFromDatabaseStep(page);
}

// Handles one folder per call and calls itself from the load's callback, so the folders are loaded
// one after another. The index moves on only after the gain is counted.
void MailFolderSync::loadMoreFromDatabaseStep(std::shared_ptr<DatabasePage> page)
{
    if (page->index < page->folders.size()) {
        const QUuid id = page->folders[page->index].id;
        const qsizetype before = m_store.messagesOf(id).size();
        // The second argument is true only when the folder already holds messages. A folder going
        // from 50 to 80 held messages adds 30 to the counter.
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
        // Deleted messages are left out of the held count because they are not shown. With nothing
        // gained, 120 held and 100 listed, there is still more to show; with 120 listed the end is
        // reached.
        m_vm.setHasMoreMessages(page->counter > 0 || m_vm.m_messages.size() < held);
        finish(page->done);
    });
}

// --- manual refresh ---------------------------------------------------------------

void MailFolderSync::refresh(const EmailAccount& account, Done done)
{
    // The user asked: a locked keyring may now show its unlock prompt.
    m_service.allowKeyringUnlock();
    // Progress runs from 0 to 0.3 for the folder listing and from 0.3 to 1 for the folders
    // themselves.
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
            // The failure text stays for two seconds, scaled by TimeScale, and is then cleared.
            // The caller's done does not wait for that, only for the account state to be written.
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
    // Also the way out for an account that lists no folders, so the progress division below never
    // sees a count of 0.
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
        // With 4 folders the first one done gives 0.25 * 0.7 + 0.3 = 0.475, and the last gives
        // 1.0. Failed folders count too, so the bar still reaches the end.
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
            // The folder returned by the save is used from here on, not the listed one, so the
            // sync is registered and its messages are stored under the id the store knows.
            const EmailFolder folder = saved.value();
            // A sync of the folder running now brings what this would.
            if (m_background.joinFolderSync(folder.id, this, [advance] { advance(std::nullopt); }))
                return;
            m_background.beginFolderSync(folder.id, this, {});
            // Wraps advance so that the registration is closed before the next folder starts. The
            // fetch callback below captures it under the name advance, so its error and success
            // paths both close the sync.
            auto then = [this, id = folder.id, advance](const std::optional<QString>& error) {
                m_background.endFolderSync(id);
                advance(error);
            };
            // Unlike syncMessages, this passes neither a date nor a limit.
            m_background.fetchNewest(
                job->account, folder, std::nullopt, std::nullopt, this,
                [this, folder, advance = std::move(then)](Result<QList<EmailMessage>> fetched) {
                    if (!fetched) {
                        advance(fetched.error().errorDescription());
                        return;
                    }
                    const QList<EmailMessage> list = fetched.value();
                    m_background.whenFolderFilled(
                        folder.id, this, [this, folder, list, advance](bool filledBefore) {
                            m_store.saveMessages(
                                list, folder.id, this,
                                [this, folder, filledBefore, advance](EmailStore::SaveReport report) {
                                    // The refresh moves on before the notifications go out; the
                                    // folder and the report are held by value, so they do not
                                    // depend on the job's current index.
                                    advance(std::nullopt);
                                    const QList<EmailMessage> fresh = MailBackgroundSync::newMail(
                                        folder, filledBefore, std::move(report.newMessages));
                                    for (const EmailMessage& m : fresh)
                                        m_notifications.notifyNewEmail(m);
                                });
                        });
                });
        });
}

void MailFolderSync::finishRefresh(std::shared_ptr<Refresh> job)
{
    // Runs last, after the account state is written and any follow-up sync has ended. That sync
    // clears the error text when it starts, so the first error is put back here unless the sync
    // has left one of its own.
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
    // If one folder of three succeeds, the account is stored as connected with the current time,
    // although the status line still reports a failure. If all three fail, it is stored as an
    // error with no time.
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
                                       // The user may have switched accounts during the refresh.
                                       // syncMessages works on the selected account, so it runs
                                       // only if that is still the refreshed one.
                                       if (m_vm.m_selectedAccountId == job->account.id)
                                           syncMessages(false, std::nullopt, true, end);
                                       else
                                           end();
                                   });
}

} // namespace tarno::mail
