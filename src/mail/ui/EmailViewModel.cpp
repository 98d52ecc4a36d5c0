/*
 * Keeps the mail screen's accounts, folders, message list and open message in step with the store.
 * A store change is queued to storeChanged(), which restarts a short timer; its timeout calls
 * updateMessages(), which sorts and cuts the page in a pool job and shows the result on the GUI
 * thread. Rebuilds are numbered by m_rebuildsStarted, and a result older than m_rebuildApplied is
 * dropped. m_shownOrder or m_allMailShown, together with m_shownFromOrder, records how the shown
 * list was cut, so that a further page can be appended instead of rebuilding the list. Opening a
 * message fetches its body, puts it into the shown list at once and then writes it onto the
 * store's latest record.
 */
#include "mail/ui/EmailViewModel.h"

#include "mail/store/EmailAIService.h"
#include "mail/store/EmailImageDisplayPreferences.h"
#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailStore.h"
#include "mail/store/MimeDecoding.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "mail/ui/MailFolderSync.h"
#include "mail/ui/RemoteImageChoice.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <concepts>
#include <limits>
#include <utility>
#include <vector>

namespace tarno::mail {

namespace {

using detail::finish;
using detail::flag;
using detail::kEmailViewModelType;
using detail::say;

const QString kAllType = QStringLiteral("EmailViewModel-AllFolders");

// Also called from the pool job of mergeAllFolderMessages(), so this runs off the GUI thread as
// well and must not touch the view model.
void sayAll(QStringView emoji, const QString& text)
{
    logLine(emoji, kAllType, text);
}

// Nanoseconds divided by a million and rounded to three decimals: 1234567 ns becomes "1.235ms".
QString millis(const QElapsedTimer& timer)
{
    return QString::asprintf("%.3f", double(timer.nsecsElapsed()) / 1e6) + QStringLiteral("ms");
}

QString idText(const std::optional<QUuid>& id)
{
    return id ? id->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("nil");
}

// Shared body of the plain property setters. The member is stored before the signal goes out, so a
// slot that reads the property back gets the new value. Where T can be compared, setting an equal
// value ends here without a signal, which also stops two bound properties from setting each other
// forever.
template <class T, class Signal> void assign(EmailViewModel* self, T& member, const T& value, Signal signal)
{
    // Decided at compile time, because the comparison below would not compile for a type without
    // ==. Such a type is stored and announced on each call, equal or not.
    if constexpr (std::equality_comparable<T>) {
        if (member == value)
            return;
    }
    member = value;
    Q_EMIT(self->*signal)();
}

// The messages the lists show one after another (not marked deleted), newest
// first by a stable sort, at most `keep` of them, without joining the lists;
// `total` gets how many there were. Dates are turned into numbers once
// (comparing local date-times converts each time), only the kept messages
// are put in order (equal dates by their place in the lists, as a stable
// sort leaves them) and only they are copied: the first page of a large
// folder is shown on the GUI thread. When the first messages of the result
// are `shown`, the same ones in the same order, only those after them are
// copied and *appendFrom says how many were left out.
QList<EmailMessage> newestOfAll(const QList<QList<EmailMessage>>& lists, qsizetype keep,
                                const QList<EmailMessage>& shown, qsizetype* total,
                                std::optional<qsizetype>* appendFrom)
{
    // Stands in for a message while sorting, so that only small records are moved. `list` and
    // `index` lead back to the message; `place` serves only to order equal dates.
    struct Key
    {
        qint64 date;
        qsizetype place; // in the lists one after another
        qsizetype list;
        qsizetype index;
    };
    std::vector<Key> keys;
    // Advances over deleted messages too. The numbers may therefore have gaps, but they still rise
    // in list order, which is what the tie-break needs.
    qsizetype place = 0;
    for (qsizetype l = 0; l < lists.size(); ++l) {
        keys.reserve(keys.size() + size_t(lists[l].size()));
        for (qsizetype i = 0; i < lists[l].size(); ++i, ++place) {
            if (!lists[l][i].isDeleted)
                keys.push_back({lists[l][i].date.toMSecsSinceEpoch(), place, l, i});
        }
    }
    *total = qsizetype(keys.size());
    const qsizetype n = std::min(keep, qsizetype(keys.size()));
    // partial_sort is not stable by itself; comparing `place` for equal dates makes the order
    // total. Dates 5, 9, 9 at places 0, 1, 2 come out as places 1, 2, 0. Keys beyond the first n
    // stay in no particular order and must not be read.
    std::partial_sort(keys.begin(), keys.begin() + n, keys.end(), [](const Key& x, const Key& y) {
        return x.date > y.date || (x.date == y.date && x.place < y.place);
    });
    const auto at = [&](qsizetype k) -> const EmailMessage& {
        return lists[keys[size_t(k)].list][keys[size_t(k)].index];
    };
    // With 50 shown and n = 100, fifty matching ids give from = 50, and rows 50 to 99 are copied.
    // One id that differs, or more shown messages than n, leaves from at 0 and *appendFrom unset:
    // the result is then the whole list.
    qsizetype from = 0;
    if (!shown.isEmpty() && shown.size() <= n) {
        qsizetype same = 0;
        while (same < shown.size() && at(same).id == shown[same].id)
            ++same;
        if (same == shown.size()) {
            from = same;
            *appendFrom = same;
        }
    }
    QList<EmailMessage> out;
    out.reserve(n - from);
    for (qsizetype k = from; k < n; ++k)
        out.append(at(k));
    return out;
}

// newestOfAll of one list.
QList<EmailMessage> newestShown(const QList<EmailMessage>& list, qsizetype keep, qsizetype* total = nullptr)
{
    // Nothing is passed as already shown, so appendFrom stays unset and the result is complete.
    qsizetype count = 0;
    std::optional<qsizetype> appendFrom;
    QList<EmailMessage> out = newestOfAll({list}, keep, {}, &count, &appendFrom);
    if (total)
        *total = count;
    return out;
}

// Decides whether the store's accounts count as changed. A field left out here would change in the
// store without reaching m_accounts, since storeChanged() skips setAccounts() for lists that
// compare the same.
bool sameAccount(const EmailAccount& a, const EmailAccount& b)
{
    return a.id == b.id && a.emailAddress == b.emailAddress && a.displayName == b.displayName &&
           a.serviceType == b.serviceType && a.imapHost == b.imapHost && a.imapPort == b.imapPort &&
           a.imapEncryption == b.imapEncryption && a.smtpHost == b.smtpHost && a.smtpPort == b.smtpPort &&
           a.smtpEncryption == b.smtpEncryption && a.isEnabled == b.isEnabled && a.isDefault == b.isDefault &&
           a.lastSyncDate == b.lastSyncDate && a.connectionStatus == b.connectionStatus &&
           a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.passwordKeychainIdentifier == b.passwordKeychainIdentifier;
}

// The unread and total counts take part, so a change of a count alone publishes the folders again.
bool sameFolder(const EmailFolder& a, const EmailFolder& b)
{
    return a.id == b.id && a.accountId == b.accountId && a.name == b.name && a.type == b.type &&
           a.path == b.path && a.unreadCount == b.unreadCount && a.totalCount == b.totalCount &&
           a.lastSyncDate == b.lastSyncDate;
}

// Compares position by position: the same entries in another order count as a change, and two
// empty lists are the same.
template <class T, class Same> bool sameList(const QList<T>& a, const QList<T>& b, Same same)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}


// The preview of a fetched body: the text body when one came back (even
// empty), else the HTML body without its tags; trimmed, 200 characters.
QString previewText(const std::optional<QString>& text, const std::optional<QString>& html)
{
    // Trimmed before the cut, so that blank lines at the top of a mail do not use up the 200
    // characters.
    QString source = text ? *text : html ? stripHTMLTags(*html) : QString();
    return firstCharacters(source.trimmed(), 200);
}

// Looks at the text itself and ignores isBodyLoaded, unlike hasBody(). loadMessageBody() relies on
// the difference: a mail flagged as loaded whose bodies are both empty gives false here and is
// fetched again.
bool bodyPresent(const EmailMessage& m)
{
    return (m.textBody && !m.textBody->isEmpty()) || (m.htmlBody && !m.htmlBody->isEmpty());
}

// A body in the log is its length: what the mail says stays out of it.
QString logBody(const std::optional<QString>& body)
{
    return body ? QStringLiteral("%1字符").arg(characterCount(*body)) : QStringLiteral("nil");
}

} // namespace

// What a rebuild job hands back to the GUI thread. `total` counts the messages not marked deleted
// in the whole folder or merge, not the length of `list`; `more` says that some lie beyond the
// pages asked for.
struct EmailViewModel::PageResult
{
    QList<EmailMessage> list;
    bool more = false;
    qsizetype total = 0;
    // The folder's order this list was cut from; with appendFrom, `list`
    // holds only the messages that follow the first appendFrom shown.
    std::shared_ptr<const ShownOrder> order;
    // Unset when `list` is complete from the first row on. The all-mail merge fills this too but
    // leaves `order` null, so `order` may be read only on the single-folder path.
    std::optional<qsizetype> appendFrom;
};

