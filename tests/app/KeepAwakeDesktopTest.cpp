// Keeping the machine awake on the desktops as Debian ships them, each on a
// session bus of the test's own. GNOME 43: gnome-session (its builtin
// manager, a session with no components) behind xdg-desktop-portal with the
// gtk and gnome backends; the gtk backend forwards the portal's Inhibit
// without an application id, which the session manager refuses while the
// portal still answers success, so tarno checks what holds and asks the
// session manager itself. KDE Plasma 5.27: PowerDevil (on a system bus of
// mock UPower and logind) behind xdg-desktop-portal-kde.
#include "app/SleepWakeNotifier.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemPower.h"

#include "LogCapture.h"
#include "Logind.h"
#include "PrivateSessionBus.h"
#include "correction/CommonMistakeManager.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

using namespace tarno;
using namespace tarno::meeting;

namespace {

class SilentCapture final : public voice::AudioCapture
{
public:
    void start(BlockHandler, StartedHandler started, FailedHandler) override
    {
        started(voice::AudioInputFormat{48000, 1, QStringLiteral("float32le 1ch 48000Hz")});
    }
    void stop() override {}
};

// A desktop's services on a session bus of the test's own, with the
// portal's frontend last; m_session reaches them.
class DesktopSessionTest : public ::testing::Test
{
protected:
    void startPortal(const QStringList& environment)
    {
        ASSERT_TRUE(m_bus.startService(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("env"),
                                       environment + QStringList{QStringLiteral("/usr/libexec/xdg-desktop-portal"),
                                                                 QStringLiteral("-r")}));
        m_session = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("desktop-session-bus"));
        ASSERT_TRUE(m_session.isConnected());
    }
    void TearDown() override
    {
        m_session = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-session-bus"));
    }

    QTemporaryDir m_dir;
    test::PrivateSessionBus m_bus;
    QDBusConnection m_session{QString()};
};

class GnomeSessionKeepAwake : public DesktopSessionTest
{
protected:
    void SetUp() override
    {
        for (const char* program : {"gnome-session", "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk",
                                    "/usr/libexec/xdg-desktop-portal-gnome"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty() &&
                         !QFile::exists(QString::fromLatin1(program)))
                << program << " is missing (scripts/install-deps.sh installs it)";
        ASSERT_FALSE(m_bus.address().isEmpty());
        // A session of no components, and no autostart entries of the machine's.
        const QString sessions = m_dir.filePath(QStringLiteral("data/gnome-session/sessions"));
        QDir().mkpath(sessions);
        QDir().mkpath(m_dir.filePath(QStringLiteral("config-dirs")));
        QFile session(sessions + QStringLiteral("/tarnotest.session"));
        ASSERT_TRUE(session.open(QIODevice::WriteOnly));
        session.write("[GNOME Session]\nName=tarno test\nRequiredComponents=\n");
        session.close();
        const QStringList environment{
            QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"),
            QStringLiteral("XDG_DATA_DIRS=") + m_dir.filePath(QStringLiteral("data")) + QStringLiteral(":/usr/share"),
            QStringLiteral("XDG_CONFIG_DIRS=") + m_dir.filePath(QStringLiteral("config-dirs")),
        };
        ASSERT_TRUE(m_bus.startService(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("env"),
                                       environment + QStringList{QStringLiteral("gnome-session"),
                                                                 QStringLiteral("--builtin"),
                                                                 QStringLiteral("--session=tarnotest")}))
            << "gnome-session did not come up";
        ASSERT_TRUE(m_bus.startService(QStringLiteral("org.freedesktop.impl.portal.desktop.gtk"), QStringLiteral("env"),
                                       environment + QStringList{QStringLiteral("/usr/libexec/xdg-desktop-portal-gtk")}));
        // The gnome backend comes up too where it can (it wants gnome-shell for
        // most of what it offers; Inhibit is the gtk backend's on GNOME 43).
        m_bus.startService(QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"), QStringLiteral("env"),
                           environment + QStringList{QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome")},
                           QProcessEnvironment::systemEnvironment(), {}, 3000);
        startPortal(environment);
    }

    // org.gnome.SessionManager.IsInhibited for the flag (4 suspend, 8 idle).
    bool inhibited(quint32 flag) const
    {
        return m_bus
            .call(QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                  QStringLiteral("org.gnome.SessionManager.IsInhibited"), QStringLiteral("uint32:%1").arg(flag))
            .contains("boolean true");
    }

};

// A meeting wired to the notifier as the program wires it, over a silent
// microphone; holds() says whether the desktop holds the machine now.
void meetingKeepsTheDesktopAwake(const QDBusConnection& session, const QTemporaryDir& dir,
                                 const QString& heldLine, const std::function<bool()>& holds)
{
    test::LogCapture logs;
    EXPECT_FALSE(holds());
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(defaults, dir.filePath(QStringLiteral("share")));
    correction::CommonMistakeManager mistakes(defaults);
    MeetingRecordManager records(defaults);
    records.flush();
    voice::VoiceInputService voice([] { return std::make_unique<SilentCapture>(); },
                                   [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
    platform::SystemPower power(QDBusConnection::systemBus(), session);
    app::SleepWakeNotifier notifier(&power);
    MeetingServices s;
    s.voice = &voice;
    s.records = &records;
    s.preferences = &preferences;
    s.mistakes = &mistakes;
    s.wavPath = [&dir](const QUuid& id) { return dir.filePath(id.toString(QUuid::WithoutBraces) + QStringLiteral(".wav")); };
    s.recognizer = [](const QByteArray&, int, voice::TranscriptLanguage, double, QObject* context,
                      IncrementalTranscriptionManager::Done done) {
        QTimer::singleShot(0, context, [done] { done(QString()); });
    };
    s.preventSleep = [&notifier](const QString& reason) { notifier.preventSleep(reason); };
    s.allowSleep = [&notifier](const QString& reason) { notifier.allowSleep(reason); };
    MeetingRecordViewModel model(s);

    model.startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRecording(); }, 10000));
    // The portal answers success, but that alone is not what the log reports.
    for (const QString& what : {QStringLiteral("空闲"), QStringLiteral("挂起")})
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 桌面已阻止") + what + heldLine); }, 10000))
            << logs.lines().join(u'\n').toStdString();
    EXPECT_TRUE(logs.matching({QStringLiteral("桌面已接受防睡眠请求")}).isEmpty());
    EXPECT_TRUE(holds());
    // logind's own lock stays as it was.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return test::inhibitorsOf(QStringLiteral("idle")) == std::vector{test::idleBlock(QStringLiteral("会议录音中"))}; },
        5000));

    model.stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessing(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holds(); }, 5000)) << "released at the stop";
    EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
}

