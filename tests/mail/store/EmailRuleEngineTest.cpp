#include "mail/store/EmailRuleEngine.h"

#include "LogCapture.h"
#include "TestEnv.h"
#include "mail/store/EmailRowCoding.h"
#include "mail/store/LuaEngine.h"
#include "mail/store/LuaWrapper.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;

namespace {

EmailMessage sample()
{
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.accountId = QUuid::createUuid();
    m.folderId = QUuid::createUuid();
    m.uid = 3;
    m.subject = u"周报"_qs;
    m.from = {std::nullopt, u"boss@example.com"_qs};
    m.to = {{u"我"_qs, u"me@example.com"_qs}};
    m.cc = {{std::nullopt, u"cc@example.com"_qs}};
    m.bcc = {{std::nullopt, u"hidden@example.com"_qs}};
    m.preview = u"预览"_qs;
    m.date = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    m.tags = {u"a"_qs};
    m.isImportant = true;
    return m;
}

// Every field the store keeps, for comparing messages.
std::string describe(const EmailMessage& m)
{
    QStringList parts{EmailRowCoding::uuidText(m.id),
                      m.subject,
                      m.from.displayString(),
                      m.preview,
                      QString::number(m.date.toMSecsSinceEpoch()),
                      m.tags.join(u','),
                      m.aiTags.join(u','),
                      m.textBody.value_or(u"-"_qs),
                      m.aiPriority ? rawValue(*m.aiPriority) : u"-"_qs};
    for (bool flag : {m.isRead, m.isStarred, m.isImportant, m.isNoReply, m.hasAttachments, m.isSpam,
                      m.isDeleted, m.containsRemoteResources, m.hasBeenReplied, m.isDraft, m.isBodyLoaded})
        parts.append(flag ? u"1"_qs : u"0"_qs);
    for (const auto* list : {&m.to, &m.cc, &m.bcc, &m.replyTo})
        parts.append(QString::fromUtf8(encodeContactList(*list)));
    return parts.join(u'|').toStdString();
}

class RuleEngineTest : public ::testing::Test
{
protected:
    QString directory = test::TestEnv::home() + u"/.local/share/tarno/Rules"_qs;
    test::LogCapture logs;
};

TEST_F(RuleEngineTest, WithoutAnInterpreterMailPassesUnchanged)
{
    EXPECT_EQ(EmailRuleEngine::defaultRulesDirectory(), directory);
    ASSERT_TRUE(QDir().mkpath(directory)) << "an existing folder is fine";
    LuaEngine lua;
    EXPECT_TRUE(logs.contains(u"⚠️ [LuaEngine] Lua 功能当前未启用"_qs));
    EXPECT_FALSE(lua.isInitialized());
    EmailRuleEngine engine(EmailRuleEngine::defaultRulesDirectory(), lua);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return logs.contains(u"⚠️ [EmailRuleEngine] Lua 引擎未初始化，跳过规则加载"_qs);
        },
        5000));
    EXPECT_FALSE(engine.rulesLoaded());
    EXPECT_TRUE(QDir(directory).exists());
    EXPECT_FALSE(QFile::exists(engine.defaultRulesFile()));
    EXPECT_TRUE(engine.defaultRulesFile().endsWith(u"/tarno/Rules/default_rules.lua"));

    logs.clear();
    const EmailMessage m = sample();
    // Said once for a whole sync's worth of mail, and again after a reload
    // that still loads nothing.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(describe(engine.processEmail(m)), describe(m));
    EXPECT_EQ(logs.matching({u"规则未加载"_qs}), QStringList(1, u"⚠️ [EmailRuleEngine] 规则未加载，跳过处理"_qs));
    engine.loadRules();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(describe(engine.processEmail(m)), describe(m));
    EXPECT_EQ(logs.matching({u"规则未加载"_qs}).size(), 2);

    EXPECT_EQ(lua.loadFile(u"/x.lua"_qs).error().errorDescription(), u"Lua 功能未启用"_qs);
    EXPECT_EQ(lua.callFunction(u"f"_qs, {}).error().message, u"Lua 功能未启用"_qs);
}