// A folder's shown messages newest first: each one's date (in ms) and its
// place in the store's list, by a stable sort. The keys are kept in blocks
// that later orders share: paging on to older messages adds a block of the
// page's keys instead of copying every key shown before it.
struct EmailViewModel::ShownOrder
{
    using Key = std::pair<qint64, qsizetype>;
    using Block = std::vector<Key>;

    QUuid folderId;
    // The store's generation of the folder when the order was taken. While the store's
    // lastRewrite() for the folder is not above it, the rows the order covers still stand at the
    // same indexes.
    quint64 generation = 0;
    // Length of the store's list at that time, deleted messages included. It can therefore exceed
    // size(), and it is the index at which folderPage() and heldShown() go on reading.
    qsizetype listSize = 0;

    // The last entry of m_ends is the running total: blocks of 50, 50 and 20 keys give ends 50,
    // 100, 120 and a size of 120. back() reads the last block without a check, so callers test
    // empty() first.
    qsizetype size() const { return m_ends.empty() ? 0 : qsizetype(m_ends.back()); }
    bool empty() const { return m_ends.empty(); }
    const Key& back() const { return m_blocks.back()->back(); }
    const Key& at(qsizetype i) const
    {
        // Finds the first block whose end lies beyond i. With ends 50, 100, 120, i = 99 falls into
        // block 1 at offset 49 and i = 100 into block 2 at offset 0. i must be below size(); past
        // the end there is no block to read.
        const size_t block = size_t(std::upper_bound(m_ends.begin(), m_ends.end(), size_t(i)) - m_ends.begin());
        return (*m_blocks[block])[size_t(i) - (block ? m_ends[block - 1] : 0)];
    }
    // Calls `f` with the keys from `from` up to `to`, in order.
    template <class F> void forEach(qsizetype from, qsizetype to, F&& f) const
    {
        // The starting block is searched for once and then walked on, which is cheaper than at()
        // for a run of keys. A `from` at size() finds no block, so `f` is not called; a `to`
        // beyond the end stops at the last key.
        size_t block = size_t(std::upper_bound(m_ends.begin(), m_ends.end(), size_t(from)) - m_ends.begin());
        size_t i = size_t(from);
        for (; i < size_t(to) && block < m_blocks.size(); ++block) {
            const size_t start = block ? m_ends[block - 1] : 0;
            const Block& keys = *m_blocks[block];
            for (; i < m_ends[block] && i < size_t(to); ++i)
                f(keys[i - start]);
        }
    }
    // Copies pointers and ends, not keys. The blocks are const, so the order held on the GUI
    // thread and one being built in a job can read the same ones. Whatever this order held before
    // is replaced.
    void shareBlocksOf(const ShownOrder& other)
    {
        m_blocks = other.m_blocks;
        m_ends = other.m_ends;
    }
    // The keys must already be sorted and must follow the last key held; nothing here checks that.
    // An empty block is left out because back() reads the last block's last key and the search in
    // m_ends counts on rising ends.
    void append(Block keys)
    {
        if (keys.empty())
            return;
        // The end is worked out before the keys are moved away: afterwards keys.size() would no
        // longer be the number added.
        m_ends.push_back(size_t(size()) + keys.size());
        m_blocks.push_back(std::make_shared<const Block>(std::move(keys)));
    }

private:
    std::vector<std::shared_ptr<const Block>> m_blocks; // none empty
    // Runs in parallel with m_blocks; both are changed only in append() and shareBlocksOf(), which
    // keep them the same length.
    std::vector<size_t> m_ends;                          // keys up to each block's end
};

// The account's folders an all-mail list was merged from, and each one's
// generation in the store then: while none was rewritten since, the shown
// messages are still the store's copies and a page may append to them.
struct EmailViewModel::AllMailShown
{
    QUuid accountId;
    // Parallel to `generations`: entry i of one belongs to entry i of the other. The ids are
    // compared as a list, so a folder added, removed or moved also rules out appending.
    QList<QUuid> folderIds;
    QList<quint64> generations;
};

EmailViewModel::EmailViewModel(EmailStore& store, EmailService& service, EmailAIService& aiService,
                               EmailNotificationService& notifications, MailBackgroundSync& background,
                               preferences::UserPreferences& preferences,
                               EmailImageDisplayPreferences& imagePreferences, Clock clock, QObject* parent)
    : QObject(parent), m_store(store), m_service(service), m_aiService(aiService),
      m_notifications(notifications), m_background(background), m_preferences(preferences),
      m_imagePreferences(imagePreferences),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // Created before the timers and queued calls below are set up, because loadAccount() and
    // selectFolder() reach it through syncMessages().
    m_sync = std::make_unique<MailFolderSync>(*this);
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(platform::TimeScale::scaled(50));
    // A store change redraws the pages shown; whether more can be loaded is
    // the paging operations' to say (the store may hold fewer than the
    // database or the server).
    connect(&m_updateTimer, &QTimer::timeout, this, [this] {
        say(u"🔄", QStringLiteral("执行防抖后的邮件列表更新"));
        updateMessages(true);
    });
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(platform::TimeScale::scaled(150));
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { search(m_searchText); });

    m_showAttachments = m_preferences.emailShowAttachments();
    m_showImages = m_preferences.emailShowImages();

    // The store's values arrive queued: its current state first, then after
    // every change.
    connect(&m_store, &EmailStore::changed, this, &EmailViewModel::storeChanged, Qt::QueuedConnection);
    // Posted rather than run here, so that the first accounts and folders arrive from the event
    // loop, as later changes do, once the constructor has returned.
    QTimer::singleShot(0, this, [this] {
        if (!sameList(m_accounts, m_store.accounts(), sameAccount))
            setAccounts(m_store.accounts());
        applyFolderMap();
    });
    // The setters react only when a value changes, so the starting values are put through the same
    // reactions once by hand.
    reactToSelectedMessage(m_selectedMessageId);
    reactToSelectedAccount(m_selectedAccountId);

    std::optional<EmailAccount> account = m_store.defaultAccount();
    if (!account && !m_accounts.isEmpty())
        account = m_accounts.first();
    if (account) {
        setSelectedAccountId(account->id);
        setFolders(m_store.folders().value(account->id));
    }
    // The store may still be loading its folders; ten checks 100 ms apart, before scaling, give it
    // about a second.
    if (m_folders.isEmpty())
        startupFolderWait(10);

    reactToMessages();

    later(100, [this] { loadAccount(); });
}

// Passes an empty clock, which the main constructor replaces with the current date and time. The
// clock decides when cached bodies expire.
EmailViewModel::EmailViewModel(QObject* parent)
    : EmailViewModel(EmailStore::shared(), EmailService::shared(), EmailAIService::shared(),
                     EmailNotificationService::shared(), MailBackgroundSync::shared(),
                     preferences::UserPreferences::shared(), EmailImageDisplayPreferences::shared(), {},
                     parent)
{
}

// Defaulted here because MailFolderSync is a complete type at this point, which destroying the
// object behind m_sync requires.
EmailViewModel::~EmailViewModel() = default;

// A pass tops a folder up by a page as the screen's own sync does.
static_assert(MailBackgroundSync::fetchLimit == EmailViewModel::defaultPageSize);

// --- properties ---------------------------------------------------------------

void EmailViewModel::setSelectedAccountId(const std::optional<QUuid>& value)
{
    if (m_selectedAccountId == value)
        return;
    // The reaction runs while m_selectedAccountId still holds the old account, so it must use the
    // id it is given. foldersChanged is therefore emitted before the account id changes, and a
    // slot that reads selectedAccountId() then still sees the old one.
    reactToSelectedAccount(value);
    m_selectedAccountId = value;
    // The background passes walk the account shown, also once the screen is gone.
    m_background.setAccount(value);
    Q_EMIT selectedAccountIdChanged();
}

void EmailViewModel::setSelectedMessageId(const std::optional<QUuid>& value)
{
    if (m_selectedMessageId == value)
        return;
    // As with the account, the reaction gets the new id as an argument because the member is still
    // the old one. The image setting is thus already right for the new message when
    // selectedMessageIdChanged is emitted.
    reactToSelectedMessage(value);
    m_selectedMessageId = value;
    Q_EMIT selectedMessageIdChanged();
}

void EmailViewModel::setSearchText(const QString& value)
{
    if (m_searchText == value)
        return;
    m_searchText = value;
    // Each change restarts the wait, so a search runs only after typing has paused. The timeout
    // reads m_searchText itself and thus searches for the last text, not for the one that started
    // the timer.
    m_searchTimer.start();
    Q_EMIT searchTextChanged();
}

void EmailViewModel::setMessages(const QList<EmailMessage>& value)
{
    // An unset m_appendedFrom tells that the whole list was replaced; appendMessages() sets it to
    // the first new row instead.
    m_appendedFrom.reset();
    // No list has the size -1, so the paging code will not append to this list until the caller
    // has recorded again how it was cut. A caller that knows the list still follows its order must
    // set m_shownFromOrder after this call, not before.
    m_shownFromOrder = -1;
    // A copy first: `value` may be m_messages itself (setMessages(messages())).
    QList<EmailMessage> previous = std::exchange(m_messages, QList<EmailMessage>(value));
    // Freeing thousands of messages would hold up the GUI thread.
    if (previous.size() > 1000)
        QThreadPool::globalInstance()->start([dropped = std::move(previous)] { Q_UNUSED(dropped); });
    // Runs before messagesChanged, so the search results no longer belong to the old list when
    // views hear of the new one.
    reactToMessages();
    Q_EMIT messagesChanged();
}

