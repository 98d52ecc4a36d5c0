// The message actions' server side against Dovecot, checked from outside
// with imaplib.
#include "MailServers.h"
#include "ServiceOverStore.h"

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// Gives each test a new user with three messages in INBOX, and a service whose store knows only
// that inbox. Tests that need another folder save it themselves.
class MessageFlagsTest : public ServiceOverStore
{
protected:
    MailServers& servers = MailServers::instance();
    QString user = MailServers::newUser();
    EmailFolder inbox;

    // A fatal assertion inside startService only leaves that function, so the macro is what ends
    // SetUp before the folder is saved.
    void SetUp() override
    {
        servers.seed(user, 3);
        ASSERT_NO_FATAL_FAILURE(startService(servers.account(user)));
        inbox = saveFolder(QStringLiteral("INBOX"), EmailFolderType::inbox);
    }
    // The qualified call is needed because this overload hides the base one with two parameters.
    EmailMessage message(quint32 uid) const { return ServiceOverStore::message(inbox, uid); }
    // Reads the flags from the server through the fixture's own client, so a change made only in
    // the local store would not show.
    QString flags(quint32 uid) const
    {
        return servers.imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QString::number(uid)});
    }
};

TEST_F(MessageFlagsTest, EachActionStoresItsFlagsOnTheMessageInItsFolder)
{
    // moveToSpam fails when the store has no spam folder.
    saveFolder(QStringLiteral("Junk"), EmailFolderType::spam);
    EmailMessage first = message(1);

    // The star follows the record it is given: unstarred gets \Flagged.
    ASSERT_TRUE(run(&EmailService::toggleStar, first).ok());
    EXPECT_TRUE(flags(1).contains(u"\\Flagged")) << flags(1).toStdString();
    // Set by hand, because the second toggle must see a starred record to remove the flag.
    first.isStarred = true;
    ASSERT_TRUE(run(&EmailService::toggleStar, first).ok());
    EXPECT_FALSE(flags(1).contains(u"\\Flagged")) << flags(1).toStdString();

    const EmailMessage second = message(2);
    // The message is looked up under UID 2 in INBOX after both moves, so they are expected to
    // change keywords and leave it where it is.
    ASSERT_TRUE(run(&EmailService::moveToSpam, second).ok());
    EXPECT_TRUE(flags(2).contains(u"$Junk")) << flags(2).toStdString();
    EXPECT_FALSE(flags(2).contains(u"$NotJunk"));
    ASSERT_TRUE(run(&EmailService::moveToInbox, second).ok());
    EXPECT_TRUE(flags(2).contains(u"$NotJunk")) << flags(2).toStdString();
    // The space and the bracket catch $Junk in the middle of a flag list and at its end.
    EXPECT_FALSE(flags(2).contains(u"$Junk "));
    EXPECT_FALSE(flags(2).contains(u"$Junk)"));

    // Deleting marks; nothing is expunged or moved.
    ASSERT_TRUE(run(&EmailService::deleteMessage, message(3)).ok());
    EXPECT_TRUE(flags(3).contains(u"\\Deleted"));
    EXPECT_EQ(
        servers.imap(user, {QStringLiteral("search"), QStringLiteral("INBOX"), QStringLiteral("UNDELETED")}),
        QStringLiteral("1 2"));
    EXPECT_EQ(servers.imap(user, {QStringLiteral("uids"), QStringLiteral("INBOX")}), QStringLiteral("1 2 3"));

    // The two spam actions have no names of their own here; their disconnect is expected under
    // moveMessage.
    for (const QString& op : {QStringLiteral("toggleStar"), QStringLiteral("moveMessage"),
                              QStringLiteral("deleteMessage")})
        EXPECT_TRUE(logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (%1)").arg(op)));
    EXPECT_TRUE(logs.matching({QStringLiteral("LibEtPan 支持")}).isEmpty());
}

TEST_F(MessageFlagsTest, ChecksComeBeforeAnySession)
{
    struct Case
    {
        const char* name;
        Action action;
        EmailMessage message;
        QString text;
    };
    // Each altered record has one thing wrong: noUid still names the inbox, and elsewhere keeps
    // its UID but has a folder id that no saved folder carries.
    EmailMessage noUid = message(1);
    noUid.uid.reset();
    EmailMessage elsewhere = message(1);
    elsewhere.folderId = QUuid::createUuid();
    // No spam folder is saved in this test, so an intact message fails for that reason alone. With
    // the UID missing as well, the UID error is expected, which fixes the order of the two checks.
    const QList<Case> cases = {
        {"star without uid", &EmailService::toggleStar, noUid, QStringLiteral("邮件 UID 不存在")},
        {"delete in an unknown folder", &EmailService::deleteMessage, elsewhere,
         QStringLiteral("找不到邮件所在文件夹")},
        {"spam without a spam folder", &EmailService::moveToSpam, message(1),
         QStringLiteral("找不到垃圾邮件文件夹")},
        {"spam without uid", &EmailService::moveToSpam, noUid, QStringLiteral("邮件 UID 不存在")},
        {"not spam from an unknown folder", &EmailService::moveToInbox, elsewhere,
         QStringLiteral("找不到源文件夹")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.action, c.message);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), QStringLiteral("配置无效: ") + c.text);
    }
    // No session may have been opened for any case, and the server's flags confirm that message 1
    // was left untouched.
    EXPECT_TRUE(logs.matching({QStringLiteral("创建新的 IMAP 会话")}).isEmpty());
    EXPECT_EQ(flags(1).contains(u"\\Flagged") || flags(1).contains(u"$Junk"), false);
}

} // namespace
