// Push-to-talk on a real KDE Plasma session: KDE's own portal binds the
// shortcut in its global shortcut daemon, keeps the user's key for the next
// start, and the key typed through KWin drives a dictation of the real
// program.
#include "KdeSession.h"
#include "MicFeed.h"
#include "ProcessLines.h"
#include "TestEnv.h"
#include "voice/PortalShortcutMonitor.h"
#include "voice/ShortcutKeys.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifndef TARNO_KDE_KEYS
#error "TARNO_KDE_KEYS names the tarno_test_kde_keys program"
#endif
#ifndef TARNO_BINARY
#error "TARNO_BINARY names the program"
#endif
#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using State = platform::DesktopShortcutStatus::State;

namespace {

// Linux input key codes of the keys the user presses.
constexpr auto kLeftAlt = "56";
constexpr auto kLeftControl = "29";
constexpr auto kV = "47";
constexpr auto kD = "32";
// The global shortcut daemon's key codes: Qt's modifier bits plus the key.
constexpr auto kAltV = "134217814";
constexpr auto kCtrlAltD = "201326660";

QStringList press(std::initializer_list<const char*> keys)
{
    QStringList steps;
    for (const char* key : keys)
        steps << QStringLiteral("press") << QLatin1String(key);
    return steps;
}

QStringList release(std::initializer_list<const char*> keys)
{
    QStringList steps;
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        steps << QStringLiteral("release") << QLatin1String(*it);
    return steps;
}

class KdeShortcut : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_session = new test::KdeSession(test::TestEnv::inBuildDir(QStringLiteral(TARNO_KDE_KEYS)));
        s_ready = s_session->waitReady() && s_session->startPortal();
    }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_session->logs().toStdString(); }

    // What the shortcut daemon holds for tarno, "" when it has nothing.
    static QString daemonHolds()
    {
        const auto component = s_session->globalShortcuts(QStringLiteral("tarno"));
        return component ? component->shortcuts.join(u';') + (component->active ? QStringLiteral(" active") : QStringLiteral(" inactive"))
                         : QString();
    }

    // The user picks another key for tarno in the desktop's settings.
    static bool userSetsKey(const char* keys)
    {
        return test::runTool(QStringLiteral("gdbus"),
                             {QStringLiteral("call"), QStringLiteral("--address"), s_session->busAddress(),
                              QStringLiteral("--dest"), QStringLiteral("org.kde.kglobalaccel"),
                              QStringLiteral("--object-path"), QStringLiteral("/kglobalaccel"),
                              QStringLiteral("--method"), QStringLiteral("org.kde.KGlobalAccel.setForeignShortcut"),
                              QStringLiteral("['tarno', 'push-to-talk', 'tarno', 'push-to-talk']"),
                              QStringLiteral("[%1]").arg(QLatin1String(keys))})
            .ok;
    }

    static inline test::KdeSession* s_session = nullptr;
    static inline bool s_ready = false;
};

// One start of tarno's monitor on its own connection to the session bus, as
// a process of its own would have.
struct MonitorRun
{
    MonitorRun(const QString& name, const QString& address)
        : connectionName(name), bus(QDBusConnection::connectToBus(address, name)), monitor(bus, status)
    {
        monitor.setControlAwareCallbacks([this](bool) { seen << QStringLiteral("press"); },
                                         [this](bool) { seen << QStringLiteral("release"); });
    }
    ~MonitorRun() { QDBusConnection::disconnectFromBus(connectionName); }

    QString connectionName;
    QDBusConnection bus;
    platform::DesktopShortcutStatus status;
    voice::PortalShortcutMonitor monitor;
    QStringList seen;
};