void EmailViewModel::setAccounts(const QList<EmailAccount>& value)
{
    // Does not compare old and new itself: callers check with sameList() first, because the
    // reaction reloads the selected account.
    reactToAccounts(value);
    m_accounts = value;
    Q_EMIT accountsChanged();
}

void EmailViewModel::setSelectedFolderId(const std::optional<QUuid>& value)
{
    assign(this, m_selectedFolderId, value, &EmailViewModel::selectedFolderIdChanged);
}

void EmailViewModel::setIsLoading(bool value)
{
    assign(this, m_isLoading, value, &EmailViewModel::isLoadingChanged);
}

void EmailViewModel::setIsLoadingFolders(bool value)
{
    assign(this, m_isLoadingFolders, value, &EmailViewModel::isLoadingFoldersChanged);
}

void EmailViewModel::setSyncProgress(double value)
{
    assign(this, m_syncProgress, value, &EmailViewModel::syncProgressChanged);
}

void EmailViewModel::setSyncStatus(const QString& value)
{
    assign(this, m_syncStatus, value, &EmailViewModel::syncStatusChanged);
}

void EmailViewModel::setSearchResults(const QList<EmailMessage>& value)
{
    assign(this, m_searchResults, value, &EmailViewModel::searchResultsChanged);
}

void EmailViewModel::setShowAttachments(bool value)
{
    assign(this, m_showAttachments, value, &EmailViewModel::showAttachmentsChanged);
}

void EmailViewModel::setShowImages(bool value)
{
    assign(this, m_showImages, value, &EmailViewModel::showImagesChanged);
}

void EmailViewModel::setErrorMessage(const std::optional<QString>& value)
{
    assign(this, m_errorMessage, value, &EmailViewModel::errorMessageChanged);
}

void EmailViewModel::setIsSendingReply(bool value)
{
    assign(this, m_isSendingReply, value, &EmailViewModel::isSendingReplyChanged);
}

void EmailViewModel::setIsSendingCompose(bool value)
{
    assign(this, m_isSendingCompose, value, &EmailViewModel::isSendingComposeChanged);
}

void EmailViewModel::setSendProgress(double value)
{
    assign(this, m_sendProgress, value, &EmailViewModel::sendProgressChanged);
}

void EmailViewModel::setSendStatusText(const QString& value)
{
    assign(this, m_sendStatusText, value, &EmailViewModel::sendStatusTextChanged);
}

void EmailViewModel::setIsPolishingCompose(bool value)
{
    assign(this, m_isPolishingCompose, value, &EmailViewModel::isPolishingComposeChanged);
}

void EmailViewModel::setIsPolishingReply(bool value)
{
    assign(this, m_isPolishingReply, value, &EmailViewModel::isPolishingReplyChanged);
}

void EmailViewModel::setOptimizingMessageIds(const QSet<QUuid>& value)
{
    assign(this, m_optimizingMessageIds, value, &EmailViewModel::optimizingMessageIdsChanged);
}

void EmailViewModel::setOptimizedHTMLCache(const QHash<QUuid, QString>& value)
{
    assign(this, m_optimizedHTMLCache, value, &EmailViewModel::optimizedHTMLCacheChanged);
}

void EmailViewModel::setReplyDraft(const std::optional<ReplyDraft>& value)
{
    assign(this, m_replyDraft, value, &EmailViewModel::replyDraftChanged);
}

void EmailViewModel::setShowReplyPanel(bool value)
{
    assign(this, m_showReplyPanel, value, &EmailViewModel::showReplyPanelChanged);
}

void EmailViewModel::setShowCcBcc(bool value)
{
    assign(this, m_showCcBcc, value, &EmailViewModel::showCcBccChanged);
}

void EmailViewModel::setComposeDraft(const std::optional<ReplyDraft>& value)
{
    assign(this, m_composeDraft, value, &EmailViewModel::composeDraftChanged);
}

void EmailViewModel::setShowComposePanel(bool value)
{
    assign(this, m_showComposePanel, value, &EmailViewModel::showComposePanelChanged);
}

void EmailViewModel::setFolders(const QList<EmailFolder>& value)
{
    assign(this, m_folders, value, &EmailViewModel::foldersChanged);
}

void EmailViewModel::setIsLoadingMore(bool value)
{
    assign(this, m_isLoadingMore, value, &EmailViewModel::isLoadingMoreChanged);
}

void EmailViewModel::setHasMoreMessages(bool value)
{
    assign(this, m_hasMoreMessages, value, &EmailViewModel::hasMoreMessagesChanged);
}

std::optional<EmailAccount> EmailViewModel::selectedAccount() const
{
    // Asks the store rather than m_accounts, which follows the store only after a queued signal.
    // An id whose account is no longer in the store gives nullopt, so callers must handle that
    // even while something is selected.
    if (!m_selectedAccountId)
        return std::nullopt;
    for (const EmailAccount& a : m_store.accounts()) {
        if (a.id == *m_selectedAccountId)
            return a;
    }
    return std::nullopt;
}

std::optional<EmailMessage> EmailViewModel::selectedMessage() const
{
    // Searches only the pages shown: a selected message that is not in m_messages gives nullopt.
    if (!m_selectedMessageId)
        return std::nullopt;
    for (const EmailMessage& m : m_messages) {
        if (m.id == *m_selectedMessageId)
            return m;
    }
    return std::nullopt;
}

bool EmailViewModel::hasBody(const EmailMessage& message)
{
    // The flag alone is enough here, even with both texts empty. Use bodyPresent() where there has
    // to be something to display.
    return message.isBodyLoaded || (message.textBody && !message.textBody->isEmpty()) ||
           (message.htmlBody && !message.htmlBody->isEmpty());
}

std::optional<QDateTime> EmailViewModel::bodyExpiry(const EmailMessage& message)
{
    // Seven calendar days in local time: a body cached on 1 March at 10:00 expires on 8 March at
    // 10:00. Both a missing time stamp and an invalid date give nullopt; loadMessageBody() tells
    // them apart by looking at bodyCachedAt first.
    if (!message.bodyCachedAt)
        return std::nullopt;
    const QDateTime expiry = message.bodyCachedAt->toLocalTime().addDays(7);
    if (!expiry.isValid())
        return std::nullopt;
    return expiry;
}

// --- reactions ----------------------------------------------------------------

void EmailViewModel::storeChanged()
{
    // The signal does not say what changed, so accounts and folders are compared, while a rebuild
    // of the messages is scheduled each time.
    if (!sameList(m_accounts, m_store.accounts(), sameAccount))
        setAccounts(m_store.accounts());
    applyFolderMap();
    scheduleRebuild();
}

void EmailViewModel::applyFolderMap()
{
    // An account the store has no folders for yields an empty list, which clears the shown
    // folders. checkFolders() differs: it leaves them alone when the store has none.
    const QList<EmailFolder> list =
        m_selectedAccountId ? m_store.folders().value(*m_selectedAccountId) : QList<EmailFolder>();
    if (!sameList(m_folders, list, sameFolder))
        setFolders(list);
}

void EmailViewModel::scheduleRebuild()
{
    // Starting an active timer begins its interval anew. Unscaled, changes at 0, 30 and 60 ms lead
    // to one rebuild at about 110 ms; a steady stream of closer changes keeps putting it off.
    if (m_updateTimer.isActive())
        say(u"🚫", QStringLiteral("更新任务被取消（防抖）"));
    m_updateTimer.start();
}

void EmailViewModel::reactToAccounts(const QList<EmailAccount>& accounts)
{
    // An account already selected is kept. The work is queued so that setAccounts() has stored the
    // list first, and it comes in two steps: once the second runs, the first has filled a missing
    // selection, so a newly chosen account is loaded too.
    QTimer::singleShot(0, this, [this, accounts] {
        if (m_selectedAccountId)
            return;
        if (const auto account = m_store.defaultAccount())
            setSelectedAccountId(account->id);
        else if (!accounts.isEmpty())
            setSelectedAccountId(accounts.first().id);
    });
    QTimer::singleShot(0, this, [this] {
        if (m_selectedAccountId)
            loadAccount();
    });
}

void EmailViewModel::reactToSelectedAccount(const std::optional<QUuid>& id)
{
    // Takes the id as a parameter because setSelectedAccountId() stores it only afterwards.
    // Folders the store already has are shown at once; without any, the store is asked again after
    // 100 ms, and checkFolders() then reads the selection as it is by that time.
    if (!id) {
        setFolders({});
        return;
    }
    const QList<EmailFolder> list = m_store.folders().value(*id);
    setFolders(list);
    if (list.isEmpty())
        later(100, [this] { checkFolders(); });
}

void EmailViewModel::checkFolders()
{
    if (!m_selectedAccountId)
        return;
    const QList<EmailFolder> list = m_store.folders().value(*m_selectedAccountId);
    if (!list.isEmpty() && !sameList(m_folders, list, sameFolder))
        setFolders(list);
}

