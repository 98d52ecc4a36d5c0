/*
 * Drives the AI settings page's model against real preferences, with a JSON store in a temporary
 * directory and a fake key store that answers only when a test calls deliver(). openFirstRun()
 * builds the preferences, page() builds the model on them and loads it, and from then on a test
 * types keys or switches tiles. Results are read back from three places: the stored profiles, the
 * fake keyring and the list of booleans the model reported. Because key reads and writes stay
 * pending until deliver(), a test must call it before looking at the keyring.
 */
#include "FakeKeyStore.h"
#include "LogCapture.h"

#include "ai/AIServiceProfile.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "settings/AIConfigurationModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using ai::AIProtocolType;
using ai::AIServiceProfile;

namespace {

class AIConfigurationModelTest : public ::testing::Test
{
protected:
    // Declaration order matters: the store takes its path from dir, and prefs holds on to the
    // store and the keys, so prefs has to be destroyed before them.
    QTemporaryDir dir;
    test::FakeKeyStore keys;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<preferences::UserPreferences> prefs;
    QList<bool> reports;

    // A first run: the one migrated Ollama profile, flagged default.
    void openFirstRun()
    {
        prefs = std::make_unique<preferences::UserPreferences>(store, dir.path(), static_cast<ai::ApiKeyStore*>(&keys));
        // Answers the key requests made during construction, so page() then works on preferences
        // whose keys have loaded.
        keys.deliver();
    }
    std::unique_ptr<settings::AIConfigurationModel> page()
    {
        // The callback writes into the fixture's list. Loading follows at once, so the first entry
        // in reports comes from the load and not from an edit.
        auto model = std::make_unique<settings::AIConfigurationModel>(*prefs, [this](bool v) { reports << v; });
        model->loadExistingConfiguration();
        return model;
    }
    QList<AIServiceProfile> ofType(AIProtocolType type) const
    {
        // Returns copies in stored order, so first() is the earliest profile of that type. A
        // result is a snapshot: call this again after the model has changed something.
        QList<AIServiceProfile> out;
        for (const AIServiceProfile& p : prefs->aiServiceProfiles())
            if (p.protocolType == type)
                out << p;
        return out;
    }
    QString keyId(const AIServiceProfile& p) const { return p.id.toString(QUuid::WithoutBraces); }
};

TEST_F(AIConfigurationModelTest, FirstRunTypingAndDeletingAKey)
{
    openFirstRun();
    ASSERT_EQ(prefs->aiServiceProfiles().size(), 1);
    const AIServiceProfile migrated = prefs->aiServiceProfiles().first();
    auto model = page();
    EXPECT_EQ(model->selectedProtocolType(), AIProtocolType::dashScope);
    EXPECT_EQ(reports, QList<bool>{false});
    EXPECT_FALSE(store.boolValue(QStringLiteral("enableAIOptimization")).value_or(false));

    const QString key = QStringLiteral("sk-0123456789");
    // Types the key as a user would, one call per prefix: "s", "sk", "sk-" and so on, 13 calls in
    // all. Nothing is delivered in between, so the keyring writes pile up and the last one must
    // win.
    for (int n = 1; n <= key.size(); ++n)
        model->setApiKey(key.left(n));
    keys.deliver();
    const QList<AIServiceProfile> dash = ofType(AIProtocolType::dashScope);
    ASSERT_EQ(dash.size(), 1) << "each keystroke rewrites the one profile";
    EXPECT_EQ(dash.first().name, u"阿里云 DashScope");
    EXPECT_EQ(dash.first().defaultModel, u"qwen-plus");
    EXPECT_EQ(dash.first().timeout, 30.0);
    EXPECT_TRUE(dash.first().isDefault);
    EXPECT_FALSE(ofType(AIProtocolType::ollama).first().isDefault);
    EXPECT_EQ(keys.items.value(dash.first().id), key) << "the writes stay in order";
    EXPECT_EQ(store.boolValue(QStringLiteral("enableAIOptimization")), true);
    EXPECT_EQ(reports.last(), true);
    EXPECT_FALSE(store.stringValue(QStringLiteral("aiServiceProfiles")).value_or(QString()).contains(key));

    // Emptying the field takes the key out of the keyring; nothing else moves.
    for (int n = key.size() - 1; n >= 0; --n)
        model->setApiKey(key.left(n));
    // The loop above runs from 12 characters down to key.left(0), and that last, empty string is
    // what turns a write into a removal.
    keys.deliver();
    EXPECT_FALSE(keys.items.contains(dash.first().id));
    EXPECT_TRUE(keys.calls.contains(QStringLiteral("remove ") + keyId(dash.first())));
    const AIServiceProfile emptied = ofType(AIProtocolType::dashScope).first();
    EXPECT_TRUE(emptied.apiKey.isEmpty());
    EXPECT_TRUE(emptied.isDefault);
    // Emptying the key must keep the profile and its id, since the id is what the keyring entry is
    // filed under.
    EXPECT_EQ(emptied.id, dash.first().id);
    EXPECT_EQ(reports.last(), false);
    EXPECT_EQ(ofType(AIProtocolType::ollama).first().id, migrated.id);
}

TEST_F(AIConfigurationModelTest, ATypedKeyIsLoggedOnceWhenTheEditEnds)
{
    openFirstRun();
    QList<AIServiceProfile> many = prefs->aiServiceProfiles();
    // With the migrated profile this makes a list of 21, long enough for logging of the whole list
    // on each keystroke to show up clearly.
    for (int i = 0; i < 20; ++i) {
        AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::openAI);
        p.name = QStringLiteral("服务 %1").arg(i);
        many << p;
    }
    prefs->setAiServiceProfiles(many);
    auto model = page();
    const QString key = QStringLiteral("sk-0123456789abcdef");
    {
        test::LogCapture log;
        for (int n = 1; n <= key.size(); ++n)
            model->setApiKey(key.left(n));
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        model->finishKeyEdit();
        // The second call has no new edit to report, so the count below stays at one line.
        model->finishKeyEdit();
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.lines().first().contains(u"阿里云 DashScope"));
        // Looks for just the first four characters, "sk-0", so even a shortened key in the log
        // line would fail.
        EXPECT_FALSE(log.lines().first().contains(key.left(4)));
    }
    keys.deliver();
    EXPECT_EQ(keys.items.value(ofType(AIProtocolType::dashScope).first().id), key)
        << "every keystroke is still stored";

    // Deleting it is one more change, logged when the page goes.
    test::LogCapture log;
    for (int n = key.size() - 1; n >= 0; --n)
        model->setApiKey(key.left(n));
    // No finishKeyEdit() here: destroying the model has to log the pending edit itself.
    model.reset();
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines().first().contains(u"已移除"));

    // Other callers still log each step and the whole list.
    log.clear();
    prefs->saveProfile(ofType(AIProtocolType::dashScope).first());
    // One direct save must log more than 21 lines, which shows that the quiet path belongs to the
    // page's typing and not to the preferences.
    EXPECT_GT(log.lines().size(), many.size());
}

