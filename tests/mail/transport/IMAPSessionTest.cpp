/*
 * Drives the IMAP session class directly, without the mail service above it, against test servers
 * and a helper tool that prepares and inspects their mailboxes. The calls have a fixed order:
 * create, connect, login, select a folder, then fetch, search or mark. Results come back as a
 * value or as an error with a code and a sentence, and the tests check both sides. One fixture
 * shares a seeded mailbox of 301 messages among its tests while giving each a session of its own,
 * so what one test changes on the server stays for the later ones.
 */
#include "mail/transport/LibEtPanIMAPSession.h"

#include "LogCapture.h"
#include "MailServers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// Creates the session but does not connect it; the caller does that next. SSL has a port of its
// own, while STARTTLS and plain connections share the other. The encrypted kinds go to localhost
// by name, because the certificate is checked against the host name.
std::unique_ptr<LibEtPanIMAPSession> openSession(const QString& user, const QString& encryption = QStringLiteral("ssl"),
                                                 const QString& password = QStringLiteral("secret"))
{
    auto& s = MailServers::instance();
    const bool plain = encryption == u"none";
    auto session = LibEtPanIMAPSession::create(plain ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"),
                                               s.port(encryption == u"ssl" ? QStringLiteral("IMAPS_GOOD")
                                                                           : QStringLiteral("IMAP_GOOD")),
                                               encryption, user, password);
    EXPECT_TRUE(session);
    return session;
}

// Keeps the order of the entries, which the date search test relies on to see the newest UID
// first.
QList<quint32> uids(const QList<QVariantMap>& entries)
{
    QList<quint32> out;
    for (const auto& e : entries)
        out.append(e.value(QStringLiteral("uid")).toUInt());
    return out;
}

TEST(IMAPSessionTest, EachEncryptionConnectsAndLogsIn)
{
    const QString user = MailServers::newUser();
    for (const QString& enc : {QStringLiteral("ssl"), QStringLiteral("startTLS"), QStringLiteral("none")}) {
        SCOPED_TRACE(enc.toStdString());
        auto session = openSession(user, enc);
        ASSERT_TRUE(session->connect().ok());
        auto login = session->login();
        EXPECT_TRUE(login.ok()) << login.error().message.toStdString();
        EXPECT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    }
}

TEST(IMAPSessionTest, WrongPasswordFailsWithLoginCode)
{
    auto session = openSession(MailServers::newUser(), QStringLiteral("ssl"), QStringLiteral("wrong"));
    ASSERT_TRUE(session->connect().ok());
    auto login = session->login();
    ASSERT_FALSE(login.ok());
    EXPECT_EQ(login.error().code, 28);
    EXPECT_EQ(login.error().message, QStringLiteral("用户名或密码不正确"));
}

// The server holds the encoded names, while callers see and pass the decoded ones: the folders are
// created encoded, then listed and selected by their plain names.
TEST(IMAPSessionTest, EncodedFoldersListDecodedAndSelect)
{
    const QString user = MailServers::newUser();
    auto& s = MailServers::instance();
    const QStringList names{QStringLiteral("已发送"), QStringLiteral("Entwürfe"), QStringLiteral("A&B")};
    QStringList encoded;
    for (const QString& n : names)
        encoded << LibEtPanIMAPSession::encodeModifiedUTF7(n);
    // Compared with fixed text before use, because an encoder and a decoder that share a mistake
    // would still agree with each other. 已发送 is three UTF-16 units, 48 bits, which makes the eight
    // base64 characters XfJT0ZAB between & and -.
    EXPECT_EQ(encoded, (QStringList{QStringLiteral("&XfJT0ZAB-"), QStringLiteral("Entw&APw-rfe"), QStringLiteral("A&-B")}));
    s.imap(user, QStringList{QStringLiteral("create")} + encoded);

    auto session = openSession(user);
    ASSERT_TRUE(session->connect().ok());
    ASSERT_TRUE(session->login().ok());
    auto folders = session->fetchFolders();
    ASSERT_TRUE(folders.ok());
    for (const QString& n : names) {
        EXPECT_TRUE(folders.value().contains(n)) << n.toStdString();
        auto selected = session->selectFolder(n);
        EXPECT_TRUE(selected.ok()) << n.toStdString() << " " << selected.error().message.toStdString();
    }
    EXPECT_TRUE(folders.value().contains(QStringLiteral("Sent")));
}