TEST_F(GnomeSessionKeepAwake, AMeetingHoldsIdleAndSuspendWhileItRecordsAndLetsGoAtItsStop)
{
    meetingKeepsTheDesktopAwake(m_session, m_dir, QStringLiteral(" (GNOME 会话管理器，由 tarno 直接请求)"),
                                [this] { return inhibited(8) && inhibited(4); });
    EXPECT_FALSE(inhibited(8)) << "idle";
    EXPECT_FALSE(inhibited(4)) << "suspend";
}

// PowerDevil needs UPower and logind on its system bus (mocks here) and an
// X display for its idle poller; the KDE portal passes the request to it.
class KdePlasmaKeepAwake : public DesktopSessionTest
{
protected:
    void SetUp() override
    {
        for (const char* program : {"/usr/lib/x86_64-linux-gnu/libexec/org_kde_powerdevil",
                                    "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"})
            ASSERT_TRUE(QFile::exists(QString::fromLatin1(program)))
                << program << " is missing (scripts/install-deps.sh installs it)";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the desktop fixture's X display";
        ASSERT_FALSE(m_system.address().isEmpty());
        ASSERT_FALSE(m_bus.address().isEmpty());
        // The templates are of the system bus: this one stands in for it.
        for (const auto& [mock, name] : {std::pair{"upower", "org.freedesktop.UPower"}, std::pair{"logind", "org.freedesktop.login1"}})
            ASSERT_TRUE(m_system.startService(
                QString::fromLatin1(name), QStringLiteral("env"),
                {QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + m_system.address(), QStringLiteral("/usr/bin/python3"),
                 QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QString::fromLatin1(mock)}))
                << mock;
        const QStringList environment{QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("QT_QPA_PLATFORM=xcb"),
                                      QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + m_system.address()};
        ASSERT_TRUE(m_bus.startService(QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent"), QStringLiteral("env"),
                                       environment + QStringList{QStringLiteral(
                                                         "/usr/lib/x86_64-linux-gnu/libexec/org_kde_powerdevil")},
                                       QProcessEnvironment::systemEnvironment(), {}, 30000))
            << "PowerDevil did not come up";
        ASSERT_TRUE(m_bus.startService(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), QStringLiteral("env"),
                                       environment + QStringList{QStringLiteral(
                                                         "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde")}));
        startPortal(environment);
    }

    // Whether PowerDevil holds an inhibition for the meeting.
    bool held() const
    {
        return m_bus
            .call(QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent"),
                  QStringLiteral("/org/kde/Solid/PowerManagement/PolicyAgent"),
                  QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent.ListInhibitions"))
            .contains("会议录音中");
    }

    test::PrivateSessionBus m_system;
};

TEST_F(KdePlasmaKeepAwake, AMeetingIsHeldByPowerDevilThroughThePortalAndReleasedAtItsStop)
{
    meetingKeepsTheDesktopAwake(m_session, m_dir, QStringLiteral(" (PowerDevil)"), [this] { return held(); });
}

} // namespace