TEST_F(AIConfigurationModelTest, TileSwitchReportsOnlyWhatIsStoredForThatProvider)
{
    openFirstRun();
    auto model = page();
    model->setApiKey(QStringLiteral("dash-key"));
    // Drops the reports from loading and typing, so the counts below cover tile switches alone.
    reports.clear();
    model->selectProvider(AIProtocolType::openAI);
    EXPECT_EQ(reports, QList<bool>{false}) << "DashScope is stored, OpenAI is shown";
    EXPECT_TRUE(ofType(AIProtocolType::openAI).isEmpty());
    EXPECT_TRUE(ofType(AIProtocolType::dashScope).first().isDefault);
    model->selectProvider(AIProtocolType::dashScope);
    EXPECT_EQ(reports.last(), true);
    model->selectProvider(AIProtocolType::dashScope);
    EXPECT_EQ(reports.size(), 2) << "the selected tile again does nothing";
}

TEST_F(AIConfigurationModelTest, ExistingProfilesKeepTheirEndpointModelAndTimeout)
{
    store.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    AIServiceProfile remote = AIServiceProfile::withProtocol(AIProtocolType::ollama);
    remote.endpoint = QStringLiteral("http://10.0.0.5:11434");
    remote.defaultModel = QStringLiteral("qwen2.5:7b");
    remote.timeout = 12;
    AIServiceProfile openai = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    openai.endpoint = QStringLiteral("https://proxy.example/v1");
    openai.defaultModel = QStringLiteral("gpt-4o");
    openai.isDefault = true;
    AIServiceProfile secondOpenai = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    openFirstRun();
    // Order counts here: the default OpenAI profile comes before the second one, and ofType()
    // keeps that order, so open[0] below is the one with the proxy endpoint.
    prefs->setAiServiceProfiles({remote, openai, secondOpenai});
    auto model = page();

    model->selectProvider(AIProtocolType::ollama);
    AIServiceProfile ollama = ofType(AIProtocolType::ollama).first();
    EXPECT_EQ(ollama.id, remote.id);
    EXPECT_EQ(ollama.endpoint, u"http://10.0.0.5:11434");
    EXPECT_EQ(ollama.defaultModel, u"qwen2.5:7b");
    EXPECT_EQ(ollama.timeout, 12.0);
    // Selecting the tile moves the default flag over from the OpenAI profile. The report is true
    // although this test gives the Ollama profile no key.
    EXPECT_TRUE(ollama.isDefault);
    EXPECT_EQ(reports.last(), true);

    model->selectProvider(AIProtocolType::openAI);
    model->setApiKey(QStringLiteral("k"));
    const QList<AIServiceProfile> open = ofType(AIProtocolType::openAI);
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0].id, openai.id) << "only the first of its type is rewritten";
    EXPECT_EQ(open[0].endpoint, u"https://proxy.example/v1");
    EXPECT_EQ(open[0].defaultModel, u"gpt-4o");
    EXPECT_EQ(open[0].apiKey, u"k");
    EXPECT_TRUE(open[0].isDefault);
    EXPECT_FALSE(open[1].isDefault);
    EXPECT_FALSE(ofType(AIProtocolType::ollama).first().isDefault);
}