TEST(IMAPSessionTest, ModifiedUtf7Codec)
{
    struct Case
    {
        QString decoded;
        QString encoded;
    };
    // ü is U+00FC, 16 bits that fill three base64 characters, APw, with two zero bits to spare. A
    // bare & becomes &-, and plain ASCII such as INBOX passes unchanged.
    for (const Case& c : {Case{QStringLiteral("已发送"), QStringLiteral("&XfJT0ZAB-")},
                          Case{QStringLiteral("Entwürfe"), QStringLiteral("Entw&APw-rfe")},
                          Case{QStringLiteral("a&b"), QStringLiteral("a&-b")},
                          Case{QStringLiteral("INBOX"), QStringLiteral("INBOX")}}) {
        EXPECT_EQ(LibEtPanIMAPSession::encodeModifiedUTF7(c.decoded), c.encoded);
        EXPECT_EQ(LibEtPanIMAPSession::decodeModifiedUTF7(c.encoded), c.decoded);
    }
    // Malformed input is decoded without an error. With no closing - the & stays and the rest of
    // the run is dropped; a closed run of characters outside base64 vanishes together with its &
    // and -.
    EXPECT_EQ(LibEtPanIMAPSession::decodeModifiedUTF7(QStringLiteral("ab&cd")), QStringLiteral("ab&"));
    EXPECT_EQ(LibEtPanIMAPSession::decodeModifiedUTF7(QStringLiteral("x&!!!-y")), QStringLiteral("xy"));
}

class SeededMailbox : public ::testing::Test
{
protected:
    // Runs once for the whole suite. The 300 seeded messages take UIDs 1 to 300 and the appended
    // one gets 301, the numbers the tests count on.
    static void SetUpTestSuite()
    {
        user = new QString(MailServers::newUser());
        MailServers::instance().seed(*user, 300);
        // One message with words of its own for the text search.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/m.eml");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The body holds quagga and, as UTF-8 bytes, 草莓, so one message answers both text
        // searches; the Cc names one address with an encoded display name and one without.
        f.write("From: a@example.com\r\nTo: b@example.com\r\n"
                "Cc: =?UTF-8?B?5p2O5Zub?= <li@example.com>, d@example.com\r\nSubject: zebra\r\n"
                "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\n\xe8\x8d\x89\xe8\x8e\x93 quagga\r\n");
        // Closing writes the buffered text to disk before the tool opens the file by its path; the
        // temporary directory lasts until this method returns.
        f.close();
        MailServers::instance().imap(*user, {QStringLiteral("append"), QStringLiteral("INBOX"), path});
    }
    static void TearDownTestSuite()
    {
        delete user;
        user = nullptr;
    }

    // Each test gets a logged-in session with no folder selected; the latest-window test depends
    // on that to see the refusal.
    void SetUp() override
    {
        session = openSession(*user);
        ASSERT_TRUE(session->connect().ok());
        ASSERT_TRUE(session->login().ok());
    }

    static QString* user;
    std::unique_ptr<LibEtPanIMAPSession> session;
};

QString* SeededMailbox::user = nullptr;

TEST_F(SeededMailbox, DateSearchKeepsTheLargestUids)
{
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    auto some = session->fetchMessagesSinceDate(QDateTime::currentDateTime().addDays(-3), 50);
    ASSERT_TRUE(some.ok());
    QList<quint32> expected;
    // Of 301 messages the 50 with the largest UIDs are 301 down to 252, in that order.
    for (quint32 u = 301; u > 251; --u)
        expected.append(u);
    EXPECT_EQ(uids(some.value()), expected);
    // No date and a limit of 0 ask for the whole mailbox. The count holds as long as this runs
    // before the test that expunges message 9.
    auto all = session->fetchMessagesSinceDate(std::nullopt, 0);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.value().size(), 301);
}

TEST_F(SeededMailbox, TextSearch)
{
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    for (const QString& q : {QStringLiteral("quagga"), QStringLiteral("草莓")}) {
        auto found = session->searchMessages(q, 10);
        ASSERT_TRUE(found.ok()) << found.error().message.toStdString();
        EXPECT_EQ(uids(found.value()), QList<quint32>{301}) << q.toStdString();
    }
    auto empty = session->searchMessages(QString(), 10);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code, -1);
    EXPECT_EQ(empty.error().message, QStringLiteral("搜索查询不能为空"));
}