void EmailViewModel::startupFolderWait(int attemptsLeft)
{
    // Counts down to zero and does not stop early when folders turn up. Later checks then change
    // nothing, since checkFolders() sets the list only when it differs. A start value of 10 gives
    // ten checks.
    if (attemptsLeft <= 0)
        return;
    later(100, [this, attemptsLeft] {
        checkFolders();
        startupFolderWait(attemptsLeft - 1);
    });
}

void EmailViewModel::reactToSelectedMessage(const std::optional<QUuid>& id)
{
    // The general preference is the starting point, and the choice stored for the sender may
    // override it. Without a selection, or for a message outside the shown list, the preference
    // stands.
    bool show = m_preferences.emailShowImages();
    if (id) {
        for (const EmailMessage& m : std::as_const(m_messages)) {
            if (m.id == *id) {
                show = remoteImageChoice(m.from.email, m_imagePreferences.preferences(), show);
                break;
            }
        }
    }
    setShowImages(show);
}

void EmailViewModel::reactToMessages()
{
    // Search results are cut from the shown list, so a new list needs either a new search or,
    // without a search text, empty results.
    if (!m_searchText.isEmpty())
        searchAgainInChangedList();
    else
        setSearchResults({});
}

// --- plumbing -----------------------------------------------------------------

void EmailViewModel::later(int ms, std::function<void()> then)
{
    // With `this` as the context object, the call is dropped if the view model is destroyed before
    // the time is up.
    QTimer::singleShot(platform::TimeScale::scaled(ms), this, std::move(then));
}

// Runs `job` on a pool thread and `then` on this object's thread. The job must work on what it
// captured and not on the view model, which may change or be destroyed meanwhile. The watcher is a
// child of the view model, so in that case `then` is not called, although the job itself runs to
// its end.
template <class R> void EmailViewModel::runJob(std::function<R()> job, std::function<void(R)> then)
{
    auto* watcher = new QFutureWatcher<R>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        // Taken, not copied: a list the future still shared would be copied
        // whole by the first change made to it.
        then(watcher->future().takeResult());
    });
    // Set after the connection is made, so that a job finishing at once cannot signal before
    // someone listens.
    watcher->setFuture(QtConcurrent::run(std::move(job)));
}

std::optional<EmailMessage> EmailViewModel::storeRecord(const EmailMessage& message) const
{
    // Looks only in the folder the message names. Without a folder id, or when the folder's list
    // is not in the store or lacks the message, there is no record and callers fall back to the
    // copy they have. The result is a copy; changes must go through updateMessage().
    if (!message.folderId)
        return std::nullopt;
    const auto it = m_store.messages().constFind(*message.folderId);
    if (it == m_store.messages().constEnd())
        return std::nullopt;
    for (const EmailMessage& m : *it) {
        if (m.id == message.id)
            return m;
    }
    return std::nullopt;
}

// --- list assembly --------------------------------------------------------------

QList<EmailMessage> EmailViewModel::withBodiesCarriedOver(QList<EmailMessage> list, bool allFolders,
                                                          quint64 serial)
{
    // Filled from the back: insert() replaces an existing entry, so if an id occurs twice, its
    // first row is the one remembered.
    QHash<QUuid, qsizetype> shownAt;
    shownAt.reserve(m_messages.size());
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
        shownAt.insert(m_messages[i].id, i);
    // Read first and write only where a body is carried: the list may share
    // its data with the finished job, and a write copies all of it.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const EmailMessage& candidate = std::as_const(list)[i];
        const auto it = shownAt.constFind(candidate.id);
        if (it == shownAt.constEnd())
            continue;
        const EmailMessage& old = m_messages[*it];
        // A message replaced after this rebuild had read the store is newer on screen than in
        // `list`. If rebuild 7 was the latest one started when the body arrived, the entry is 7:
        // the result of rebuild 7 keeps the shown copy, while rebuild 8, started afterwards, uses
        // the store's.
        const auto replaced = m_replacedAfterRebuild.constFind(candidate.id);
        if (replaced != m_replacedAfterRebuild.constEnd() && *replaced >= serial) {
            list[i] = old;
            continue;
        }
        // Carries a body only from a row that has one to a row that lacks one; a body the store
        // already delivers wins over the shown one.
        if (!hasBody(old) || hasBody(candidate))
            continue;
        // This write may move the list into memory of its own, which can leave `candidate`
        // referring to the old data. From here on only `next` is to be used.
        EmailMessage& next = list[i];
        next.textBody = old.textBody;
        next.htmlBody = old.htmlBody;
        next.isBodyLoaded = true;
        next.bodyCachedAt = old.bodyCachedAt;
        next.containsRemoteResources = old.containsRemoteResources;
        if (!old.preview.isEmpty())
            next.preview = old.preview;
        logLine(u"🔄", allFolders ? kAllType : kEmailViewModelType,
                QStringLiteral("保留邮件正文: ") + logExcerpt(next.subject));
    }
    // Every later rebuild reads the store after these replacements.
    m_replacedAfterRebuild.removeIf([serial](const auto& entry) { return entry.value() < serial; });
    return list;
}

void EmailViewModel::updateMessages(bool loadMore, Done done)
{
    // With no folder selected the screen shows the mail of all the account's folders, and the
    // merge takes over, including the duty to run `done`.
    if (!m_selectedFolderId) {
        mergeAllFolderMessages(loadMore, std::move(done));
        return;
    }
    const QUuid folderId = *m_selectedFolderId;
    const QList<EmailMessage> list = m_store.messagesOf(folderId);
    // Pages accumulate: m_currentPage = 2 with a page size of 50 asks for the first 150 messages,
    // not for the third fifty alone.
    const qsizetype n = qsizetype(m_currentPage + 1) * m_pageSize;
    say(u"📊", QStringLiteral("开始后台处理邮件，数量: ") + QString::number(list.size()));
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // Taken when the store is read, so a higher number means a later state of the store.
    const quint64 serial = ++m_rebuildsStarted;
    // Paging on in a folder whose list only grew at its end since the order
    // was taken: the order is merged with the new messages' instead of
    // sorting the folder again, and when the shown messages still lead it
    // the page is appended to them.
    std::shared_ptr<const ShownOrder> previous;
    if (m_shownOrder && m_shownOrder->folderId == folderId &&
        m_store.lastRewrite(folderId) <= m_shownOrder->generation && list.size() >= m_shownOrder->listSize)
        previous = m_shownOrder;
    // Appending is possible only if the shown list still has the length recorded when it was last
    // cut. setMessages() puts -1 there, so a list set in some other way is rebuilt whole.
    const std::optional<qsizetype> shownPrefix =
        loadMore && previous && m_messages.size() == m_shownFromOrder ? std::optional(m_messages.size())
                                                                      : std::nullopt;
    // Read in the same step as `list`, with no return to the event loop in between, so that number
    // and list describe the same state.
    const quint64 generation = m_store.generation(folderId);
    runJob<PageResult>(
        [shared = list, n, folderId, generation, previous, shownPrefix]() mutable {
            // Let go of the store's list before the result is reported: the
            // store's next append would otherwise copy all of it.
            const QList<EmailMessage> held = std::exchange(shared, {});
            return folderPage(held, n, folderId, generation, previous, shownPrefix);
        },
        [this, loadMore, done, timer, serial](PageResult r) {
            say(u"📊", QStringLiteral("后台处理完成，耗时: ") + millis(*timer) + QStringLiteral("，数量: ") +
                          QString::number(r.list.size()));
            // A later rebuild, or a selection that raised m_rebuildApplied, has already set the
            // list. `done` still runs, so it means that the request has ended, not that its own
            // result is shown.
            if (serial < m_rebuildApplied) {
                finish(done);
                return;
            }
            m_rebuildApplied = serial;
            // A rebuild started before the page ahead of it was shown (the
            // store's change and the paging both ask for one) begins with
            // that page's rows: only what follows them is appended, instead
            // of the whole list being cut again here.
            const qsizetype overlap = r.appendFrom ? m_messages.size() - *r.appendFrom : -1;
            // Suppose the job was started with 50 shown and returns rows 50 to 149, while another
            // page has brought the shown list to 100. The overlap is then 50; if those fifty ids
            // match rows 50 to 99 on screen, they are cut off and only the last fifty are
            // appended.
            const auto leadsWithShown = [&] {
                for (qsizetype i = 0; i < overlap; ++i) {
                    if (r.list.at(i).id != m_messages.at(*r.appendFrom + i).id)
                        return false;
                }
                return true;
            };
            if (r.appendFrom && m_shownFromOrder == m_messages.size() && overlap >= 0 &&
                overlap <= r.list.size() && leadsWithShown()) {
                r.list.remove(0, overlap);
                // Set before the call because appendMessages() takes from it how many messages to
                // make room for.
                m_shownOrder = r.order;
                appendMessages(std::move(r.list));
            } else {
                // The result holds only the rows after appendFrom, so on its own it would lose the
                // head of the list. With appendFrom 50 and 50 rows returned, the first 100 of the
                // order are cut again.
                if (r.appendFrom) {
                    // The shown list changed meanwhile: the page is cut whole,
                    // from the store's list as the order saw it.
                    if (m_store.generation(r.order->folderId) != r.order->generation) {
                        // The keys hold indexes into the store's list, which are no longer
                        // reliable once the folder's generation has moved on. Without a previous
                        // order the retry sorts the whole folder and cannot return a partial page,
                        // so it does not come back here. `done` is handed on and runs with the
                        // retry.
                        m_shownOrder.reset();
                        updateMessages(loadMore, done);
                        return;
                    }
                    r.list = cutFromOrder(m_store.messagesOf(r.order->folderId), *r.order,
                                          *r.appendFrom + r.list.size());
                }
                setMessages(withBodiesCarriedOver(std::move(r.list), false, serial));
            }
            // Recorded after the list is in place, because setMessages() has just reset
            // m_shownFromOrder. From here on a further page may be appended.
            m_shownOrder = r.order;
            m_shownFromOrder = m_messages.size();
            m_allMailShown.reset();
            if (!loadMore)
                setHasMoreMessages(r.more);
            finish(done);
        });
}

