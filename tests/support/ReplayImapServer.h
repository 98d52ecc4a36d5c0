#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tarno::test {

// replay_imap.py for one test: a fake IMAP server on 127.0.0.1 that
// replays the answers a test writes out (see the script for the form).
class ReplayImapServer final
{
public:
    enum class Mode
    {
        plain,
        // TLS from the first byte, with a certificate nobody trusts.
        tls,
    };

    // False when the server did not start.
    bool start(const QJsonObject& script, Mode mode = Mode::plain)
    {
        QFile file(m_dir.filePath(QStringLiteral("script.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(script).toJson()) < 0)
            return false;
        file.close();
        QStringList args{TestEnv::sourceDir() + QStringLiteral("/tests/support/replay_imap.py"), file.fileName(),
                         QStringLiteral("--log"), logPath()};
        if (mode == Mode::tls)
            args << QStringLiteral("--tls");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process.waitForReadyRead(10000))
            return false;
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }
    ~ReplayImapServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }
    // The command lines received, one a line.
    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("commands.log")); }

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace tarno::test
