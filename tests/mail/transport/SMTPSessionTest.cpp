/*
 * Runs LibEtPanSMTPSession against the local servers behind MailServers and judges the outcome by
 * what those servers recorded. A test makes a new user, gets a session from smtp(), and calls
 * connect, login and sendMessage in that order. It then reads the user's spool, a JSON record of
 * the messages that arrived, or the log with the authentication attempts. The spool is looked up
 * by user, so a fresh user is what makes exact message counts possible. The refusal tests check
 * the returned error as well as the server's record, since an error alone would not show that
 * nothing was sent.
 */
#include "mail/transport/LibEtPanSMTPSession.h"

#include "MailServers.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <utility>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// portKey is a key that MailServers turns into a port, not a port number. A failed creation is
// recorded with EXPECT because gtest's ASSERT macros can't be used in a function that returns a
// value.
std::unique_ptr<LibEtPanSMTPSession> smtp(const QString& user, const QString& portKey, const QString& encryption,
                                          const QString& host = QStringLiteral("localhost"))
{
    auto session = LibEtPanSMTPSession::create(host, MailServers::instance().port(portKey), encryption, user,
                                               QStringLiteral("secret"));
    EXPECT_TRUE(session);
    return session;
}

// Headers are stored as [name, value] pairs; the first pair whose name matches, ignoring case,
// wins. A missing header yields "<absent>" so that it can't be confused with one that is present
// but empty.
QString header(const QJsonObject& message, const QString& name)
{
    for (const QJsonValue& h : message.value(QStringLiteral("headers")).toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    }
    return QStringLiteral("<absent>");
}

// Returns the first part with exactly this type. Without a match the empty object makes later
// lookups yield empty strings, so the caller's comparison fails instead of the lookup.
QJsonObject part(const QJsonObject& message, const QString& type)
{
    for (const QJsonValue& p : message.value(QStringLiteral("parts")).toArray()) {
        if (p.toObject().value(QStringLiteral("type")).toString() == type)
            return p.toObject();
    }
    return {};
}

