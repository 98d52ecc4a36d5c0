#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailContact.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"
#include "mail/transport/EmailService.h"
#include "mail/ui/MailBackgroundSync.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

class EmailAIService;
class EmailImageDisplayPreferences;
class EmailNotificationService;
class EmailStore;
class MailFolderSync;
enum class EmailPolishStyle : quint8;

// A reply, reply-all, forward or new message while it is written.
struct ReplyDraft
{
    enum class ReplyType
    {
        reply,
        replyAll,
        forward,
    };

    QList<EmailContact> to;
    QList<EmailContact> cc;
    QList<EmailContact> bcc;
    QString subject;
    QString body;
    std::optional<QString> htmlBody;
    QList<EmailAttachment> attachments;
    ReplyType replyType = ReplyType::reply;
    // The Message-ID of the message a reply answers and that message's own
    // References, for the thread headers.
    std::optional<QString> inReplyTo;
    QList<QString> references;
    // The message a forward passes on, whose attachments the draft carries.
    std::optional<QUuid> forwardedMessageId;
};

// The state behind the mail screen and the compose window: the selected
// account, folder and message, the message list with its paging, folder
// synchronisation, the manual refresh and opening a message. The
// background passes are the program's (MailBackgroundSync): the view model
// tells them the account it shows and shows what they bring. The list follows the store through a 50 ms debounced
// rebuild. GUI thread; work it starts is dropped when it is destroyed (the
// IMAP sessions it opened are still closed).
class EmailViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QUuid> selectedAccountId READ selectedAccountId WRITE setSelectedAccountId NOTIFY
                   selectedAccountIdChanged)
    Q_PROPERTY(std::optional<QUuid> selectedFolderId READ selectedFolderId WRITE setSelectedFolderId NOTIFY
                   selectedFolderIdChanged)
    Q_PROPERTY(std::optional<QUuid> selectedMessageId READ selectedMessageId WRITE setSelectedMessageId NOTIFY
                   selectedMessageIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(
        bool isLoadingFolders READ isLoadingFolders WRITE setIsLoadingFolders NOTIFY isLoadingFoldersChanged)
    Q_PROPERTY(double syncProgress READ syncProgress WRITE setSyncProgress NOTIFY syncProgressChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus WRITE setSyncStatus NOTIFY syncStatusChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QList<tarno::mail::EmailMessage> searchResults READ searchResults WRITE setSearchResults NOTIFY
                   searchResultsChanged)
    Q_PROPERTY(
        bool showAttachments READ showAttachments WRITE setShowAttachments NOTIFY showAttachmentsChanged)
    Q_PROPERTY(bool showImages READ showImages WRITE setShowImages NOTIFY showImagesChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(bool isSendingReply READ isSendingReply WRITE setIsSendingReply NOTIFY isSendingReplyChanged)
    Q_PROPERTY(
        bool isSendingCompose READ isSendingCompose WRITE setIsSendingCompose NOTIFY isSendingComposeChanged)
    Q_PROPERTY(double sendProgress READ sendProgress WRITE setSendProgress NOTIFY sendProgressChanged)
    Q_PROPERTY(
        QString sendStatusText READ sendStatusText WRITE setSendStatusText NOTIFY sendStatusTextChanged)
    Q_PROPERTY(bool isPolishingCompose READ isPolishingCompose WRITE setIsPolishingCompose NOTIFY
                   isPolishingComposeChanged)
    Q_PROPERTY(
        bool isPolishingReply READ isPolishingReply WRITE setIsPolishingReply NOTIFY isPolishingReplyChanged)
    Q_PROPERTY(QSet<QUuid> optimizingMessageIds READ optimizingMessageIds WRITE setOptimizingMessageIds NOTIFY
                   optimizingMessageIdsChanged)
    Q_PROPERTY(QHash<QUuid, QString> optimizedHTMLCache READ optimizedHTMLCache WRITE setOptimizedHTMLCache
                   NOTIFY optimizedHTMLCacheChanged)
    Q_PROPERTY(std::optional<tarno::mail::ReplyDraft> replyDraft READ replyDraft WRITE setReplyDraft NOTIFY
                   replyDraftChanged)
    Q_PROPERTY(bool showReplyPanel READ showReplyPanel WRITE setShowReplyPanel NOTIFY showReplyPanelChanged)
    Q_PROPERTY(bool showCcBcc READ showCcBcc WRITE setShowCcBcc NOTIFY showCcBccChanged)
    Q_PROPERTY(std::optional<tarno::mail::ReplyDraft> composeDraft READ composeDraft WRITE setComposeDraft
                   NOTIFY composeDraftChanged)
    Q_PROPERTY(
        bool showComposePanel READ showComposePanel WRITE setShowComposePanel NOTIFY showComposePanelChanged)
    Q_PROPERTY(
        QList<tarno::mail::EmailAccount> accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(QList<tarno::mail::EmailFolder> folders READ folders WRITE setFolders NOTIFY foldersChanged)
    Q_PROPERTY(
        QList<tarno::mail::EmailMessage> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore WRITE setIsLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(
        bool hasMoreMessages READ hasMoreMessages WRITE setHasMoreMessages NOTIFY hasMoreMessagesChanged)

public:
    using Clock = std::function<QDateTime()>;
    using Done = std::function<void()>;

    static constexpr int defaultPageSize = 200;
    // The background top-up: a folder holding fewer cached messages than
    // these gets another database page, and also a fetch from the server.
    static constexpr int backgroundDatabaseBelow = MailBackgroundSync::databaseBelow;
    static constexpr int backgroundServerBelow = MailBackgroundSync::serverBelow;

    // All must outlive the view model.
    EmailViewModel(EmailStore& store, EmailService& service, EmailAIService& aiService,
                   EmailNotificationService& notifications, MailBackgroundSync& background,
                   preferences::UserPreferences& preferences, EmailImageDisplayPreferences& imagePreferences,
                   Clock clock, QObject* parent = nullptr);
    // Over the program's shared instances and the system clock.
    explicit EmailViewModel(QObject* parent = nullptr);
    ~EmailViewModel() override;

    const std::optional<QUuid>& selectedAccountId() const { return m_selectedAccountId; }
    void setSelectedAccountId(const std::optional<QUuid>& value);
    const std::optional<QUuid>& selectedFolderId() const { return m_selectedFolderId; }
    void setSelectedFolderId(const std::optional<QUuid>& value);
    const std::optional<QUuid>& selectedMessageId() const { return m_selectedMessageId; }
    void setSelectedMessageId(const std::optional<QUuid>& value);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool value);
    bool isLoadingFolders() const { return m_isLoadingFolders; }
    void setIsLoadingFolders(bool value);
    double syncProgress() const { return m_syncProgress; }
    void setSyncProgress(double value);
    const QString& syncStatus() const { return m_syncStatus; }
    void setSyncStatus(const QString& value);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& value);
    const QList<EmailMessage>& searchResults() const { return m_searchResults; }
    void setSearchResults(const QList<EmailMessage>& value);
    // The query the shown searchResults answer: set when a run publishes,
    // empty after a cleared search. Until it equals searchText, the results
    // are an earlier query's.
    const QString& searchResultsQuery() const { return m_searchResultsQuery; }
    bool showAttachments() const { return m_showAttachments; }
    void setShowAttachments(bool value);
    bool showImages() const { return m_showImages; }
    void setShowImages(bool value);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& value);
    bool isSendingReply() const { return m_isSendingReply; }
    void setIsSendingReply(bool value);
    bool isSendingCompose() const { return m_isSendingCompose; }
    void setIsSendingCompose(bool value);
    double sendProgress() const { return m_sendProgress; }
    void setSendProgress(double value);
    const QString& sendStatusText() const { return m_sendStatusText; }
    void setSendStatusText(const QString& value);
    bool isPolishingCompose() const { return m_isPolishingCompose; }
    void setIsPolishingCompose(bool value);
    bool isPolishingReply() const { return m_isPolishingReply; }
    void setIsPolishingReply(bool value);
    const QSet<QUuid>& optimizingMessageIds() const { return m_optimizingMessageIds; }
    void setOptimizingMessageIds(const QSet<QUuid>& value);
    const QHash<QUuid, QString>& optimizedHTMLCache() const { return m_optimizedHTMLCache; }
    void setOptimizedHTMLCache(const QHash<QUuid, QString>& value);
    const std::optional<ReplyDraft>& replyDraft() const { return m_replyDraft; }
    void setReplyDraft(const std::optional<ReplyDraft>& value);
    bool showReplyPanel() const { return m_showReplyPanel; }
    void setShowReplyPanel(bool value);
    bool showCcBcc() const { return m_showCcBcc; }
    void setShowCcBcc(bool value);
    const std::optional<ReplyDraft>& composeDraft() const { return m_composeDraft; }
    void setComposeDraft(const std::optional<ReplyDraft>& value);
    bool showComposePanel() const { return m_showComposePanel; }
    void setShowComposePanel(bool value);
    const QList<EmailAccount>& accounts() const { return m_accounts; }
    void setAccounts(const QList<EmailAccount>& value);
    const QList<EmailFolder>& folders() const { return m_folders; }
    void setFolders(const QList<EmailFolder>& value);
    const QList<EmailMessage>& messages() const { return m_messages; }
    // When the last change of `messages` only appended to it: the first row
    // it appended. None after any other change.
    std::optional<qsizetype> messagesAppendedFrom() const { return m_appendedFrom; }
    void setMessages(const QList<EmailMessage>& value);
    bool isLoadingMore() const { return m_isLoadingMore; }
    void setIsLoadingMore(bool value);
    bool hasMoreMessages() const { return m_hasMoreMessages; }
    void setHasMoreMessages(bool value);

    int currentPage() const { return m_currentPage; }
    // Pages shown beyond the first; the paging operations keep it.
    void setCurrentPage(int page) { m_currentPage = page; }
    int pageSize() const { return m_pageSize; }

    std::optional<EmailAccount> selectedAccount() const;
    std::optional<EmailMessage> selectedMessage() const;

    // List assembly.
    void updateMessages(bool loadMore, Done done = {});
    void mergeAllFolderMessages(bool loadMore, Done done = {});
    void replaceMessageInList(const EmailMessage& message);

    // Selection.
    void selectDefaultFolder(const EmailAccount& account, Done done = {});
    std::optional<EmailFolder> findFolder(const QUuid& folderId) const;
    void loadAccount(Done done = {});
    void loadFolders(const EmailAccount& account, Done done = {});
    void selectAccount(const EmailAccount& account);
    void selectFolder(const EmailFolder& folder);
    void showAllMail();

    // Synchronisation and paging.
    void syncMessages(bool loadMore, std::optional<QUuid> folderId, bool showLoading, Done done = {});
    void loadMoreMessages();
    void loadMoreFromDatabase(Done done = {});

    // Manual refresh of one account.
    void refresh(const EmailAccount& account, Done done = {});

    // Opening a message.
    void selectMessage(const EmailMessage& message);
    void loadMessageBody(const EmailMessage& message, Done done = {});
    // Why the last body load of a message ended without a body; none while
    // it loads again and once it has its body.
    std::optional<QString> bodyLoadError(const QUuid& messageId) const;
    // Loads a message's body again after a failure, as opening it does.
    void retryMessageBody(const QUuid& messageId);
    void markAsRead(const EmailMessage& message, Done done = {});

    // Acting on messages: actions, attachments, remote images.
    // Opens a saved attachment in the desktop's application for it.
    using FileOpener = std::function<void(const QString& path)>;
    using PathCallback = std::function<void(EmailService::Result<QString>)>;
    // Each changes the server first, then the store's latest record, then
    // the list; a failure sets errorMessage and changes nothing.
    void toggleStar(const EmailMessage& message, Done done = {});
    void deleteMessage(const EmailMessage& message, Done done = {});
    void markAsSpam(const EmailMessage& message, Done done = {});
    void unmarkSpam(const EmailMessage& message, Done done = {});
    // The path of the attachment's local copy: the one held while its file
    // exists, else a new download into a private folder of its own.
    void downloadAttachment(const EmailAttachment& attachment, const EmailMessage& message,
                            PathCallback done);
    // Downloads, then hands the file to the opener unless it runs code.
    void previewAttachment(const EmailAttachment& attachment, const EmailMessage& message, Done done = {});
    // The banner's choice; remembering keeps it for the sender's address and
    // domain only.
    void setShowImages(const EmailMessage& message, bool show, bool remember);
    void setFileOpener(FileOpener opener);
    // Whether a saved file is of a kind that runs code when opened.
    static bool runsCode(const QString& path, const QString& mimeType);
    // The search's pass over loaded messages: those whose subject, sender
    // address or name, preview or text body holds the query in any letter
    // case, in list order. Any thread.
    static QList<EmailMessage> localSearchMatches(const QList<EmailMessage>& messages, const QString& query);

    // Search over the server; an empty text empties the results.
    void search(const QString& query);
    // The AI analysis of one message.
    void analyzeMessage(const EmailMessage& message, Done done = {});

    // Writing: drafts, sending, polishing, analysis, layout.
    using SendDone = std::function<void(EmailService::Result<void>)>;
    // The new body, or none when the request was refused or failed.
    using PolishDone = std::function<void(std::optional<QString>)>;
    // A selection in a draft's body, in UTF-16 positions.
    struct TextRange
    {
        qsizetype location = 0;
        qsizetype length = 0;
    };
    void createReplyDraft(const EmailMessage& message, ReplyDraft::ReplyType type);
    void createComposeDraft();
    void markAsReplied(const QUuid& messageId, Done done = {});
    void cancelDrafts();
    // A refused draft is reported at once, before anything changes.
    void sendCompose(SendDone done = {});
    void sendReply(SendDone done = {});
    bool replyMentionsMissingAttachment() const;
    void addComposeAttachment(const EmailAttachment& attachment);
    void removeComposeAttachment(const QUuid& attachmentId);
    void addReplyAttachment(const EmailAttachment& attachment);
    void removeReplyAttachment(const QUuid& attachmentId);
    void polishCompose(EmailPolishStyle style, const std::optional<QString>& selectedText,
                       const std::optional<TextRange>& selectedRange, PolishDone done = {});
    void polishReply(EmailPolishStyle style, const std::optional<QString>& selectedText,
                     const std::optional<TextRange>& selectedRange, PolishDone done = {});
    // The user's own part of a reply body and the quoted part.
    static std::pair<QString, QString> splitReplyBody(const QString& body);
    void toggleAIOptimizedLayout(const EmailMessage& message);

    // Whether a message counts as having a body.
    static bool hasBody(const EmailMessage& message);
    // A held body is fresh until seven calendar days after bodyCachedAt
    // (local calendar), that instant included; none when no timestamp.
    static std::optional<QDateTime> bodyExpiry(const EmailMessage& message);

Q_SIGNALS:
    void selectedAccountIdChanged();
    void selectedFolderIdChanged();
    void selectedMessageIdChanged();
    void isLoadingChanged();
    void isLoadingFoldersChanged();
    void syncProgressChanged();
    void syncStatusChanged();
    void searchTextChanged();
    void searchResultsChanged();
    void searchResultsQueryChanged();
    void showAttachmentsChanged();
    void showImagesChanged();
    void errorMessageChanged();
    void isSendingReplyChanged();
    void isSendingComposeChanged();
    void sendProgressChanged();
    void sendStatusTextChanged();
    void isPolishingComposeChanged();
    void isPolishingReplyChanged();
    void optimizingMessageIdsChanged();
    void optimizedHTMLCacheChanged();
    void replyDraftChanged();
    void showReplyPanelChanged();
    void showCcBccChanged();
    void composeDraftChanged();
    void showComposePanelChanged();
    void accountsChanged();
    void foldersChanged();
    void messagesChanged();
    void isLoadingMoreChanged();
    void hasMoreMessagesChanged();
    void bodyLoadErrorsChanged();

private:
    // Acting on messages, and the search runs.
    struct ActionSpec;
    void runAction(const EmailMessage& message, const ActionSpec& spec, Done done);
    void showActionResult(const EmailMessage& message, const EmailMessage& record, const ActionSpec& spec);
    struct SearchRun;
    void searchLocally(std::shared_ptr<SearchRun> run);
    void searchServer(std::shared_ptr<SearchRun> run);
    void searchNextFolder(std::shared_ptr<SearchRun> run);
    void searchMerge(std::shared_ptr<SearchRun> run);
    void searchPublish(std::shared_ptr<SearchRun> run);
    void searchAgainInChangedList();
    void searchChangedList(const std::shared_ptr<SearchRun>& previous);
    void setSearchResultsQuery(const QString& query);
    std::shared_ptr<SearchRun> m_searchTask;
    FileOpener m_fileOpener;

    struct PageResult;
    struct ShownOrder;
    struct AllMailShown;
    template <class T> using Result = EmailService::Result<T>;
    // The first `count` messages of the order (from `from` on), copied from
    // the list the order was taken of.
    static QList<EmailMessage> cutFromOrder(const QList<EmailMessage>& list, const ShownOrder& order,
                                            qsizetype count, qsizetype from = 0);
    // The first `keep` shown messages of a folder's list, newest first; with
    // `previous` (an order of the list's first part) only the rest is sorted,
    // and with `shownPrefix` (that many shown, from `previous`) a page that
    // leaves them in place comes back as what follows them. Any thread.
    static PageResult folderPage(const QList<EmailMessage>& list, qsizetype keep, const QUuid& folderId,
                                 quint64 generation, const std::shared_ptr<const ShownOrder>& previous,
                                 std::optional<qsizetype> shownPrefix);
    void appendMessages(QList<EmailMessage> tail);

    void reactToAccounts(const QList<EmailAccount>& accounts);
    void reactToSelectedAccount(const std::optional<QUuid>& id);
    void reactToSelectedMessage(const std::optional<QUuid>& id);
    void reactToMessages();
    void storeChanged();
    void scheduleRebuild();
    void applyFolderMap();
    void checkFolders();
    void startupFolderWait(int attemptsLeft);

    void later(int ms, std::function<void()> then);
    template <class R> void runJob(std::function<R()> job, std::function<void(R)> then);
    QList<EmailMessage> withBodiesCarriedOver(QList<EmailMessage> list, bool allFolders, quint64 serial);

    std::optional<EmailMessage> storeRecord(const EmailMessage& message) const;
    // Of a folder's held list: the oldest message, and in *shown how many of
    // the list are shown (not marked deleted).
    const EmailMessage* heldShown(const QUuid& folderId, const QList<EmailMessage>& held,
                                  qsizetype* shown) const;

    // The sync, paging and refresh state machine; it writes the state above.
    friend class MailFolderSync;
    // By account: the callers waiting for the folder listing running.
    QHash<QUuid, QList<Done>> m_folderLoads;

    void saveBodyFields(const EmailMessage& loaded);
    // The body load of an opened message, then its AI analysis when wanted.
    void openBody(const EmailMessage& record);
    void setBodyLoadError(const QUuid& messageId, const std::optional<QString>& error);
    void saveReadFlag(const EmailMessage& message);

    EmailStore& m_store;
    EmailService& m_service;
    EmailAIService& m_aiService;
    EmailNotificationService& m_notifications;
    MailBackgroundSync& m_background;
    preferences::UserPreferences& m_preferences;
    EmailImageDisplayPreferences& m_imagePreferences;
    Clock m_clock;

    std::optional<QUuid> m_selectedAccountId;
    std::optional<QUuid> m_selectedFolderId;
    std::optional<QUuid> m_selectedMessageId;
    bool m_isLoading = false;
    bool m_isLoadingFolders = false;
    double m_syncProgress = 0.0;
    QString m_syncStatus;
    QString m_searchText;
    QList<EmailMessage> m_searchResults;
    QString m_searchResultsQuery;
    bool m_showAttachments = false;
    bool m_showImages = false;
    std::optional<QString> m_errorMessage;
    bool m_isSendingReply = false;
    bool m_isSendingCompose = false;
    double m_sendProgress = 0.0;
    QString m_sendStatusText;
    bool m_isPolishingCompose = false;
    bool m_isPolishingReply = false;
    QSet<QUuid> m_optimizingMessageIds;
    QHash<QUuid, QString> m_optimizedHTMLCache;
    std::optional<ReplyDraft> m_replyDraft;
    bool m_showReplyPanel = false;
    bool m_showCcBcc = false;
    std::optional<ReplyDraft> m_composeDraft;
    bool m_showComposePanel = false;
    QList<EmailAccount> m_accounts;
    QList<EmailFolder> m_folders;
    QList<EmailMessage> m_messages;
    bool m_isLoadingMore = false;
    bool m_hasMoreMessages = true;
    QHash<QUuid, QString> m_bodyLoadErrors;
    int m_currentPage = 0;
    int m_pageSize = defaultPageSize;

    // Rebuilds started and the latest one applied: an older rebuild that
    // ends after a newer one leaves the newer list in place.
    quint64 m_rebuildsStarted = 0;
    quint64 m_rebuildApplied = 0;
    // The order of the selected folder the shown list was last cut from, and
    // how many of the shown messages came from it (-1 once the list was set
    // otherwise).
    std::shared_ptr<const ShownOrder> m_shownOrder;
    qsizetype m_shownFromOrder = -1;
    // The folders the all-mail list was last merged from, as they were then.
    std::shared_ptr<const AllMailShown> m_allMailShown;
    // Set when the last change of the list only appended, from that row on.
    std::optional<qsizetype> m_appendedFrom;
    // Messages replaced in the list, with the last rebuild started before:
    // that rebuild and older ones read the store earlier and keep the copy shown.
    QHash<QUuid, quint64> m_replacedAfterRebuild;

    QTimer m_updateTimer;
    QTimer m_searchTimer;

    // Writing: drafts, sending, polishing, analysis, layout.
    enum class SendKind
    {
        compose,
        reply,
    };
    struct Analysis;
    void sendDraft(SendKind kind, SendDone done);
    void sendSteps(SendKind kind, ReplyDraft snapshot, SendDone done);
    // A forward's attachments: the message's own, each under an id of its
    // own (a draft's attachment rows must not take over the message's), with
    // the file the message holds, if any.
    static QList<EmailAttachment> forwardedAttachments(const EmailMessage& message);
    std::optional<EmailMessage> messageWithId(const QUuid& id) const;
    // Downloads the forwarded attachments the draft has no file of yet and
    // puts each file into the reply draft as it arrives.
    void fetchForwardedAttachments(const EmailMessage& message);
    // Every forwarded attachment of the snapshot with its file, downloaded
    // now where it has none; a failure names the attachment.
    void readyForwardedAttachments(ReplyDraft snapshot, std::function<void(Result<ReplyDraft>)> then);
    // One download per forwarded attachment at a time: the draft shown and
    // the send both wait for it.
    void fetchForwarded(const QUuid& copyId, const EmailAttachment& original, const EmailMessage& message,
                        PathCallback done);
    // The draft copies of forwarded attachments being downloaded, with who waits.
    QHash<QUuid, QList<PathCallback>> m_forwardFetches;
    void finishSend(SendKind kind, const ReplyDraft& snapshot, const EmailService::Result<void>& sent,
                    const SendDone& done);
    void setSendBusy(SendKind kind, bool value);
    void showSendResultNotification(const QString& subject, bool success,
                                    const std::optional<QString>& errorText);
    void analyzeNext(std::shared_ptr<Analysis> analysis);
    void finishAnalysis(std::shared_ptr<Analysis> analysis);
    void polish(bool reply, EmailPolishStyle style, const std::optional<QString>& selectedText,
                const std::optional<TextRange>& selectedRange, PolishDone done);
    static QString formatQuoteDate(const QDateTime& date);

    // The running layout request per message (its number); an entry lives
    // as long as its request.
    QHash<QUuid, quint64> m_optimizationTasks;
    quint64 m_optimizationsStarted = 0;

    // Last: it goes first, while the state it writes still exists.
    std::unique_ptr<MailFolderSync> m_sync;
};

} // namespace tarno::mail
