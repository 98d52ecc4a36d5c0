/*
 * Runs Evolution Data Server on a throwaway D-Bus session bus, with its home and XDG folders under
 * one root. start() redirects the environment, writes the task lists, forks the bus, then launches
 * the registry and the factory, waiting for each one's bus name. The order matters, since child
 * processes inherit the environment as it stands when they start. The destructor stops them in
 * reverse and restores the variables, also after a start() that gave up halfway.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace tarno::test {

// A private session bus with the source registry and the calendar factory,
// and two task lists written before they start.
class EdsService final
{
public:
    // Points HOME, the XDG folders and the session bus at the service until
    // it is destroyed.
    bool start(const QString& root, const QMap<QString, QPair<QString, QByteArray>>& lists)
    {
        // Saving precedes every early return, so the destructor can restore whichever step fails.
        // Call start() once per object: a second call would record the redirected values as the
        // ones to restore.
        for (const char* name : kVariables)
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        const QString home = root + QStringLiteral("/home");
        const QString config = home + QStringLiteral("/.config");
        const QString data = home + QStringLiteral("/.local/share");
        const QString cache = home + QStringLiteral("/.cache");
        const QString runtime = root + QStringLiteral("/runtime");
        for (const QString& d : {config, data, cache, runtime})
            QDir().mkpath(d);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("GSETTINGS_BACKEND", "memory");
        QDir().mkpath(config + QStringLiteral("/evolution/sources"));
        for (auto it = lists.cbegin(); it != lists.cend(); ++it) {
            // The map key names both the .source file and the task folder, which ties a list to
            // its tasks.ics.
            QFile source(config + QStringLiteral("/evolution/sources/") + it.key() + QStringLiteral(".source"));
            if (!source.open(QIODevice::WriteOnly))
                return false;
            source.write("[Data Source]\nDisplayName=" + it.value().first.toUtf8() +
                         "\nEnabled=true\nParent=local-stub\n\n[Task List]\nBackendName=local\n");
            const QString folder = data + QStringLiteral("/evolution/tasks/") + it.key();
            QDir().mkpath(folder);
            QFile tasks(folder + QStringLiteral("/tasks.ics"));
            if (!tasks.open(QIODevice::WriteOnly))
                return false;
            tasks.write(it.value().second);
        }

        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--print-pid=1")});
        // With --fork the launched process exits once the daemon is in the background, so
        // finishing here does not mean the bus has gone.
        if (!bus.waitForFinished(5000))
            return false;
        const QList<QByteArray> lines = bus.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() < 2)
            return false;
        // The address comes first, then the forked daemon's pid. Text that is not a number gives
        // 0, which the destructor skips.
        m_busPid = lines.at(1).trimmed().toLongLong();
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines.at(0).trimmed());

        m_registry.start(QStringLiteral("/usr/libexec/evolution-source-registry"), {});
        if (!waitForName(QStringLiteral("org.gnome.evolution.dataserver.Sources5")))
            return false;
        m_factory.start(QStringLiteral("/usr/libexec/evolution-calendar-factory"), {});
        return waitForName(QStringLiteral("org.gnome.evolution.dataserver.Calendar8"));
    }

    ~EdsService()
    {
        for (QProcess* p : {&m_factory, &m_registry}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill(), p->waitForFinished(3000);
            }
        }
        // The daemon has left its QProcess, so it is stopped by pid. Without the check, kill()
        // with 0 would signal the test's own process group.
        if (m_busPid > 0)
            ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
        for (const Saved& s : std::as_const(m_saved)) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    static bool waitForName(const QString& name)
    {
        return QTest::qWaitFor(
            [&] {
                bool owned = false;
                {
                    // The inner scope drops this reference before disconnectFromBus(), so the
                    // connection can close and the next poll opens a new one under the same name.
                    QDBusConnection bus =
                        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                      QStringLiteral("eds-test-wait"));
                    owned = bus.isConnected() && bus.interface() &&
                            bus.interface()->isServiceRegistered(name).value();
                }
                QDBusConnection::disconnectFromBus(QStringLiteral("eds-test-wait"));
                return owned;
            },
            15000);
    }

private:
    // A variable that start() changes must be listed here, or the change outlives the object.
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                 "XDG_RUNTIME_DIR", "GSETTINGS_BACKEND", "DBUS_SESSION_BUS_ADDRESS"};
    struct Saved
    {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<Saved> m_saved;
    qint64 m_busPid = 0;
    QProcess m_registry;
    QProcess m_factory;
};

inline QByteArray calendar(const QByteArray& todos)
{
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tarno tests//EN\r\n" + todos + "END:VCALENDAR\r\n";
    return out;
}

// `lines` is empty or whole content lines, each ending in CRLF, because END:VTODO follows it
// directly.
inline QByteArray todo(const QByteArray& uid, const QByteArray& lines)
{
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n" + lines + "END:VTODO\r\n";
}

} // namespace tarno::test
