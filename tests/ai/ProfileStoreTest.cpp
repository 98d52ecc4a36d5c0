/*
 * Exercises how UserPreferences loads, migrates, seeds, edits and stores AI service profiles and
 * scenario bindings, with a DefaultsStore on a JSON file in a temporary folder and a fake key
 * store. A test first puts data straight into the store or the fake, then calls open(), which runs
 * the start-up work under test. API keys travel separately: requests made by the preferences stay
 * pending until keys.deliver(), so a test can act both before and after a key arrives. Results are
 * checked in the in-memory lists, the stored bytes, the key store and the captured log. Any test
 * not about migration must call markMigrated() before open(), or a migrated profile joins its
 * data.
 */
#include "FakeKeyStore.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIRecordCoding.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

using namespace tarno;
using ai::AIProtocolType;
using ai::AIScenario;
using ai::AIScenarioBinding;
using ai::AIServiceProfile;
using preferences::UserPreferences;
using platform::DefaultsStore;
using test::FakeKeyStore;
using test::LogCapture;

namespace {

class ProfileStoreTest : public ::testing::Test
{
protected:
    // Declared first because the initializer of store builds its path from it. Members are
    // destroyed in reverse order, so the folder also outlives the store that writes into it.
    QTemporaryDir dir;
    // Stands in for the secret store. Tests preset items, set failReads or failWrites, and inspect
    // calls to see which reads, writes and removals were asked for and in what order.
    FakeKeyStore keys;
    // Captures from before open(), so start-up lines are included. Tests that compare the full
    // list of lines clear it just before the call they check.
    LogCapture logs;
    // The preferences from open() work on this object by reference, so it must outlive them. Tests
    // keep them in a local variable, which is gone before the fixture's members are.
    std::unique_ptr<DefaultsStore> store = std::make_unique<DefaultsStore>(storePath());

    QString storePath() const { return dir.filePath(QStringLiteral("defaults.json")); }

    // Simulates a program start: each call builds new preferences from whatever the store and the
    // key store hold at that moment. Calling it again in one test therefore acts as a restart over
    // the same data.
    std::unique_ptr<UserPreferences> open()
    {
        // The share folder is only named here, not created.
        return std::make_unique<UserPreferences>(*store, dir.filePath(QStringLiteral("share")),
                                                 static_cast<ai::ApiKeyStore*>(&keys));
    }

    // A later start: the migration ran before.
    void markMigrated() { store->setBool(QStringLiteral("hasMigratedAIConfig"), true); }

    // Writes the list behind the back of UserPreferences, as if an earlier run had left it, so
    // call it before open(). A key set on a profile goes into the record too, which the test for
    // older records relies on.
    void storeProfiles(const QList<AIServiceProfile>& profiles)
    {
        QJsonArray array;
        for (const AIServiceProfile& p : profiles)
            array.append(p.toJson());
        store->setBytes(QStringLiteral("aiServiceProfiles"),
                        QJsonDocument(array).toJson(QJsonDocument::Compact));
    }

    // Reads back what was really persisted, independent of the list held in memory. Only records
    // that decode are returned; a missing value decodes as empty data, so an absent entry does not
    // crash the test.
    QList<AIServiceProfile> storedProfiles() const
    {
        return ai::decodeProfiles(
                   store->bytesValue(QStringLiteral("aiServiceProfiles")).value_or(QByteArray()))
            .records;
    }

