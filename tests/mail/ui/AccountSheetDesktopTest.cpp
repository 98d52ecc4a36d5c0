/*
 * Takes one account through its whole life in the real dialogs: add, connection test with a right
 * and a wrong password, save, folder load, edit and delete. The steps form a single test because
 * each one needs the state left by the one before. Input goes through widgets found by object
 * name, and the mail servers are the local ones from MailServers. What was saved is read back with
 * the secret-tool and sqlite3 programs, so the checks on the keyring and the database don't depend
 * on the application's own reading code.
 */
#include "MailServers.h"
#include "MailViewModelGraph.h"
#include "TestEnv.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "mail/ui/EmailAccountViewModel.h"
#include "mail/ui/screens/AccountRow.h"
#include "mail/ui/screens/ConnectionStageRow.h"
#include "mail/ui/screens/EmailAccountEditSheet.h"
#include "mail/ui/screens/EmailAccountManagementView.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

// The lookup attributes, including the account id in upper case and without braces, must equal
// those the item was stored under. A missing item gives an empty string, which fails the caller's
// comparison.
QString secretToolLookup(const QUuid& id)
{
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"lookup"_s, u"server"_s, u"com.tarno.email"_s, u"user"_s,
                                  id.toString(QUuid::WithoutBraces).toUpper()});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Trimming removes the line break that the shell prints after a result, so a count can be compared