TEST_F(SeededMailbox, LatestWindowFromUidNext)
{
    auto unselected = session->fetchLatestMessages(10);
    ASSERT_FALSE(unselected.ok());
    EXPECT_EQ(unselected.error().message, QStringLiteral("未选择文件夹"));
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    // UIDs reach 301, so the next one is 302 and a window of 100 starts at 302 - 100 = 202. It
    // comes back full because no message in that range has been expunged.
    auto latest = session->fetchLatestMessages(100);
    ASSERT_TRUE(latest.ok());
    ASSERT_EQ(latest.value().size(), 100);
    EXPECT_EQ(uids(latest.value()).front(), 301u);
    EXPECT_EQ(uids(latest.value()).back(), 202u);
}

TEST_F(SeededMailbox, BatchSkipsAVanishedUidAndSingleFetchKeepsTheUid)
{
    // Expunged before the folder is selected, so the session meets a mailbox where UID 9 is
    // already gone. The batch then leaves that UID out instead of failing.
    MailServers::instance().imap(*user, {QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("9")});
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    auto batch = session->fetchBatchMessageHeaders({5, 9});
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch.value().size(), 1);
    const QVariantMap h = batch.value().front();
    EXPECT_EQ(h.value(QStringLiteral("uid")).toUInt(), 5u);
    EXPECT_EQ(h.value(QStringLiteral("subject")).toString(), QStringLiteral("Message 5"));
    EXPECT_EQ(h.value(QStringLiteral("from")).toString(), QStringLiteral("Sender 5 <sender5@example.com>"));
    EXPECT_EQ(h.value(QStringLiteral("to")).toString(), QStringLiteral("me@localhost"));
    EXPECT_EQ(h.value(QStringLiteral("message-id")).toString(), QStringLiteral("<m5@example.com>"));

    auto one = session->fetchMessageHeaders(5);
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(one.value().has_value());
    EXPECT_EQ(one.value()->value(QStringLiteral("uid")).toUInt(), 5u);
    // The single fetch gives the bare address, whereas the batch above puts the display name in
    // front.
    EXPECT_EQ(one.value()->value(QStringLiteral("from")).toString(), QStringLiteral("sender5@example.com"));
    EXPECT_FALSE(h.contains(QStringLiteral("cc")));
}

TEST_F(SeededMailbox, CopiedRecipientsComeWithTheHeaders)
{
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    auto batch = session->fetchBatchMessageHeaders({301});
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch.value().size(), 1);
    // Addresses are joined with a comma and the encoded display name is left out, in the batch as
    // in the single fetch.
    EXPECT_EQ(batch.value().front().value(QStringLiteral("cc")).toString(),
              QStringLiteral("li@example.com, d@example.com"));
    auto one = session->fetchMessageHeaders(301);
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(one.value().has_value());
    EXPECT_EQ(one.value()->value(QStringLiteral("cc")).toString(), QStringLiteral("li@example.com, d@example.com"));
}

TEST_F(SeededMailbox, BodyFetchLeavesSeenAloneAndMarkAsReadSetsIt)
{
    auto& s = MailServers::instance();
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    auto body = session->fetchMessageBody(7);
    ASSERT_TRUE(body.ok());
    ASSERT_TRUE(body.value().has_value());
    EXPECT_TRUE(body.value()->contains("Body of message 7."));
    // The body is the raw message, header lines included, so it begins with From.
    EXPECT_TRUE(body.value()->startsWith("From: Sender 7"));
    EXPECT_FALSE(s.imap(*user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QStringLiteral("7")})
                     .contains(QStringLiteral("\\Seen")));
    ASSERT_TRUE(session->markAsRead(7).ok());
    EXPECT_TRUE(s.imap(*user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QStringLiteral("7")})
                    .contains(QStringLiteral("\\Seen")));
}

