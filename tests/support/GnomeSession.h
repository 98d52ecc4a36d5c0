/*
 * Runs a private GNOME desktop as child processes and lets a test type into it, use its clipboard
 * and take screenshots. The constructor starts a D-Bus daemon and then gnome-shell on it, without
 * waiting for the shell. waitReady() has to succeed before the rest is used: it finds the XWayland
 * display, gets the overview out of the way, wakes the portal and starts the Python keyboard
 * helper. Most other steps run a short-lived tool in the shared environment and judge it by its
 * exit code. A step that fails in waitReady() leaves its reason in m_failure, which log() puts
 * ahead of the shell's output.
 */
#pragma once

// GNOME's own compositor for a test: gnome-shell headless on a virtual
// monitor, with its XWayland, on a session bus of its own whose portal
// services are GNOME's (the gnome and gtk backends only, whatever else the
// machine has installed). The user's keyboard is a remote-desktop session
// of mutter's own (tests/support/gnome/mutter-keys.py), which types into
// the focused window as a keyboard would.
#include "DesktopTools.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace tarno::test {

class GnomeSession
{
public:
    // Reports no failure itself: if the bus prints nothing within 10 s, m_address stays empty, the
    // shell isn't started, and waitReady() returns false with "no session bus".
    GnomeSession()
    {
        m_runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(m_runtime);
        // Owner-only access, as the XDG specification demands of a runtime directory.
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only GNOME's portal backends answer.
        const QString portals = m_dir.filePath(QStringLiteral("portals"));
        QDir().mkpath(portals);
        // XDG_DESKTOP_PORTAL_DIR points at this directory below, so the portal finds these two
        // descriptions and not the system's full set.
        for (const char* name : {"gnome.portal", "gtk.portal"})
            QFile::copy(QStringLiteral("/usr/share/xdg-desktop-portal/portals/") + QLatin1String(name),
                        portals + u'/' + QLatin1String(name));

        // Starts from the test's environment but drops what would lead to the user's own display
        // or force a toolkit's platform.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "GDK_BACKEND"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals);
        // Services the bus starts take its environment, this bus's address
        // and the compositor among it (a session manager would hand them on).
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
        // The path is chosen here so that the address is known before the daemon starts. The
        // daemon takes its environment at its start and passes it to the services it launches.
        const QString address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_bus.setProcessEnvironment(env);
        // --nofork keeps the daemon as our direct child, so the destructor can stop it. The
        // address it prints on standard output doubles as the sign that it is up.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--address=") + address,
                                                    QStringLiteral("--print-address=1")});
        if (!m_bus.waitForReadyRead(10000))
            return;
        // From here on the address is used as the daemon printed it.
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_env = env;

        m_shell.setProcessEnvironment(env);
        // Merged so that the shell's errors land in shell.log as well, where log() reads them.
        m_shell.setProcessChannelMode(QProcess::MergedChannels);
        m_shell.setStandardOutputFile(m_dir.filePath(QStringLiteral("shell.log")));
        m_shell.start(QStringLiteral("gnome-shell"),
                      {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--wayland-display"),
                       kSocket, QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"),
                       QStringLiteral("--sm-disable")});
    }
    ~GnomeSession()
    {
        // Clients go before what they depend on: the keyboard helper, then the shell, then the
        // bus.
        for (QProcess* p : {&m_keys, &m_shell, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                // Waits again after kill() so that the process is gone before its QProcess and the
                // temporary directory are destroyed.
                p->waitForFinished();
            }
        }
    }
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    // The shell, its XWayland and the keyboard are up, the overview gone.
    bool waitReady()
    {
        // The reason is set before each step, so that any early return leaves the right one
        // behind; it is cleared only at the end.
        m_failure = QStringLiteral("no session bus");
        if (m_address.isEmpty())
            return false;
        m_failure = QStringLiteral("the shell did not come up");
        const bool up = QTest::qWaitFor(
            [&] {
                // A shell that has exited ends the wait at once instead of after 60 s; the check
                // below then turns this into a failure.
                if (m_shell.state() == QProcess::NotRunning)
                    return true;
                // The checks run from cheap to costly, and each needs the one before.
                // findXWayland() also fills in m_display and m_xauthority, which the next steps
                // use.
                return QFile::exists(m_runtime + u'/' + kSocket) && findXWayland() &&
                       gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                              QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("--object-path"),
                              QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), QStringLiteral("--method"),
                              QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
            },
            60000);
        if (!up || m_shell.state() == QProcess::NotRunning)
            return false;
        m_failure = QStringLiteral("no activation environment");
        {
            QProcess update;
            update.setProcessEnvironment(m_env);
            // The bus started before XWayland had a display, so its environment lacks these two.
            // They must be added before the first portal call, or the services it starts would not
            // get them.
            update.start(QStringLiteral("dbus-update-activation-environment"),
                         {QStringLiteral("DISPLAY=") + m_display, QStringLiteral("XAUTHORITY=") + m_xauthority});
            if (!update.waitForFinished(10000) || update.exitCode() != 0)
                return false;
        }
        m_failure = QStringLiteral("the overview stayed");
        if (!leaveOverview())
            return false;
        m_failure = QStringLiteral("no RemoteDesktop portal");
        // The portal runs from the start of a real session; here the bus
        // starts it on the first call.
        const bool portal = QTest::qWaitFor(
            [&] {
                // Reading the version of the RemoteDesktop interface, not just pinging the portal,
                // passes only once that interface is really offered.
                return gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                              QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("--object-path"),
                              QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("--method"),
                              QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                              QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("version")});
            },
            30000);
        if (!portal)
            return false;
        m_failure = QStringLiteral("no keyboard");
        m_keys.setProcessEnvironment(m_env);
        m_keys.start(QStringLiteral("/usr/bin/python3"),
                     {TestEnv::sourceDir() + QStringLiteral("/tests/support/gnome/mutter-keys.py")});
        // Commands may be sent only after the helper has announced itself.
        if (!answer(QStringLiteral("ready")))
            return false;
        // The first key of a new remote-desktop session is lost.
        if (!keys(QStringLiteral("tap Shift_L")))
            return false;
        m_failure.clear();
        return true;
    }

    // The shell shows its overview once it has started, which holds the
    // keyboard: it goes, and stays gone for a moment.
    bool leaveOverview()
    {
        const QStringList property{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                   QStringLiteral("org.gnome.Shell"), QStringLiteral("--object-path"),
                                   QStringLiteral("/org/gnome/Shell"), QStringLiteral("--method")};
        // Looks in a row that found the overview gone. With gone, gone, shown, gone, gone, gone it
        // runs 1, 2, 0, 1, 2, 3 and the wait ends.
        int calm = 0;
        return QTest::qWaitFor(
            [&] {
                // Not gdbus(), which gives only success or failure: the property's value is needed
                // here.
                QProcess p;
                p.setProcessEnvironment(m_env);
                p.start(QStringLiteral("gdbus"), property + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                                                        QStringLiteral("org.gnome.Shell"),
                                                                        QStringLiteral("OverviewActive")});
                // A failed query counts as shown, so that a shell that doesn't answer can't pass
                // for a calm one.
                const bool shown = !p.waitForFinished(10000) || p.exitCode() != 0 || p.readAll().contains("true");
                if (shown) {
                    calm = 0;
                    gdbus(property + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                                 QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"),
                                                 QStringLiteral("<false>")});
                }
                QTest::qWait(300);
                // With 300 ms between looks, three calm ones cover a little under a second.
                return !shown && ++calm >= 3;
            },
            20000);
    }

    // What a client of this session sees: Qt clients on the session's
    // default platform, or on Qt's Wayland platform.
    QProcessEnvironment environment(bool qtWayland = false) const
    {
        // Complete only after waitReady(), which finds the display and authority file. m_env
        // itself stays without them.
        QProcessEnvironment env = m_env;
        // The directory is meant for the portal service, which has it from the bus; clients don't
        // get it.
        env.remove(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("XAUTHORITY"), m_xauthority);
        // Otherwise the variable stays unset, even if the test program itself runs with one, since
        // the constructor removed it.
        if (qtWayland)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        return env;
    }

    // One command for the user's keyboard: "tap Control_L s", "press
    // Alt_L", "release Alt_L".
    bool keys(const QString& command)
    {
        // One line per command and one answer to each, so the next command goes out only after the
        // helper has dealt with this one.
        m_keys.write(command.toUtf8() + '\n');
        return answer(QStringLiteral("ok"));
    }

    // Sets the clipboard as an X11 program would; the shell hands it on to
    // Wayland windows.
    bool copyToClipboard(const QString& text) const
    {
        QProcess copy;
        copy.setProcessEnvironment(environment());
        copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (!copy.waitForStarted(5000))
            return false;
        copy.write(text.toUtf8());
        // xclip reads up to the end of its input, so without this it would not take over the
        // selection.
        copy.closeWriteChannel();
        // xclip stays to serve the selection; its parent returns at once.
        return copy.waitForFinished(10000) && copy.exitCode() == 0;
    }

    QString clipboardText() const
    {
        QProcess paste;
        paste.setProcessEnvironment(environment());
        paste.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // An empty result may mean an empty clipboard or an xclip that didn't finish in 5 s.
        return paste.waitForFinished(5000) ? QString::fromUtf8(paste.readAllStandardOutput()) : QString();
    }

    bool screenshot(const QString& path) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("/usr/bin/python3"),
                {TestEnv::sourceDir() + QStringLiteral("/tests/support/gnome/screenshot.py"), path});
        // False as well when the script can't be started or takes over 10 s.
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("shell.log")));
        // Only the last 4000 bytes, which keeps a test's failure message readable.
        return m_failure + u'\n' +
               (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString());
    }