QList<EmailMessage> EmailViewModel::cutFromOrder(const QList<EmailMessage>& list, const ShownOrder& order,
                                                 qsizetype count, qsizetype from)
{
    // `count` is the end position, not the number of rows: count 100 with from 50 gives fifty.
    // `list` must be the one the order was taken from, or that list with rows added at its end,
    // because the keys index straight into it. A `from` beyond the end gives an empty list.
    QList<EmailMessage> out;
    const qsizetype end = std::min(count, order.size());
    out.reserve(std::max<qsizetype>(0, end - from));
    order.forEach(from, end, [&](const ShownOrder::Key& key) { out.append(list[key.second]); });
    return out;
}

EmailViewModel::PageResult EmailViewModel::folderPage(const QList<EmailMessage>& list, qsizetype keep,
                                                      const QUuid& folderId, quint64 generation,
                                                      const std::shared_ptr<const ShownOrder>& previous,
                                                      std::optional<qsizetype> shownPrefix)
{
    // Runs in the pool job and builds a fresh order instead of changing `previous`, which the GUI
    // thread may be reading at the same time.
    auto order = std::make_shared<ShownOrder>();
    order->folderId = folderId;
    order->generation = generation;
    order->listSize = list.size();
    // Rows the previous order covers are not read again, so a change among them would go unnoticed
    // here. `previous` may be passed only for a folder whose earlier rows were not rewritten,
    // which updateMessages() checks.
    const qsizetype from = previous ? previous->listSize : 0;
    ShownOrder::Block added;
    added.reserve(size_t(list.size() - from));
    for (qsizetype i = from; i < list.size(); ++i) {
        if (!list[i].isDeleted)
            added.emplace_back(list[i].date.toMSecsSinceEpoch(), i);
    }
    const auto newer = [](const auto& x, const auto& y) { return x.first > y.first; };
    // Only dates are compared. The keys were collected in rising list order, so the stable sort
    // leaves equal dates in that order.
    std::stable_sort(added.begin(), added.end(), newer);
    // Where the first of the new messages lands: the shown ones before it
    // stay as they are.
    qsizetype firstAdded = -1;
    // Three cases: no earlier order, so the keys of the whole folder form one block; new messages
    // that all belong after the old ones; and new messages that fall among them.
    if (!previous) {
        order->append(std::move(added));
    } else if (previous->empty() || added.empty() || added.front().first <= previous->back().first) {
        // Older than every message of the order (or of the same date, which
        // a stable merge puts after them): the order goes on after them.
        if (!added.empty())
            firstAdded = previous->size();
        // With the order 9, 7, 5 and new dates 5 and 3, the old blocks are shared, one block with
        // the new keys follows, and firstAdded is 3.
        order->shareBlocksOf(*previous);
        order->append(std::move(added));
    } else {
        // Something new is more recent than the oldest known message, so the keys are merged into
        // a single new block. The order 9, 7, 5 with new dates 8 and 4 becomes 9, 8, 7, 5, 4, and
        // firstAdded is 1.
        ShownOrder::Block keys;
        keys.reserve(size_t(previous->size()) + added.size());
        auto b = added.cbegin();
        // Stable: of equal dates, the earlier place in the list comes first.
        previous->forEach(0, previous->size(), [&](const ShownOrder::Key& a) {
            for (; b != added.cend() && b->first > a.first; ++b) {
                if (firstAdded < 0)
                    firstAdded = qsizetype(keys.size());
                keys.push_back(*b);
            }
            keys.push_back(a);
        });
        if (b != added.cend() && firstAdded < 0)
            firstAdded = qsizetype(keys.size());
        keys.insert(keys.end(), b, added.cend());
        order->append(std::move(keys));
    }
    PageResult r;
    r.total = order->size();
    r.more = keep < r.total;
    const qsizetype kept = std::min(keep, r.total);
    // A partial page is allowed only if no new message landed among the shown rows. With 50 shown,
    // a first new row at 60 leaves them as they are and the page starts at 50; a first new row at
    // 10 would shift them, so the whole list is cut.
    if (shownPrefix && *shownPrefix <= kept && (firstAdded < 0 || firstAdded >= *shownPrefix)) {
        r.appendFrom = *shownPrefix;
        r.list = cutFromOrder(list, *order, kept, *shownPrefix);
    } else {
        r.list = cutFromOrder(list, *order, kept);
    }
    r.order = std::move(order);
    return r;
}

void EmailViewModel::appendMessages(QList<EmailMessage> tail)
{
    // Room for every message the folder may show, made once: each growth of
    // a list of thousands would move all of it into new memory on this thread.
    const qsizetype needed = m_messages.size() + tail.size();
    // With 100 messages needed, 400 in the order and 3000 stored for the folder, room for 3000 is
    // made at once. For all mail there is no order, and the list grows as it needs to.
    if (m_messages.capacity() < needed && m_shownOrder) {
        const qsizetype room = std::max<qsizetype>(m_shownOrder->size(),
                                                   m_store.storedCount(m_shownOrder->folderId).value_or(0));
        m_messages.reserve(std::max(needed, room));
    }
    const qsizetype from = m_messages.size();
    m_messages.append(std::move(tail));
    // Set before the signal, so that a slot of messagesChanged can tell that the rows before this
    // index stayed where they were. m_shownFromOrder is left to the caller, which updates it after
    // this returns.
    m_appendedFrom = from;
    reactToMessages();
    Q_EMIT messagesChanged();
}

void EmailViewModel::mergeAllFolderMessages(bool loadMore, Done done)
{
    if (!m_selectedAccountId) {
        // Raising both counters drops rebuilds still running, which would otherwise put the former
        // account's mail back into the emptied list.
        m_rebuildApplied = ++m_rebuildsStarted;
        setMessages({});
        if (!loadMore)
            setHasMoreMessages(false);
        finish(done);
        return;
    }
    const QList<EmailFolder> folderList = m_store.folders().value(*m_selectedAccountId);
    const qsizetype n = qsizetype(m_currentPage + 1) * m_pageSize;
    say(u"📊", QStringLiteral("开始合并所有文件夹的邮件，文件夹数: ") + QString::number(folderList.size()));
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const quint64 serial = ++m_rebuildsStarted;
    auto merged = std::make_shared<AllMailShown>();
    merged->accountId = *m_selectedAccountId;
    QList<QList<EmailMessage>> lists;
    // Generations and lists are read in one go on this thread, so each number belongs to the list
    // taken beside it.
    for (const EmailFolder& f : folderList) {
        merged->folderIds.append(f.id);
        merged->generations.append(m_store.generation(f.id));
        lists.append(m_store.messagesOf(f.id));
    }
    // Paging on over folders that only grew at their ends since the shown
    // list was merged: when the merge still begins with the shown messages,
    // only the page after them is copied and appended.
    const bool unchanged = [&] {
        // True only for the same account, the same folders in the same order, an untouched shown
        // list and no folder rewritten since the last merge. It permits trying to append;
        // newestOfAll() still compares the ids.
        const AllMailShown* shown = m_allMailShown.get();
        if (!shown || shown->accountId != merged->accountId || shown->folderIds != merged->folderIds ||
            m_messages.size() != m_shownFromOrder)
            return false;
        for (qsizetype i = 0; i < shown->folderIds.size(); ++i) {
            if (m_store.lastRewrite(shown->folderIds[i]) > shown->generations[i])
                return false;
        }
        return true;
    }();
    // Left empty unless a page may be appended, which makes newestOfAll() return the whole list.
    QList<EmailMessage> shownNow = loadMore && unchanged ? m_messages : QList<EmailMessage>();
    runJob<PageResult>(
        [lists = std::move(lists), shownNow = std::move(shownNow), n]() mutable {
            // Let go of the store's lists and of the shown one before the
            // result is reported: the next append to either would otherwise
            // copy all of it.
            const QList<QList<EmailMessage>> held = std::exchange(lists, {});
            const QList<EmailMessage> shown = std::exchange(shownNow, {});
            PageResult r;
            r.list = newestOfAll(held, n, shown, &r.total, &r.appendFrom);
            r.more = n < r.total;
            const auto withBody = std::count_if(r.list.begin(), r.list.end(), &EmailViewModel::hasBody);
            sayAll(u"📊", QStringLiteral("合并后邮件统计: 总数=") +
                             QString::number(r.list.size() + r.appendFrom.value_or(0)) +
                             QStringLiteral(", 有正文=") +
                             QString::number(withBody + std::count_if(shown.begin(), shown.end(),
                                                                      &EmailViewModel::hasBody)));
            return r;
        },
        [this, loadMore, done, timer, serial, merged](PageResult r) {
            if (serial < m_rebuildApplied) {
                finish(done);
                return;
            }
            m_rebuildApplied = serial;
            // The shown list changed while the page was merged: merged again whole.
            if (r.appendFrom && (m_messages.size() != *r.appendFrom || m_messages.size() != m_shownFromOrder)) {
                // Forgetting the earlier merge makes `unchanged` false in the next round. Nothing
                // is then passed as shown, the result is complete, and this branch cannot be taken
                // twice in a row.
                m_allMailShown.reset();
                mergeAllFolderMessages(loadMore, done);
                return;
            }
            say(u"📊", QStringLiteral("邮件合并完成，总计: ") + QString::number(r.total) +
                          QStringLiteral("，耗时: ") + millis(*timer));
            // Serves the log only: it reports whether the selected message has its body before and
            // after the list changes.
            if (m_selectedMessageId) {
                bool existingHasBody = false;
                bool newHasBody = false;
                for (const EmailMessage& m : std::as_const(m_messages)) {
                    if (m.id == *m_selectedMessageId) {
                        existingHasBody = hasBody(m);
                        // Appended to, the shown copy stays.
                        newHasBody = r.appendFrom && existingHasBody;
                        break;
                    }
                }
                for (const EmailMessage& m : std::as_const(r.list)) {
                    if (m.id == *m_selectedMessageId) {
                        newHasBody = hasBody(m);
                        break;
                    }
                }
                sayAll(u"📋", QStringLiteral("选中邮件检查: existingHasBody=") + flag(existingHasBody) +
                                 QStringLiteral(", newHasBody=") + flag(newHasBody));
            }
            // The list no longer comes from a single folder. Cleared before appending, so that
            // appendMessages() does not make room by an old folder's size and heldShown() does not
            // rely on that folder's order.
            m_shownOrder.reset();
            if (r.appendFrom)
                appendMessages(std::move(r.list));
            else
                setMessages(withBodiesCarriedOver(std::move(r.list), true, serial));
            m_allMailShown = merged;
            // Comes after the list is set, since setMessages() resets it; the next merge compares
            // it with the list's length.
            m_shownFromOrder = m_messages.size();
            if (!loadMore)
                setHasMoreMessages(r.more);
            finish(done);
        });
}