// Flags another client set come with the headers, and the unseen search
// names what is not \Seen.
TEST(IMAPSessionTest, HeadersCarryTheFlagsAndTheUnseenSearchMatchesThem)
{
    const QString user = MailServers::newUser();
    // Every third message is seen (3, 6, 9, 12) and every fourth flagged (4, 8, 12), which leaves
    // 1, 2, 4, 5, 7, 8, 10 and 11 unseen.
    MailServers::instance().tool({QStringLiteral("seed"), user, QStringLiteral("INBOX"), QStringLiteral("12"),
                                  QStringLiteral("--seen-every"), QStringLiteral("3"), QStringLiteral("--flagged-every"),
                                  QStringLiteral("4")});
    auto session = openSession(user);
    ASSERT_TRUE(session->connect().ok());
    ASSERT_TRUE(session->login().ok());
    ASSERT_TRUE(session->selectFolder(QStringLiteral("INBOX")).ok());
    QList<quint32> all;
    for (quint32 uid = 1; uid <= 12; ++uid)
        all.append(uid);
    auto batch = session->fetchBatchMessageHeaders(all);
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch.value().size(), 12);
    QList<quint32> unseen;
    for (const QVariantMap& h : batch.value()) {
        const quint32 uid = h.value(QStringLiteral("uid")).toUInt();
        SCOPED_TRACE(uid);
        EXPECT_EQ(h.value(QStringLiteral("seen")).toBool(), uid % 3 == 0);
        EXPECT_EQ(h.value(QStringLiteral("flagged")).toBool(), uid % 4 == 0);
        if (uid % 3 != 0)
            unseen.append(uid);
    }
    // One UID for each combination: 4 is flagged only, 6 seen only, 12 both, 7 neither.
    for (const quint32 uid : {4u, 6u, 12u, 7u}) {
        auto one = session->fetchMessageHeaders(uid);
        ASSERT_TRUE(one.ok() && one.value());
        EXPECT_EQ(one.value()->value(QStringLiteral("seen")).toBool(), uid % 3 == 0) << uid;
        EXPECT_EQ(one.value()->value(QStringLiteral("flagged")).toBool(), uid % 4 == 0) << uid;
    }
    auto search = session->searchUnseenUIDs();
    ASSERT_TRUE(search.ok());
    QList<quint32> found = search.value();
    // The search result is sorted, unseen is not: it has the batch's order, which therefore has to
    // be ascending for the two to match.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, unseen);
}

TEST_F(SeededMailbox, DisconnectedSessionRefusesEverything)
{
    session->disconnect();
    session->disconnect();
    auto r = session->selectFolder(QStringLiteral("INBOX"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, -1);
    EXPECT_EQ(r.error().message, QStringLiteral("IMAP 会话未初始化"));
    EXPECT_FALSE(session->fetchFolders().ok());
}

TEST(IMAPSessionTest, UntrustedCertificatesAreRefusedBeforeLogin)
{
    auto& s = MailServers::instance();
    const QString user = MailServers::newUser();
    LogCapture logs;
    // The fixture's bad certificates and what the user is told about each.
    const std::pair<QString, QString> servers[] = {
        {QStringLiteral("OTHERHOST"), QStringLiteral("证书与主机名不符")},
        {QStringLiteral("SECONDCA"), QStringLiteral("证书颁发者未知")},
        {QStringLiteral("SELFSIGNED"), QStringLiteral("证书颁发者未知")},
        {QStringLiteral("EXPIRED"), QStringLiteral("证书已过期")},
    };
    for (const auto& [server, reason] : servers) {
        // Both kinds are tried because the certificate arrives at different moments: at once with
        // SSL, after a first exchange in clear text with STARTTLS.
        for (const QString& enc : {QStringLiteral("ssl"), QStringLiteral("startTLS")}) {
            SCOPED_TRACE((server + u' ' + enc).toStdString());
            auto session = LibEtPanIMAPSession::create(
                QStringLiteral("localhost"), s.port((enc == u"ssl" ? QStringLiteral("IMAPS_") : QStringLiteral("IMAP_")) + server),
                enc, user, QStringLiteral("secret"));
            auto r = session->connect();
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().code, 43);
            EXPECT_EQ(r.error().message, QStringLiteral("无法建立安全连接（证书验证失败: %1）").arg(reason));
            EXPECT_FALSE(session->login().ok());
            session->disconnect();
        }
        // The user name is new to this test, so finding it in the server's log would mean that a
        // login got through to it.
        EXPECT_FALSE(s.readFile(QStringLiteral("DOVECOT_LOG_") + server).contains(user));
    }
    EXPECT_FALSE(logs.matching({QStringLiteral("证书验证失败")}).isEmpty());
}

} // namespace
