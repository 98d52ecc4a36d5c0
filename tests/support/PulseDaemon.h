#pragma once

// A PulseAudio daemon of a test's own, apart from the desktop fixture's:
// a null sink MicFeed whose monitor is the default source VirtualMic. For
// tests that take the server away or change its sources.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace tarno::test {

class PulseDaemon
{
public:
    PulseDaemon() = default;
    ~PulseDaemon() { stop(); }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // Starts it and waits until it answers.
    bool start()
    {
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_socket = m_dir.filePath(QStringLiteral("native"));
        QFile script(m_dir.filePath(QStringLiteral("test.pa")));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write(
            QStringLiteral(
                "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                "load-module module-null-sink sink_name=MicFeed rate=48000 channels=2 format=float32le\n"
                "load-module module-remap-source source_name=VirtualMic master=MicFeed.monitor\n"
                "set-default-source VirtualMic\n")
                .arg(m_socket)
                .toUtf8());
        script.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("DISPLAY"));
        // The desktop's own server holds the session bus names; this one
        // stays off the bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessEnvironment(env);
        m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon->start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("-F"),
                         script.fileName(), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                         QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                         QStringLiteral("--log-level=error")});
        if (!m_daemon->waitForStarted(5000))
            return false;
        if (!QTest::qWaitFor([this] { return pactl({QStringLiteral("info")}); }, 10000))
            return false;
        // An idle null sink hands out its first data late unless woken once.
        return pactl({QStringLiteral("suspend-sink"), QStringLiteral("MicFeed"), QStringLiteral("1")}) &&
               pactl({QStringLiteral("suspend-sink"), QStringLiteral("MicFeed"), QStringLiteral("0")});
    }

    // The daemon goes, as a crashed or restarted sound server does.
    void stop()
    {
        if (!m_daemon)
            return;
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(5000))
            m_daemon->kill();
        m_daemon->waitForFinished(2000);
        m_daemon.reset();
    }

    QString server() const { return QStringLiteral("unix:") + m_socket; }

    bool pactl(const QStringList& args) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server()} + args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    std::unique_ptr<QProcess> m_daemon;
};

} // namespace tarno::test