void EmailViewModel::replaceMessageInList(const EmailMessage& message)
{
    // A message that is not on the pages shown changes nothing here; the store gets its copy
    // separately.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].id != message.id)
            continue;
        say(u"🔄", QStringLiteral("replaceMessageInList: ") + logExcerpt(message.subject) +
                      QStringLiteral(", hasBody=") + flag(hasBody(message)) +
                      QStringLiteral(", htmlBody长度=") +
                      QString::number(message.htmlBody ? message.htmlBody->size() : 0));
        QList<EmailMessage> list = m_messages;
        list[i] = message;
        // Notes the latest rebuild started so far, which may have read the store before this
        // change. withBodiesCarriedOver() then prefers the shown copy for that rebuild and for
        // earlier ones.
        m_replacedAfterRebuild.insert(message.id, m_rebuildsStarted);
        // The same messages in the same places: paging on may still append.
        const qsizetype fromOrder = m_shownFromOrder;
        setMessages(list);
        // setMessages() has put -1 here; without restoring it the next page would have to be
        // rebuilt from the first row.
        m_shownFromOrder = fromOrder;
        return;
    }
}

// Returns the oldest message of `held`, or null if there is none, and counts in *shownOut those
// not marked deleted. The pointer leads into `held` and is good only while that list lives
// unchanged.
const EmailMessage* EmailViewModel::heldShown(const QUuid& folderId, const QList<EmailMessage>& held,
                                              qsizetype* shownOut) const
{
    // The order the list was last cut from knows the oldest and how many
    // are shown of the list's first part, as long as the folder only grew
    // at its end since: only the rows added after it are looked at, not the
    // whole of a large folder for every page.
    const bool ordered = m_shownOrder && m_shownOrder->folderId == folderId &&
                         m_store.lastRewrite(folderId) <= m_shownOrder->generation &&
                         held.size() >= m_shownOrder->listSize;
    const qsizetype from = ordered ? m_shownOrder->listSize : 0;
    qsizetype shown = ordered ? m_shownOrder->size() : 0;
    const EmailMessage* oldest = nullptr;
    if (ordered && !m_shownOrder->empty()) {
        // Of the oldest date, the first in the list: in a stable newest-first
        // sort, the first of the run of that date at its end.
        const ShownOrder& keys = *m_shownOrder;
        // For dates 9, 7, 5, 5, 5 the index goes from 4 back to 2, the first of the fives, which
        // is also the one that stands earliest in the store's list.
        qsizetype i = keys.size() - 1;
        while (i > 0 && keys.at(i - 1).first == keys.back().first)
            --i;
        oldest = &held[keys.at(i).second];
    }
    for (qsizetype i = from; i < held.size(); ++i) {
        if (!held[i].isDeleted)
            ++shown;
        // The strict comparison keeps the earlier row when dates are equal, in line with the
        // choice made from the order above.
        if (!oldest || held[i].date < oldest->date)
            oldest = &held[i];
    }
    *shownOut = shown;
    return oldest;
}

// --- selection ------------------------------------------------------------------

void EmailViewModel::selectAccount(const EmailAccount& account)
{
    // Clearing the folder means that the new account opens with its merged mail. Folder, page and
    // list are reset in the same step, so nothing of the former account remains on screen while
    // the queued part below waits.
    setSelectedAccountId(account.id);
    setSelectedMessageId(std::nullopt);
    setSelectedFolderId(std::nullopt);
    m_currentPage = 0;
    // Rebuilds started for the previous account now count as outdated, and their results are
    // dropped.
    m_rebuildApplied = ++m_rebuildsStarted;
    setMessages({});
    // With folders at hand the list is rebuilt once selectDefaultFolder() is through; without them
    // loadFolders() lists them first and asks for the rebuild itself.
    QTimer::singleShot(0, this, [this, account] {
        if (!m_store.folders().value(account.id).isEmpty())
            selectDefaultFolder(account, [this] { updateMessages(false); });
        else
            loadFolders(account);
    });
}

void EmailViewModel::loadAccount(Done done)
{
    // Known folders need only the default folder's mail. Otherwise the folders are listed first,
    // and then either the merged list is rebuilt or, if a folder is selected by then, that folder
    // is synchronised.
    const std::optional<EmailAccount> account = selectedAccount();
    if (!account) {
        finish(done);
        return;
    }
    if (!m_store.folders().value(account->id).isEmpty()) {
        selectDefaultFolder(*account, std::move(done));
        return;
    }
    loadFolders(*account, [this, done] {
        if (!m_selectedFolderId)
            updateMessages(false, done);
        else
            syncMessages(false, std::nullopt, true, done);
    });
}

void EmailViewModel::loadFolders(const EmailAccount& account, Done done)
{
    // A listing asked for while one runs (a new account is selected and
    // loaded at once) waits for it instead of listing and syncing again.
    if (const auto running = m_folderLoads.find(account.id); running != m_folderLoads.end()) {
        // The running listing calls this callback along with its own, whether it succeeds or
        // fails.
        running->append(std::move(done));
        return;
    }
    m_folderLoads.insert(account.id, {std::move(done)});
    // `done` now stands for everyone waiting on this account, and each way out below must call it,
    // or the entry would stay and block later listings. take() removes the entry before the
    // callbacks run, so a callback that asks for the folders again starts a new listing.
    done = [this, id = account.id] {
        for (const Done& waiting : m_folderLoads.take(id))
            finish(waiting);
    };
    setIsLoadingFolders(true);
    setErrorMessage(std::nullopt);
    // Common way out for a failed listing and a failed save: it shows the error, ends the loading
    // state and releases the waiting callers.
    auto fail = [this, done](const QString& description) {
        setErrorMessage(QStringLiteral("加载文件夹失败: ") + description);
        say(u"❌", QStringLiteral("加载文件夹失败: ") + description);
        setIsLoadingFolders(false);
        finish(done);
    };
    m_service.fetchFolders(account, this, [this, account, done, fail](Result<QList<EmailFolder>> listed) {
        if (!listed) {
            fail(listed.error().errorDescription());
            return;
        }
        // Saves the folders one after another. The step receives the chain as an argument instead
        // of capturing it, because a captured shared_ptr to itself would keep the chain alive for
        // good; between steps the pending save's callback holds it.
        struct Chain
        {
            QList<EmailFolder> remaining;
            std::function<void(std::shared_ptr<Chain>)> step;
        };
        auto chain = std::make_shared<Chain>();
        chain->remaining = listed.value();
        chain->step = [this, account, done, fail](std::shared_ptr<Chain> c) {
            if (c->remaining.isEmpty()) {
                // Reached after the last save, or at once for an empty listing. The default folder
                // and the rebuild are queued, so the callers' `done` runs before either begins.
                setIsLoadingFolders(false);
                later(0, [this, account] { selectDefaultFolder(account); });
                if (!m_selectedFolderId)
                    QTimer::singleShot(0, this, [this] { updateMessages(false); });
                finish(done);
                return;
            }
            const EmailFolder folder = c->remaining.takeFirst();
            // The next folder is taken up only after this one is saved. A failure ends the chain:
            // folders saved so far stay, the remaining ones are left out, and the waiting callers
            // are still told.
            m_store.saveFolder(folder, this, [c, fail](tarno::Result<EmailFolder, EmailDatabaseError> saved) {
                if (!saved)
                    fail(saved.error().description());
                else
                    c->step(c);
            });
        };
        chain->step(chain);
    });
}