TEST_F(RuleEngineTest, RuleResultsApplyAsTheTableSays)
{
    EmailMessage tagged = sample();
    const struct
    {
        const char* name;
        QVariantMap result;
        std::function<void(EmailMessage&)> expect;
    } cases[] = {
        {"subscription and tags without duplicates",
         {{u"isSubscription"_qs, true}, {u"tags"_qs, QStringList{u"订阅"_qs, u"x"_qs, u"x"_qs}}},
         [](EmailMessage& m) {
             m.tags = {u"a"_qs, u"订阅"_qs, u"x"_qs};
         }},
        {"tags as a list of values",
         {{u"tags"_qs, QVariantList{u"b"_qs, u"a"_qs}}},
         [](EmailMessage& m) {
             m.tags = {u"a"_qs, u"b"_qs};
         }},
        {"a list holding a number is ignored",
         {{u"tags"_qs, QVariantList{u"b"_qs, 1}}},
         [](EmailMessage&) {}},
        {"priority is exact", {{u"priority"_qs, u"High"_qs}}, [](EmailMessage&) {}},
        {"urgent",
         {{u"priority"_qs, u"urgent"_qs}},
         [](EmailMessage& m) { m.aiPriority = EmailPriority::urgent; }},
        {"false clears importance",
         {{u"isImportant"_qs, false}},
         [](EmailMessage& m) { m.isImportant = false; }},
        {"a text is no boolean",
         {{u"isSpam"_qs, u"yes"_qs}, {u"isSubscription"_qs, 1}},
         [](EmailMessage&) {}},
        {"spam", {{u"isSpam"_qs, true}, {u"other"_qs, true}}, [](EmailMessage& m) { m.isSpam = true; }},
        {"subscription false does nothing", {{u"isSubscription"_qs, false}}, [](EmailMessage&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmailMessage expected = tagged;
        c.expect(expected);
        EXPECT_EQ(describe(EmailRuleEngine::applyRuleResult(c.result, tagged)), describe(expected));
    }
}

TEST_F(RuleEngineTest, TheMessageTable)
{
    EmailMessage m = sample();
    QVariantMap table = EmailRuleEngine::emailToTable(m);
    EXPECT_EQ(table.value(u"id"_qs).toString(), EmailRowCoding::uuidText(m.id));
    EXPECT_EQ(table.value(u"folderId"_qs).toString(), EmailRowCoding::uuidText(*m.folderId));
    EXPECT_EQ(table.value(u"from"_qs).toMap().value(u"name"_qs).toString(), QString()) << "no name: empty";
    EXPECT_EQ(table.value(u"textBody"_qs).toString(), QString());
    EXPECT_EQ(table.value(u"date"_qs).toDouble(), 1700000000.25);
    EXPECT_EQ(table.value(u"to"_qs).toList().first().toMap().value(u"name"_qs).toString(), u"我"_qs);
    EXPECT_EQ(table.value(u"cc"_qs).toList().size(), 1);
    EXPECT_FALSE(table.contains(u"bcc"_qs));
    EXPECT_EQ(table.keys().size(), 14);
    m.folderId.reset();
    EXPECT_FALSE(EmailRuleEngine::emailToTable(m).contains(u"folderId"_qs));
}

TEST_F(RuleEngineTest, RuleFilesAreListedAndWrittenByPlainName)
{
    LuaEngine lua;
    EmailRuleEngine engine(directory, lua);
    for (const char* name :
         {"default_rules.lua", "work.lua", "UPPER.LUA", "old.lua.bak", ".lua", "notes.txt"}) {
        QFile f(directory + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList listed = engine.listRuleFiles();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{u"default_rules.lua"_qs, u"work.lua"_qs}));

    logs.clear();
    ASSERT_TRUE(engine.saveRuleFile(u"work.lua"_qs, u"-- 新规则\n"_qs).ok());
    QFile written(directory + u"/work.lua"_qs);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("-- 新规则\n"));
    EXPECT_EQ(logs.matching({u"Lua 引擎未初始化"_qs}).size(), 1) << "saving reloads";

    ASSERT_TRUE(engine.saveRuleFile(u"extra"_qs, u"x"_qs).ok()) << "no extension is added";
    EXPECT_FALSE(engine.listRuleFiles().contains(u"extra"_qs));
    for (const char* bad : {"../escape.lua", "a/b.lua", "..", ".", ""})
        EXPECT_FALSE(engine.saveRuleFile(QString::fromUtf8(bad), u"x"_qs).ok()) << bad;
    EXPECT_FALSE(QFile::exists(directory + u"/../escape.lua"_qs));

    // The template a working interpreter would start from is ours.
    engine.createDefaultRulesFile();
    QFile copied(engine.defaultRulesFile());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll().contains("function process_email(email)"));

    const EmailRuleEngine missing(test::TestEnv::home() + u"/no/such/dir"_qs, lua);
    QDir(test::TestEnv::home() + u"/no/such/dir"_qs).removeRecursively();
    EXPECT_TRUE(missing.listRuleFiles().isEmpty());
}

TEST(LuaWrapperTest, EveryOperationFails)
{
    LuaWrapper wrapper;
    EXPECT_EQ(wrapper.state(), nullptr);
    EXPECT_TRUE(wrapper.registeredFunctions().isEmpty());

    const LuaResult silent = wrapper.loadFile(u"x.lua"_qs, nullptr);
    EXPECT_FALSE(silent.success);
    EXPECT_FALSE(silent.error) << "no slot, no error";

    const struct
    {
        const char* name;
        std::function<bool(LuaWrapperError*)> call;
        const char* description;
    } cases[] = {
        {"loadFile", [&](LuaWrapperError* e) { return wrapper.loadFile(u"x"_qs, e).success; },
         "Lua library not available. Please install Lua or enable LUA_AVAILABLE."},
        {"loadString", [&](LuaWrapperError* e) { return wrapper.loadString(u"x"_qs, e).success; },
         "Lua library not available"},
        {"callFunction", [&](LuaWrapperError* e) { return wrapper.callFunction(u"f"_qs, {}, e).success; },
         "Lua library not available"},
        {"setGlobal", [&](LuaWrapperError* e) { return wrapper.setGlobal(u"g"_qs, 1, e); },
         "Lua library not available"},
        {"getGlobal", [&](LuaWrapperError* e) { return wrapper.getGlobal(u"g"_qs, e).isValid(); },
         "Lua library not available"},
        {"registerFunction",
         [&](LuaWrapperError* e) {
             return wrapper.registerFunction(
                 u"f"_qs, [](const QVariantList&) { return QVariant(); }, e);
         },
         "Lua library not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LuaWrapperError error;
        EXPECT_FALSE(c.call(&error));
        EXPECT_EQ(error.domain, u"LuaWrapper"_qs);
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.localizedDescription.toStdString(), c.description);
    }
    LuaWrapperError slot;
    const LuaResult withSlot = wrapper.callFunction(u"f"_qs, {}, &slot);
    ASSERT_TRUE(withSlot.error);
    EXPECT_EQ(withSlot.error->code, -1);
    EXPECT_TRUE(wrapper.popValue().isNull());
}

} // namespace
