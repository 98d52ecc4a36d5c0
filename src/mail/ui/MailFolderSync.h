#pragma once

#include "mail/ui/EmailViewModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

class EmailAutoReplyScheduler;
class EmailNotificationService;
class EmailStore;

// The mail screen's traffic with the server: a folder's sync and its
// paging, the background top-up loop and the manual refresh of an account.
// It writes the view model's loading and status state; the view model owns
// it and hands it the store, the service and the services new mail goes to.
class MailFolderSync final : public QObject
{
    Q_OBJECT

public:
    using Done = EmailViewModel::Done;

    explicit MailFolderSync(EmailViewModel& viewModel);

    void syncMessages(bool loadMore, std::optional<QUuid> folderId, bool showLoading, Done done);
    void loadMoreMessages();
    void loadMoreFromDatabase(Done done);
    void refresh(const EmailAccount& account, Done done);
    // The first background pass after `ms`; each pass schedules the next.
    void startBackgroundLoop(int ms);

private:
    template <class T> using Result = EmailService::Result<T>;

    void later(int ms, std::function<void()> then);

    void loadMoreInFolder(const EmailAccount& account, const EmailFolder& folder, Done done);
    void fetchOlderFromServer(const EmailAccount& account, const EmailFolder& folder, Done done);
    void failSync(const EmailServiceError& error, Done done);
    // The end of a sync or a load-more: the loading flags down, then `done`.
    void endLoad(const Done& done);
    void clearLoadingMore();
    void endLoadMore();
    void processNewMail(QList<EmailMessage> messages);
    // Runs `then` with whether the store held any message of the folder
    // before (in memory, else its first database page is read now): what a
    // folder's first fill brings was on the server already and is no new mail.
    void whenFolderFilled(const QUuid& folderId, std::function<void(bool filledBefore)> then);
    // The new messages of a save that count as new mail.
    static QList<EmailMessage> newMail(const EmailFolder& folder, bool filledBefore,
                                       QList<EmailMessage> fresh);
    void processNextNewMail(std::shared_ptr<QList<EmailMessage>> queue);

    // One fetch of a folder's newest messages at a time: a sync asked for
    // while the folder syncs waits for that one. True when `then` was queued
    // behind a running sync, to run when it ends.
    bool joinFolderSync(const QUuid& folderId, Done then);
    void beginFolderSync(const QUuid& folderId, Done done);
    void endFolderSync(const QUuid& folderId);
    // The folder's newest messages over a session of their own; the
    // server's unseen UIDs go to the store for the badge.
    void fetchNewest(const EmailAccount& account, const EmailFolder& folder, std::optional<QDateTime> since,
                     std::optional<int> limit, std::function<void(Result<QList<EmailMessage>>)> done);
    void fetchNewestKnowing(const EmailAccount& account, const EmailFolder& folder,
                            std::optional<QDateTime> since, std::optional<int> limit,
                            std::optional<FolderUIDState> known,
                            std::function<void(Result<QList<EmailMessage>>)> done);

    struct BackgroundPass;
    void backgroundPass();
    void backgroundFolder(std::shared_ptr<BackgroundPass> pass);

    struct DatabasePage;
    void loadMoreFromDatabaseStep(std::shared_ptr<DatabasePage> page);

    struct Refresh;
    void refreshFolder(std::shared_ptr<Refresh> job);
    void finishRefresh(std::shared_ptr<Refresh> job);

    EmailViewModel& m_vm;
    EmailStore& m_store;
    EmailService& m_service;
    EmailNotificationService& m_notifications;
    EmailAutoReplyScheduler& m_autoReplies;
    preferences::UserPreferences& m_preferences;
    EmailViewModel::Clock m_clock;

    // By folder: what waits for the sync running.
    QHash<QUuid, QList<Done>> m_folderSyncs;
    bool m_loadMoreRunning = false;
};

} // namespace tarno::mail
