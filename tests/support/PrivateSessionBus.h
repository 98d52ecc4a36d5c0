#pragma once

// A session bus of the test's own, and services of the test's on it. The bus
// starts nothing on demand: a name is owned only by what the test started, so
// the desktop packages a machine has installed (portal backends, above all)
// never answer in a test.
#include "DesktopTools.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <list>

namespace tarno::test {

class PrivateSessionBus
{
public:
    PrivateSessionBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly))
            return;
        // No <servicedir> and no <standard_session_servicedirs/>: nothing is activated.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:tmpdir=%1</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow user=\"*\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "    <allow send_type=\"method_call\"/>\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow receive_sender=\"*\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_bus.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        for (QProcess& service : m_services) {
            service.kill();
            service.waitForFinished();
        }
        m_bus.kill();
        m_bus.waitForFinished();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    QString address() const { return m_address; }

    // Whether name has an owner on this bus now.
    bool hasOwner(const QString& name) const
    {
        return call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name)
            .contains("true");
    }

    // Runs program on this bus until the bus goes; true once it owns name.
    // Its output goes to log, where one is named; waitMs bounds the wait.
    bool startService(const QString& name, const QString& program, const QStringList& arguments,
                      QProcessEnvironment env = QProcessEnvironment::systemEnvironment(), const QString& log = {},
                      int waitMs = 10000)
    {
        if (m_address.isEmpty())
            return false;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        QProcess& service = m_services.emplace_back();
        service.setProcessEnvironment(env);
        if (!log.isEmpty()) {
            service.setProcessChannelMode(QProcess::MergedChannels);
            service.setStandardOutputFile(log);
        }
        service.start(program, arguments);
        return QTest::qWaitFor([&] { return hasOwner(name); }, waitMs);
    }

    // A method call with dbus-send; its printed reply.
    QByteArray call(const QString& destination, const QString& path, const QString& method,
                    const QString& argument = {}) const
    {
        QStringList arguments{QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=") + destination, path, method};
        if (!argument.isEmpty())
            arguments << argument;
        return runTool(QStringLiteral("dbus-send"), arguments).output;
    }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/tarno-bus-XXXXXX")};
    QProcess m_bus;
    QString m_address;
    std::list<QProcess> m_services;
};

} // namespace tarno::test