TEST_F(KdeShortcut, KdesPortalBindsTheShortcutAndARestartGetsTheUsersKeyBack)
{
    {
        MonitorRun first(QStringLiteral("kde-first"), s_session->busAddress());
        first.monitor.startMonitoring(voice::keycode::v, voice::modifier::option);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.status.binding().state == State::bound; }, 15000))
            << s_session->logs().toStdString();
        EXPECT_EQ(first.status.binding().trigger, u"Alt+V");
        EXPECT_EQ(daemonHolds(), QStringLiteral("push-to-talk %1 active").arg(QLatin1String(kAltV)));

        ASSERT_TRUE(s_session->keys(press({kLeftAlt, kV}) + QStringList{QStringLiteral("wait"), QStringLiteral("300")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.seen == QStringList{QStringLiteral("press")}; }, 5000))
            << first.seen.join(u',').toStdString();
        ASSERT_TRUE(s_session->keys(release({kLeftAlt, kV})));
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.seen.size() == 2; }, 5000));
        EXPECT_EQ(first.seen, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));

        // The user moves it to Ctrl+Alt+D in the desktop's settings: what
        // tarno shows follows.
        ASSERT_TRUE(userSetsKey(kCtrlAltD));
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.status.binding().trigger == u"Ctrl+Alt+D"; }, 5000))
            << first.status.binding().trigger.toStdString();
    }
    // tarno has quit: the desktop keeps its shortcut, unused.
    EXPECT_TRUE(QTest::qWaitFor([&] { return daemonHolds().endsWith(u" inactive"); }, 5000)) << daemonHolds().toStdString();

    MonitorRun second(QStringLiteral("kde-second"), s_session->busAddress());
    second.monitor.startMonitoring(voice::keycode::v, voice::modifier::option);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.status.binding().state == State::bound; }, 15000))
        << s_session->logs().toStdString();
    EXPECT_EQ(second.status.binding().trigger, u"Ctrl+Alt+D");
    EXPECT_EQ(daemonHolds(), QStringLiteral("push-to-talk %1 active").arg(QLatin1String(kCtrlAltD)));
    ASSERT_TRUE(s_session->keys(press({kLeftControl, kLeftAlt, kD}) + release({kLeftControl, kLeftAlt, kD})));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.seen.size() == 2; }, 5000)) << second.seen.join(u',').toStdString();
    // Alt+V is no longer ours.
    ASSERT_TRUE(s_session->keys(press({kLeftAlt, kV}) + release({kLeftAlt, kV})));
    QTest::qWait(300);
    EXPECT_EQ(second.seen.size(), 2);

    // Back to the key the other test expects.
    ASSERT_TRUE(userSetsKey(kAltV));
}

// The real program on KDE's Wayland platform: its start binds Alt+V at
// KDE's, and holding Alt+V through KWin records a dictation.
TEST_F(KdeShortcut, HoldingTheBoundKeyDictates)
{
    test::installGeneratedSpeechModel(test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
    const QString dir = QDir::homePath() + QStringLiteral("/.config/tarno");
    QDir().mkpath(dir);
    {
        QFile f(dir + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"hasCompletedOnboarding": true, "enableVoiceInput": true, "voiceInputLanguage": "en",
                    "enableAIOptimization": false})");
    }
    QTemporaryDir speech;
    const QString sentence = speech.filePath(QStringLiteral("sentence.wav"));
    ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sentence, QStringLiteral("hello world")}));

    QProcessEnvironment env = s_session->environment(true);
    env.insert(QStringLiteral("TARNO_TIME_SCALE"), QStringLiteral("0.2"));
    QProcess app;
    app.setProcessEnvironment(env);
    test::ProcessLines log(app);
    app.start(test::TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY)), {});
    ASSERT_TRUE(log.waitFor(QStringLiteral("全局快捷键经桌面门户（GlobalShortcuts）绑定为 Alt+V"), 20000))
        << log.joined().toStdString() << s_session->logs().toStdString();
    EXPECT_EQ(daemonHolds(), QStringLiteral("push-to-talk %1 active").arg(QLatin1String(kAltV)));
    QTest::qWait(500); // the main page draws the key
    EXPECT_TRUE(s_session->screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/kde-main-page-bound.png")));

    ASSERT_TRUE(s_session->keys(press({kLeftAlt, kV})));
    EXPECT_TRUE(log.waitFor(QStringLiteral("桌面快捷键按下（Activated）"), 5000)) << log.joined().toStdString();
    EXPECT_TRUE(log.waitFor(QStringLiteral("录音已开始"), 10000)) << log.joined().toStdString();
    {
        test::Feeder feeder(sentence);
        EXPECT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(200); // the sound server's latency
    ASSERT_TRUE(s_session->keys(release({kLeftAlt, kV})));
    EXPECT_TRUE(log.waitFor(QStringLiteral("桌面快捷键释放（Deactivated）"), 5000)) << log.joined().toStdString();
    EXPECT_TRUE(log.waitFor(QStringLiteral("已保存到历史记录"), 30000)) << log.joined().toStdString();

    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished();
    }
}

} // namespace