    // The defaults file as written, with its data values decoded too.
    QByteArray fileText()
    {
        // Pending changes must reach the disk first, or the search would run over an old file.
        EXPECT_TRUE(store->flush());
        QFile file(storePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        const QJsonObject root = QJsonDocument::fromJson(text).object();
        // Byte values are stored as base64 inside an object with an "@data" member, so a plain
        // text search would miss a key hidden in the profile list. Each decoded value is appended
        // to the raw text, and one contains() call then covers both forms.
        for (const QJsonValue& v : root) {
            if (v.isObject() && v.toObject().contains(QStringLiteral("@data")))
                text +=
                    QByteArray::fromBase64(v.toObject().value(QStringLiteral("@data")).toString().toLatin1());
        }
        return text;
    }

    // Builds a profile with the presets of its protocol and then replaces the name. Tests count on
    // each call giving a different id, since they use ids as keys of the fake store, and on
    // isDefault starting out false.
    static AIServiceProfile profile(const QString& name, AIProtocolType type = AIProtocolType::openAI)
    {
        AIServiceProfile p = AIServiceProfile::withProtocol(type);
        p.name = name;
        return p;
    }
};

// With neither flag nor settings stored, migration runs on the built-in values of the old settings
// and yields one local Ollama profile. The flag must then be set and the profile persisted, so
// that a second start does not migrate again.
TEST_F(ProfileStoreTest, FirstStartMigratesTheLegacyDefaults)
{
    const auto prefs = open();
    ASSERT_EQ(prefs->aiServiceProfiles().size(), 1);
    const AIServiceProfile& p = prefs->aiServiceProfiles().first();
    EXPECT_EQ(p.name, u"默认配置（已迁移）");
    EXPECT_EQ(p.protocolType, AIProtocolType::ollama);
    EXPECT_EQ(p.endpoint, u"http://127.0.0.1:11434");
    EXPECT_EQ(p.defaultModel, u"gemma2:2b");
    EXPECT_EQ(p.timeout, 5.0);
    EXPECT_TRUE(p.apiKey.isEmpty());
    EXPECT_TRUE(p.isDefault);
    EXPECT_EQ(store->boolValue(QStringLiteral("hasMigratedAIConfig")), true);
    EXPECT_EQ(storedProfiles(), prefs->aiServiceProfiles());
    // Comparing the whole filtered list, not just looking for two lines, is what proves that the
    // seeding step logged nothing.
    EXPECT_EQ(logs.matching({QStringLiteral("[UserPreferences]")}),
              (QStringList{QStringLiteral("🔄 [UserPreferences] 开始迁移旧版 AI 配置..."),
                           QStringLiteral("✅ [UserPreferences] AI 配置迁移完成")}))
        << "no built-in profiles once one was migrated";
}

// Profiles stored without the flag (settings copied from elsewhere): the
// migrated profile joins them, and only a list without a default gets it as
// its default.
TEST_F(ProfileStoreTest, MigrationNeverAddsASecondDefault)
{
    const struct
    {
        const char* name;
        bool storedDefault;
    } cases[] = {{"a default stored", true}, {"no default stored", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's open() set the flag, so it has to go or the second case would not
        // migrate at all. storeProfiles() below then replaces the two profiles that round left
        // behind.
        store->remove(QStringLiteral("hasMigratedAIConfig"));
        AIServiceProfile mine = profile(QStringLiteral("我的"));
        mine.isDefault = c.storedDefault;
        storeProfiles({mine});
        const auto prefs = open();
        const QList<AIServiceProfile>& list = prefs->aiServiceProfiles();
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].id, mine.id);
        EXPECT_EQ(list[0].isDefault, c.storedDefault) << "the stored profile keeps its flag";
        EXPECT_EQ(list[1].name, u"默认配置（已迁移）");
        // With a stored default the migrated profile arrives unmarked; with none it is marked.
        // Either way the count below is exactly one: true + false in the first case, false + true
        // in the second.
        EXPECT_EQ(list[1].isDefault, !c.storedDefault);
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const AIServiceProfile& p) { return p.isDefault; }), 1);
        EXPECT_EQ(prefs->getDefaultProfile()->id, c.storedDefault ? mine.id : list[1].id);
    }
}

