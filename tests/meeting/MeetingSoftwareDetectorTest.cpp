#include "meeting/MeetingSoftwareDetector.h"

#include "LogCapture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::meeting;

namespace {

// Copies of /bin/sleep under the names meeting applications run as.
class FakeApps
{
public:
    ~FakeApps()
    {
        for (auto& p : m_running)
            stop(*p);
    }
    QProcess& start(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
        m_running.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_running.back();
        p.start(path, {QStringLiteral("300")});
        EXPECT_TRUE(p.waitForStarted(5000));
        return p;
    }
    static void stop(QProcess& p)
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_running;
};

constexpr int kManual = 3600 * 1000;

TEST(MeetingSoftwareDetector, ReportsOnceUntilItQuitsAndFollowsProcessOrder)
{
    test::LogCapture logs;
    FakeApps apps;
    QProcess& zoom = apps.start(QStringLiteral("zoom"));
    QList<QString> reported;
    MeetingSoftwareDetector detector({}, [] { return QSet<qint64>(); }, kManual);
    detector.setOnMeetingDetected([&](const MeetingSoftware& m) { reported.append(m.displayName); });
    // The first poll ran at creation, before the callback was set.
    EXPECT_TRUE(detector.isMeetingActive());
    EXPECT_EQ(detector.detectedMeeting()->name, QStringLiteral("Zoom"));
    EXPECT_EQ(detector.lastDetectedApp(), QStringLiteral("us.zoom.xos"));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [MeetingSoftwareDetector] 检测到会议软件: Zoom")));

    // Teams starts later (a higher PID): Zoom still comes first.
    QProcess& teams = apps.start(QStringLiteral("teams-for-linux"));
    detector.checkForMeetingSoftware();
    EXPECT_TRUE(reported.isEmpty());

    FakeApps::stop(zoom);
    detector.checkForMeetingSoftware();
    EXPECT_EQ(reported, QList<QString>{QStringLiteral("Microsoft Teams")});
    FakeApps::stop(teams);
    detector.checkForMeetingSoftware();
    EXPECT_FALSE(detector.isMeetingActive());
    EXPECT_FALSE(detector.detectedMeeting());
    EXPECT_FALSE(detector.lastDetectedApp());
    EXPECT_TRUE(logs.contains(QStringLiteral("ℹ️ [MeetingSoftwareDetector] 会议软件已退出")));
    detector.checkForMeetingSoftware();
    EXPECT_EQ(logs.matching({QStringLiteral("会议软件已退出")}).size(), 1);

    // Started again, it is reported again.
    apps.start(QStringLiteral("zoom"));
    detector.checkForMeetingSoftware();
    EXPECT_EQ(reported, (QList<QString>{QStringLiteral("Microsoft Teams"), QStringLiteral("Zoom")}));
}

TEST(MeetingSoftwareDetector, ProcessNamesMatchExactly)
{
    // com.alibabainc.dingtalk is longer than comm's 15 characters: the
    // executable's name still matches.
    const struct
    {
        QString process;
        std::optional<QString> bundleId;
    } cases[] = {
        {QStringLiteral("wemeetapp"), QStringLiteral("com.tencent.meeting")},
        {QStringLiteral("com.alibabainc.dingtalk"), QStringLiteral("com.alibaba.DingTalk")},
        {QStringLiteral("Zoom"), std::nullopt},
        {QStringLiteral("zoomer"), std::nullopt},
        {QStringLiteral("Teams"), std::nullopt},
    };
    for (const auto& c : cases) {
        FakeApps apps;
        QProcess& p = apps.start(c.process);
        MeetingSoftwareDetector detector({}, [] { return QSet<qint64>(); }, kManual);
        EXPECT_EQ(detector.lastDetectedApp(), c.bundleId) << c.process.toStdString();
        FakeApps::stop(p);
    }
}

TEST(MeetingSoftwareDetector, ABrowserCountsOnlyWithACallWindow)
{
    FakeApps apps;
    QProcess& chrome = apps.start(QStringLiteral("chrome"));
    QSet<qint64> owners;
    MeetingSoftwareDetector detector({}, [&owners] { return owners; }, kManual);
    EXPECT_FALSE(detector.isMeetingActive());
    owners.insert(chrome.processId());
    detector.checkForMeetingSoftware();
    ASSERT_TRUE(detector.isMeetingActive());
    EXPECT_EQ(detector.detectedMeeting()->displayName, QStringLiteral("Google Meet"));
    owners.clear();
    detector.checkForMeetingSoftware();
    EXPECT_FALSE(detector.isMeetingActive());

    const struct
    {
        QString title;
        bool call;
    } titles[] = {
        {QStringLiteral("Meet - abc-defg-hij - Google Chrome"), true},
        {QStringLiteral("Meet \u2013 abc-defg-hij"), true},
        {QStringLiteral("新标签页 - Google Chrome"), false},
        {QStringLiteral("Meet - Google Chrome"), false},
        {QStringLiteral("Meet - abc-defg-hijk"), false},
        {QStringLiteral("Google Meet - abc-defg-hij"), false},
    };
    for (const auto& t : titles)
        EXPECT_EQ(MeetingSoftwareDetector::titleNamesCall(t.title), t.call) << t.title.toStdString();
    // No display, no window list: the browser row never matches.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_TRUE(MeetingSoftwareDetector::x11CallWindowOwners().isEmpty());
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

TEST(MeetingSoftwareDetector, PollsOnItsTimer)
{
    MeetingSoftwareDetector detector({}, [] { return QSet<qint64>(); }, 20);
    std::optional<MeetingSoftware> seen;
    detector.setOnMeetingDetected([&](const MeetingSoftware& m) { seen = m; });
    FakeApps apps;
    apps.start(QStringLiteral("skypeforlinux"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 5000));
    EXPECT_EQ(seen->bundleId, QStringLiteral("com.skype.skype"));
}

} // namespace
