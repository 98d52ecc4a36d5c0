// The mail screen's search: the loaded messages first, then the server when
// they give few hits.
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QFutureWatcher>
#include <QStringMatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

namespace tarno::mail {

namespace {

using detail::say;

// Local hits at which the server is not asked, and the shortest query it
// is asked for.
constexpr qsizetype kEnoughLocalHits = 20;
constexpr qsizetype kShortestServerQuery = 3;
constexpr int kSingleFolderLimit = 100;
constexpr int kPerFolderLimit = 50;
constexpr qsizetype kMostFolders = 10;

template <class R> void offThread(QObject* context, std::function<R()> job, std::function<void(R)> then)
{
    auto* watcher = new QFutureWatcher<R>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(job)));
}

// Case-insensitive: the fields are large (whole text bodies), and matching
// with case folding spares a lower-cased copy of each one per run.
bool holds(const QString& field, const QStringMatcher& query)
{
    return query.indexIn(field) >= 0;
}

} // namespace

struct EmailViewModel::SearchRun
{
    std::atomic<bool> cancelled{false};
    QString query;
    QList<EmailMessage> messages;
    std::optional<EmailAccount> account;
    // The list it searches: the selected account (by id, also when the
    // store has no such account) and folder, none for all mail.
    std::optional<QUuid> accountId;
    std::optional<QUuid> folderId;

    QList<EmailMessage> local;
    QList<EmailMessage> server;
    QList<EmailFolder> folders;
    bool singleFolder = false;
    qsizetype index = 0;

    // The server's hits as merged, kept so a changed list is searched
    // again locally without asking the server once more.
    QList<EmailMessage> serverHits;
    bool localOnly = false;
    bool published = false;
    bool listChanged = false;
};

QList<EmailMessage> EmailViewModel::localSearchMatches(const QList<EmailMessage>& messages,
                                                       const QString& query)
{
    const QStringMatcher matcher(query.toLower(), Qt::CaseInsensitive);
    QList<EmailMessage> out;
    for (const EmailMessage& m : messages) {
        if (holds(m.subject, matcher) || holds(m.from.email, matcher) ||
            (m.from.name && holds(*m.from.name, matcher)) || holds(m.preview, matcher) ||
            (m.textBody && holds(*m.textBody, matcher)))
            out.append(m);
    }
    return out;
}

void EmailViewModel::search(const QString& query)
{
    if (m_searchTask)
        m_searchTask->cancelled = true;
    if (query.isEmpty()) {
        setSearchResults({});
        setSearchResultsQuery(QString());
        return;
    }
    auto run = std::make_shared<SearchRun>();
    run->query = query;
    run->messages = m_messages;
    run->account = selectedAccount();
    run->accountId = m_selectedAccountId;
    run->folderId = m_selectedFolderId;
    m_searchTask = run;
    searchLocally(std::move(run));
}

void EmailViewModel::searchLocally(std::shared_ptr<SearchRun> run)
{
    if (run->cancelled)
        return;
    offThread<QList<EmailMessage>>(
        this, [run] { return localSearchMatches(run->messages, run->query); },
        [this, run](QList<EmailMessage> local) {
            run->local = std::move(local);
            run->messages.clear();
            if (run->cancelled)
                return;
            if (run->localOnly) {
                searchMerge(run);
                return;
            }
            if (run->local.size() < kEnoughLocalHits && characterCount(run->query) >= kShortestServerQuery &&
                run->account)
                searchServer(run);
            else
                searchMerge(run);
        });
}

void EmailViewModel::searchServer(std::shared_ptr<SearchRun> run)
{
    const std::optional<EmailFolder> folder = run->folderId ? findFolder(*run->folderId) : std::nullopt;
    if (folder) {
        run->singleFolder = true;
        run->folders = {*folder};
    } else {
        run->folders = m_store.folders().value(run->account->id).mid(0, kMostFolders);
    }
    searchNextFolder(std::move(run));
}

