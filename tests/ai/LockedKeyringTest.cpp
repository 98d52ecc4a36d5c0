// Provider keys on a session bus of the test's own: a real keyring that is
// locked at launch, and a bus with no Secret Service on it. Each suite runs
// in a process of its own (libsecret binds to one session bus per process).
#include "FakeHttpServer.h"
#include "PrivateSecretBus.h"
#include "TestEnv.h"
#include "TestPrinters.h"
#include "ai/AIServiceManagementViewModel.h"
#include "ai/ProfileConnectionTester.h"
#include "ai/SecretServiceKeyStore.h"
#include "ai/screens/AIServiceManagementView.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace tarno;
using namespace tarno::ai;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

class KeyringTestBase : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    test::PrivateSecretBus bus;
    FakeHttpServer server;
    std::unique_ptr<platform::DefaultsStore> store;
    AIServiceProfile profile = AIServiceProfile::withProtocol(AIProtocolType::openAI);

    void SetUp() override
    {
        ASSERT_FALSE(test::TestEnv::desktopState().isEmpty()) << "needs the fixture's display";
        ASSERT_TRUE(server.listen());
        server.route(HttpMatch::any(), [](const test::HttpRequest& r) {
            if (r.header("Authorization") != "Bearer sk-locked-away")
                return HttpReply::json(401, R"({"error":{"message":"no key"}})");
            return HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})");
        });
        store = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        store->setBool(QStringLiteral("hasMigratedAIConfig"), true);
        profile.name = QStringLiteral("OpenAI");
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1");
        profile.isDefault = true;
        // The record only: its key goes into the keyring by the keyring's tool.
        preferences::UserPreferences(*store, dir.filePath(QStringLiteral("share")),
                                     static_cast<ApiKeyStore*>(nullptr))
            .setAiServiceProfiles({profile});
        ASSERT_TRUE(bus.startBus());
    }

    std::unique_ptr<preferences::UserPreferences> launch(ApiKeyStore& keys)
    {
        auto prefs = std::make_unique<preferences::UserPreferences>(
            *store, dir.filePath(QStringLiteral("share")), &keys);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prefs->apiKeysPending(); }, 15000));
        return prefs;
    }

    // Whether some label of the view holds the text.
    static bool shows(const QWidget& view, const QString& text)
    {
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [&](const QLabel* l) { return l->text().contains(text); });
    }

    static void shoot(QWidget& view, const QString& name)
    {
        view.resize(800, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(100);
        ASSERT_TRUE(view.grab().toImage().save(test::TestEnv::artifactsDir() + u'/' + name));
    }
};

// --- A keyring locked at launch ----------------------------------------------

class KeyringLockedAtLaunch : public KeyringTestBase
{
protected:
    void SetUp() override
    {
        KeyringTestBase::SetUp();
        ASSERT_TRUE(bus.startKeyring());
        ASSERT_TRUE(bus.store(QStringLiteral("com.tarno.ai"), platform::SecretStore::accountFor(profile.id),
                              QStringLiteral("sk-locked-away")));
        ASSERT_TRUE(bus.lockLogin());
        ASSERT_TRUE(bus.watchPrompts());
        bus.use();
    }
};

