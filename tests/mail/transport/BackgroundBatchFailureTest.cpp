// A background sync whose server refuses one batch's headers: the batch is
// logged and skipped, and the batches before and after it are still saved,
// while each next batch is fetched as the one before it is saved and paused.
#include "ScriptedImapServer.h"
#include "ServiceOverStore.h"

#include "platform/TimeScale.h"

#include <QSet>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

class BackgroundBatchFailureTest : public ServiceOverStore
{
protected:
    ScriptedImapServer server;

    void TearDown() override
    {
        ServiceOverStore::TearDown();
        platform::TimeScale::setFactor(1.0);
    }
};

TEST_F(BackgroundBatchFailureTest, ARefusedBatchIsSkippedAndTheOthersAreSaved)
{
    // 1150 messages: the newest 1000 load at once; UIDs 150..1 go to the
    // background in batches 150-101, 100-51 and 50-1, the middle one refused.
    ASSERT_TRUE(server.start({QStringLiteral("--messages"), QStringLiteral("1150"), QStringLiteral("--refuse-fetch"),
                              QStringLiteral("75")}))
        << "the scripted server did not start";
    ASSERT_NO_FATAL_FAILURE(startService(server.account()));
    platform::TimeScale::setFactor(0.1);
    const EmailFolder inbox = saveFolder(QStringLiteral("INBOX"), EmailFolderType::inbox);

    std::optional<EmailService::Result<QList<EmailMessage>>> first;
    QObject ctx;
    service->syncMessages(account, inbox, QDateTime::currentDateTime().addYears(-1), 5000, false, &ctx,
                          [&](EmailService::Result<QList<EmailMessage>> r) { first.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, kWait));
    ASSERT_TRUE(first->ok()) << first->error().errorDescription().toStdString();
    EXPECT_EQ(first->value().size(), 1000);

    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("✅ [EmailService] 后台同步完成: 100 封邮件")); },
                                kWait));
    EXPECT_EQ(
        logs.matching({QStringLiteral("[EmailService] 开始后台同步"), QStringLiteral("[EmailService] 后台")}),
        (QStringList{QStringLiteral("🔄 [EmailService] 开始后台同步剩余 150 封邮件..."),
                     QStringLiteral("⚠️ [EmailService] 后台同步批次失败: 批量获取邮件头失败: "
                                    "服务器拒绝读取邮件"),
                     QStringLiteral("🔄 [EmailService] 后台已同步 100/150 封邮件"),
                     QStringLiteral("✅ [EmailService] 后台同步完成: 100 封邮件")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->messagesOf(inbox.id).size() == 100; }, kWait));
    QSet<quint32> saved;
    for (const EmailMessage& m : store->messagesOf(inbox.id))
        saved.insert(m.uid.value_or(0));
    QSet<quint32> expected;
    for (quint32 uid = 1; uid <= 150; ++uid) {
        if (uid <= 50 || uid > 100)
            expected.insert(uid);
    }
    EXPECT_EQ(saved, expected);
}

} // namespace