void EmailViewModel::selectDefaultFolder(const EmailAccount& account, Done done)
{
    // Despite the name, the selected folder is not changed. The inbox, or the first folder if
    // there is none, is synchronised when the store holds no messages for it; otherwise `done`
    // runs straight away.
    const QList<EmailFolder> list = m_store.folders().value(account.id);
    if (list.isEmpty()) {
        finish(done);
        return;
    }
    const auto inbox = std::find_if(list.begin(), list.end(),
                                    [](const EmailFolder& f) { return f.type == EmailFolderType::inbox; });
    const EmailFolder folder = inbox != list.end() ? *inbox : list.first();
    if (!m_store.messagesOf(folder.id).isEmpty()) {
        finish(done);
        return;
    }
    // Loading is to be shown only when the folder being filled is the one on screen; with all mail
    // shown it is filled quietly.
    const bool shown = m_selectedFolderId == folder.id;
    syncMessages(false, folder.id, shown, std::move(done));
}

std::optional<EmailFolder> EmailViewModel::findFolder(const QUuid& folderId) const
{
    // The shown folders come first; the store is asked as well because m_folders follows it
    // through a queued signal and may lack a folder just added.
    for (const EmailFolder& f : m_folders) {
        if (f.id == folderId)
            return f;
    }
    if (m_selectedAccountId) {
        for (const EmailFolder& f : m_store.folders().value(*m_selectedAccountId)) {
            if (f.id == folderId)
                return f;
        }
    }
    return std::nullopt;
}

void EmailViewModel::selectFolder(const EmailFolder& folder)
{
    say(u"📂", QStringLiteral("开始切换文件夹: ") + folder.name);
    QElapsedTimer start;
    start.start();
    setSelectedFolderId(folder.id);
    setSelectedMessageId(std::nullopt);
    m_currentPage = 0;
    // Assumed until a rebuild or a synchronisation knows better, so that paging is possible in the
    // newly opened folder.
    setHasMoreMessages(true);
    // The first page is cut here on the GUI thread, without a job, so the folder appears at once.
    // It is set without an order, so the next rebuild replaces it whole instead of appending.
    const QList<EmailMessage> cached = newestShown(m_store.messagesOf(folder.id), m_pageSize);
    if (!cached.isEmpty()) {
        // A rebuild still running for the previous selection is dropped.
        m_rebuildApplied = ++m_rebuildsStarted;
        setMessages(cached);
        setIsLoading(false);
        say(u"📂", QStringLiteral("立即显示缓存: ") + QString::number(cached.size()) +
                      QStringLiteral(" 封邮件，耗时: ") + millis(start));
    } else {
        // The former list stays on screen until the database has delivered; loading ends only when
        // the rebuild after it calls back.
        setIsLoading(true);
        say(u"📂", QStringLiteral("无缓存，保留当前数据，显示loading"));
        m_store.loadMessages(folder.id, false, this, [this, start] {
            updateMessages(false, [this, start] {
                setIsLoading(false);
                say(u"📂", QStringLiteral("数据库加载完成，耗时: ") + millis(start));
            });
        });
    }
    later(100, [this] { syncMessages(false, std::nullopt, true); });
}

void EmailViewModel::showAllMail()
{
    setSelectedFolderId(std::nullopt);
    setSelectedMessageId(std::nullopt);
    m_currentPage = 0;
    setHasMoreMessages(true);
    // Without a selected folder updateMessages() merges the account's folders. If fewer than a
    // page come out, say 12 with a page size of 50, the merge reports nothing more; the callback
    // turns paging back on, because the database or the server may hold more than the store.
    QTimer::singleShot(0, this, [this] {
        updateMessages(false, [this] {
            if (m_messages.size() < m_pageSize)
                setHasMoreMessages(true);
        });
    });
}

// --- synchronisation, paging and refresh ------------------------------------------

void EmailViewModel::syncMessages(bool loadMore, std::optional<QUuid> folderId, bool showLoading, Done done)
{
    // Synchronising, paging and refreshing are done by the MailFolderSync object behind m_sync;
    // this method and the three after it only pass the call on.
    m_sync->syncMessages(loadMore, folderId, showLoading, std::move(done));
}

void EmailViewModel::loadMoreMessages()
{
    m_sync->loadMoreMessages();
}

void EmailViewModel::loadMoreFromDatabase(Done done)
{
    m_sync->loadMoreFromDatabase(std::move(done));
}

void EmailViewModel::refresh(const EmailAccount& account, Done done)
{
    m_sync->refresh(account, std::move(done));
}

// --- opening a message --------------------------------------------------------------

void EmailViewModel::selectMessage(const EmailMessage& message)
{
    setSelectedMessageId(message.id);
    // A reply belongs to the message it was started from, so choosing another one closes the panel
    // and discards the draft.
    if (m_showReplyPanel) {
        setShowReplyPanel(false);
        setReplyDraft(std::nullopt);
    }
    // Queued so that the selection shows before any loading starts. The store's record is
    // preferred because the row clicked may be older than what was saved since.
    QTimer::singleShot(0, this, [this, message] {
        const EmailMessage record = storeRecord(message).value_or(message);
        if (!record.isRead)
            QTimer::singleShot(0, this, [this, record] { markAsRead(record); });
        // Both the flag and some text are needed to skip loading; a message flagged as loaded but
        // empty goes on to openBody().
        if (record.isBodyLoaded && bodyPresent(record))
            return;
        QTimer::singleShot(0, this, [this, record] { openBody(record); });
    });
}

void EmailViewModel::openBody(const EmailMessage& record)
{
    // The callback also runs when loading failed. It looks the message up again because the load
    // replaced the row, and `record` is still the copy from before.
    loadMessageBody(record, [this, record] {
        EmailMessage current = record;
        for (const EmailMessage& m : std::as_const(m_messages)) {
            if (m.id == record.id) {
                current = m;
                break;
            }
        }
        // Analysis is wanted as soon as one enabled feature has no result yet: tags present but a
        // summary missing is enough, while a disabled feature does not count. It also needs a
        // loaded body, so a failed load starts none.
        const bool wanted = (m_preferences.emailAISmartTaggingEnabled() && current.aiTags.isEmpty()) ||
                            (m_preferences.emailAISummaryEnabled() && !current.aiSummary) ||
                            (m_preferences.emailAIPriorityDetectionEnabled() && !current.aiPriority);
        if (wanted && current.isBodyLoaded)
            QTimer::singleShot(0, this, [this, current] { analyzeMessage(current); });
    });
}

std::optional<QString> EmailViewModel::bodyLoadError(const QUuid& messageId) const
{
    const auto it = m_bodyLoadErrors.constFind(messageId);
    return it == m_bodyLoadErrors.cend() ? std::nullopt : std::optional<QString>(*it);
}

void EmailViewModel::setBodyLoadError(const QUuid& messageId, const std::optional<QString>& error)
{
    // Unchanged errors are not announced again. Clearing an error that was not set ends here as
    // well.
    if (bodyLoadError(messageId) == error)
        return;
    if (error)
        m_bodyLoadErrors.insert(messageId, *error);
    else
        m_bodyLoadErrors.remove(messageId);
    Q_EMIT bodyLoadErrorsChanged();
}

void EmailViewModel::retryMessageBody(const QUuid& messageId)
{
    const std::optional<QString> error = bodyLoadError(messageId);
    // The store's latest record, as opening it takes.
    const std::optional<EmailMessage> shown = messageWithId(messageId);
    // A retry needs both a recorded error and a message that can still be found; otherwise the
    // call does nothing.
    if (!error || !shown)
        return;
    // The banner said the same; the new attempt speaks for itself.
    if (m_errorMessage == error)
        setErrorMessage(std::nullopt);
    // Cleared before the new attempt, so that the same failure counts as a change again and is
    // announced.
    setBodyLoadError(messageId, std::nullopt);
    openBody(*shown);
}

