#pragma once

// scripted_imap.py run for one test: a scripted IMAP server on 127.0.0.1
// and an account (plain IMAP, any password) that reaches it.
#include "TestEnv.h"
#include "mail/store/EmailAccount.h"

#include <QProcess>
#include <QStringList>
#include <QUuid>

namespace tarno::test {

class ScriptedImapServer final
{
public:
    // False when the server did not start.
    bool start(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{TestEnv::sourceDir() + QStringLiteral("/tests/mail/transport/scripted_imap.py")}
                            + arguments);
        if (!m_process.waitForReadyRead(10000))
            return false;
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }
    ~ScriptedImapServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    mail::EmailAccount account() const
    {
        mail::EmailAccount a;
        a.id = QUuid::createUuid();
        a.emailAddress = QStringLiteral("me@localhost");
        a.imapHost = QStringLiteral("127.0.0.1");
        a.imapPort = m_port;
        a.imapEncryption = mail::EmailEncryption::none;
        return a;
    }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace tarno::test
