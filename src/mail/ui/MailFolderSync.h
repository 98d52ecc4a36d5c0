#pragma once

#include "mail/ui/EmailViewModel.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::mail {

class EmailNotificationService;
class EmailStore;
class MailBackgroundSync;

// The mail screen's traffic with the server: a folder's sync and its
// paging and the manual refresh of an account. It writes the view model's
// loading and status state; the view model owns it and hands it the store,
// the service and the program's background sync, whose one fetch per folder
// it shares and which takes the new mail it brings.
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

    struct DatabasePage;
    void loadMoreFromDatabaseStep(std::shared_ptr<DatabasePage> page);

    struct Refresh;
    void refreshFolder(std::shared_ptr<Refresh> job);
    void finishRefresh(std::shared_ptr<Refresh> job);

    EmailViewModel& m_vm;
    EmailStore& m_store;
    EmailService& m_service;
    EmailNotificationService& m_notifications;
    MailBackgroundSync& m_background;
    EmailViewModel::Clock m_clock;

    bool m_loadMoreRunning = false;
};

} // namespace tarno::mail