// Runs the migration once per legacy endpoint and checks the protocol chosen from its text. A
// given endpoint or model is carried over unchanged; an empty one is filled from the presets of
// the chosen protocol.
TEST_F(ProfileStoreTest, MigrationChoosesTheKindFromTheLegacyEndpoint)
{
    struct Case
    {
        QString endpoint;
        QString model;
        AIProtocolType type;
        QString storedEndpoint;
        QString storedModel;
    };
    // The rows pin down the matching rules. Letter case is ignored when matching but kept in the
    // stored endpoint, as with LOCALHOST. A word anywhere in the host is enough, as in
    // my-claude-proxy, and port 11434 selects Ollama even on a remote address. An endpoint that
    // matches nothing, including the gemini one, falls back to openAI and its model.
    const Case cases[] = {
        {QStringLiteral("https://DashScope.aliyuncs.com/x"), QString(), AIProtocolType::dashScope,
         QStringLiteral("https://DashScope.aliyuncs.com/x"), QStringLiteral("qwen-plus")},
        {QStringLiteral("https://gw.aliyun.example"), QStringLiteral("m"), AIProtocolType::dashScope,
         QStringLiteral("https://gw.aliyun.example"), QStringLiteral("m")},
        {QString(), QString(), AIProtocolType::openAI, QStringLiteral("https://api.openai.com/v1"),
         QStringLiteral("gpt-5.4-mini")},
        {QStringLiteral("https://api.anthropic.com"), QString(), AIProtocolType::claude,
         QStringLiteral("https://api.anthropic.com"), QStringLiteral("claude-sonnet-5")},
        {QStringLiteral("https://my-claude-proxy.example"), QStringLiteral("c"), AIProtocolType::claude,
         QStringLiteral("https://my-claude-proxy.example"), QStringLiteral("c")},
        {QStringLiteral("http://LOCALHOST:8080"), QStringLiteral("llama"), AIProtocolType::ollama,
         QStringLiteral("http://LOCALHOST:8080"), QStringLiteral("llama")},
        {QStringLiteral("http://10.0.0.2:11434"), QStringLiteral("g"), AIProtocolType::ollama,
         QStringLiteral("http://10.0.0.2:11434"), QStringLiteral("g")},
        {QStringLiteral("https://gemini.example/v1beta"), QString(), AIProtocolType::openAI,
         QStringLiteral("https://gemini.example/v1beta"), QStringLiteral("gpt-5.4-mini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString());
        // Every case gets its own file, so no flag or profile from an earlier case is found and
        // migration runs afresh. The preferences of the previous round are already destroyed here,
        // so none still refers to the replaced store. Note that storePath(), and with it
        // fileText(), keeps naming the original file.
        store = std::make_unique<DefaultsStore>(
            dir.filePath(QStringLiteral("case-%1.json")).arg(qHash(c.endpoint)));
        store->setString(QStringLiteral("aiAPIEndpoint"), c.endpoint);
        store->setString(QStringLiteral("aiModel"), c.model);
        // A value that differs from the preset timeouts (5 and 30 seconds) shows that the legacy
        // setting is carried over for each protocol.
        store->setDouble(QStringLiteral("aiTimeout"), 12.5);
        const auto prefs = open();
        ASSERT_EQ(prefs->aiServiceProfiles().size(), 1);
        const AIServiceProfile& p = prefs->aiServiceProfiles().first();
        EXPECT_EQ(p.protocolType, c.type);
        EXPECT_EQ(p.endpoint, c.storedEndpoint);
        EXPECT_EQ(p.defaultModel, c.storedModel);
        EXPECT_EQ(p.timeout, 12.5);
    }
}

// Moving the token takes two steps: the profile holds it in memory at once, but the old entry is
// erased only after the key store has confirmed the write. Stopping between the two steps
// therefore leaves the token in the defaults and loses nothing.
TEST_F(ProfileStoreTest, TheLegacyTokenMovesToTheKeyStore)
{
    store->setString(QStringLiteral("aiAPIToken"), QStringLiteral("sk-legacy-123456"));
    const auto prefs = open();
    const QUuid id = prefs->aiServiceProfiles().first().id;
    EXPECT_EQ(prefs->aiServiceProfiles().first().apiKey, u"sk-legacy-123456");
    EXPECT_TRUE(store->contains(QStringLiteral("aiAPIToken"))) << "kept until the key store has it";

    keys.deliver();
    EXPECT_EQ(keys.items.value(id), u"sk-legacy-123456");
    EXPECT_FALSE(store->contains(QStringLiteral("aiAPIToken")));
    // Covers the profile record as well as the old entry, because fileText() also decodes the byte
    // values.
    EXPECT_FALSE(fileText().contains("sk-legacy-123456"));
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(u"sk-legacy")) << line.toStdString();
}

// The other half of the hand-over: when the write fails, the old entry is the only lasting copy of
// the token and must stay. The profile itself is still persisted, without the key, and the failure
// is logged once.
TEST_F(ProfileStoreTest, TheLegacyTokenStaysWhenTheKeyStoreFails)
{
    // Set before open(), because migration requests the write while the preferences are being
    // built.
    keys.failWrites = Error{5, QStringLiteral("The secret store failed.")};
    store->setString(QStringLiteral("aiAPIToken"), QStringLiteral("sk-legacy-123456"));
    const auto prefs = open();
    keys.deliver();
    EXPECT_EQ(store->stringValue(QStringLiteral("aiAPIToken")), u"sk-legacy-123456");
    EXPECT_EQ(logs.matching({QStringLiteral("无法保存 API Key")}).size(), 1);
    EXPECT_FALSE(storedProfiles().isEmpty());
    EXPECT_TRUE(storedProfiles().first().apiKey.isEmpty()) << "never in the record";
}

// With the flag set and no profiles stored, start-up fills the list itself. Order matters: the
// first entry becomes the default, so moving a row changes which service a new user gets.
TEST_F(ProfileStoreTest, AnEmptyListIsSeededWithTheBuiltInProfiles)
{
    markMigrated();
    const auto prefs = open();
    struct Row
    {
        AIProtocolType type;
        const char16_t* name;
        QString endpoint;
        const char16_t* model;
        double timeout;
    };
    const Row rows[] = {
        {AIProtocolType::ollama, u"Ollama (本地)", QStringLiteral("http://127.0.0.1:11434"), u"gemma2:2b",
         5.0},
        {AIProtocolType::openAI, u"OpenAI", QStringLiteral("https://api.openai.com/v1"), u"gpt-5.4-mini",
         30.0},
        {AIProtocolType::dashScope, u"阿里云 DashScope",
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"), u"qwen-plus", 30.0},
        {AIProtocolType::vashIM, u"Vash.IM", ai::vashIMEndpoint(), u"gpt-4o-mini", 30.0},
        {AIProtocolType::gemini, u"Google Gemini",
         QStringLiteral("https://generativelanguage.googleapis.com/v1beta"), u"gemini-3.5-flash", 30.0},
        {AIProtocolType::claude, u"Claude", QStringLiteral("https://api.anthropic.com/v1"),
         u"claude-sonnet-5", 30.0},
    };
    const auto& profiles = prefs->aiServiceProfiles();
    // Must be fatal: the loop indexes rows by position in profiles and would run past the array if
    // the list were longer.
    ASSERT_EQ(profiles.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(profiles[i].protocolType, rows[i].type);
        EXPECT_EQ(profiles[i].name, QString::fromUtf16(rows[i].name));
        EXPECT_EQ(profiles[i].endpoint, rows[i].endpoint);
        EXPECT_EQ(profiles[i].defaultModel, QString::fromUtf16(rows[i].model));
        EXPECT_EQ(profiles[i].timeout, rows[i].timeout);
        EXPECT_EQ(profiles[i].isDefault, i == 0);
        EXPECT_TRUE(profiles[i].apiKey.isEmpty());
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 [UserPreferences] 创建默认 AI 服务配置...")));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [UserPreferences] 默认 AI 服务配置创建完成")));
    // The absence of this line shows that the flag suppressed migration and that the list came
    // from seeding alone.
    EXPECT_FALSE(logs.contains(QStringLiteral("🔄 [UserPreferences] 开始迁移旧版 AI 配置...")));
    EXPECT_EQ(storedProfiles(), profiles);
}

