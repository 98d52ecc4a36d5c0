#pragma once

// A headless KDE Plasma session for one test executable: KWin on a virtual
// output with XWayland, the global shortcut daemon KWin runs itself, and KDE's
// own portal backend behind Debian's portal frontend, all on a session bus of
// the test's own that starts nothing else. The user's fingers are KWin's
// fake-input protocol (tarno_test_kde_keys); the user's eyes a KWin script
// that names the active window.
//
// KWin carries a file capability that the kernel refuses to honour here, so a
// plain copy of it runs instead (copying drops the capability).
#include "DesktopTools.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace tarno::test {

class KdeSession
{
public:
    // keysProgram: the absolute path of tarno_test_kde_keys. KWin lets a
    // client use fake input only when a desktop entry of KWin's data folders
    // runs that very program and names the interface. launcherProgram, where
    // given, is let in as KDE's own launchers are (window management), which
    // KWin requires of a client that asks for an activation token without a
    // focused window of its own.
    explicit KdeSession(QString keysProgram, const QString& launcherProgram = {})
        : m_keysProgram(std::move(keysProgram))
    {
        QByteArray pattern("/tmp/tarno-kde-XXXXXX");
        if (!mkdtemp(pattern.data()))
            return;
        m_dir = QString::fromLocal8Bit(pattern);
        for (const char* sub : {"run", "home", "config", "data/applications", "cache", "portals"})
            QDir().mkpath(m_dir + u'/' + QLatin1String(sub));
        QFile::setPermissions(m_dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(QStringLiteral("data/applications/tarno-test-kde-keys.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=tarno test keys\nNoDisplay=true\n"
                                 "Exec=%1\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
                      .arg(m_keysProgram));
        // The test itself takes the screenshots.
        writeFile(QStringLiteral("data/applications/tarno-test-eyes.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=tarno test eyes\nNoDisplay=true\n"
                                 "Exec=%1\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
                      .arg(QCoreApplication::applicationFilePath()));
        if (!launcherProgram.isEmpty())
            writeFile(QStringLiteral("data/applications/tarno-test-launcher.desktop"),
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=tarno test launcher\nNoDisplay=true\n"
                                     "Exec=%1\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n")
                          .arg(launcherProgram));
        if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), m_dir + QStringLiteral("/kwin_wayland")))
            return;
        QFile::setPermissions(m_dir + QStringLiteral("/kwin_wayland"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (m_bus.address().isEmpty())
            return;
        m_kwin.setProcessEnvironment(sessionEnvironment());
        m_kwin.setProcessChannelMode(QProcess::MergedChannels);
        m_kwin.setStandardOutputFile(m_dir + QStringLiteral("/kwin.log"));
        // The command KWin runs once XWayland is up learns its display.
        m_kwin.start(m_dir + QStringLiteral("/kwin_wayland"),
                     {QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--socket"),
                      QStringLiteral("wayland-kde"), QStringLiteral("--width"), QStringLiteral("1280"),
                      QStringLiteral("--height"), QStringLiteral("800"), QStringLiteral("--no-lockscreen"),
                      QStringLiteral("--no-kactivities"),
                      QStringLiteral("sh -c 'echo $DISPLAY > %1/display.new && mv %1/display.new %1/display'")
                          .arg(m_dir)});
    }
    ~KdeSession()
    {
        if (m_kwin.state() != QProcess::NotRunning) {
            m_kwin.terminate();
            if (!m_kwin.waitForFinished(5000)) {
                m_kwin.kill();
                m_kwin.waitForFinished();
            }
        }
        if (!m_dir.isEmpty() && qEnvironmentVariableIsEmpty("TARNO_KEEP_TEST_HOME"))
            QDir(m_dir).removeRecursively();
    }
    KdeSession(const KdeSession&) = delete;
    KdeSession& operator=(const KdeSession&) = delete;

    // KWin, its XWayland and its global shortcut daemon are up.
    bool waitReady()
    {
        const bool up = QTest::qWaitFor(
            [&] {
                return m_kwin.state() == QProcess::NotRunning ||
                       (QFile::exists(m_dir + QStringLiteral("/run/wayland-kde")) &&
                        QFile::exists(m_dir + QStringLiteral("/display")) &&
                        m_bus.hasOwner(QStringLiteral("org.kde.kglobalaccel")) &&
                        m_bus.hasOwner(QStringLiteral("org.kde.KWin")));
            },
            30000);
        if (!up || m_kwin.state() == QProcess::NotRunning)
            return false;
        QFile display(m_dir + QStringLiteral("/display"));
        if (!display.open(QIODevice::ReadOnly))
            return false;
        m_display = QString::fromUtf8(display.readAll()).trimmed();
        return !m_display.isEmpty();
    }

    // KDE's portal backend and the frontend, which finds no other backend.
    bool startPortal()
    {
        QFile::copy(QStringLiteral("/usr/share/xdg-desktop-portal/portals/kde.portal"),
                    m_dir + QStringLiteral("/portals/kde.portal"));
        QProcessEnvironment env = environment(true);
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), m_dir + QStringLiteral("/portals"));
        return m_bus.startService(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"),
                                  QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"), {},
                                  env, m_dir + QStringLiteral("/portal-kde.log")) &&
               m_bus.startService(QStringLiteral("org.freedesktop.portal.Desktop"),
                                  QStringLiteral("/usr/libexec/xdg-desktop-portal"), {}, env,
                                  m_dir + QStringLiteral("/portal.log"));
    }

    QString busAddress() const { return m_bus.address(); }
    const PrivateSessionBus& bus() const { return m_bus; }

    // What a client of this session sees: Qt on its Wayland platform or
    // through XWayland, GTK on Wayland.
    QProcessEnvironment environment(bool qtWayland = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-kde"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), qtWayland ? QStringLiteral("wayland") : QStringLiteral("xcb"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        return env;
    }

    // Keys through KWin as a keyboard would type them: "press 56", "release
    // 56", "wait 100" (Linux input key codes, milliseconds).
    bool keys(const QStringList& steps) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(m_keysProgram, steps);
        return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000) &&
               p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The active window as "resource class | caption", "" when none is;
    // nullopt when KWin did not answer.
    std::optional<QString> activeWindow()
    {
        const QString marker = QStringLiteral("tarno-active-window-%1:").arg(++m_scripts);
        const QString script = m_dir + QStringLiteral("/active-%1.js").arg(m_scripts);
        writeFile(QFileInfo(script).fileName(),
                  QStringLiteral("var w = workspace.activeClient || workspace.activeWindow;\n"
                                 "print(\"%1\" + (w ? w.resourceClass + \" | \" + w.caption : \"\") + \"|end\");\n")
                      .arg(marker));
        const QByteArray loaded = m_bus.call(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                             QStringLiteral("org.kde.kwin.Scripting.loadScript"),
                                             QStringLiteral("string:") + script)
                                      .trimmed();
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("int32 (\\d+)")).match(QString::fromUtf8(loaded));
        if (!id.hasMatch())
            return std::nullopt;
        // KWin 5 puts a script at /<id>, KWin 6 at /Scripting/Script<id>.
        for (const QString& path : {u'/' + id.captured(1), QStringLiteral("/Scripting/Script") + id.captured(1)})
            m_bus.call(QStringLiteral("org.kde.KWin"), path, QStringLiteral("org.kde.kwin.Script.run"));
        std::optional<QString> answer;
        (void)QTest::qWaitFor(
            [&] {
                const QString log = kwinLog();
                const qsizetype at = log.lastIndexOf(marker);
                if (at < 0)
                    return false;
                const qsizetype end = log.indexOf(QStringLiteral("|end"), at);
                if (end < 0)
                    return false;
                answer = log.mid(at + marker.size(), end - at - marker.size());
                return true;
            },
            5000);
        m_bus.call(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                   QStringLiteral("org.kde.kwin.Scripting.unloadScript"), QStringLiteral("string:") + script);
        return answer;
    }

    // What the global shortcut daemon holds for a component: one
    // "<shortcut id> <key codes>" per shortcut ("push-to-talk 134217814"), and
    // whether the component is active (a client holds it).
    struct Component
    {
        QStringList shortcuts;
        bool active = false;
    };
    std::optional<Component> globalShortcuts(const QString& component) const
    {
        const QString path = QStringLiteral("/component/") + component;
        const ToolRun infos = gdbus({QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                                     QStringLiteral("org.kde.kglobalaccel.Component.allShortcutInfos")});
        if (!infos.ok)
            return std::nullopt;
        // gdbus prints each shortcut as ('id', 'friendly name', component,
        // component's name, context, context's name, [keys], [default keys]).
        static const QRegularExpression info(
            QStringLiteral("\\('([^']*)', '[^']*', '[^']*', '[^']*', '[^']*', '[^']*', (?:@ai )?\\[([^\\]]*)\\]"));
        Component result;
        for (const QRegularExpressionMatch& m : info.globalMatch(QString::fromUtf8(infos.output)))
            result.shortcuts << (m.captured(1) + u' ' + m.captured(2).remove(u' '));
        result.active = gdbus({QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                               QStringLiteral("org.kde.kglobalaccel.Component.isActive")})
                            .output.contains("true");
        return result;
    }

    // A screenshot of the whole session, as KWin composes it.
    bool screenshot(const QString& path) const
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        QDBusMessage reply;
        {
            // Every copy of the pipe's writing end must be gone before we
            // read to its end: the message holds one.
            QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("kde-session-eyes"));
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
            call << QVariantMap{} << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
            close(fds[1]);
            reply = bus.call(call, QDBus::Block, 10000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kde-session-eyes"));
        QFile data;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
            !data.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            close(fds[0]);
            return false;
        }
        const QVariantMap info = qdbus_cast<QVariantMap>(reply.arguments().first());
        const QByteArray bytes = data.readAll();
        const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), info.value(QStringLiteral("width")).toInt(),
                           info.value(QStringLiteral("height")).toInt(), info.value(QStringLiteral("stride")).toInt(),
                           QImage::Format(info.value(QStringLiteral("format")).toInt()));
        return !image.isNull() && image.copy().save(path);
    }

    QString kwinLog() const
    {
        QFile f(m_dir + QStringLiteral("/kwin.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The last lines of every log of the session, for a failure's message.
    QString logs() const
    {
        QString all;
        for (const char* name : {"kwin.log", "portal-kde.log", "portal.log"}) {
            QFile f(m_dir + u'/' + QLatin1String(name));
            if (f.open(QIODevice::ReadOnly))
                all += QStringLiteral("--- %1\n").arg(QLatin1String(name)) + QString::fromUtf8(f.readAll().right(3000));
        }
        return all;
    }

private:
    ToolRun gdbus(const QStringList& arguments) const
    {
        return runTool(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--address"),
                                                            m_bus.address(), QStringLiteral("--dest"),
                                                            QStringLiteral("org.kde.kglobalaccel")} +
                                                    arguments);
    }

    // KWin's own environment: a home, runtime folder and configuration of
    // the session's own, so the machine's KDE settings change nothing.
    QProcessEnvironment sessionEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_DIRS", "KDE_FULL_SESSION"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        return env;
    }

    void writeFile(const QString& relative, const QString& text) const
    {
        QFile f(m_dir + u'/' + relative);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    QString m_keysProgram;
    QString m_dir;
    QString m_display;
    int m_scripts = 0;
    PrivateSessionBus m_bus;
    QProcess m_kwin;
};

} // namespace tarno::test
