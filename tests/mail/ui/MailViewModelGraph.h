#pragma once

#include "TestEnv.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "chat/ChatAIService.h"
#include "mail/store/EmailAIService.h"
#include "mail/store/EmailAutoReplyScheduler.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailImageDisplayPreferences.h"
#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarno::test {

// The services the mail view model drives, over a fresh mail database
// under the test's HOME, and the view model over them with a settable clock.
class MailViewModelGraph
{
public:
    MailViewModelGraph(mail::EmailCredentialStore& credentials, const QString& name,
                       QDBusConnection bus = QDBusConnection(QStringLiteral("no-bus")))
        : m_folder(TestEnv::home() + QStringLiteral("/vm-") + name)
    {
        defaults = std::make_unique<platform::DefaultsStore>(m_folder + QStringLiteral("/defaults.json"));
        preferences =
            std::make_unique<preferences::UserPreferences>(*defaults, m_folder + QStringLiteral("/share"));
        rules = std::make_unique<mail::EmailRuleEngine>(m_folder + QStringLiteral("/rules"), lua);
        db = std::make_unique<mail::EmailDatabase>(m_folder + QStringLiteral("/db"));
        store = std::make_unique<mail::EmailStore>(*db, credentials, *rules);
        QSignalSpy started(store.get(), &mail::EmailStore::preloadFinished);
        EXPECT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        service = std::make_unique<mail::EmailService>(credentials, *store, *defaults);
        ai = std::make_unique<mail::EmailAIService>(chat, *preferences);
        notifications = std::make_unique<mail::EmailNotificationService>(*preferences, bus);
        autoReplies = std::make_unique<mail::EmailAutoReplyScheduler>(*service, *ai, *store, *preferences);
        // The program's background passes; a test that wants them starts them.
        background = std::make_unique<mail::MailBackgroundSync>(*store, *service, *notifications, *autoReplies,
                                                                *preferences, [this] { return now; });
        images = std::make_unique<mail::EmailImageDisplayPreferences>(*defaults);
    }
    ~MailViewModelGraph()
    {
        vm.reset();
        images.reset();
        background.reset();
        autoReplies.reset();
        notifications.reset();
        ai.reset();
        service.reset();
        store.reset();
        db.reset();
    }

    mail::EmailViewModel& makeViewModel()
    {
        vm = std::make_unique<mail::EmailViewModel>(*store, *service, *ai, *notifications, *background,
                                                    *preferences, *images, [this] { return now; });
        return *vm;
    }

    QString dbFile() const { return db->dbPath(); }

    // The AI chat scenario, which the mail's AI features use, bound to an
    // OpenAI-style provider at `baseUrl` (its /v1 beneath).
    void bindChatTo(const QUrl& baseUrl)
    {
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        profile.endpoint = baseUrl.toString() + QStringLiteral("/v1");
        profile.apiKey = QStringLiteral("sk-mail");
        profile.defaultModel = QStringLiteral("default-model");
        profile.timeout = 30;
        preferences->saveProfile(profile);
        ai::AIScenarioBinding binding;
        binding.scenario = ai::AIScenario::aiChat;
        binding.profileId = profile.id;
        preferences->saveScenarioBinding(binding);
    }

    void addAccount(const mail::EmailAccount& account)
    {
        std::optional<bool> ok;
        QObject ctx;
        store->addAccount(account, &ctx, [&](mail::EmailStore::DbOutcome r) { ok = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.has_value(); }, 30000));
        ASSERT_TRUE(*ok);
    }
    mail::EmailFolder addFolder(const QUuid& accountId, const QString& name,
                                mail::EmailFolderType type = mail::EmailFolderType::custom)
    {
        mail::EmailFolder folder;
        folder.id = QUuid::createUuid();
        folder.accountId = accountId;
        folder.name = name;
        folder.path = name;
        folder.type = type;
        std::optional<mail::EmailFolder> saved;
        QObject ctx;
        store->saveFolder(folder, &ctx, [&](tarno::Result<mail::EmailFolder, mail::EmailDatabaseError> r) {
            saved = r ? r.value() : folder;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 30000));
        return saved.value_or(folder);
    }
    // `count` messages, one a minute back from `newest`, uids from firstUid.
    static QList<mail::EmailMessage> messages(const mail::EmailFolder& folder, int count,
                                              const QDateTime& newest, quint32 firstUid = 1)
    {
        QList<mail::EmailMessage> out;
        for (int i = 0; i < count; ++i) {
            mail::EmailMessage m;
            m.id = QUuid::createUuid();
            m.accountId = folder.accountId;
            m.folderId = folder.id;
            m.uid = firstUid + quint32(i);
            m.subject = folder.name + QStringLiteral(" ") + QString::number(i);
            m.from.email = QStringLiteral("sender@example.com");
            m.date = newest.addSecs(-60 * i);
            m.syncedAt = newest;
            m.updatedAt = newest;
            out.append(m);
        }
        return out;
    }
    void save(const QList<mail::EmailMessage>& list, const mail::EmailFolder& folder)
    {
        bool done = false;
        QObject ctx;
        QSignalSpy written(store.get(), &mail::EmailStore::backgroundWriteFinished);
        store->saveMessages(list, folder.id, &ctx, [&](mail::EmailStore::SaveReport) { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.count() > 0; }, 60000));
    }

    QDateTime now = QDateTime::currentDateTime();
    mail::LuaEngine lua;
    chat::ChatAIService chat;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<mail::EmailRuleEngine> rules;
    std::unique_ptr<mail::EmailDatabase> db;
    std::unique_ptr<mail::EmailStore> store;
    std::unique_ptr<mail::EmailService> service;
    std::unique_ptr<mail::EmailAIService> ai;
    std::unique_ptr<mail::EmailNotificationService> notifications;
    std::unique_ptr<mail::EmailAutoReplyScheduler> autoReplies;
    std::unique_ptr<mail::MailBackgroundSync> background;
    std::unique_ptr<mail::EmailImageDisplayPreferences> images;
    std::unique_ptr<mail::EmailViewModel> vm;

private:
    QString m_folder;
};

// An OpenAI-style chat answer saying `text`.
inline QByteArray openAIReply(const QString& text)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), text}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

// Runs an operation that takes a completion callback and waits for it.
template <class F> bool await(F start, int timeoutMs = 60000)
{
    bool done = false;
    start([&done] { done = true; });
    return QTest::qWaitFor([&] { return done; }, timeoutMs);
}

} // namespace tarno::test