// Loading is asynchronous for keys: the profiles are usable at once with empty keys, and
// apiKeysPending() stays true until the reads finish. Only a.id has an item, so B shows that a
// missing key still completes loading and leaves the field empty.
TEST_F(ProfileStoreTest, StoredKeysArriveAfterLoading)
{
    markMigrated();
    const AIServiceProfile a = profile(QStringLiteral("A"));
    const AIServiceProfile b = profile(QStringLiteral("B"));
    storeProfiles({a, b});
    keys.items.insert(a.id, QStringLiteral("key-a"));

    const auto prefs = open();
    // The spies can be attached after open() because nothing is delivered until keys.deliver();
    // attached after that call, they would miss the signals.
    QSignalSpy changed(prefs.get(), &UserPreferences::settingChanged);
    QSignalSpy loaded(prefs.get(), &UserPreferences::apiKeysLoaded);
    EXPECT_TRUE(prefs->apiKeysPending());
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).apiKey, QString()) << "loading does not wait for the keys";

    keys.deliver();
    EXPECT_FALSE(prefs->apiKeysPending());
    // Announced once for the whole set, not once per profile.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).apiKey, u"key-a");
    EXPECT_EQ(prefs->aiServiceProfiles().at(1).apiKey, QString());
    EXPECT_GE(changed.count(), 1);
    // Filling in a key changes the profile in memory and could look like an edit. Writing it back,
    // or removing B's absent one, would touch the key store for no reason.
    EXPECT_EQ(keys.calls.filter(QStringLiteral("write")).size(), 0) << "an arriving key is not written back";
    EXPECT_EQ(keys.calls.filter(QStringLiteral("remove")).size(), 0);
}

// While a key is pending, an empty apiKey means "not known yet", not "cleared by the user". Saving
// must keep that difference, or renaming a profile too early would erase its key.
TEST_F(ProfileStoreTest, EditsMadeBeforeTheKeysArriveLoseNothing)
{
    markMigrated();
    const AIServiceProfile a = profile(QStringLiteral("A"));
    const AIServiceProfile b = profile(QStringLiteral("B"));
    storeProfiles({a, b});
    keys.items.insert(a.id, QStringLiteral("key-a"));
    keys.items.insert(b.id, QStringLiteral("key-b"));
    const auto prefs = open();

    // A renamed while its key is unknown (the editor showed it empty), B
    // given a new key.
    AIServiceProfile renamed = prefs->aiServiceProfiles().at(0);
    renamed.name = QStringLiteral("A2");
    prefs->saveProfile(renamed);
    AIServiceProfile rekeyed = prefs->aiServiceProfiles().at(1);
    rekeyed.apiKey = QStringLiteral("key-b2");
    prefs->saveProfile(rekeyed);

    // The reads finish here, after both edits. A was saved with an empty key, so the arriving
    // "key-a" fills it in beside the new name; B was saved with "key-b2", so the arriving "key-b"
    // is dropped.
    keys.deliver();
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).name, u"A2");
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).apiKey, u"key-a");
    EXPECT_EQ(keys.items.value(a.id), u"key-a") << "an unknown key is never removed";
    EXPECT_EQ(prefs->aiServiceProfiles().at(1).apiKey, u"key-b2") << "the edit wins over the arriving key";
    EXPECT_EQ(keys.items.value(b.id), u"key-b2");
    const QString bid = b.id.toString(QUuid::WithoutBraces);
    // The read for B was requested at start-up, ahead of the write caused by the edit, so their
    // positions in the call list must keep that order.
    EXPECT_LT(keys.calls.indexOf(QStringLiteral("read ") + bid),
              keys.calls.indexOf(QStringLiteral("write ") + bid));
}

// A failed read leaves the key unknown even though loading is over. Saving the profile later with
// its empty key must not count as clearing it, or a passing failure of the secret store would
// destroy a good key.
TEST_F(ProfileStoreTest, AKeyThatCouldNotBeReadIsNeverRemoved)
{
    markMigrated();
    const AIServiceProfile a = profile(QStringLiteral("A"));
    storeProfiles({a});
    keys.items.insert(a.id, QStringLiteral("key-a"));
    keys.failReads = Error{2, QStringLiteral("No secret store is available.")};
    const auto prefs = open();
    keys.deliver();
    EXPECT_EQ(logs.matching({QStringLiteral("无法读取 API Key: A")}).size(), 1);
    // Only the reads at start-up fail. From here the key store works again, so a removal, if one
    // were requested, would really go through and be noticed.
    keys.failReads.reset();

    AIServiceProfile edited = prefs->aiServiceProfiles().at(0);
    edited.name = QStringLiteral("A2");
    prefs->saveProfile(edited);
    keys.deliver();
    EXPECT_EQ(keys.items.value(a.id), u"key-a");
    EXPECT_TRUE(keys.calls.filter(QStringLiteral("remove")).isEmpty());
}