TEST_F(AIConfigurationModelTest, AStoredKeyFillsThePageOnceTheKeysHaveLoaded)
{
    store.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    AIServiceProfile claude = AIServiceProfile::withProtocol(AIProtocolType::claude);
    claude.isDefault = true;
    keys.items.insert(claude.id, QStringLiteral("claude-key"));
    {
        // A first set of preferences writes the profile to the store and is gone before the second
        // one opens the same store. The key itself was put into the fake keyring under the
        // profile's id, not into the profile.
        preferences::UserPreferences first(store, dir.path(), static_cast<ai::ApiKeyStore*>(&keys));
        keys.deliver();
        first.setAiServiceProfiles({claude});
        keys.deliver();
    }
    prefs = std::make_unique<preferences::UserPreferences>(store, dir.path(), static_cast<ai::ApiKeyStore*>(&keys));
    // Built by hand because page() would load at once. Here the load has to wait in
    // whenApiKeysLoaded() until deliver() brings the key.
    settings::AIConfigurationModel model(*prefs, [this](bool v) { reports << v; });
    prefs->whenApiKeysLoaded(&model, [&model] { model.loadExistingConfiguration(); });
    EXPECT_TRUE(reports.isEmpty()) << "not before the key has arrived";
    keys.deliver();
    EXPECT_EQ(reports, QList<bool>{true});
    EXPECT_EQ(model.selectedProtocolType(), AIProtocolType::claude);
    EXPECT_EQ(model.apiKey(), u"claude-key");
    EXPECT_TRUE(model.isKeySectionShown());
    EXPECT_FALSE(model.isLinkShown());
}

} // namespace
