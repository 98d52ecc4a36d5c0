#include "mail/store/EmailNotificationService.h"

#include "LogCapture.h"
#include "NotifyLog.h"
#include "TestEnv.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;

namespace {

QStringList waitForLines(const QString& text, qsizetype count)
{
    QStringList lines;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (lines = test::notifyCalls(text)).size() >= count; }, 10000));
    return lines;
}

QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

class EmailNotificationServiceTest : public ::testing::Test
{
protected:
    platform::DefaultsStore store{test::TestEnv::home() + QStringLiteral("/notify-defaults.json")};
    preferences::UserPreferences preferences{store, test::TestEnv::home() + QStringLiteral("/share")};
    EmailNotificationService service{preferences};
    test::LogCapture logs;
    QString tag = QUuid::createUuid().toString(QUuid::Id128);

    void SetUp() override { ASSERT_FALSE(qEnvironmentVariable("TARNO_TEST_NOTIFY_LOG").isEmpty()); }

    EmailMessage message(const QString& subject, std::optional<QString> name = QStringLiteral("李雷"))
    {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = QUuid::createUuid();
        m.folderId = QUuid::createUuid();
        m.uid = 42;
        m.subject = subject;
        m.preview = QStringLiteral("预览 ") + tag;
        m.from = EmailContact{std::move(name), QStringLiteral("li@example.com")};
        return m;
    }
};

TEST_F(EmailNotificationServiceTest, PostsSenderSubjectAndHints)
{
    EmailMessage m = message(QStringLiteral("会议 ") + tag);
    service.notifyNewEmail(m);
    // The same message fetched again (a fresh id) right away, before the
    // server has answered the first call: it replaces the first.
    EmailMessage again = m;
    again.id = QUuid::createUuid();
    again.subject = QStringLiteral("会议改期 ") + tag;
    service.notifyNewEmail(again);

    const QStringList lines = waitForLines(QStringLiteral("\"会议 ") + tag, 1);
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines.first();
    EXPECT_TRUE(line.contains(QStringLiteral("Notify \"tarno\" 0 \"\" \"李雷 <li@example.com>\" \"会议 ") + tag + u'"'))
        << line.toStdString();
    for (const QString& hint : {QStringLiteral("\"category\": \"EMAIL_NOTIFICATION\""),
                                QStringLiteral("\"sound-name\": \"message-new-email\""),
                                QStringLiteral("\"desktop-entry\": \"tarno\""),
                                QStringLiteral("\"x-tarno-messageId\": \"") + upper(m.id) + u'"',
                                QStringLiteral("\"x-tarno-accountId\": \"") + upper(m.accountId) + u'"',
                                QStringLiteral("\"x-tarno-folderId\": \"") + upper(*m.folderId) + u'"'})
        EXPECT_TRUE(line.contains(hint)) << hint.toStdString() << " in " << line.toStdString();

    const QStringList second = waitForLines(QStringLiteral("会议改期 ") + tag, 1);
    ASSERT_EQ(second.size(), 1);
    const QRegularExpression replacesId(QStringLiteral("Notify \"tarno\" (\\d+) "));
    const QString replaces = replacesId.match(second.first()).captured(1);
    EXPECT_NE(replaces, u"0") << second.first().toStdString();
    EXPECT_TRUE(second.first().contains(QStringLiteral("\"x-tarno-messageId\": \"") + upper(again.id)));
    EXPECT_TRUE(logs.matching({QStringLiteral("发送通知失败")}).isEmpty());
}

TEST_F(EmailNotificationServiceTest, BodyIsEscapedTextAndSettingsDecide)
{
    EmailMessage noFolder = message(QString(), QString());
    noFolder.folderId.reset();
    service.notifyNewEmail(noFolder);
    QStringList lines = waitForLines(QStringLiteral("预览 ") + tag, 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\"li@example.com\" \"预览 ") + tag + u'"')) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\"x-tarno-folderId\": \"\"")));

    EmailMessage read = message(QStringLiteral("已读 ") + tag);
    read.isRead = true;
    service.notifyNewEmail(read);
    preferences.setEmailNotificationsEnabled(false);
    service.notifyNewEmail(message(QStringLiteral("关闭 ") + tag));
    preferences.setEmailNotificationsEnabled(true);
    service.notifyNewEmail(message(QStringLiteral("<b>a&b</b> ") + tag));
    lines = waitForLines(QStringLiteral("&lt;b&gt;a&amp;b&lt;/b&gt; ") + tag, 1);
    ASSERT_EQ(lines.size(), 1) << "the body arrives escaped";
    EXPECT_TRUE(test::notifyCalls(QStringLiteral("已读 ") + tag).isEmpty());
    EXPECT_TRUE(test::notifyCalls(QStringLiteral("关闭 ") + tag).isEmpty());
}

TEST_F(EmailNotificationServiceTest, ABurstGoesOutOneCallAtATime)
{
    // More than a bus lets one connection wait for at once.
    constexpr int count = 300;
    for (int i = 0; i < count; ++i) {
        EmailMessage m = message(QStringLiteral("批量 %1 ").arg(i) + tag);
        m.uid = quint32(1000 + i);
        service.notifyNewEmail(m);
    }
    const QStringList lines = waitForLines(QStringLiteral(" ") + tag + u'"', count);
    ASSERT_EQ(lines.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(lines[i].contains(QStringLiteral("\"批量 %1 ").arg(i) + tag + u'"')) << lines[i].toStdString();
    EXPECT_TRUE(logs.matching({QStringLiteral("发送通知失败")}).isEmpty());
}

TEST(EmailNotificationServiceFailureTest, AFailedCallIsLogged)
{
    platform::DefaultsStore store{test::TestEnv::home() + QStringLiteral("/notify-fail.json")};
    preferences::UserPreferences preferences{store, test::TestEnv::home() + QStringLiteral("/share")};
    // A bus connection that never connected: every call fails at once.
    EmailNotificationService service(preferences, QDBusConnection(QStringLiteral("tarno-no-bus")));
    test::LogCapture logs;
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.subject = QStringLiteral("x");
    service.notifyNewEmail(m);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !logs.matching({QStringLiteral("❌ [EmailNotificationService] 发送通知失败: ")}).isEmpty(); }, 5000));
}

} // namespace