// Older records carried the key as plain text in the profile list. It is available right after
// open(), without waiting for the key store, and is written there on delivery; afterwards the
// defaults file must no longer contain it in any form.
TEST_F(ProfileStoreTest, AKeyInAnOlderRecordMovesOutOfTheDefaults)
{
    markMigrated();
    AIServiceProfile a = profile(QStringLiteral("A"));
    a.apiKey = QStringLiteral("sk-plain-000000");
    storeProfiles({a});
    const auto prefs = open();
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).apiKey, u"sk-plain-000000");
    keys.deliver();
    EXPECT_EQ(keys.items.value(a.id), u"sk-plain-000000");
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).apiKey, u"sk-plain-000000");
    EXPECT_FALSE(fileText().contains("sk-plain-000000"));
}

// A record of an unknown kind must not be lost: the raw bytes of the whole list go under a second
// name, the readable profiles load, and the key of the dropped record is left alone so that the
// copy stays usable.
TEST_F(ProfileStoreTest, AnUndecodableRecordIsKeptAsideWithItsKey)
{
    markMigrated();
    const AIServiceProfile a = profile(QStringLiteral("A"));
    const QUuid lostId = QUuid::createUuid();
    // Starts from a valid record and spoils only protocolType, so that field alone makes decoding
    // fail. The id is replaced by a known one so that its key can be tracked below.
    QJsonObject bad = profile(QStringLiteral("B")).toJson();
    bad.insert(QStringLiteral("id"), ai::uuidText(lostId));
    bad.insert(QStringLiteral("protocolType"), QStringLiteral("future_kind"));
    const QByteArray raw = QJsonDocument(QJsonArray{a.toJson(), bad}).toJson(QJsonDocument::Compact);
    store->setBytes(QStringLiteral("aiServiceProfiles"), raw);
    keys.items.insert(a.id, QStringLiteral("key-a"));
    keys.items.insert(lostId, QStringLiteral("key-b"));

    auto prefs = open();
    // One surviving profile is enough to prevent seeding, so the six built-ins do not appear.
    ASSERT_EQ(prefs->aiServiceProfiles().size(), 1) << "the rest loads, and nothing is seeded";
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).name, u"A");
    EXPECT_EQ(store->bytesValue(QStringLiteral("aiServiceProfiles.unreadable")), raw);
    EXPECT_EQ(logs.matching({QStringLiteral("aiServiceProfiles.unreadable")}).size(), 1);

    keys.deliver();
    // Both kinds of change rewrite the main list without the bad record. They must neither alter
    // the copy set aside nor lead to a clean-up of keys whose ids are no longer listed.
    prefs->saveProfile(profile(QStringLiteral("C")));
    prefs->deleteProfile(prefs->aiServiceProfiles().at(0));
    keys.deliver();
    EXPECT_EQ(keys.items.value(lostId), u"key-b") << "the undecodable profile's key stays";
    EXPECT_FALSE(keys.items.contains(a.id)) << "a deleted profile's key goes";
    EXPECT_EQ(store->bytesValue(QStringLiteral("aiServiceProfiles.unreadable")), raw);

    // Data that is no array at all: kept aside, the built-ins seeded.
    store->setBytes(QStringLiteral("aiServiceProfiles"), QByteArray("{oops"));
    // The new preferences are built before the old ones are destroyed, since the right side of the
    // assignment runs first.
    prefs = open();
    EXPECT_EQ(prefs->aiServiceProfiles().size(), 6);
    // The copy is replaced by the newest unreadable data; the earlier one is not kept beside it.
    EXPECT_EQ(store->bytesValue(QStringLiteral("aiServiceProfiles.unreadable")), QByteArray("{oops"));
}

// Bindings follow the same rule as profiles: the known scenario loads, the unknown one is skipped,
// and the copy holds the entire original list, not just the failing entry.
TEST_F(ProfileStoreTest, UnreadableBindingsAreKeptAside)
{
    markMigrated();
    const QByteArray raw = R"([{"scenario":"ai_chat","modelOverride":"x"},{"scenario":"someday"}])";
    store->setBytes(QStringLiteral("aiScenarioBindings"), raw);
    const auto prefs = open();
    ASSERT_EQ(prefs->aiScenarioBindings().size(), 1);
    EXPECT_EQ(prefs->aiScenarioBindings().at(0).modelOverride, u"x");
    EXPECT_EQ(store->bytesValue(QStringLiteral("aiScenarioBindings.unreadable")), raw);
}

// Lookup goes by list order: the first marked profile wins, so B beats C; with none marked the
// first entry serves, here A; an empty list gives no value, which callers have to handle.
TEST_F(ProfileStoreTest, DefaultProfileLookup)
{
    markMigrated();
    const auto prefs = open();
    AIServiceProfile a = profile(QStringLiteral("A")), b = profile(QStringLiteral("B")),
                     c = profile(QStringLiteral("C"));
    b.isDefault = true;
    c.isDefault = true;
    prefs->setAiServiceProfiles({a, b, c});
    EXPECT_EQ(prefs->getDefaultProfile()->name, u"B");
    b.isDefault = false;
    prefs->setAiServiceProfiles({a, b});
    EXPECT_EQ(prefs->getDefaultProfile()->name, u"A");
    prefs->setAiServiceProfiles({});
    EXPECT_FALSE(prefs->getDefaultProfile());
}

