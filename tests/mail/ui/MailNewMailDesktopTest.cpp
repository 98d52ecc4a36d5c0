// The program's main window under Xvfb over Dovecot and the desktop
// fixture's keyring and notification daemon, with the background work the
// program starts at launch: mail another client appends while the mail
// screen is open, and while another screen is shown (the mail screen gone),
// is notified by the background passes, once per new unread message; mail
// it expunges or moves leaves the shown list.

#include "LogCapture.h"
#include "MailServers.h"
#include "NotifyLog.h"
#include "TestEnv.h"
#include "app/screens/BackgroundWork.h"
#include "app/screens/ContentView.h"
#include "mail/store/EmailStore.h"
#include "mail/transport/EmailCredentialStore.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/screens/EmailView.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace tarno;
using namespace tarno::test;

namespace {

class MailNewMailDesktopTest : public ::testing::Test
{
protected:
    MailServers& servers = MailServers::instance();
    QString user = MailServers::newUser();
    QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    LogCapture logs;

    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    QString imap(const QStringList& args) const { return servers.imap(user, args); }

    // A plain message with that subject, appended by the fixture's own IMAP
    // client, unread unless `read`.
    void append(const QString& folder, const QString& subject, bool read = false) const
    {
        const QString path =
            TestEnv::home() + u'/' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".eml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("From: Li Lei <li@example.com>\r\nTo: " + user.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
                   "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi\r\n");
        file.close();
        imap({read ? QStringLiteral("append-seen") : QStringLiteral("append"), folder, path});
    }

    // The account stored with its password in the keyring, as the account
    // sheet leaves it.
    void storeAccount()
    {
        auto& store = mail::EmailStore::shared();
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.isStarted(); }, 10000));
        mail::EmailAccount account = servers.account(user);
        account.displayName = QStringLiteral("工作邮箱");
        account.isDefault = true;
        account.createdAt = account.updatedAt = QDateTime::currentDateTime();
        std::optional<bool> saved;
        QObject ctx;
        mail::EmailCredentialStore::shared().savePassword(
            account.id, QStringLiteral("secret"), &ctx,
            [&](mail::EmailCredentialStore::SaveResult r) { saved = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 60000));
        ASSERT_TRUE(*saved);
        bool added = false;
        store.addAccount(account, &store, [&](auto&&...) { added = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, 10000));
        m_accountId = account.id;
    }

    // The account stored, then the program as it launches: its background
    // work started (the passes are the program's, not the mail screen's)
    // and the main window at 800x600 on the mail screen. The program's own
    // waits (the background loop's start and its pause between passes and
    // folders) run fifty times faster.
    void launchOnMailScreen()
    {
        storeAccount();
        ASSERT_FALSE(HasFatalFailure());
        platform::TimeScale::setFactor(0.02);
        app::startBackgroundWork(&m_program);
        auto& preferences = preferences::UserPreferences::shared();
        preferences.setHasCompletedOnboarding(true);
        view = std::make_unique<app::ContentView>(preferences);
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->selectSidebarItem(app::SidebarItem::email);
        ASSERT_TRUE(qobject_cast<mail::EmailView*>(view->currentScreen()));
    }

    qsizetype held(const QString& folderName) const
    {
        auto& store = mail::EmailStore::shared();
        for (const mail::EmailFolder& f : store.folders().value(m_accountId)) {
            if (f.name == folderName)
                return store.messagesOf(f.id).size();
        }
        return -1;
    }

    qsizetype passes() const { return logs.matching({QStringLiteral("后台同步：本轮完成")}).size(); }

    // Two unread messages (one in INBOX, one in Team) and one read at once
    // elsewhere; within two background passes exactly the two unread ones
    // are notified, and later passes notify nothing again.
    void newMailIsNotified(const QString& round)
    {
        const QString mark = tag + u' ' + round;
        const qsizetype before = passes();
        append(QStringLiteral("INBOX"), mark + QStringLiteral(" 收件箱新邮件"));
        append(QStringLiteral("INBOX"), mark + QStringLiteral(" 别处读过"), true);
        append(QStringLiteral("Team"), mark + QStringLiteral(" 团队新邮件"));

        // A pass already under way may have walked past a folder before
        // the append: the next full one sees it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return passes() >= before + 2; }, 60000)) << passes() - before;
        EXPECT_EQ(notifyCalls(mark).size(), 2) << notifyCalls(mark).join(u'\n').toStdString();
        const qsizetype after = passes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return passes() >= after + 1; }, 60000));
        const QStringList posted = notifyCalls(mark);
        EXPECT_EQ(posted.size(), 2) << posted.join(u'\n').toStdString();
        EXPECT_EQ(posted.filter(QStringLiteral("收件箱新邮件")).size(), 1);
        EXPECT_EQ(posted.filter(QStringLiteral("团队新邮件")).size(), 1);
        EXPECT_TRUE(posted.filter(QStringLiteral("别处读过")).isEmpty());
    }

    QUuid m_accountId;
    QObject m_program;
    std::unique_ptr<app::ContentView> view;
};