void EmailViewModel::loadMessageBody(const EmailMessage& message, Done done)
{
    // A load that cannot start says so in place of its body, so the pane
    // never waits for a body that is not coming.
    const auto notStarted = [this, id = message.id] {
        setBodyLoadError(id, preferences::localizedFormat(
                                 u"加载正文失败: %@", {EmailServiceError::invalidConfiguration(
                                                           preferences::localized(u"无法找到邮件所在文件夹"))
                                                           .errorDescription()}));
    };
    const std::optional<EmailAccount> account = selectedAccount();
    if (!account) {
        say(u"⚠️", QStringLiteral("loadMessageBody 跳过: account=nil"));
        // An error appears in place of the body only when there is none to show; a body already
        // there stays readable without an account.
        if (!bodyPresent(message))
            notStarted();
        finish(done);
        return;
    }
    // A body without a time stamp, or with one that gives no valid expiry, is used as it is. One
    // past its expiry is fetched again, and so is a message without text, whatever its flag says.
    bool fetch = true;
    if (bodyPresent(message)) {
        const QDateTime now = m_clock();
        if (!message.bodyCachedAt) {
            say(u"✅", QStringLiteral("使用本地正文缓存（无缓存时间戳，兼容旧数据）"));
            fetch = false;
        } else if (const std::optional<QDateTime> expiry = bodyExpiry(message); !expiry) {
            fetch = false;
        } else if (*expiry < now) {
            // The comparison is strict: a body expiring on 8 March at 10:00 is still used at
            // exactly that time and is fetched again a second later.
            say(u"⏰", QStringLiteral("正文缓存已过期（缓存时间: ") +
                          message.bodyCachedAt->toString(Qt::ISODate) + QStringLiteral("，过期时间: ") +
                          expiry->toString(Qt::ISODate) + QStringLiteral("），重新加载"));
        } else {
            say(u"✅", QStringLiteral("使用本地正文缓存（缓存时间: ") +
                          message.bodyCachedAt->toString(Qt::ISODate) + QStringLiteral("，剩余有效期: ") +
                          QString::asprintf("%.1f", double(now.secsTo(*expiry)) / 86400.0) +
                          QStringLiteral("天）"));
            fetch = false;
        }
    } else if (message.isBodyLoaded) {
        say(u"⚠️", QStringLiteral("邮件标记为已加载但无正文内容，重新加载"));
    }

    if (!fetch) {
        // A cached body that lacks the flag is accepted: the shown row is marked at once and the
        // store is updated from the event loop, so `done` runs before the save.
        if (message.isBodyLoaded) {
            finish(done);
            return;
        }
        EmailMessage accepted = message;
        accepted.isBodyLoaded = true;
        replaceMessageInList(accepted);
        QTimer::singleShot(0, this, [this, accepted] {
            saveBodyFields(accepted);
            say(u"✅", QStringLiteral("已更新 isBodyLoaded 标志"));
        });
        finish(done);
        return;
    }

    // The message's own folder comes first, since with all mail shown there is no selected folder
    // to fall back on.
    const std::optional<QUuid> folderId = message.folderId ? message.folderId : m_selectedFolderId;
    const std::optional<EmailFolder> folder = folderId ? findFolder(*folderId) : std::nullopt;
    if (!folder) {
        say(u"⚠️", QStringLiteral("loadMessageBody 跳过: folderId=") + idText(folderId) +
                           QStringLiteral(", selectedFolderId=") + idText(m_selectedFolderId));
        if (!bodyPresent(message))
            notStarted();
        finish(done);
        return;
    }
    // A fresh attempt begins, so the error of an earlier one must not stay in place of the body
    // while it runs.
    setBodyLoadError(message.id, std::nullopt);
    say(u"📧", QStringLiteral("开始加载邮件正文: ") + logExcerpt(message.subject) +
                  QStringLiteral(", folder: ") + folder->name + QStringLiteral(", uid: ") +
                  QString::number(message.uid.value_or(0)));
    m_service.fetchMessageBody(
        *account, *folder, message, this, [this, message, done](Result<ParsedEmailBody> fetched) {
            if (!fetched) {
                const QString description = fetched.error().errorDescription();
                say(u"❌", QStringLiteral("加载正文失败: ") + description);
                // A message another client removed is no failure to load.
                const QString shown = fetched.error().kind() == EmailServiceError::Kind::messageGone
                                          ? description
                                          : preferences::localizedFormat(u"加载正文失败: %@", {description});
                // Banner and message get the same text on purpose: retryMessageBody() compares the
                // two to know whether the banner is its own to clear. The row is left as it was,
                // so an expired body remains on show.
                setErrorMessage(shown);
                setBodyLoadError(message.id, shown);
                finish(done);
                return;
            }
            const ParsedEmailBody& body = fetched.value();
            say(u"📧", QStringLiteral("邮件正文获取成功: textBody=") + logBody(body.textBody) +
                          QStringLiteral(", htmlBody=") + logBody(body.htmlBody));
            // Starts from the message as it was when the fetch began, so other fields may have
            // aged by now. That matters little for the shown row but not for the store, which is
            // why saving goes through saveBodyFields().
            EmailMessage loaded = message;
            loaded.textBody = body.textBody;
            loaded.htmlBody = body.htmlBody;
            loaded.containsRemoteResources = body.containsRemoteResources;
            loaded.attachments = body.attachments;
            loaded.hasAttachments = !body.attachments.isEmpty();
            // Mail known by its headers carries its subject as the preview
            // until the body shows what it says.
            if (loaded.preview.isEmpty() || loaded.preview == loaded.subject)
                loaded.preview = previewText(body.textBody, body.htmlBody);
            loaded.isBodyLoaded = true;
            // The seven days until the next fetch count from here.
            loaded.bodyCachedAt = m_clock();
            replaceMessageInList(loaded);
            say(u"📝", QStringLiteral("已更新 ViewModel 邮件列表，邮件: ") + logExcerpt(loaded.subject) +
                          QStringLiteral(", folderId: ") + idText(loaded.folderId));
            if (!body.textBody && body.htmlBody && !body.htmlBody->isEmpty()) {
                // A plain text for the list only; the store keeps the body as fetched.
                QTimer::singleShot(0, this, [this, html = *body.htmlBody, id = loaded.id] {
                    const QString text = stripHTMLTags(html);
                    // The list may have changed since this was queued, so the row is searched
                    // again and its present copy is amended; if it is gone, nothing happens.
                    for (const EmailMessage& m : std::as_const(m_messages)) {
                        if (m.id == id) {
                            EmailMessage shownCopy = m;
                            shownCopy.textBody = text;
                            replaceMessageInList(shownCopy);
                            break;
                        }
                    }
                });
            }
            // `loaded` was captured before the plain text is derived, so what is saved is the body
            // as fetched.
            QTimer::singleShot(0, this, [this, loaded] {
                saveBodyFields(loaded);
                say(u"✅", QStringLiteral("邮件正文已保存到数据库和 EmailStore，folderId: ") +
                              idText(loaded.folderId));
            });
            finish(done);
        });
}

// The body fields onto the store's latest record, so that a read mark saved
// meanwhile stays.
void EmailViewModel::saveBodyFields(const EmailMessage& loaded)
{
    // If the store has no record, the loaded message itself is written. Otherwise only the fields
    // listed below are taken from it, so a new field filled by a fetch has to be added here to be
    // kept.
    EmailMessage record = storeRecord(loaded).value_or(loaded);
    record.textBody = loaded.textBody;
    record.htmlBody = loaded.htmlBody;
    record.preview = loaded.preview;
    record.containsRemoteResources = loaded.containsRemoteResources;
    record.isBodyLoaded = loaded.isBodyLoaded;
    record.bodyCachedAt = loaded.bodyCachedAt;
    record.attachments = loaded.attachments;
    record.hasAttachments = loaded.hasAttachments;
    m_store.updateMessage(record);
}

void EmailViewModel::markAsRead(const EmailMessage& message, Done done)
{
    // The server is told first and the store afterwards. `done` runs in each case, also where the
    // mark could not be set.
    const std::optional<EmailAccount> account = selectedAccount();
    if (!account) {
        finish(done);
        return;
    }
    const std::optional<QUuid> folderId = message.folderId ? message.folderId : m_selectedFolderId;
    const std::optional<EmailFolder> folder = folderId ? findFolder(*folderId) : std::nullopt;
    if (!folder) {
        say(u"⚠️", QStringLiteral("markAsRead: 无法获取邮件所在文件夹"));
        finish(done);
        return;
    }
    // The server is addressed by uid, so without one there is nothing to mark and the error is
    // shown instead.
    if (!message.uid) {
        setErrorMessage(
            EmailServiceError::invalidConfiguration(QStringLiteral("邮件 UID 不存在")).errorDescription());
        finish(done);
        return;
    }
    const quint32 uid = *message.uid;
    const EmailFolder target = *folder;
    detail::runOnSession<void>(
        this, m_service, *account, QStringLiteral("markAsRead"),
        [target, uid](LibEtPanIMAPSession& session) {
            return EmailService::markAsRead(session, target, uid);
        },
        [this, message, done](Result<void> marked) {
            // After a failure the message stays unread in the store too, which keeps it in line
            // with the server and lets the next opening try again.
            if (!marked) {
                setErrorMessage(marked.error().errorDescription());
                finish(done);
                return;
            }
            saveReadFlag(message);
            finish(done);
        });
}

// The read flag onto the store's latest record, so that a body saved
// meanwhile stays.
void EmailViewModel::saveReadFlag(const EmailMessage& message)
{
    // Marking and fetching run side by side and may finish in either order. Each writes its own
    // fields onto the store's record read at that moment, so neither undoes the other; the message
    // passed in is used only when the store has none.
    std::optional<EmailMessage> record = storeRecord(message);
    if (record)
        say(u"✅", QStringLiteral("markAsRead: 使用 EmailStore 中的最新邮件数据（保留正文缓存）"));
    else
        say(u"⚠️", QStringLiteral("markAsRead: 未找到 EmailStore 中的邮件，使用传入的邮件对象"));
    EmailMessage saved = record.value_or(message);
    saved.isRead = true;
    m_store.updateMessage(saved);
}

} // namespace tarno::mail