// as "1" instead of "1\n".
QString sqlite(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.start(u"sqlite3"_s, {u"-batch"_s, file, sql});
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// Pending events are handled first so that the picture shows the current layout and texts.
void screenshot(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    EXPECT_TRUE(
        widget->grab().toImage().save(test::TestEnv::artifactsDir() + u"/mail-"_s + name + u".png"_s));
}

// A null parent is accepted and reported like a missing child, with the wanted name in the failure
// text.
template <class T> T* child(QWidget* w, const QString& name)
{
    T* found = w ? w->findChild<T*>(name) : nullptr;
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Replaces the field's content through key events. The characters travel as event text with key
// code 0, because QTest::keyClicks goes through Latin-1 and could not enter a name such as "测试账号".
// For an empty text there is nothing to type over the selection, so Backspace clears it.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// Finds the entry by its data, so the order of the entries doesn't matter. QComboBox emits
// activated for a user's choice and not for setCurrentIndex, hence the explicit emit.
void chooseData(QComboBox* box, int value)
{
    const int index = box->findData(value);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

} // namespace

TEST(AccountSheetDesktopTest, AddTestSaveEditDeleteOverTheFixture)
{
    ASSERT_FALSE(test::TestEnv::desktopState().isEmpty()) << "needs the desktop fixture's keyring";
    test::MailServers& servers = test::MailServers::instance();
    platform::SecretStore secrets;
    SecretServiceCredentialStore credentials{secrets};
    test::MailViewModelGraph graph(credentials, u"sheet-desktop"_s);
    // Each dialog opened below gets a view model of its own from this factory, over the same store
    // and service, so a later dialog shows what was stored and not what was typed earlier.
    auto factory = [&] {
        return std::make_unique<EmailAccountViewModel>(*graph.store, credentials, *graph.service,
                                                       *graph.defaults);
    };

    const QString user = test::MailServers::newUser();
    const EmailAccount fixture = servers.account(user);
    auto view = std::make_unique<EmailAccountManagementView>(factory);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    screenshot(view.get(), u"accounts-empty"_s);
    view->addAccount();
    EmailAccountEditSheet* sheet = view->accountSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    type(child<QLineEdit>(sheet, u"accountAddress"_s), user);
    type(child<QLineEdit>(sheet, u"accountPassword"_s), u"secret"_s);
    screenshot(sheet, u"account-sheet-preset-add"_s);
    // The service goes to custom before the server fields are filled in, as a preset shows a
    // summary in their place when an account is added.
    chooseData(child<QComboBox>(sheet, u"accountService"_s), int(EmailServiceType::custom));
    type(child<QLineEdit>(sheet, u"imapHost"_s), fixture.imapHost);
    type(child<QLineEdit>(sheet, u"imapPort"_s), QString::number(fixture.imapPort));
    chooseData(child<QComboBox>(sheet, u"imapEncryption"_s), int(fixture.imapEncryption));
    type(child<QLineEdit>(sheet, u"smtpHost"_s), fixture.smtpHost);
    type(child<QLineEdit>(sheet, u"smtpPort"_s), QString::number(fixture.smtpPort));
    chooseData(child<QComboBox>(sheet, u"smtpEncryption"_s), int(fixture.smtpEncryption));
    EmailAccountViewModel& vm = view->viewModel();

    // The first two checks run straight after the click, before the event loop turns again, so the
    // running state and the disabled button must be set inside the click itself. The rows are
    // collected anew for each run; the pointers from an earlier run should not be used after the
    // next one.
    auto runTest = [&] {
        QTest::mouseClick(child<QPushButton>(sheet, u"testConnection"_s), Qt::LeftButton);
        EXPECT_TRUE(vm.isTestingConnection());
        EXPECT_FALSE(child<QPushButton>(sheet, u"accountConfirm"_s)->isEnabled())
            << "no save while a test runs";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.isTestingConnection(); }, 120000));
        QApplication::processEvents();
        return sheet->findChildren<ConnectionStageRow*>();
    };
    QList<ConnectionStageRow*> stages = runTest();
    ASSERT_EQ(stages.size(), 2);
    EXPECT_TRUE(stages[0]->stage().success) << stages[0]->stage().detail.toStdString();
    EXPECT_TRUE(stages[1]->stage().success) << stages[1]->stage().detail.toStdString();
    EXPECT_NE(stages[0]->findChild<QLabel*>(u"symbol:checkmark.seal.fill"_s), nullptr);
    EXPECT_EQ(child<QLabel>(sheet, u"testResultMessage"_s)->text(), u"IMAP 与 SMTP 均已通过"_s);
    screenshot(sheet, u"account-sheet-custom-tested"_s);

    type(child<QLineEdit>(sheet, u"accountPassword"_s), u"wrong"_s);
    stages = runTest();
    ASSERT_EQ(stages.size(), 2) << "a failed IMAP stage still reports SMTP";
    EXPECT_FALSE(stages[0]->stage().success);
    EXPECT_NE(stages[0]->findChild<QLabel*>(u"symbol:xmark.seal.fill"_s), nullptr);
    EXPECT_FALSE(stages[0]->findChild<QLabel*>(u"stageDetail"_s)->text().isEmpty());
    EXPECT_EQ(child<QLabel>(sheet, u"testResultMessage"_s)->text(), u"连接失败，请查看详细阶段信息"_s);
    screenshot(sheet, u"account-sheet-test-failed"_s);

    // "添加": the row, the keyring item, and both sheets closed.
    type(child<QLineEdit>(sheet, u"accountPassword"_s), u"secret"_s);
    // wait() returns true for a signal that arrives while it is waiting, so this relies on the
    // save finishing through the event loop. If finished were emitted during the click itself, the
    // wait would time out.
    QSignalSpy finished(view.get(), &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(sheet, u"accountConfirm"_s), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(view->isVisible());
    ASSERT_EQ(graph.store->accounts().size(), 1);
    const EmailAccount saved = graph.store->accounts().first();
    EXPECT_EQ(saved.emailAddress, user);
    EXPECT_EQ(saved.imapPort, fixture.imapPort);
    EXPECT_EQ(secretToolLookup(saved.id), u"secret"_s);
    EXPECT_EQ(sqlite(graph.dbFile(),
                     u"SELECT COUNT(*) FROM email_accounts WHERE email_address = '"_s + user + u"'"_s),
              u"1"_s);

    // The folders of the new account come from the server.
    EmailViewModel& mailVm = graph.makeViewModel();
    ASSERT_TRUE(test::await([&](auto done) { mailVm.loadFolders(saved, done); }, 120000));
    EXPECT_FALSE(mailVm.folders().isEmpty());

    // A fresh opening reads the stored accounts; an edit with the password
    // left empty keeps the keyring item.
    view = std::make_unique<EmailAccountManagementView>(factory);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QList<AccountRow*> rows = view->findChildren<AccountRow*>();
    ASSERT_EQ(rows.size(), 1);
    screenshot(view.get(), u"accounts-list"_s);
    child<QToolButton>(rows[0], u"editAccount"_s)->click();
    sheet = view->accountSheet();
    ASSERT_NE(sheet, nullptr);
    type(child<QLineEdit>(sheet, u"accountDisplayName"_s), u"测试账号"_s);
    QSignalSpy finished2(view.get(), &QDialog::finished);
    QTest::mouseClick(child<QPushButton>(sheet, u"accountConfirm"_s), Qt::LeftButton);
    ASSERT_TRUE(finished2.wait(30000));
    EXPECT_EQ(secretToolLookup(saved.id), u"secret"_s);

    // Assigning the new dialog destroys the previous one together with its children. The old sheet
    // and row pointers are invalid from here on, which is why the rows are looked up again.
    view = std::make_unique<EmailAccountManagementView>(factory);
    view->show();
    rows = view->findChildren<AccountRow*>();
    ASSERT_EQ(rows.size(), 1);
    // The delete entry is the first in the menu and can be triggered without opening it. The row
    // disappears only once the store has answered, hence the wait.
    rows[0]->findChild<QMenu*>(u"accountMenu"_s)->actions().first()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChildren<AccountRow*>().isEmpty(); }, 30000));
    EXPECT_TRUE(view->showsEmptyState());
    // Counted without a filter on the address, so 0 means that the table is empty.
    EXPECT_EQ(sqlite(graph.dbFile(), u"SELECT COUNT(*) FROM email_accounts"_s), u"0"_s);
}
