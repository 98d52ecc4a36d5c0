#pragma once

#include "DesktopTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <sys/prctl.h>

namespace tarno::test {

// A session bus of the test's own, which starts nothing on demand, and on it
// optionally gnome-keyring's Secret Service, a watch on its prompt and
// unlock calls, and gcr's prompter on the fixture's display. libsecret and Qt
// connect to the session bus once per process: use() before the first
// secret-store or D-Bus call, and one such bus per test process.
class PrivateSecretBus
{
public:
    static constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

    ~PrivateSecretBus()
    {
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            if ((*it)->state() != QProcess::NotRunning) {
                (*it)->kill();
                (*it)->waitForFinished(5000);
            }
        }
    }

    const QByteArray& address() const { return m_address; }
    const QString& password() const { return m_password; }

    bool startBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:tmpdir=" +
                m_dir.path().toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                "<allow own=\"*\"/><allow send_type=\"method_call\"/>"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
        f.close();
        QProcess& bus = spawn(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--config-file=") + config});
        if (!bus.waitForStarted(5000) || !QTest::qWaitFor([&] { return bus.canReadLine(); }, 5000))
            return false;
        m_address = bus.readLine().trimmed();
        return !m_address.isEmpty();
    }

    // The keyring with its login collection unlocked by a password of this run.
    bool startKeyring()
    {
        m_password = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
        QDir(m_dir.path()).mkpath(QStringLiteral("keyring/data"));
        QDir(m_dir.path()).mkpath(QStringLiteral("keyring/run"));
        QProcessEnvironment env = busEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("keyring/data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("keyring/run")));
        QProcess& keyring = spawn(QStringLiteral("gnome-keyring-daemon"),
                                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")},
                                  env);
        if (!keyring.waitForStarted(5000))
            return false;
        keyring.write(m_password.toUtf8());
        keyring.closeWriteChannel();
        return QTest::qWaitFor([this] { return loginLocked() == std::optional(false); }, 10000);
    }

    // secret-tool's store, with the attributes QtKeychain gives a text entry.
    bool store(const QString& service, const QString& account, const QString& secret)
    {
        QProcess tool;
        tool.setProcessEnvironment(busEnvironment());
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("server"),
                    service, QStringLiteral("user"), account, QStringLiteral("type"),
                    QStringLiteral("plaintext")});
        tool.write(secret.toUtf8());
        tool.closeWriteChannel();
        return QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000) &&
               tool.exitCode() == 0;
    }

    std::optional<bool> loginLocked()
    {
        const ToolRun run =
            gdbus({QStringLiteral("--object-path"), QString::fromLatin1(kLogin), QStringLiteral("--method"),
                   QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                   QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        if (!run.ok)
            return std::nullopt;
        return run.output.contains("true");
    }

    bool lockLogin()
    {
        return gdbus({QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/secrets"),
                      QStringLiteral("--method"), QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                      QStringLiteral("['%1']").arg(QString::fromLatin1(kLogin))})
                   .ok &&
               loginLocked() == std::optional(true);
    }

    // Records every call that unlocks or prompts: the service's Unlock and
    // every Prompt object's methods.
    bool watchPrompts()
    {
        QProcess& monitor =
            spawn(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), QString::fromUtf8(m_address),
                   QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt'"),
                   QStringLiteral("type='method_call',member='Unlock'")});
        m_monitor = &monitor;
        // Its own NameAcquired comes first: from then on it sees everything.
        return monitor.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return monitor.bytesAvailable() > 0; }, 5000);
    }

    // "member=Prompt", "member=Unlock" for each call seen so far.
    QStringList promptCalls()
    {
        m_seen += QString::fromUtf8(m_monitor->readAllStandardOutput());
        QStringList calls;
        for (const QString& line : m_seen.split(u'\n')) {
            if (!line.startsWith(u"method call"))
                continue;
            calls << line.mid(line.indexOf(QStringLiteral("member=")));
        }
        return calls;
    }

    // gcr's own prompter, on the fixture's display: the keyring asks it for
    // the password in a window of its own.
    bool startPrompter()
    {
        QProcess& prompter = spawn(QStringLiteral("/usr/libexec/gcr-prompter"), {});
        return prompter.waitForStarted(5000) &&
               QTest::qWaitFor(
                   [this] {
                       return gdbus({QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("--method"),
                                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                     QStringLiteral("org.gnome.keyring.SystemPrompter")},
                                    QStringLiteral("org.freedesktop.DBus"))
                           .output.contains("true");
                   },
                   10000);
    }

    // Waits for the unlock window and types the password into it, as the
    // user would.
    bool answerUnlockPrompt()
    {
        ToolRun found;
        if (!QTest::qWaitFor(
                [&] {
                    found = runTool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral("Unlock Login Keyring")});
                    return found.ok && !found.output.trimmed().isEmpty();
                },
                20000))
            return false;
        const QString window = QString::fromLatin1(found.output.trimmed().split('\n').first());
        // GTK ignores sent events: real (XTest) keys into the focused field.
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}) &&
               xdotool(
                   {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), m_password}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Makes this process's session bus the private one.
    void use() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address); }

private:
    QProcessEnvironment busEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_address));
        return env;
    }

    ToolRun gdbus(QStringList arguments,
                  const QString& destination = QStringLiteral("org.freedesktop.secrets"))
    {
        arguments.prepend(destination);
        arguments.prepend(QStringLiteral("--dest"));
        arguments.prepend(QString::fromUtf8(m_address));
        arguments.prepend(QStringLiteral("--address"));
        arguments.prepend(QStringLiteral("call"));
        return runTool(QStringLiteral("gdbus"), arguments);
    }

    // On the private bus once it runs.
    QProcess& spawn(const QString& program, const QStringList& arguments,
                    std::optional<QProcessEnvironment> env = std::nullopt)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *m_processes.back();
        p.setProcessEnvironment(
            env ? *env : (m_address.isEmpty() ? QProcessEnvironment::systemEnvironment() : busEnvironment()));
        // Gone with the test, even one that crashes.
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p.start(program, arguments);
        return p;
    }

    QTemporaryDir m_dir;
    QByteArray m_address;
    QString m_password;
    QProcess* m_monitor = nullptr;
    QString m_seen;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace tarno::test
