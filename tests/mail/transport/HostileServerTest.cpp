// A mail server that answers what it should not: scripted answers replayed
// by a fake IMAP server on 127.0.0.1, driving the account's connection test,
// a first sync and a body fetch. None may crash or hang; each ends within
// its time-out with the error shown, and nothing wrong is stored.
#include "ReplayImapServer.h"
#include "ServiceOverStore.h"
#include "platform/TimeScale.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// The sentence keeps its 30 seconds although start() cuts the wait to 0.9 s. Tests look for it as
// a part of the error text, so a prefix around it does no harm.
const QString kTimedOut = QStringLiteral("服务器没有回应（30 秒）：请检查端口和加密方式");
const QString kUnrecognised = QStringLiteral("服务器的回应无法识别，连接已断开");

// Fills the ten ENVELOPE fields in the order IMAP fixes: date, subject, from, sender, reply-to,
// to, cc, bcc, in-reply-to, message-id. A NIL holds the place of an absent field; dropping one
// would shift those after it. UID 2 gives the subject "Message 2".
QString envelope(quint32 uid)
{
    // The C locale keeps day and month names in English on a machine of another language, and the
    // UTC clock is what makes the literal +0000 true.
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"));
    return QStringLiteral("(\"%1\" \"Message %2\" ((\"Sender\" NIL \"sender%2\" \"example.com\")) NIL NIL "
                          "((NIL NIL \"me\" \"localhost\")) NIL NIL NIL \"<m%2@example.com>\")")
        .arg(date)
        .arg(uid);
}

// Sequence numbers count from 1 in list order and are independent of the UIDs: headers({3}) yields
// message 1 with UID 3. The tagged OK line closes the answer, so this text has to come last when
// joined to other lines.
QString headers(std::initializer_list<quint32> uids)
{
    QString out;
    int seq = 1;
    for (quint32 uid : uids)
        out += QStringLiteral("* %1 FETCH (UID %2 ENVELOPE %3)\r\n").arg(seq++).arg(uid).arg(envelope(uid));
    return out + QStringLiteral("{tag} OK Fetch completed\r\n");
}

QJsonObject script(const QString& greeting, const QJsonObject& answers)
{
    return QJsonObject{{QStringLiteral("greeting"), greeting}, {QStringLiteral("answers"), answers}};
}

const QString kOk = QStringLiteral("* OK ready\r\n");
const QString kUids = QStringLiteral("* 1 FETCH (UID 1)\r\n* 2 FETCH (UID 2)\r\n* 3 FETCH (UID 3)\r\n{tag} OK done\r\n");

class HostileServerTest : public ServiceOverStore
{
protected:
    ReplayImapServer server;
    EmailFolder inbox;

    // The server starts before the account is made because the account needs its port. Mode and
    // encryption are separate arguments so that a test can pair a TLS server with a STARTTLS
    // client. An ASSERT here leaves just this method, hence the ASSERT_NO_FATAL_FAILURE around
    // calls to it.
    void start(const QJsonObject& s, ReplayImapServer::Mode mode = ReplayImapServer::Mode::plain,
               EmailEncryption encryption = EmailEncryption::none)
    {
        ASSERT_TRUE(server.start(s, mode)) << "the replay server did not start";
        EmailAccount a;
        a.id = QUuid::createUuid();
        a.emailAddress = QStringLiteral("me@localhost");
        a.imapHost = a.smtpHost = QStringLiteral("127.0.0.1");
        a.imapPort = a.smtpPort = server.port();
        a.imapEncryption = a.smtpEncryption = encryption;
        ASSERT_NO_FATAL_FAILURE(startService(a));
        inbox = saveFolder(QStringLiteral("INBOX"), EmailFolderType::inbox);
        // A silent server is waited for 0.9 s instead of 30, each test stage 1.35 s instead of 45.
        service->setServerTimeouts(std::chrono::milliseconds(900), std::chrono::milliseconds(1350));
    }