private:
    // A fixed name does no harm with several sessions at once, as each has its own runtime
    // directory.
    static inline const QString kSocket = QStringLiteral("wayland-gnome");

    bool gdbus(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("gdbus"), arguments);
        // The tool's output is dropped. The exit status is checked too, because an exit code means
        // nothing after a crash.
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The shell starts XWayland as its child: its display and the
    // authority file the shell wrote for it.
    bool findXWayland()
    {
        const QString shell = QString::number(m_shell.processId());
        // Entries that aren't processes mostly have no status file and are skipped, as are
        // processes that end during the walk.
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            // The tab before the number and the line end after it make the match exact, so a shell
            // with process id 123 isn't taken for 1234.
            if (!status.open(QIODevice::ReadOnly) || !status.readAll().contains("\nPPid:\t" + shell.toUtf8() + '\n'))
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            // The kernel separates the arguments in cmdline with NUL bytes.
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.isEmpty() || !args.first().endsWith("Xwayland"))
                continue;
            // From "Xwayland :1 -auth /some/file" this takes ":1" as the display and "/some/file"
            // as the authority file.
            for (qsizetype i = 1; i < args.size(); ++i) {
                if (args[i].startsWith(':'))
                    m_display = QString::fromUtf8(args[i]);
                else if (args[i] == "-auth" && i + 1 < args.size())
                    m_xauthority = QString::fromUtf8(args[i + 1]);
            }
            // For display ":1" the socket is /tmp/.X11-unix/X1. While it is missing the result is
            // false, and waitReady() looks again.
            return !m_display.isEmpty() &&
                   QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1));
        }
        return false;
    }

    // Reads the helper's lines until the expected one or one that starts with "error"; others are
    // skipped. The 10 s limit applies to each wait for output, not to the whole call.
    bool answer(const QString& expected)
    {
        while (m_keys.canReadLine() || m_keys.waitForReadyRead(10000)) {
            // Output has come, but not yet a full line.
            if (!m_keys.canReadLine())
                continue;
            const QString line = QString::fromUtf8(m_keys.readLine()).trimmed();
            if (line == expected)
                return true;
            if (line.startsWith(u"error"))
                return false;
        }
        return false;
    }

    // Declared first and so destroyed last, after the processes that use its files.
    QTemporaryDir m_dir;
    QString m_runtime;
    QString m_address;
    // Such as ":1"; empty until findXWayland() has found it.
    QString m_display;
    QString m_xauthority;
    QString m_failure;
    // The environment shared by the shell and the tools, set only once the bus is up.
    QProcessEnvironment m_env;
    QProcess m_bus;
    QProcess m_shell;
    QProcess m_keys;
};

} // namespace tarno::test
