#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"
#include "mail/store/FolderUIDState.h"
#include "mail/transport/EmailService.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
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

// The mail work that goes on for the program's whole run, whichever screen
// shows: the background passes over the account's folders, the
// notifications and auto-replies of the new mail a sync brings, and the
// one-fetch-per-folder rule that the mail screen's own syncs share with the
// passes. The mail screen's view model uses it and shows what it brings; it
// does not own it. GUI thread; the network work runs on workers.
class MailBackgroundSync final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using Done = std::function<void()>;
    template <class T> using Result = EmailService::Result<T>;

    // A folder holding fewer cached messages than these gets another
    // database page in a pass, and also a fetch from the server.
    static constexpr int databaseBelow = 1000;
    static constexpr int serverBelow = 500;
    // How many messages a pass fetches of a folder at most.
    static constexpr int fetchLimit = 200;

    // All must outlive it.
    MailBackgroundSync(EmailStore& store, EmailService& service, EmailNotificationService& notifications,
                       EmailAutoReplyScheduler& autoReplies, preferences::UserPreferences& preferences,
                       Clock clock, QObject* parent = nullptr);
    ~MailBackgroundSync() override;

    // Over the program's shared instances and the system clock; it makes no
    // pass until the program starts it.
    static MailBackgroundSync& shared();

    // The first pass 30 s from now; each pass schedules the next 30 s after
    // it ends. A second call does nothing.
    void start();
    bool isStarted() const { return m_started; }

    // The account the mail screen shows (none: no pass). Until the screen
    // has said, the passes walk the default account, else the first.
    void setAccount(const std::optional<QUuid>& accountId);

    // One fetch of a folder's newest messages at a time. True when `then`
    // was queued behind the running one, to run when it ends unless
    // `context` is gone by then.
    bool joinFolderSync(const QUuid& folderId, QObject* context, Done then);
    // A fetch of the folder begins; `done` (dropped with `owner`) and those
    // that join run at endFolderSync. An owner destroyed before it ends
    // ends its fetches, so no folder is left waiting on a screen that went.
    void beginFolderSync(const QUuid& folderId, QObject* owner, Done done);
    void endFolderSync(const QUuid& folderId);

    // The folder's newest messages over a session of their own; what the
    // server no longer has and the unseen UIDs for the badge go to the
    // store. `done` is dropped when `context` is gone.
    void fetchNewest(const EmailAccount& account, const EmailFolder& folder, std::optional<QDateTime> since,
                     std::optional<int> limit, QObject* context,
                     std::function<void(Result<QList<EmailMessage>>)> done);
    // Runs `then` with whether the store held any message of the folder
    // before (in memory, else its first database page is read now): what a
    // folder's first fill brings was on the server already and is no new mail.
    void whenFolderFilled(const QUuid& folderId, QObject* context,
                          std::function<void(bool filledBefore)> then);
    // The new messages of a save that count as new mail.
    static QList<EmailMessage> newMail(const EmailFolder& folder, bool filledBefore,
                                       QList<EmailMessage> fresh);
    // Notifies each message, one after another, and hands it to the
    // auto-replies when they are on.
    void processNewMail(QList<EmailMessage> messages);

private:
    struct FolderSync
    {
        QPointer<QObject> owner;
        QList<std::pair<QPointer<QObject>, Done>> waiting;
    };
    struct Pass;

    void later(int ms, std::function<void()> then);
    std::optional<QUuid> passAccount() const;
    void pass();
    void passFolder(std::shared_ptr<Pass> pass);
    void fetchNewestKnowing(const EmailAccount& account, const EmailFolder& folder,
                            std::optional<QDateTime> since, std::optional<int> limit,
                            std::optional<FolderUIDState> known,
                            std::function<void(Result<QList<EmailMessage>>)> done);
    void processNextNewMail(std::shared_ptr<QList<EmailMessage>> queue);
    void ownerGone();

    EmailStore& m_store;
    EmailService& m_service;
    EmailNotificationService& m_notifications;
    EmailAutoReplyScheduler& m_autoReplies;
    preferences::UserPreferences& m_preferences;
    Clock m_clock;

    bool m_started = false;
    bool m_accountChosen = false;
    std::optional<QUuid> m_accountId;
    // By folder: the fetch running and what waits for it.
    QHash<QUuid, FolderSync> m_folderSyncs;
    // The owners whose destruction is watched.
    QSet<QObject*> m_owners;
};

} // namespace tarno::mail