// Launch reads nothing behind the lock and prompts for nothing; the screen
// says the key waits. The user's connection test is what unlocks, through
// the keyring's own prompt, and its request carries the key.
TEST_F(KeyringLockedAtLaunch, TheUsersTestUnlocksThroughThePromptAndSendsTheKey)
{
    platform::SecretStore secrets;
    SecretServiceKeyStore keys{secrets};
    auto prefs = launch(keys);
    EXPECT_EQ(bus.promptCalls(), QStringList()) << "nothing prompts at launch";
    EXPECT_EQ(bus.loginLocked(), std::optional(true));
    ASSERT_TRUE(prefs->apiKeyStoreProblem(profile.id).has_value());
    EXPECT_TRUE(prefs->apiKeyStoreProblem(profile.id)->locked);
    EXPECT_TRUE(prefs->aiServiceProfiles().first().apiKey.isEmpty());

    AIServiceManagementView view(*prefs);
    auto* notice = view.findChild<QLabel*>(QStringLiteral("keyStoreNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("系统密钥环已锁定，「OpenAI」的 API Key "
                                             "尚未读取，将在你发送消息或测试连接时通过系统的解锁窗口读取"));
    shoot(view, QStringLiteral("ai-keyring-locked.png"));
    EXPECT_TRUE(server.requests().isEmpty());

    // No prompter yet: the keyring cannot ask, and the test is refused
    // rather than sent without the key.
    auto* test = view.findChild<QPushButton*>(QStringLiteral("testButton"));
    ASSERT_NE(test, nullptr);
    test->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test->isEnabled() && bus.promptCalls().contains(QStringLiteral("member=Prompt")); },
        15000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shows(view, QStringLiteral("「OpenAI」的 API Key 尚未解锁，请求未发送")); }, 15000));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(notice->isVisibleTo(&view));

    ASSERT_TRUE(bus.startPrompter());
    test->click();
    ASSERT_TRUE(bus.answerUnlockPrompt()) << "no unlock window";
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(20))) << "the test never went out";
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer sk-locked-away");
    EXPECT_EQ(bus.loginLocked(), std::optional(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->isHidden(); }, 5000)) << notice->text().toStdString();
    EXPECT_EQ(prefs->aiServiceProfiles().first().apiKey, u"sk-locked-away");
}

// --- A session bus with no Secret Service on it -----------------------------

class NoSecretService : public KeyringTestBase
{
protected:
    void SetUp() override
    {
        KeyringTestBase::SetUp();
        bus.use();
    }
};

// A key typed into the editor is never taken as saved: the screen says it is
// kept for this session only, and the next launch says the key is missing
// instead of leaving the field quietly empty.
TEST_F(NoSecretService, AKeyTypedInIsNotSavedAndTheNextLaunchSaysItIsMissing)
{
    platform::SecretStore secrets;
    SecretServiceKeyStore keys{secrets};
    {
        auto prefs = launch(keys);
        AIServiceProfile typed = prefs->aiServiceProfiles().first();
        typed.apiKey = QStringLiteral("sk-typed-in");
        prefs->saveProfile(typed);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto problem = prefs->apiKeyStoreProblem(profile.id);
                return problem && problem->notSaved;
            },
            15000));
        const auto problem = *prefs->apiKeyStoreProblem(profile.id);
        EXPECT_TRUE(problem.notSaved);
        EXPECT_FALSE(problem.locked);
        AIServiceManagementView view(*prefs);
        auto* notice = view.findChild<QLabel*>(QStringLiteral("keyStoreNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(),
                  QStringLiteral("系统密钥环不可用，「OpenAI」的 API Key 未能保存，仅在本次运行中保留（") +
                      problem.detail + u'）');
        EXPECT_TRUE(problem.detail.contains(QStringLiteral("org.freedesktop.secrets")))
            << problem.detail.toStdString();
        shoot(view, QStringLiteral("ai-keyring-missing-save.png"));
        ASSERT_TRUE(store->flush());
        QFile file(store->filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("sk-typed")) << "never in the defaults";
    }

    auto prefs = launch(keys);
    ASSERT_TRUE(prefs->apiKeyStoreProblem(profile.id).has_value());
    EXPECT_FALSE(prefs->apiKeyStoreProblem(profile.id)->notSaved);
    AIServiceManagementView view(*prefs);
    auto* notice = view.findChild<QLabel*>(QStringLiteral("keyStoreNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisibleTo(&view));
    EXPECT_TRUE(notice->text().startsWith(
        QStringLiteral("系统密钥环不可用，无法读取「OpenAI」的 API Key，请求不会发送")))
        << notice->text().toStdString();
    shoot(view, QStringLiteral("ai-keyring-missing-next-launch.png"));

    // The user's test says so too, and sends nothing.
    view.findChild<QPushButton*>(QStringLiteral("testButton"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(view, QStringLiteral("请求未发送")); }, 10000));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