void EmailViewModel::searchNextFolder(std::shared_ptr<SearchRun> run)
{
    if (!run->singleFolder && run->cancelled)
        return;
    if (run->index >= run->folders.size()) {
        searchMerge(std::move(run));
        return;
    }
    const EmailFolder folder = run->folders[run->index];
    const EmailAccount account = *run->account;
    const int limit = run->singleFolder ? kSingleFolderLimit : kPerFolderLimit;

    auto searched = [this, run, folder](EmailService::Result<QList<EmailMessage>> found) {
        if (found) {
            run->server.append(found.value());
        } else if (run->singleFolder) {
            say(u"⚠️", QStringLiteral("服务端搜索失败: ") + found.error().errorDescription() +
                               QStringLiteral("，仅使用本地结果"));
            run->server.clear();
        } else {
            say(u"⚠️", QStringLiteral("搜索文件夹 ") + folder.name + QStringLiteral(" 失败: ") +
                               found.error().errorDescription());
        }
        ++run->index;
        if (run->singleFolder)
            searchMerge(run);
        else
            searchNextFolder(run);
    };
    auto deliver = platform::guarded<EmailService::Result<QList<EmailMessage>>>(this, std::move(searched));
    m_service.createIMAPSession(
        account, this,
        [folder, account, query = run->query, limit,
         deliver](EmailService::Result<EmailService::IMAPSessionPtr> opened) {
            if (!opened) {
                deliver(opened.error());
                return;
            }
            EmailService::IMAPSessionPtr session = opened.value();
            QThreadPool::globalInstance()->start([session, folder, account, query, limit, deliver] {
                EmailService::Result<QList<EmailMessage>> found =
                    EmailService::searchMessages(*session, folder, query, limit, account);
                logLine(u"🔌", u"EmailService", QStringLiteral("断开 IMAP 连接 (searchMessages)"));
                session->disconnect();
                deliver(std::move(found));
            });
        });
}

// A server hit that the store holds (same account, folder and uid) is
// listed as the held record, once.
void EmailViewModel::searchMerge(std::shared_ptr<SearchRun> run)
{
    auto combine = [this, run] {
        run->serverHits = run->server;
        offThread<QList<EmailMessage>>(
            this,
            [run] {
                QList<EmailMessage> merged = run->local;
                QSet<QUuid> ids;
                for (const EmailMessage& m : std::as_const(merged))
                    ids.insert(m.id);
                for (const EmailMessage& m : std::as_const(run->server)) {
                    if (ids.contains(m.id))
                        continue;
                    ids.insert(m.id);
                    merged.append(m);
                }
                std::stable_sort(
                    merged.begin(), merged.end(),
                    [](const EmailMessage& a, const EmailMessage& b) { return a.date > b.date; });
                return merged;
            },
            [this, run](QList<EmailMessage> merged) {
                run->local = std::move(merged);
                run->server.clear();
                searchPublish(run);
            });
    };
    if (run->server.isEmpty() || !run->account || run->localOnly) {
        combine();
        return;
    }
    auto pending = std::make_shared<qsizetype>(run->server.size());
    for (qsizetype i = 0; i < run->server.size(); ++i) {
        const EmailMessage& hit = run->server[i];
        if (!hit.folderId || !hit.uid) {
            if (--*pending == 0)
                combine();
            continue;
        }
        m_store.findMessage(run->account->id, *hit.folderId, *hit.uid, this,
                            [run, i, pending, combine](std::optional<EmailMessage> held) {
                                if (held)
                                    run->server[i] = std::move(*held);
                                if (--*pending == 0)
                                    combine();
                            });
    }
}

void EmailViewModel::setSearchResultsQuery(const QString& query)
{
    if (m_searchResultsQuery == query)
        return;
    m_searchResultsQuery = query;
    Q_EMIT searchResultsQueryChanged();
}

void EmailViewModel::searchPublish(std::shared_ptr<SearchRun> run)
{
    if (run->cancelled)
        return;
    setSearchResults(run->local);
    setSearchResultsQuery(run->query);
    run->published = true;
    if (run->listChanged)
        searchChangedList(run);
}

// The list changed under a search of the same text. When it is a rebuild of
// the list the run searched, a run still under way searches the new list
// once it has published; a finished one searches it now. Either way only the
// local pass runs again, merged with the server's hits already found:
// restarting the whole run on every rebuild cancelled it again and again
// while the list kept changing, and nothing was ever shown. A list of another
// account or folder, or all mail after a folder, is a new search: the old
// run's server hits belong to the list it left.
void EmailViewModel::searchAgainInChangedList()
{
    // Typing is under way: the search due after the pause takes this list.
    if (m_searchTimer.isActive())
        return;
    const std::shared_ptr<SearchRun> current = m_searchTask;
    if (!current || current->cancelled || current->query != m_searchText ||
        current->accountId != m_selectedAccountId || current->folderId != m_selectedFolderId) {
        search(m_searchText);
        return;
    }
    if (!current->published) {
        current->listChanged = true;
        return;
    }
    searchChangedList(current);
}

void EmailViewModel::searchChangedList(const std::shared_ptr<SearchRun>& previous)
{
    auto run = std::make_shared<SearchRun>();
    run->query = previous->query;
    run->messages = m_messages;
    run->account = previous->account;
    run->accountId = previous->accountId;
    run->folderId = previous->folderId;
    run->server = previous->serverHits;
    run->localOnly = true;
    previous->cancelled = true;
    m_searchTask = run;
    searchLocally(std::move(run));
}

} // namespace tarno::mail