TEST_F(MailNewMailDesktopTest, BackgroundPassesNotifyNewMailOnTheMailScreenAndOffIt)
{
    servers.seed(user, 3);
    imap({QStringLiteral("create"), QStringLiteral("Team")});
    servers.seed(user, 2, QStringLiteral("Team"));
    ASSERT_NO_FATAL_FAILURE(launchOnMailScreen());
    app::ContentView& view = *this->view;
    QPointer<mail::EmailView> mailScreen = qobject_cast<mail::EmailView*>(view.currentScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held(QStringLiteral("INBOX")) == 3; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held(QStringLiteral("Team")) == 2; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes() >= 1; }, 60000));

    newMailIsNotified(QStringLiteral("mail-screen"));
    view.grab().save(TestEnv::artifactsDir() + QStringLiteral("/new-mail-on-mail-screen.png"));
    EXPECT_EQ(held(QStringLiteral("INBOX")), 5);
    EXPECT_EQ(held(QStringLiteral("Team")), 3);

    view.selectSidebarItem(app::SidebarItem::voiceInput);
    // Another screen is shown as any other: the mail screen and its view model are gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mailScreen.isNull(); }, 5000));
    newMailIsNotified(QStringLiteral("other-screen"));
    view.grab().save(TestEnv::artifactsDir() + QStringLiteral("/new-mail-off-mail-screen.png"));
    EXPECT_EQ(held(QStringLiteral("INBOX")), 7);
    EXPECT_EQ(held(QStringLiteral("Team")), 4);

    // Back on the mail screen, a new one shows what came meanwhile.
    view.selectSidebarItem(app::SidebarItem::email);
    auto* again = qobject_cast<mail::EmailView*>(view.currentScreen());
    ASSERT_TRUE(again);
    const QString cameMeanwhile = tag + QStringLiteral(" other-screen 收件箱新邮件");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<mail::EmailMessage> shown = again->viewModel().messages();
            return std::any_of(shown.begin(), shown.end(),
                               [&](const mail::EmailMessage& m) { return m.subject == cameMeanwhile; });
        },
        30000));
    view.grab().save(TestEnv::artifactsDir() + QStringLiteral("/new-mail-back-on-mail-screen.png"));
}

TEST_F(MailNewMailDesktopTest, MailAnotherClientExpungesOrMovesLeavesTheShownList)
{
    servers.seed(user, 6);
    imap({QStringLiteral("create"), QStringLiteral("Archive")});
    ASSERT_NO_FATAL_FAILURE(launchOnMailScreen());
    mail::EmailViewModel& vm = qobject_cast<mail::EmailView*>(view->currentScreen())->viewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == 6 && passes() >= 1; }, 60000));

    // The other client expunges the two oldest and moves the third away.
    imap({QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("1:2")});
    imap({QStringLiteral("move"), QStringLiteral("INBOX"), QStringLiteral("3"), QStringLiteral("Archive")});
    const qsizetype before = passes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes() >= before + 2; }, 60000));
    // The screen shows every folder's mail together: three left in INBOX and
    // the moved one, once, in Archive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == 4; }, 10000)) << vm.messages().size();
    QSet<QString> subjects;
    for (const mail::EmailMessage& m : vm.messages())
        subjects.insert(m.subject);
    EXPECT_EQ(subjects.size(), vm.messages().size());
    EXPECT_EQ(held(QStringLiteral("INBOX")), 3);
    EXPECT_EQ(held(QStringLiteral("Archive")), 1);
    // The server said what went; the folder's UID set was not read again.
    EXPECT_FALSE(logs.matching({QStringLiteral("服务器报告 INBOX 自修改序号")})
                     .filter(QStringLiteral("删除了 3 封邮件"))
                     .isEmpty())
        << logs.matching({QStringLiteral("服务器报告")}).join(u'\n').toStdString();
    view->grab().save(TestEnv::artifactsDir() + QStringLiteral("/gone-from-the-server.png"));
}

} // namespace
