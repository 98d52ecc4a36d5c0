#pragma once

// A headless sway for one test: a real Wayland compositor with XWayland.
// sway refuses to run as root, so it runs as nobody in a folder of its own
// under /tmp (nobody cannot enter the test's private folders); our clients
// reach its socket through a runtime folder of ours that links to it, and
// XWayland lets root's X clients in (xhost).
#include "DesktopTools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <cstdlib>
#include <unistd.h>

namespace tarno::test {

class SwaySession
{
public:
    static constexpr uid_t kNobody = 65534;

    SwaySession()
    {
        QByteArray pattern("/tmp/tarno-sway-XXXXXX");
        if (!mkdtemp(pattern.data()))
            return;
        m_dir = QString::fromLocal8Bit(pattern);
        QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        for (const char* sub : {"run", "home"}) {
            const QString path = m_dir + u'/' + QLatin1String(sub);
            QDir().mkpath(path);
            if (chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0)
                return;
        }
        QFile::setPermissions(m_dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_clientRuntime = m_dir + QStringLiteral("/client-run");
        QDir().mkpath(m_clientRuntime);
        QFile::setPermissions(m_clientRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(m_dir + QStringLiteral("/config"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral("xwayland enable\n"
                                    "output HEADLESS-1 resolution 1280x800\n"
                                    "exec sh -c 'xhost +si:localuser:root && echo $DISPLAY > %1/home/display.new && "
                                    "mv %1/home/display.new %1/home/display'\n")
                         .arg(m_dir)
                         .toUtf8());
        config.close();
        QFile::setPermissions(config.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(m_dir + QStringLiteral("/sway.log"));
        m_sway.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid"), QString::number(kNobody), QStringLiteral("--regid"),
                      QString::number(kNobody), QStringLiteral("--clear-groups"), QStringLiteral("env"),
                      QStringLiteral("-i"), QStringLiteral("PATH=/usr/bin:/bin"),
                      QStringLiteral("HOME=") + m_dir + QStringLiteral("/home"),
                      QStringLiteral("XDG_RUNTIME_DIR=") + m_dir + QStringLiteral("/run"),
                      QStringLiteral("WLR_BACKENDS=headless"), QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
                      QStringLiteral("WLR_RENDERER=pixman"), QStringLiteral("sway"), QStringLiteral("-c"),
                      config.fileName()});
    }
    ~SwaySession()
    {
        if (m_sway.state() != QProcess::NotRunning) {
            m_sway.terminate();
            if (!m_sway.waitForFinished(5000)) {
                m_sway.kill();
                m_sway.waitForFinished();
            }
        }
        if (!m_dir.isEmpty() && qEnvironmentVariableIsEmpty("TARNO_KEEP_TEST_HOME"))
            QDir(m_dir).removeRecursively();
    }

    // The compositor, its IPC socket and XWayland are up.
    bool waitReady()
    {
        const QString run = m_dir + QStringLiteral("/run");
        const bool up = QTest::qWaitFor(
            [&] {
                if (m_sway.state() == QProcess::NotRunning)
                    return true;
                const QStringList sockets = QDir(run).entryList({QStringLiteral("wayland-*")}, QDir::System);
                const QStringList ipc = QDir(run).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                for (const QString& socket : sockets) {
                    if (!socket.endsWith(u".lock"))
                        m_socket = socket;
                }
                if (!ipc.isEmpty())
                    m_ipc = run + u'/' + ipc.first();
                return !m_socket.isEmpty() && !m_ipc.isEmpty() &&
                       QFile::exists(m_dir + QStringLiteral("/home/display"));
            },
            30000);
        if (!up || m_sway.state() == QProcess::NotRunning)
            return false;
        QFile display(m_dir + QStringLiteral("/home/display"));
        if (!display.open(QIODevice::ReadOnly))
            return false;
        m_display = QString::fromUtf8(display.readAll()).trimmed();
        QFile::link(run + u'/' + m_socket, m_clientRuntime + u'/' + m_socket);
        return true;
    }

    // What a client of this session sees; Qt clients on Qt's Wayland
    // platform or through XWayland.
    QProcessEnvironment environment(bool qtWayland = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_clientRuntime);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("SWAYSOCK"), m_ipc);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), qtWayland ? QStringLiteral("wayland") : QStringLiteral("xcb"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        return env;
    }

    // swaymsg with the given arguments; its output.
    ToolRun swaymsg(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("swaymsg"), arguments);
        ToolRun run;
        run.ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        run.output = p.readAllStandardOutput();
        return run;
    }

    // Gives the keyboard focus to the window with this app id (or X11 class).
    bool focus(const QString& appId) const
    {
        return swaymsg({QStringLiteral("[app_id=\"%1\"] focus").arg(appId)}).ok ||
               swaymsg({QStringLiteral("[class=\"%1\"] focus").arg(appId)}).ok;
    }

    // A screenshot of the headless output.
    bool screenshot(const QString& path) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("grim"), {path});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    QString log() const
    {
        QFile f(m_dir + QStringLiteral("/sway.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

private:
    QString m_dir;
    QString m_clientRuntime;
    QString m_socket;
    QString m_ipc;
    QString m_display;
    QProcess m_sway;
};

} // namespace tarno::test