TEST(SMTPSessionTest, SendsOverEachEncryptionAndTheParserReadsItBack)
{
    struct Case
    {
        QString port;
        QString encryption;
        QString host;
        QString subject;
    };
    const QString user = MailServers::newUser();
    // The explicit length is needed because the data starts with a NUL byte, at which a plain C
    // string would end. The 18 bytes repeated 40 times give 720 bytes mixing NUL, high bytes and
    // line breaks.
    const QByteArray blob = QByteArray("\x00\x01\xff binary \r\n data", 18).repeated(40);
    // One line of 190 + 12 = 202 characters with a non-ASCII letter, an equals sign and a trailing
    // space. These are what a transfer encoding has to fold or escape, and the comparison further
    // down demands the text back unchanged.
    const QString longLine = QString(u'x').repeated(190) + QStringLiteral(" café = end ");
    const QList<Case> cases{
        {QStringLiteral("SMTP_STARTTLS"), QStringLiteral("startTLS"), QStringLiteral("localhost"), QStringLiteral("会议纪要：下周一")},
        {QStringLiteral("SMTPS"), QStringLiteral("ssl"), QStringLiteral("localhost"), QStringLiteral("Plain ASCII subject")},
        {QStringLiteral("SMTP_PLAIN"), QStringLiteral("none"), QStringLiteral("127.0.0.1"), QStringLiteral("无加密")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encryption.toStdString());
        auto session = smtp(user, c.port, c.encryption, c.host);
        auto connected = session->connect();
        ASSERT_TRUE(connected.ok()) << connected.error().message.toStdString();
        auto login = session->login();
        ASSERT_TRUE(login.ok()) << login.error().message.toStdString();
        QList<LibEtPanSMTPSession::Attachment> attachments{{{QStringLiteral("data"), blob},
                                                            {QStringLiteral("filename"), QStringLiteral("报告 \"v2\".bin")},
                                                            {QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")}}};
        // One address in each of the To, Cc and Bcc lists, so the envelope checked below must hold
        // three recipients.
        auto sent = session->sendMessage({QStringLiteral("to@example.com")}, QStringList{QStringLiteral("cc@example.com")},
                                         QStringList{QStringLiteral("hidden@example.com")}, c.subject,
                                         QStringLiteral("你好\r\n") + longLine, QStringLiteral("<p>你好 <b>world</b></p>"),
                                         attachments, true);
        ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
        session->disconnect();
    }
    const QJsonArray spool = MailServers::instance().spool(user);
    ASSERT_EQ(spool.size(), cases.size());
    // The order of the spool is not relied on: a message's subject only has to be among those
    // sent, and the remaining values are the same for the three cases.
    for (qsizetype i = 0; i < spool.size(); ++i) {
        const QJsonObject m = spool.at(i).toObject();
        SCOPED_TRACE(header(m, QStringLiteral("Subject")).toStdString());
        QStringList subjects;
        for (const Case& c : cases)
            subjects << c.subject;
        EXPECT_TRUE(subjects.contains(header(m, QStringLiteral("Subject"))));
        EXPECT_EQ(header(m, QStringLiteral("From")), user);
        EXPECT_EQ(header(m, QStringLiteral("Cc")), QStringLiteral("cc@example.com"));
        // The Bcc address must not show up in the headers, yet it must be in the envelope
        // recipients checked below; otherwise it would either be disclosed or not be delivered to.
        EXPECT_EQ(header(m, QStringLiteral("Bcc")), QStringLiteral("<absent>"));
        EXPECT_EQ(header(m, QStringLiteral("Disposition-Notification-To")), user);
        EXPECT_EQ(header(m, QStringLiteral("Return-Receipt-To")), user);
        EXPECT_EQ(header(m, QStringLiteral("Auto-Submitted")), QStringLiteral("<absent>"));
        EXPECT_TRUE(header(m, QStringLiteral("Message-ID")).endsWith(QStringLiteral("@localhost>")));
        const QJsonArray rcpt = m.value(QStringLiteral("rcpt")).toArray();
        EXPECT_EQ(rcpt.size(), 3);
        EXPECT_TRUE(rcpt.contains(QStringLiteral("hidden@example.com")));
        EXPECT_EQ(part(m, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString(),
                  QStringLiteral("你好\r\n") + longLine);
        EXPECT_EQ(part(m, QStringLiteral("text/html")).value(QStringLiteral("text")).toString(),
                  QStringLiteral("<p>你好 <b>world</b></p>"));
        const QJsonObject file = part(m, QStringLiteral("application/octet-stream"));
        EXPECT_EQ(file.value(QStringLiteral("filename")).toString(), QStringLiteral("报告 \"v2\".bin"));
        // The spool carries the attachment as hex text, since JSON strings can't hold arbitrary
        // bytes. Decoding it gives back the 720 bytes for an exact comparison.
        EXPECT_EQ(QByteArray::fromHex(file.value(QStringLiteral("hex")).toString().toLatin1()), blob);
        // Internet mail limits a line to 998 characters without its line break, so long content
        // has to be wrapped before it is sent.
        EXPECT_LE(m.value(QStringLiteral("max_line")).toInt(), 998);
    }
}

TEST(SMTPSessionTest, AddressWithLineBreakIsRefusedBeforeMailFrom)
{
    const QString user = MailServers::newUser();
    auto session = smtp(user, QStringLiteral("SMTP_STARTTLS"), QStringLiteral("startTLS"));
    ASSERT_TRUE(session->connect().ok());
    ASSERT_TRUE(session->login().ok());
    // If this address were copied as it is into the RCPT TO command, its line break would end that
    // command and the rest would be read as a second one, adding another recipient. The session
    // has to refuse it as a whole.
    auto sent = session->sendMessage({QStringLiteral("a@example.com>\r\nRCPT TO:<victim@example.com")}, std::nullopt,
                                     std::nullopt, QStringLiteral("s"), QStringLiteral("b"), std::nullopt, std::nullopt,
                                     false);
    ASSERT_FALSE(sent.ok());
    // SMTP reply codes are positive three-digit numbers, so -1 can't be a reply from the server.
    EXPECT_EQ(sent.error().code, -1);
    // The session still works: nothing half-written reached the server.
    ASSERT_TRUE(session->sendMessage({QStringLiteral("ok@example.com")}, std::nullopt, std::nullopt, QStringLiteral("s"),
                                     QStringLiteral("b"), std::nullopt, std::nullopt, false)
                    .ok());
    const QJsonArray spool = MailServers::instance().spool(user);
    // Two sends were tried and one message is here, with a single recipient: the refused send left
    // neither a message nor a stray recipient behind in the session.
    ASSERT_EQ(spool.size(), 1);
    EXPECT_EQ(spool.at(0).toObject().value(QStringLiteral("rcpt")).toArray(), QJsonArray{QStringLiteral("ok@example.com")});
}

TEST(SMTPSessionTest, RefusedLoginFallsBackToPlain)
{
    const QString user = MailServers::newUser();
    auto& s = MailServers::instance();
    auto session = smtp(user, QStringLiteral("SMTP_NOLOGIN"), QStringLiteral("none"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(session->connect().ok());
    auto login = session->login();
    ASSERT_TRUE(login.ok()) << login.error().message.toStdString();
    const QString port = s.value(QStringLiteral("SMTP_NOLOGIN"));
    const QString log = s.readFile(QStringLiteral("SINK_LOG"));
    // The log names the port next to the mechanism, which ties both entries to this server. Login
    // succeeded above, so finding LOGIN as well as PLAIN shows that the refusal of the first did
    // not end the attempt.
    EXPECT_TRUE(log.contains(QStringLiteral("AUTH ") + port + QStringLiteral(" LOGIN")));
    EXPECT_TRUE(log.contains(QStringLiteral("AUTH ") + port + QStringLiteral(" PLAIN")));
}

TEST(SMTPSessionTest, UntrustedCertificatesAreRefusedBeforeAuth)
{
    auto& s = MailServers::instance();
    const QString user = MailServers::newUser();
    // The fixture's bad certificates and what the user is told about each.
    const std::pair<QString, QString> servers[] = {
        {QStringLiteral("SMTPS_OTHERHOST"), QStringLiteral("证书与主机名不符")},
        {QStringLiteral("SMTPS_SECONDCA"), QStringLiteral("证书颁发者未知")},
        {QStringLiteral("SMTPS_SELFSIGNED"), QStringLiteral("证书颁发者未知")},
        {QStringLiteral("SMTP_STARTTLS_SELFSIGNED"), QStringLiteral("证书颁发者未知")},
        {QStringLiteral("SMTPS_EXPIRED"), QStringLiteral("证书已过期")},
    };
    for (const auto& [port, reason] : servers) {
        SCOPED_TRACE(port.toStdString());
        // The key decides the encryption: "SMTPS_EXPIRED" starts with "SMTPS" and gets ssl, while
        // "SMTP_STARTTLS_SELFSIGNED" has an underscore in fifth place and gets startTLS.
        auto session = smtp(user, port, port.startsWith(u"SMTPS") ? QStringLiteral("ssl") : QStringLiteral("startTLS"));
        auto r = session->connect();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, 27);
        EXPECT_EQ(r.error().message, QStringLiteral("SSL/TLS 错误（证书验证失败: %1）").arg(reason));
        // The error message names the specific certificate problem, whereas this text is the same
        // for the five servers.
        EXPECT_EQ(session->lastFailureReason(), QStringLiteral("SSL/TLS 连接失败，可能是证书验证失败或 TLS 版本不兼容。"));
        EXPECT_FALSE(session->login().ok());
        // The space after the port keeps one number from matching the start of another: "AUTH 2525
        // " is not found in "AUTH 25251 LOGIN". The login call above must fail without leaving an
        // entry here.
        EXPECT_FALSE(s.readFile(QStringLiteral("SINK_LOG")).contains(QStringLiteral("AUTH ") + s.value(port) + u' '));
    }
}

} // namespace
