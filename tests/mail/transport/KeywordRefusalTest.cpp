// Spam marks on a server that takes no keywords: a scripted IMAP server on
// 127.0.0.1 refuses every STORE and lists no \* among its permanent flags.
// Moving to and from spam still goes ahead (in the store) with a warning that
// names the server's answer; a refused star is still a failure.
#include "ScriptedImapServer.h"
#include "ServiceOverStore.h"

#include <QFile>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

class KeywordRefusalTest : public ServiceOverStore
{
protected:
    ScriptedImapServer server;
    // One file for each test, named after it, so a test reads just the commands of its own server.
    QString commands = TestEnv::home() + QStringLiteral("/refusal-commands-") +
                       QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    EmailFolder inbox;

    // The server starts first because account() describes how to reach it. Junk is saved so that a
    // move to spam finds its target folder.
    void SetUp() override
    {
        ASSERT_TRUE(server.start({commands})) << "the scripted server did not start";
        ASSERT_NO_FATAL_FAILURE(startService(server.account()));
        inbox = saveFolder(QStringLiteral("INBOX"), EmailFolderType::inbox);
        saveFolder(QStringLiteral("Junk"), EmailFolderType::spam);
    }
    // Hides the inherited message() with a shorter form; the qualified call is needed, for a plain
    // one would look no further than this class.
    EmailMessage message(quint32 uid) const { return ServiceOverStore::message(inbox, uid); }
    // Waits in the event loop for the callback; on a time-out a made-up error is returned, so an
    // ASSERT on the result stops the test.
    template <class Start> EmailService::Result<void> run(Start start)
    {
        std::optional<EmailService::Result<void>> result;
        QObject ctx;
        start(&ctx, [&](EmailService::Result<void> r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
        return result.value_or(EmailService::Error::connectionFailed(QStringLiteral("timed out")));
    }
    // Reads the whole file anew at each call; a file that cannot be opened gives empty text.
    QString received() const
    {
        QFile f(commands);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(KeywordRefusalTest, SpamMarksTheServerRefusesAreLeftToTheStore)
{
    const struct
    {
        const char* name;
        // A member pointer lets both moves run through the same checks; they have the same
        // signature.
        void (EmailService::*action)(const EmailAccount&, const EmailMessage&, QObject*, EmailService::Callback<void>);
        QString keyword;
    } cases[] = {{"spam", &EmailService::moveToSpam, QStringLiteral("$Junk")},
                 {"not spam", &EmailService::moveToInbox, QStringLiteral("$NotJunk")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the second case cannot pass on log lines left by the first.
        logs.clear();
        const auto result = run([&](QObject* ctx, EmailService::Callback<void> done) {
            (service.get()->*c.action)(account, message(1), ctx, std::move(done));
        });
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_TRUE(logs.contains(
            QStringLiteral("⚠️ [EmailService] 服务器不接受标记 %1，仅更新本地状态: Keywords are not supported here")
                .arg(c.keyword)))
            << logs.lines().join(u'\n').toStdString();
        // Waited for separately, since the result can arrive before the connection is closed; the
        // next case then starts after this one's disconnect.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (moveMessage)")); }, kWait))
            << logs.lines().join(u'\n').toStdString();
    }
    EXPECT_TRUE(received().contains(QStringLiteral("UID STORE 1 +FLAGS.SILENT ($Junk)"))) << received().toStdString();

    // Flags the server keeps read-only are still failures.
    const auto star = run([&](QObject* ctx, EmailService::Callback<void> done) {
        service->toggleStar(account, message(2), ctx, std::move(done));
    });
    EXPECT_FALSE(star.ok());
}

TEST_F(KeywordRefusalTest, APlainMoveChecksItsSourceAndLeavesTheMoveToTheStore)
{
    const auto moved = run([&](QObject* ctx, EmailService::Callback<void> done) {
        service->moveMessage(account, message(3), ctx, std::move(done));
    });
    ASSERT_TRUE(moved.ok());
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [EmailService] 移动邮件功能需要 LibEtPan 支持，当前仅更新本地状态")));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (moveMessage)")));
    // A plain move sets no keyword, so unlike the move to spam it sends no STORE.
    EXPECT_FALSE(received().contains(QStringLiteral("STORE")));

    EmailMessage elsewhere = message(3);
    // A fresh id matches neither INBOX nor Junk, so the source cannot be found and the move ends
    // with an invalid-configuration error.
    elsewhere.folderId = QUuid::createUuid();
    const auto lost = run([&](QObject* ctx, EmailService::Callback<void> done) {
        service->moveMessage(account, elsewhere, ctx, std::move(done));
    });
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().errorDescription(), QStringLiteral("配置无效: 找不到源文件夹"));
}

} // namespace