    // Runs the event loop until the callback has delivered, so an asynchronous call reads as one
    // expression. T cannot be deduced from the argument, so callers have to name it.
    template <class T, class Start> EmailService::Result<T> await(Start start)
    {
        std::optional<EmailService::Result<T>> result;
        QObject ctx;
        start(&ctx, [&](EmailService::Result<T> r) { result.emplace(std::move(r)); });
        // Only a hang fails here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        // After a hang the failure is already recorded, and this made-up error gives the caller
        // something to check instead of an empty optional.
        return result.value_or(EmailService::Error::connectionFailed(QStringLiteral("no answer")));
    }
    EmailService::Result<QList<EmailMessage>> sync()
    {
        return await<QList<EmailMessage>>([&](QObject* ctx, auto done) {
            service->syncMessages(account, inbox, std::nullopt, 50, false, ctx, std::move(done));
        });
    }
    EmailService::Result<ParsedEmailBody> body(quint32 uid)
    {
        return await<ParsedEmailBody>([&](QObject* ctx, auto done) {
            service->fetchMessageBody(account, inbox, message(inbox, uid), ctx, std::move(done));
        });
    }
    // The outer result says that the test ran to its end; a failed stage shows up in the report's
    // stages, so callers check both.
    EmailService::Result<EmailConnectionTestReport> connectionTest()
    {
        return await<EmailConnectionTestReport>([&](QObject* ctx, auto done) {
            service->testConnection(account, QStringLiteral("secret"), ctx, std::move(done));
        });
    }
    // Sorting makes the comparison independent of the order of delivery, and duplicates stay
    // visible. A message without a UID counts as 0, which is no valid IMAP UID and so spoils the
    // match.
    static QList<quint32> uidsOf(const QList<EmailMessage>& messages)
    {
        QList<quint32> out;
        for (const EmailMessage& m : messages)
            out.append(m.uid.value_or(0));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(HostileServerTest, ASilentServerEndsEachStageOfTheConnectionTestAndASyncWithinTheTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(start(QJsonObject{{QStringLiteral("silent"), true}}));
    // Two stages and one sync wait 0.9 s apiece, 2.7 s in all, while waits of 30 s would take 90;
    // the bound of 15 s below parts the two and leaves room for a slow machine.
    QElapsedTimer timer;
    timer.start();
    const auto report = connectionTest();
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report.value().stages.size(), 2);
    for (const auto& stage : report.value().stages) {
        EXPECT_FALSE(stage.success) << stage.name.toStdString();
        EXPECT_TRUE(stage.detail.contains(kTimedOut)) << stage.detail.toStdString();
    }
    const auto synced = sync();
    ASSERT_FALSE(synced.ok());
    EXPECT_TRUE(synced.error().errorDescription().contains(kTimedOut))
        << synced.error().errorDescription().toStdString();
    // Three waits of 0.9 s, not three of 30.
    EXPECT_LT(timer.elapsed(), 15000);
}

TEST_F(HostileServerTest, AShortTimeScaleLeavesTheServersTimeOutAlone)
{
    // The time scale shortens the program's own pauses; a slow server is
    // still waited for as long as the service's time-out says.
    QJsonObject slow = script(kOk, {{QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                                    {QStringLiteral("UID FETCH/ENVELOPE"), QJsonArray{headers({1, 2, 3})}}});
    slow.insert(QStringLiteral("slow"), 0.1);
    ASSERT_NO_FATAL_FAILURE(start(slow));
    // The factor is global, so the destructor puts it back even when an ASSERT leaves the test
    // early. The guard stands before the change to cover whatever follows it.
    struct ScaleBack
    {
        ~ScaleBack() { platform::TimeScale::setFactor(1.0); }
    } scaleBack;
    // Applied to the server wait of 900 ms, this factor would leave 0.9 ms, too little for the
    // sync to succeed.
    platform::TimeScale::setFactor(0.001);
    const auto synced = sync();
    ASSERT_TRUE(synced.ok()) << synced.error().errorDescription().toStdString();
    EXPECT_EQ(uidsOf(synced.value()), (QList<quint32>{1, 2, 3}));
    const auto report = connectionTest();
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report.value().stages.size(), 2);
    // The script speaks IMAP, so the SMTP stage, which uses the same port, is left unchecked.
    EXPECT_TRUE(report.value().stages[0].success) << report.value().stages[0].detail.toStdString();
}

TEST_F(HostileServerTest, ImplicitTlsAnsweringAStartTlsClientEndsWithTheTimeOut)
{
    // The server waits for a TLS handshake while the client waits for a greeting in clear text, so
    // neither side speaks and the time-out has to end it.
    ASSERT_NO_FATAL_FAILURE(start(script(kOk, {}), ReplayImapServer::Mode::tls, EmailEncryption::startTLS));
    const auto report = connectionTest();
    ASSERT_TRUE(report.ok());
    for (const auto& stage : report.value().stages) {
        EXPECT_FALSE(stage.success) << stage.name.toStdString();
        EXPECT_TRUE(stage.detail.contains(kTimedOut)) << stage.detail.toStdString();
    }
    const auto synced = sync();
    ASSERT_FALSE(synced.ok());
    EXPECT_TRUE(synced.error().errorDescription().contains(kTimedOut));
}

TEST_F(HostileServerTest, TheCertificateIsCheckedBeforeTheGreetingIsRead)
{
    // libetpan's greeting parser reads through a null pointer on this code.
    ASSERT_NO_FATAL_FAILURE(start(script(QStringLiteral("* OK [PERMANENTFLAGS ()] x\r\n"), {}),
                                  ReplayImapServer::Mode::tls, EmailEncryption::ssl));
    const auto report = connectionTest();
    ASSERT_TRUE(report.ok());
    const auto& imap = report.value().stages.value(0);
    EXPECT_FALSE(imap.success);
    EXPECT_TRUE(imap.detail.contains(QStringLiteral("证书验证失败"))) << imap.detail.toStdString();
    // An empty log shows that the client left after the certificate check, without sending a
    // command.
    EXPECT_TRUE(server.log().isEmpty()) << server.log().toStdString();
}

TEST_F(HostileServerTest, AnswersLibEtPanWouldCrashOnEndTheSyncOrAreCleaned)
{
    // The brackets balance, so depth is the sole trouble: a parser that calls itself once per
    // level would need 18,000 nested calls.
    const QString deep = QStringLiteral("* 1 FETCH (UID 1 BODYSTRUCTURE ") + QString(18000, u'(') +
                         QStringLiteral("\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1") + QString(18000, u')') +
                         QStringLiteral(")\r\n{tag} OK done\r\n");
    // The counts stay valid, 3 messages and next UID 4, so with the broken flag list cleaned the
    // sync can go on to UIDs 1 to 3.
    const QString selectWith = QStringLiteral("* 3 EXISTS\r\n* OK [PERMANENTFLAGS ((] x\r\n"
                                              "* OK [UIDNEXT 4] ok\r\n{tag} OK done\r\n");
    const struct
    {
        const char* name;
        QJsonObject script;
        // Empty: the sync works and brings UIDs 1 to 3.
        QString error;
    } cases[] = {
        {"an empty PERMANENTFLAGS list in the greeting",
         script(QStringLiteral("* OK [PERMANENTFLAGS ()] x\r\n"),
                {{QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                 {QStringLiteral("UID FETCH/ENVELOPE"), QJsonArray{headers({1, 2, 3})}}}),
         QString()},
        {"an unbalanced PERMANENTFLAGS list in the answer to SELECT",
         script(kOk, {{QStringLiteral("SELECT"), QJsonArray{selectWith}},
                      {QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                      {QStringLiteral("UID FETCH/ENVELOPE"), QJsonArray{headers({1, 2, 3})}}}),
         QString()},
        {"a BODYSTRUCTURE nested 18,000 deep in the header answer",
         script(kOk, {{QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                      {QStringLiteral("UID FETCH/ENVELOPE"), QJsonArray{deep}}}),
         kUnrecognised},
        {"a connection that closes in the middle of the header answer",
         script(kOk, {{QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                      {QStringLiteral("UID FETCH/ENVELOPE"),
                       QJsonArray{QStringLiteral("* 1 FETCH (UID 1 ENVELOPE (\"date\" {1000}\r\n0123456789<close>")}}}),
         QStringLiteral("连接被服务器关闭")},
        {"a PREAUTH greeting counts as logged in",
         script(QStringLiteral("* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n"),
                {{QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                 {QStringLiteral("UID FETCH/ENVELOPE"), QJsonArray{headers({1, 2, 3})}}}),
         QString()},
    };
    // This server serves to start the service. The cases then use one of their own, reached by
    // changing the port in account, which sync() passes on with the call.
    ASSERT_NO_FATAL_FAILURE(start(script(kOk, {})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayImapServer own;
        ASSERT_TRUE(own.start(c.script));
        account.imapPort = own.port();
        const auto synced = sync();
        if (c.error.isEmpty()) {
            ASSERT_TRUE(synced.ok()) << synced.error().errorDescription().toStdString();
            EXPECT_EQ(uidsOf(synced.value()), (QList<quint32>{1, 2, 3}));
        } else {
            ASSERT_FALSE(synced.ok());
            EXPECT_TRUE(synced.error().errorDescription().contains(c.error))
                << synced.error().errorDescription().toStdString();
        }
        // The case is recognised by the start of its name, so renaming it would drop this check
        // without a failure.
        if (QByteArrayView(c.name).startsWith("a PREAUTH")) {
            EXPECT_FALSE(own.log().contains(QStringLiteral("LOGIN"))) << own.log().toStdString();
        }
    }
    // Three of the five cases deliver messages, yet the store stays empty: syncMessages() hands
    // them to its callback and saves none here.
    EXPECT_TRUE(store->messagesOf(inbox.id).isEmpty());
}

TEST_F(HostileServerTest, HeadersAreTakenOnlyOnceAndOnlyForTheUidsAskedFor)
{
    QString answer;
    // 4294967295 is the largest 32-bit UID and was not asked for; its 30 answers outnumber the
    // three UIDs requested.
    for (int i = 0; i < 30; ++i)
        answer += QStringLiteral("* %1 FETCH (UID 4294967295 ENVELOPE %2)\r\n").arg(i + 1).arg(envelope(4294967295u));
    // UID 2 comes twice, UID 99 was not requested, and the last line names no UID at all.
    answer += QStringLiteral("* 2 FETCH (UID 2 ENVELOPE %1)\r\n* 2 FETCH (UID 2 ENVELOPE %1)\r\n"
                             "* 9 FETCH (UID 99 ENVELOPE %2)\r\n* 3 FETCH (FLAGS (\\Seen))\r\n")
                  .arg(envelope(2), envelope(99));
    answer += headers({3});
    ASSERT_NO_FATAL_FAILURE(start(script(kOk, {{QStringLiteral("UID FETCH/(UID)"), QJsonArray{kUids}},
                                               {QStringLiteral("UID FETCH/ENVELOPE"), QJsonArray{answer}}})));
    const auto synced = sync();
    ASSERT_TRUE(synced.ok()) << synced.error().errorDescription().toStdString();
    // UID 1 was asked for but got no envelope; it is left out and the sync still succeeds.
    EXPECT_EQ(uidsOf(synced.value()), (QList<quint32>{2, 3}));
    // One log line stands for all 31 unrequested envelopes, 30 plus the one for UID 99.
    EXPECT_EQ(logs.matching({QStringLiteral("未请求的邮件")}).size(), 1) << logs.lines().join(u'\n').toStdString();
}

TEST_F(HostileServerTest, ABodyIsTakenOnlyFromTheUidThatCarriedIt)
{
    // The literal is exactly 39 bytes: 17 for the subject line, 2 for the blank line, 20 for the
    // body line. The answer is well formed, and just its UID is wrong.
    const QString other = QStringLiteral("* 9 FETCH (UID 99 BODY[] {39}\r\nSubject: not 16\r\n\r\nbody of message 99\r\n)\r\n"
                                         "{tag} OK done\r\n");
    // 1000 bytes are announced and 10 arrive before the close. As the second entry of the array it
    // answers the second body(16).
    const QString truncated = QStringLiteral("* 2 FETCH (UID 16 BODY[] {1000}\r\n0123456789<close>");
    // The server still lists UID 16: its body is missing, not the message.
    ASSERT_NO_FATAL_FAILURE(
        start(script(kOk, {{QStringLiteral("UID FETCH/BODY.PEEK[]"), QJsonArray{other, truncated}},
                           {QStringLiteral("UID SEARCH"),
                            QJsonArray{QStringLiteral("* SEARCH 16\r\n{tag} OK done\r\n")}}})));
    const auto wrong = body(16);
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(wrong.error().errorDescription().contains(QStringLiteral("未获取到邮件正文")))
        << wrong.error().errorDescription().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [LibEtPan] 邮件正文为空，UID: 16"))) << logs.lines().join(u'\n').toStdString();

    // A connection that closes in mid-literal ends the fetch at once.
    const auto cut = body(16);
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().errorDescription().contains(QStringLiteral("连接被服务器关闭")))
        << cut.error().errorDescription().toStdString();
    EXPECT_TRUE(store->messagesOf(inbox.id).isEmpty());
}

} // namespace
