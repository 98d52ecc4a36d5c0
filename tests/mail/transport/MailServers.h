#pragma once

#include "TestEnv.h"
#include "mail/store/EmailAccount.h"
#include "mail/transport/MailCertificateVerifier.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarno::test {

// The Dovecot instances and the SMTP sink the "mail" ctest fixture started
// (tests/mail/transport/mailfixture.py), and the fixture's tool for seeding
// and checking mail from outside the program.
class MailServers final
{
public:
    static MailServers& instance()
    {
        static MailServers servers;
        return servers;
    }

    QString state() const { return m_state; }
    QString value(const QString& key) const { return m_env.value(key); }
    int port(const QString& key) const { return m_env.value(key).toInt(); }

    // A user of its own for each test; every user's password is "secret".
    static QString newUser()
    {
        return QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128).left(12)
               + QStringLiteral("@localhost");
    }

    // Runs the fixture tool; its standard output.
    QByteArray tool(const QStringList& args, int* exitCode = nullptr) const
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{TestEnv::sourceDir() + QStringLiteral("/tests/mail/transport/mailfixture.py"), args[0],
                            m_state}
                    + args.mid(1));
        EXPECT_TRUE(p.waitForFinished(120000));
        if (exitCode)
            *exitCode = p.exitCode();
        else
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    void seed(const QString& user, int count, const QString& folder = QStringLiteral("INBOX")) const
    {
        tool({QStringLiteral("seed"), user, folder, QString::number(count)});
    }
    QString imap(const QString& user, const QStringList& args) const
    {
        return QString::fromUtf8(tool(QStringList{QStringLiteral("imap"), user} + args)).trimmed();
    }
    QJsonArray spool(const QString& user) const
    {
        return QJsonDocument::fromJson(tool({QStringLiteral("spool"), user})).array();
    }
    QString readFile(const QString& key) const
    {
        QFile f(value(key));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // An account on the good servers.
    mail::EmailAccount account(const QString& user, mail::EmailEncryption imap = mail::EmailEncryption::ssl,
                               mail::EmailEncryption smtp = mail::EmailEncryption::startTLS) const
    {
        mail::EmailAccount a;
        a.id = QUuid::createUuid();
        a.emailAddress = user;
        a.imapEncryption = imap;
        a.imapHost = imap == mail::EmailEncryption::none ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
        a.imapPort = port(imap == mail::EmailEncryption::ssl ? QStringLiteral("IMAPS_GOOD") : QStringLiteral("IMAP_GOOD"));
        a.smtpEncryption = smtp;
        a.smtpHost = smtp == mail::EmailEncryption::none ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
        a.smtpPort = port(smtp == mail::EmailEncryption::ssl        ? QStringLiteral("SMTPS")
                          : smtp == mail::EmailEncryption::startTLS ? QStringLiteral("SMTP_STARTTLS")
                                                                    : QStringLiteral("SMTP_PLAIN"));
        return a;
    }

private:
    MailServers()
    {
        m_state = qEnvironmentVariable("TARNO_TEST_MAIL");
        QFile env(m_state + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the mail fixture is not running (no " << env.fileName().toStdString() << ")";
            return;
        }
        for (const QByteArray& line : env.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                m_env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        QFile ca(m_env.value(QStringLiteral("CA")));
        if (ca.open(QIODevice::ReadOnly))
            mail::MailCertificateVerifier::setExtraTrustedCertificates(ca.readAll());
    }

    QString m_state;
    QHash<QString, QString> m_env;
};

// A Dovecot of one test's own over the fixture's mailboxes (TLS from the
// first byte, the good certificate), which the test stops and starts again
// on the same ports, as a server that goes away and comes back.
class PrivateDovecot final
{
public:
    explicit PrivateDovecot(const MailServers& servers)
        : m_servers(servers), m_name(QUuid::createUuid().toString(QUuid::Id128).left(10))
    {
    }
    ~PrivateDovecot() { stop(); }

    bool start()
    {
        QStringList args{QStringLiteral("private-start"), m_name};
        if (m_imaps > 0)
            args << QString::number(m_imap) << QString::number(m_imaps);
        int exitCode = 0;
        const QList<QByteArray> ports = m_servers.tool(args, &exitCode).trimmed().split(' ');
        if (exitCode != 0 || ports.size() != 2)
            return false;
        m_imap = ports[0].toInt();
        m_imaps = ports[1].toInt();
        m_running = true;
        return true;
    }
    // Returns once the server is gone.
    void stop()
    {
        if (!m_running)
            return;
        m_servers.tool({QStringLiteral("private-stop"), m_name});
        m_running = false;
    }
    // For an account of MailServers::account with IMAP over TLS.
    int imapsPort() const { return m_imaps; }

private:
    const MailServers& m_servers;
    QString m_name;
    int m_imap = 0;
    int m_imaps = 0;
    bool m_running = false;
};

} // namespace tarno::test