// Checks the order in which a scenario finds its settings: the profile of its binding, then the
// default profile, then the old single-provider settings. Each lookup must also log exactly one
// line naming the choice.
TEST_F(ProfileStoreTest, ScenarioResolution)
{
    // Without the flag, open() would turn the settings below into a profile. Here they must stay
    // plain settings for the last part of the test.
    markMigrated();
    store->setString(QStringLiteral("aiModel"), QString());
    store->setDouble(QStringLiteral("aiTimeout"), 7.5);
    store->setString(QStringLiteral("aiAPIEndpoint"), QString());
    const auto prefs = open();
    AIServiceProfile p = profile(QStringLiteral("P"));
    p.defaultModel = QStringLiteral("m-p");
    p.timeout = 30;
    AIServiceProfile d = profile(QStringLiteral("D"));
    d.defaultModel = QStringLiteral("m-d");
    d.timeout = 20;
    d.isDefault = true;
    prefs->setAiServiceProfiles({p, d});

    const QString viaDefault =
        QStringLiteral("ℹ️ [UserPreferences] 场景 AI 聊天 使用默认配置: D (m-d)");
    struct Case
    {
        const char* name;
        QList<AIScenarioBinding> bindings;
        QString profile;
        QString model;
        double timeout;
        QString line;
    };
    // Fields of a binding are scenario, profile id, model override and timeout override. Overrides
    // count only if the bound profile exists: the deleted profile with "X" and 12.0 still gives
    // "m-d" and 20. An override holding an empty string is set and replaces "m-p", while nullopt
    // leaves it. Only the first binding for a scenario is looked at, so one without a profile
    // leads to the default even if a later one names P.
    const Case cases[] = {
        {"no binding", {}, QStringLiteral("D"), QStringLiteral("m-d"), 20, viaDefault},
        {"model override",
         {{AIScenario::aiChat, p.id, QStringLiteral("X"), std::nullopt}},
         QStringLiteral("P"),
         QStringLiteral("X"),
         30,
         QStringLiteral("✅ [UserPreferences] 场景 AI 聊天 使用配置: P (X)")},
        {"both overrides",
         {{AIScenario::aiChat, p.id, QStringLiteral("X"), 12.0}},
         QStringLiteral("P"),
         QStringLiteral("X"),
         12,
         QStringLiteral("✅ [UserPreferences] 场景 AI 聊天 使用配置: P (X)")},
        {"empty model is a model",
         {{AIScenario::aiChat, p.id, QString(), std::nullopt}},
         QStringLiteral("P"),
         QString(),
         30,
         QStringLiteral("✅ [UserPreferences] 场景 AI 聊天 使用配置: P ()")},
        {"profile only",
         {{AIScenario::aiChat, p.id, std::nullopt, std::nullopt}},
         QStringLiteral("P"),
         QStringLiteral("m-p"),
         30,
         QStringLiteral("✅ [UserPreferences] 场景 AI 聊天 使用配置: P (m-p)")},
        {"deleted profile",
         {{AIScenario::aiChat, QUuid::createUuid(), QStringLiteral("X"), 12.0}},
         QStringLiteral("D"),
         QStringLiteral("m-d"),
         20,
         viaDefault},
        {"no profile chosen",
         {{AIScenario::aiChat, std::nullopt, QStringLiteral("X"), 12.0}},
         QStringLiteral("D"),
         QStringLiteral("m-d"),
         20,
         viaDefault},
        {"first binding wins",
         {{AIScenario::aiChat, std::nullopt, std::nullopt, std::nullopt},
          {AIScenario::aiChat, p.id, QStringLiteral("X"), std::nullopt}},
         QStringLiteral("D"),
         QStringLiteral("m-d"),
         20,
         viaDefault},
        {"other scenario",
         {{AIScenario::meetingSummary, p.id, QStringLiteral("X"), std::nullopt}},
         QStringLiteral("D"),
         QStringLiteral("m-d"),
         20,
         viaDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->setAiScenarioBindings(c.bindings);
        // Setting the bindings comes before the clear, so only what the lookup itself logs is
        // compared.
        logs.clear();
        const ai::ScenarioConfig config = prefs->getScenarioConfig(AIScenario::aiChat);
        EXPECT_EQ(config.profile.name, c.profile);
        EXPECT_EQ(config.model, c.model);
        EXPECT_EQ(config.timeout, c.timeout);
        EXPECT_EQ(logs.lines(), QStringList{c.line});
    }

    // No profile at all: the older single-provider settings.
    prefs->setAiServiceProfiles({});
    logs.clear();
    const ai::ScenarioConfig legacy = prefs->getScenarioConfig(AIScenario::aiChat);
    EXPECT_EQ(legacy.profile.name, u"兼容配置（旧版）");
    EXPECT_EQ(legacy.profile.protocolType, AIProtocolType::ollama);
    // Unlike in migration, the empty endpoint is passed on as it is and the kind is ollama. The
    // empty model is still replaced, and the timeout comes from the stored 7.5.
    EXPECT_EQ(legacy.profile.endpoint, QString());
    EXPECT_EQ(legacy.profile.defaultModel, u"gemma2:2b");
    EXPECT_FALSE(legacy.profile.isDefault);
    EXPECT_EQ(legacy.model, u"gemma2:2b");
    EXPECT_EQ(legacy.timeout, 7.5);
    EXPECT_EQ(logs.lines(),
              QStringList{QStringLiteral(
                  "⚠️ [UserPreferences] 场景 AI 聊天 使用兼容配置（旧版配置）")});
    EXPECT_TRUE(prefs->aiServiceProfiles().isEmpty()) << "the transient profile is never stored";
}

// Saving looks the profile up by id. A match is replaced at its position and gets a new updatedAt;
// otherwise the profile is appended exactly as given. The log is part of the contract, line by
// line.
TEST_F(ProfileStoreTest, SavingProfilesAndItsLogLines)
{
    markMigrated();
    const auto prefs = open();
    AIServiceProfile a = profile(QStringLiteral("A"));
    a.isDefault = true;
    AIServiceProfile b = profile(QStringLiteral("B"));
    prefs->setAiServiceProfiles({a, b});
    // Drops the lines logged while seeding at start-up, which would break the full comparison
    // below.
    logs.clear();

    AIServiceProfile edited = b;
    edited.name = QStringLiteral("B2");
    edited.isDefault = true;
    // An artificially old time, so that any later value proves saveProfile() set the time itself,
    // without the test depending on the clock's resolution.
    edited.updatedAt.seconds = 1.0;
    prefs->saveProfile(edited);
    const AIServiceProfile& stored = prefs->aiServiceProfiles().at(1);
    EXPECT_EQ(stored.name, u"B2");
    EXPECT_TRUE(stored.isDefault);
    // Saving does not enforce a single default, so A and B2 are both marked here; lookup then
    // takes the first. Moving the mark is the job of setDefaultProfile().
    EXPECT_TRUE(prefs->aiServiceProfiles().at(0).isDefault) << "another profile's flag stays";
    EXPECT_GT(stored.updatedAt.seconds, 1.0);
    EXPECT_EQ(stored.createdAt, b.createdAt);
    const QString idB = ai::uuidText(b.id);
    EXPECT_EQ(logs.lines(), (QStringList{
                                QStringLiteral("🔍 [UserPreferences] saveProfile 调用"),
                                QStringLiteral("  - Profile ID: ") + idB,
                                QStringLiteral("  - Profile Name: B2"),
                                QStringLiteral("  - 当前 Profiles 数量: 2"),
                                QStringLiteral("  - 找到已存在的 Profile，索引: 1，将更新"),
                                QStringLiteral("  - 更新后 Profiles 数量: 2"),
                                QStringLiteral("  - 已保存到 UserDefaults"),
                                QStringLiteral("🔍 [UserPreferences] 当前所有 Profiles:"),
                                QStringLiteral("  [0] A - ID: ") + ai::uuidText(a.id),
                                QStringLiteral("  [1] B2 - ID: ") + idB,
                            }));

    logs.clear();
    AIServiceProfile fresh = profile(QStringLiteral("C"));
    fresh.updatedAt.seconds = 2.0;
    prefs->saveProfile(fresh);
    // The counterpart of the check above: had the time been set on this path too, 2.0 would be
    // gone.
    EXPECT_EQ(prefs->aiServiceProfiles().at(2).updatedAt.seconds, 2.0) << "a new profile is stored as given";
    EXPECT_TRUE(logs.contains(QStringLiteral("  - 未找到已存在的 Profile，将添加新的")));
    EXPECT_TRUE(logs.contains(QStringLiteral("  - 添加后 Profiles 数量: 3")));
    EXPECT_EQ(storedProfiles(), prefs->aiServiceProfiles());
}

// Follows the default mark through a sequence in which each step builds on the list left by the
// one before: A, B, C, then A, C, then C alone, then nothing.
TEST_F(ProfileStoreTest, DeletingAndMarkingDefaults)
{
    markMigrated();
    auto prefs = open();
    AIServiceProfile a = profile(QStringLiteral("A")), b = profile(QStringLiteral("B")),
                     c = profile(QStringLiteral("C"));
    a.isDefault = true;
    prefs->setAiServiceProfiles({a, b, c});

    // B is not the default, so removing it leaves A's mark alone. Removing A afterwards takes the
    // mark with it, and C inherits it.
    prefs->deleteProfile(b);
    EXPECT_TRUE(prefs->aiServiceProfiles().at(0).isDefault);
    EXPECT_FALSE(prefs->aiServiceProfiles().at(1).isDefault);
    prefs->deleteProfile(a);
    ASSERT_EQ(prefs->aiServiceProfiles().size(), 1);
    EXPECT_TRUE(prefs->aiServiceProfiles().at(0).isDefault) << "the first remaining becomes default";

    AIServiceProfile stranger = profile(QStringLiteral("X"));
    // All marks are cleared even though no id matches, so the list is left without a marked
    // profile; getDefaultProfile() would then fall back to the first entry.
    prefs->setDefaultProfile(stranger);
    EXPECT_FALSE(prefs->aiServiceProfiles().at(0).isDefault) << "an unknown profile leaves none marked";
    AIServiceProfile changedC = prefs->aiServiceProfiles().at(0);
    changedC.name = QStringLiteral("C2");
    prefs->setDefaultProfile(changedC);
    EXPECT_TRUE(prefs->aiServiceProfiles().at(0).isDefault);
    EXPECT_EQ(prefs->aiServiceProfiles().at(0).name, u"C2") << "the whole value given is stored";

    prefs->deleteProfile(prefs->aiServiceProfiles().at(0));
    EXPECT_TRUE(prefs->aiServiceProfiles().isEmpty());
    EXPECT_FALSE(prefs->getDefaultProfile());
    // The empty list was stored, and start-up treats it like a missing one, so deleting every
    // profile does not last beyond the session.
    prefs = open();
    EXPECT_EQ(prefs->aiServiceProfiles().size(), 6) << "the next start seeds the built-ins";
}

// Saving keeps at most one entry per scenario, but a list set as a whole may hold duplicates, so
// removal has to drop every match, not just the first.
TEST_F(ProfileStoreTest, BindingsAreSavedInPlaceAndRemovedByScenario)
{
    markMigrated();
    const auto prefs = open();
    const QUuid p = QUuid::createUuid();
    prefs->saveScenarioBinding({AIScenario::aiChat, p, QStringLiteral("a"), std::nullopt});
    prefs->saveScenarioBinding({AIScenario::meetingSummary, p, std::nullopt, 9.0});
    // Same scenario as the first binding, so it takes over position 0 and the count stays at two.
    prefs->saveScenarioBinding({AIScenario::aiChat, p, QStringLiteral("b"), std::nullopt});
    ASSERT_EQ(prefs->aiScenarioBindings().size(), 2);
    EXPECT_EQ(prefs->aiScenarioBindings().at(0).modelOverride, u"b") << "replaced in place";

    prefs->setAiScenarioBindings(
        {{AIScenario::todoParsing}, {AIScenario::aiChat}, {AIScenario::todoParsing}});
    prefs->removeScenarioBinding(AIScenario::todoParsing);
    ASSERT_EQ(prefs->aiScenarioBindings().size(), 1);
    EXPECT_EQ(prefs->aiScenarioBindings().at(0).scenario, AIScenario::aiChat);
    // Unset options are left out of the record entirely, not written as null.
    EXPECT_EQ(store->bytesValue(QStringLiteral("aiScenarioBindings")),
              QByteArray(R"([{"scenario":"ai_chat"}])"));

    // Created only now, so the writes made earlier in the test are not counted.
    QSignalSpy writes(store.get(), &DefaultsStore::changed);
    prefs->removeScenarioBinding(AIScenario::videoAnalysis);
    EXPECT_EQ(writes.count(), 1) << "removing nothing still writes the list";
}

// Observers reading the store when told of a change must already find the new list, so it is
// written before objectWillChange is emitted.
TEST_F(ProfileStoreTest, ListsAreStoredBeforeTheyArePublished)
{
    markMigrated();
    const auto prefs = open();
    QList<qsizetype> storedAtWillChange;
    QObject::connect(prefs.get(), &UserPreferences::objectWillChange, prefs.get(),
                     [&] { storedAtWillChange.append(storedProfiles().size()); });
    prefs->saveProfile(profile(QStringLiteral("new")));
    ASSERT_FALSE(storedAtWillChange.isEmpty());
    // Six seeded profiles plus the new one; a 6 here would mean the signal came before the write.
    EXPECT_EQ(storedAtWillChange.first(), 7);
    EXPECT_EQ(prefs->aiServiceProfiles().size(), 7);
}

TEST_F(ProfileStoreTest, KeysGoToTheKeyStoreAndNeverToTheDefaults)
{
    markMigrated();
    const auto prefs = open();
    // Lets the start-up reads finish first, so the test covers saving in the settled state and not
    // the pending case tested earlier.
    keys.deliver();
    AIServiceProfile p = profile(QStringLiteral("Keyed"));
    p.apiKey = QStringLiteral("sk-live-abcdef123456");
    prefs->saveProfile(p);
    keys.deliver();
    EXPECT_EQ(keys.items.value(p.id), u"sk-live-abcdef123456");
    EXPECT_EQ(prefs->aiServiceProfiles().last().apiKey, u"sk-live-abcdef123456");
    EXPECT_FALSE(fileText().contains("sk-live"));

    // This key is known, because it was set in this session, so an empty field now means a real
    // removal. That is the opposite of an empty field whose key never arrived, which must be left
    // alone.
    p.apiKey.clear();
    prefs->saveProfile(p);
    keys.deliver();
    EXPECT_FALSE(keys.items.contains(p.id)) << "an emptied key is removed";
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(u"sk-live")) << line.toStdString();
}

} // namespace
