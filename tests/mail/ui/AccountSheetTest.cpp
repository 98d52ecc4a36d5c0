/*
 * Checks the account list dialog and its add and edit sheet, from the rules behind them up to
 * whole user actions. The rule functions and the view of connection stages are tested alone; the
 * remaining tests use a fixture with a real store and service but a fake credential store. There
 * open() shows the dialog with a factory for view models, and a test works the widgets by object
 * name, then compares them with the view model, the store or the saved credentials. Answers from
 * the store and the network come through the Qt event loop, so tests wait for a condition instead
 * of reading results right after an action.
 */
#include "FakeCredentialStore.h"
#include "TestEnv.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "mail/ui/AccountSheetRules.h"
#include "mail/ui/EmailAccountViewModel.h"
#include "mail/ui/screens/AccountRow.h"
#include "mail/ui/screens/ConnectionStageRow.h"
#include "mail/ui/screens/ConnectionStagesView.h"
#include "mail/ui/screens/EmailAccountEditSheet.h"
#include "mail/ui/screens/EmailAccountManagementView.h"
#include "mail/ui/screens/StatusIndicator.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

TEST(AccountSheetRules, Tables)
{
    EXPECT_EQ(passwordHint(EmailServiceType::gmail),
              std::optional<QString>(u"客户端登录密码与网页登录密码不同，需要使用应用专用密码"_s));
    EXPECT_EQ(passwordHint(EmailServiceType::outlook),
              std::optional<QString>(u"客户端登录密码与网页登录密码可能不同，请使用应用专用密码"_s));
    for (EmailServiceType t : {EmailServiceType::aliyun, EmailServiceType::tencent})
        EXPECT_EQ(passwordHint(t),
                  std::optional<QString>(u"客户端登录密码与网页登录密码可能不同，请查看邮箱服务商说明"_s));
    // No hint at all is a value of its own here: the sheet hides its hint area for a custom
    // service.
    EXPECT_FALSE(passwordHint(EmailServiceType::custom));
    EXPECT_EQ(gmailAppPasswordUrl().scheme(), u"https"_s);

    // The same encryption has two wordings: the picker says "无", while the summary, where no field
    // label explains the value, says "无加密".
    EXPECT_EQ(encryptionPickerLabel(EmailEncryption::none), u"无"_s);
    EXPECT_EQ(encryptionSummaryLabel(EmailEncryption::none), u"无加密"_s);
    EXPECT_EQ(encryptionPickerLabel(EmailEncryption::ssl), u"SSL/TLS"_s);
    EXPECT_EQ(encryptionSummaryLabel(EmailEncryption::startTLS), u"STARTTLS"_s);

    // A custom service gets collapsible fields whether the account is being added or edited. For a
    // preset the mode decides: a summary when adding, open fields when editing.
    EXPECT_EQ(serverSectionForm(EmailServiceType::custom, false), ServerSectionForm::collapsibleFields);
    EXPECT_EQ(serverSectionForm(EmailServiceType::custom, true), ServerSectionForm::collapsibleFields);
    EXPECT_EQ(serverSectionForm(EmailServiceType::tencent, false), ServerSectionForm::presetSummary);
    EXPECT_EQ(serverSectionForm(EmailServiceType::gmail, true), ServerSectionForm::expandedFields);
    EXPECT_FALSE(serverSectionFooter(ServerSectionForm::collapsibleFields));

    struct Case
    {
        // The first five values are the inputs; confirm and test are the expected answers of the
        // two functions.
        QString address, password;
        bool editing, testing, saving, confirm, test;
    };
    // An empty password blocks both actions when adding (third row) but not when editing (fourth
    // row), where empty means keep the stored one. Text is not trimmed, so single spaces count as
    // filled in (fifth row). A running test blocks both actions, while a running save blocks only
    // confirming: canTestConnection doesn't take the saving state.
    const QList<Case> cases{
        {u"a@b"_s, u"p"_s, false, false, false, true, true},
        {QString(), u"p"_s, false, false, false, false, false},
        {u"a@b"_s, QString(), false, false, false, false, false},
        {u"a@b"_s, QString(), true, false, false, true, true},
        {u" "_s, u" "_s, false, false, false, true, true},
        {u"a@b"_s, u"p"_s, false, true, false, false, false},
        {u"a@b"_s, u"p"_s, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canConfirmAccount(c.address, c.password, c.editing, c.testing, c.saving), c.confirm);
        EXPECT_EQ(canTestConnection(c.address, c.password, c.editing, c.testing), c.test);
    }
}

TEST(ConnectionStagesView, OneRowPerStage)
{
    // An empty list is valid input and yields no rows.
    ConnectionStagesView none({});
    EXPECT_TRUE(none.findChildren<ConnectionStageRow*>().isEmpty());

    // Eight characters repeated 30 times make 240, far more than fits on one line of a row, so the
    // detail has to wrap and must still hold the full text.
    const QString longDetail = QString(u"很长的错误说明 "_s).repeated(30);
    // The two stages share a name and differ in id. A view that told stages apart by name would
    // merge them into one row.
    ConnectionStagesView view({{QUuid::createUuid(), u"接收服务器 (IMAP)"_s, true, u"登录成功"_s},
                               {QUuid::createUuid(), u"接收服务器 (IMAP)"_s, false, longDetail}});
    const QList<ConnectionStageRow*> rows = view.findChildren<ConnectionStageRow*>();
    ASSERT_EQ(rows.size(), 2) << "same names, two rows";
    EXPECT_NE(rows[0]->findChild<QLabel*>(u"symbol:checkmark.seal.fill"_s), nullptr);
    EXPECT_NE(rows[1]->findChild<QLabel*>(u"symbol:xmark.seal.fill"_s), nullptr);
    QLabel* detail = rows[1]->findChild<QLabel*>(u"stageDetail"_s);
    EXPECT_TRUE(detail->wordWrap());
    EXPECT_EQ(detail->text(), longDetail);
    // The red text belongs to the failed stage; the detail of the successful one is checked below
    // to have another colour.
    EXPECT_EQ(detail->palette().color(QPalette::WindowText), systemRed());
    EXPECT_NE(rows[0]->findChild<QLabel*>(u"stageDetail"_s)->palette().color(QPalette::WindowText),
              systemRed());
}

namespace {

// Construction follows the dependencies: rules need the Lua engine, the store needs the database,
// credentials and rules, and the service needs the store. The dialog is not part of the setup, so
// that a test can store accounts or arrange a credential failure before opening it.
class AccountSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rules = std::make_unique<EmailRuleEngine>(test::TestEnv::home() + u"/rules"_s, lua);
        // A random name gives each test an empty database, which the checks for the empty state
        // and for exact account counts depend on. The rules folder and the defaults file keep
        // fixed names and are shared between tests.
        db = std::make_unique<EmailDatabase>(test::TestEnv::home() + u"/db-sheet-"_s +
                                             QUuid::createUuid().toString(QUuid::Id128));
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        // Attached before the event loop runs again, so that the end of the preload can't slip by
        // uncounted.
        QSignalSpy started(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
    }
    void TearDown() override
    {
        // The dialog goes first because its view model refers to the store and the service; these
        // follow in the reverse order of their construction.
        view.reset();
        service.reset();
        store.reset();
        db.reset();
    }

    // The returned reference is valid until the next open() or the end of the test, since the
    // fixture owns the dialog. The factory captures the fixture and is called by the dialog when
    // it needs a view model.
    EmailAccountManagementView& open()
    {
        view = std::make_unique<EmailAccountManagementView>([this] {
            return std::make_unique<EmailAccountViewModel>(*store, credentials, *service, defaults);
        });
        view->show();
        return *view;
    }
    // Writes an account straight to the store, bypassing the sheet. No password goes into the
    // credential store, which the connection test without a password in RowsEditAndDelete relies
    // on.
    void addStored(const QString& name, ConnectionStatus status, bool isDefault, bool enabled,
                   EmailServiceType type)
    {
        EmailAccount a;
        a.id = QUuid::createUuid();
        a.displayName = name;
        a.emailAddress = name + u"@example.com"_s;
        a.serviceType = type;
        a.connectionStatus = status;
        a.isDefault = isDefault;
        a.isEnabled = enabled;
        a.imapHost = u"imap.example.com"_s;
        a.smtpHost = u"smtp.example.com"_s;
        std::optional<bool> ok;
        QObject ctx;
        store->addAccount(a, &ctx, [&](EmailStore::DbOutcome r) { ok = r.ok(); });
        // The wait ends on any answer, and the line after it demands that the answer was a
        // success. Both asserts leave only this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.has_value(); }, 30000));
        ASSERT_TRUE(*ok);
    }
    template <class T> static T* child(QWidget* w, const QString& name)
    {
        T* found = w ? w->findChild<T*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // The selected old text is replaced by the first key typed, so an empty text would leave the
    // field as it was. keyClicks suits Latin-1 text, which is all that the callers pass.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // setCurrentIndex alone doesn't emit activated, the signal that stands for a user's choice, so
    // it is emitted here by hand.
    static void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Members are destroyed in reverse order of declaration. The credentials, Lua engine and
    // defaults come first and therefore outlive the objects built from them.
    test::FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{test::TestEnv::home() + u"/sheet-defaults.json"_s};
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    std::unique_ptr<EmailAccountManagementView> view;
};

} // namespace

// The sheet asks for 640 high but never more than the window it is shown
// over leaves (its form scrolls), and never less than a usable 320.
TEST_F(AccountSheetTest, TheSheetFitsTheWindowItIsShownOver)
{
    struct Case
    {
        QSize window;
        int height;
    };
    // The expected heights follow from the window height: 600 is below 640 and is taken as it is,
    // 900 is cut to 640, and 200 is raised to 320.
    for (const Case& c : {Case{{800, 600}, 600}, Case{{1280, 900}, 640}, Case{{400, 200}, 320}}) {
        SCOPED_TRACE(c.window.height());
        QWidget main;
        main.resize(c.window);
        main.show();
        // A child that never gets a size of its own. The expected heights can only come from the
        // window around it, so this shows that heightWithin looks at the window and not at the
        // widget it is given.
        QWidget inner(&main);
        EXPECT_EQ(EmailAccountEditSheet::heightWithin(&inner), c.height);
    }

    // Over an 800x600 window the add sheet is no taller and its form scrolls.
    QWidget main;
    main.resize(800, 600);
    main.show();
    view = std::make_unique<EmailAccountManagementView>(
        [this] { return std::make_unique<EmailAccountViewModel>(*store, credentials, *service, defaults); },
        &main);
    view->show();
    QTest::mouseClick(child<QPushButton>(view.get(), u"emptyAddAccount"_s), Qt::LeftButton);
    EmailAccountEditSheet* sheet = view->accountSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    EXPECT_LE(sheet->height(), 600);
    EXPECT_LE(sheet->minimumHeight(), 600);
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The form wants more height than the visible area offers, so its lower part is reached by
    // scrolling instead of being squeezed.
    EXPECT_GT(scroll->widget()->sizeHint().height(), scroll->viewport()->height()) << "the form scrolls";
    EXPECT_TRUE(
        sheet->grab().toImage().save(test::TestEnv::artifactsDir() + u"/mail-account-sheet-800x600.png"_s));
    // The dialog has to go before main, which is a local variable. A parent widget deletes its
    // children, and the fixture's pointer would then delete the dialog a second time in TearDown.
    view.reset();
}

TEST_F(AccountSheetTest, EmptyStateAddAndCancel)
{
    EmailAccountManagementView& v = open();
    EXPECT_EQ(v.windowTitle(), u"邮箱账号"_s);
    EXPECT_GE(v.minimumWidth(), 640);
    EXPECT_GE(v.minimumHeight(), 480);
    EXPECT_TRUE(v.showsEmptyState());
    QTest::mouseClick(child<QPushButton>(&v, u"emptyAddAccount"_s), Qt::LeftButton);
    EmailAccountEditSheet* sheet = v.accountSheet();
    ASSERT_NE(sheet, nullptr);
    // No account exists yet, but the empty state already gives way once adding has begun;
    // cancelling brings it back further down.
    EXPECT_FALSE(v.showsEmptyState()) << "an empty list behind the sheet";
    EXPECT_GE(sheet->minimumWidth(), 560);
    EXPECT_GE(sheet->minimumHeight(), EmailAccountEditSheet::heightWithin(&v));
    EXPECT_LE(sheet->height(), std::max(v.height(), EmailAccountEditSheet::heightWithin(&v)));
    EXPECT_EQ(sheet->windowTitle(), u"添加邮箱账号"_s);
    EXPECT_EQ(child<QComboBox>(sheet, u"accountService"_s)->currentText(), u"Gmail"_s);
    EXPECT_EQ(child<QLineEdit>(sheet, u"accountPassword"_s)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(sheet, u"accountDisplayName"_s)->placeholderText(), u"可选"_s);
    auto* confirm = child<QPushButton>(sheet, u"accountConfirm"_s);
    auto* test = child<QPushButton>(sheet, u"testConnection"_s);
    EXPECT_EQ(confirm->text(), u"添加"_s);
    EXPECT_FALSE(confirm->isEnabled());
    type(child<QLineEdit>(sheet, u"accountAddress"_s), u"me@example.com"_s);
    // The address alone is not enough; the buttons follow each change of the fields, and both
    // become usable with the first character of the password.
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(test->isEnabled());
    type(child<QLineEdit>(sheet, u"accountPassword"_s), u" "_s);
    EXPECT_TRUE(confirm->isEnabled()) << "a space counts as a password";
    EXPECT_TRUE(test->isEnabled());
    EXPECT_TRUE(child<QLabel>(sheet, u"testFooter"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, u"testFooter"_s)->text(), u"测试连接以确保账号配置正确"_s);

    QTest::mouseClick(child<QPushButton>(sheet, u"accountCancel"_s), Qt::LeftButton);
    // The sheet is read once more after the click that closes it, so closing must hide it at once
    // and leave its destruction for later. The dialog's own pointer, in contrast, has to be null
    // immediately.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(v.accountSheet(), nullptr);
    EXPECT_TRUE(v.showsEmptyState());
    EXPECT_TRUE(v.viewModel().emailAddress().isEmpty());

    // Esc closes it the same way, and the next add starts empty.
    QTest::mouseClick(child<QPushButton>(&v, u"addAccount"_s), Qt::LeftButton);
    // This is a new sheet; the pointer to the cancelled one must not be used any more.
    sheet = v.accountSheet();
    ASSERT_NE(sheet, nullptr);
    type(child<QLineEdit>(sheet, u"accountAddress"_s), u"x@example.com"_s);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(v.accountSheet(), nullptr);
    EXPECT_FALSE(v.viewModel().isAddingAccount());
    EXPECT_TRUE(v.viewModel().emailAddress().isEmpty());
}

TEST_F(AccountSheetTest, ServerSectionByServiceAndMode)
{
    EmailAccountManagementView& v = open();
    v.addAccount();
    EmailAccountEditSheet* sheet = v.accountSheet();
    ASSERT_NE(sheet, nullptr);
    // These pointers are fetched once and used across several changes of service, so the sheet
    // must show and hide its sections instead of rebuilding them.
    auto* summary = child<QWidget>(sheet, u"serverSummary"_s);
    auto* fields = child<QWidget>(sheet, u"serverFields"_s);
    auto* disclosure = child<QToolButton>(sheet, u"serverDisclosure"_s);
    auto* footer = child<QLabel>(sheet, u"serverFooter"_s);
    auto* service = child<QComboBox>(sheet, u"accountService"_s);
    // Other tests select services by position, so the order matters: index 0 is Gmail, 1 is
    // Outlook and 4 is custom.
    ASSERT_EQ(service->count(), 5);
    EXPECT_EQ(service->itemText(1), u"Outlook/Hotmail"_s);
    EXPECT_EQ(service->itemText(4), u"自定义"_s);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_FALSE(fields->isVisible());
    EXPECT_EQ(footer->text(), u"这些设置已根据您选择的邮箱服务自动配置"_s);
    QWidget* imapSummary = child<QWidget>(sheet, u"imapSummary"_s);
    // The expected host and port are read from the view model, so the check is that the summary
    // shows its values, whatever the preset contains.
    EXPECT_EQ(child<QLabel>(imapSummary, u"summaryHost"_s)->text(), v.viewModel().imapHost());
    EXPECT_EQ(child<QLabel>(imapSummary, u"summaryPort"_s)->text(), u"端口: "_s + v.viewModel().imapPort());
    EXPECT_TRUE(child<QPushButton>(sheet, u"gmailAppPasswordLink"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, u"passwordHintText"_s)->text(), *passwordHint(EmailServiceType::gmail));

    // Remembered before the switch, because a custom service starts from the values of the preset
    // chosen before it instead of from empty fields.
    const QString presetHost = v.viewModel().imapHost();
    choose(service, 4);
    EXPECT_EQ(v.viewModel().serviceType(), EmailServiceType::custom);
    // Choosing custom also opens the section, so its fields are visible without a click on the
    // disclosure button; the click further down folds them again.
    EXPECT_TRUE(v.viewModel().showAdvancedSettings());
    EXPECT_TRUE(fields->isVisible());
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(footer->isVisible());
    EXPECT_FALSE(child<QWidget>(sheet, u"passwordHint"_s)->isVisible());
    EXPECT_EQ(child<QLineEdit>(sheet, u"imapHost"_s)->text(), presetHost)
        << "the previous preset's values stay";
    EXPECT_EQ(child<QLineEdit>(sheet, u"imapPort"_s)->width(), 120);
    auto* encryption = child<QComboBox>(sheet, u"smtpEncryption"_s);
    EXPECT_EQ(encryption->itemText(0), u"无"_s);
    choose(encryption, 0);
    EXPECT_EQ(v.viewModel().smtpEncryption(), EmailEncryption::none);
    disclosure->click();
    EXPECT_FALSE(v.viewModel().showAdvancedSettings());
    EXPECT_FALSE(fields->isVisible());

    // Returning to a preset brings the summary back although the custom fields were folded just
    // before. The hint stays visible but changes its text, and the link for Gmail goes.
    choose(service, 1);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, u"passwordHintText"_s)->text(), *passwordHint(EmailServiceType::outlook));
    EXPECT_FALSE(child<QPushButton>(sheet, u"gmailAppPasswordLink"_s)->isVisible());

    // A preset that is none reads "无加密" in the summary.
    v.viewModel().setImapEncryption(EmailEncryption::none);
    // The value was set on the view model and not through a widget, so the label must follow the
    // model's change by itself.
    EXPECT_EQ(child<QLabel>(imapSummary, u"summaryEncryption"_s)->text(), u"无加密"_s);
}

// A test that a server keeps waiting can be cancelled from the sheet, and
// the sheet is usable again at once.
TEST_F(AccountSheetTest, ARunningTestCanBeCancelled)
{
    // Accepts connections and never writes a byte. A mail client waits for the server's greeting
    // first, so the connection test hangs here until it is cancelled.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The accepted sockets are kept open on purpose: closing one would end the connection test
    // with an error before the cancel button is used.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held.append(s);
    });
    EmailAccountManagementView& v = open();
    v.addAccount();
    EmailAccountEditSheet* sheet = v.accountSheet();
    ASSERT_NE(sheet, nullptr);
    choose(child<QComboBox>(sheet, u"accountService"_s), 4);
    type(child<QLineEdit>(sheet, u"accountAddress"_s), u"me@example.com"_s);
    type(child<QLineEdit>(sheet, u"accountPassword"_s), u"secret"_s);
    for (const QString& name : {u"imapHost"_s, u"smtpHost"_s})
        type(child<QLineEdit>(sheet, name), u"127.0.0.1"_s);
    for (const QString& name : {u"imapPort"_s, u"smtpPort"_s})
        type(child<QLineEdit>(sheet, name), QString::number(silent.serverPort()));
    auto* cancel = child<QPushButton>(sheet, u"cancelConnectionTest"_s);
    EXPECT_FALSE(cancel->isVisible());

    QTest::mouseClick(child<QPushButton>(sheet, u"testConnection"_s), Qt::LeftButton);
    // Waiting for the first connection ensures that the test is really under way on the network
    // when it is cancelled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 10000));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), u"取消"_s);
    EXPECT_FALSE(child<QPushButton>(sheet, u"accountConfirm"_s)->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Checked without any waiting: cancelling must reset the state and the buttons within the
    // click, even if the network operation takes longer to wind down.
    EXPECT_FALSE(v.viewModel().isTestingConnection());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, u"testResultMessage"_s)->text(), u"连接测试已取消"_s);
    EXPECT_TRUE(child<QPushButton>(sheet, u"accountConfirm"_s)->isEnabled());
    EXPECT_TRUE(child<QPushButton>(sheet, u"testConnection"_s)->isEnabled());
    // The sockets are children of the server, which would delete them too, so they are removed
    // while it still exists and the list is emptied to leave no stale pointers.
    qDeleteAll(held);
    held.clear();
    silent.close();
}

TEST_F(AccountSheetTest, RowsEditAndDelete)
{
    // The four accounts cover the four connection states. One of them is the default and two are
    // enabled, so the badge and the enabled mark are each seen present and absent.
    addStored(u"甲"_s, ConnectionStatus::connected, true, true, EmailServiceType::gmail);
    addStored(u"乙"_s, ConnectionStatus::connecting, false, false, EmailServiceType::custom);
    addStored(u"丙"_s, ConnectionStatus::disconnected, false, true, EmailServiceType::aliyun);
    addStored(u"丁"_s, ConnectionStatus::error, false, false, EmailServiceType::tencent);
    EmailAccountManagementView& v = open();
    EXPECT_FALSE(v.showsEmptyState());
    QList<AccountRow*> rows = v.findChildren<AccountRow*>();
    ASSERT_EQ(rows.size(), 4);
    // The expectations come from the account held by the row itself, so the order in which the
    // store lists the accounts doesn't matter.
    for (AccountRow* row : rows) {
        const EmailAccount& a = row->account();
        EXPECT_EQ(row->findChild<QWidget*>(u"defaultBadge"_s) != nullptr, a.isDefault)
            << a.displayName.toStdString();
        // An enabled account has two labels with this name and a disabled one has none, which is
        // why they are counted instead of looked up singly.
        EXPECT_EQ(row->findChildren<QLabel*>(u"accountEnabled"_s).size(), a.isEnabled ? 2 : 0);
        EXPECT_EQ(child<QLabel>(row, u"accountService"_s)->text(), rawValue(a.serviceType));
        EXPECT_EQ(child<QLabel>(row, u"accountAddress"_s)->text(), a.emailAddress);
        EXPECT_EQ(child<QToolButton>(row, u"editAccount"_s)->toolTip(), u"编辑账号"_s);
        EXPECT_EQ(child<QToolButton>(row, u"moreActions"_s)->toolTip(), u"更多操作"_s);
        const QColor colour = child<StatusIndicator>(row, u"statusIndicator"_s)->color();
        switch (a.connectionStatus) {
        case ConnectionStatus::connected:
            EXPECT_EQ(colour, QColor::fromRgbF(0.2f, 0.78f, 0.35f));
            break;
        case ConnectionStatus::connecting:
            EXPECT_EQ(colour, QColor::fromRgbF(1.0f, 0.58f, 0.0f));
            break;
        case ConnectionStatus::error:
            EXPECT_EQ(colour, QColor::fromRgbF(1.0f, 0.23f, 0.19f));
            break;
        case ConnectionStatus::disconnected:
            // The other states have fixed colours; for this one the test only demands that it
            // isn't the green of a connected account.
            EXPECT_NE(colour, QColor::fromRgbF(0.2f, 0.78f, 0.35f)) << "the secondary colour";
            break;
        }
    }

    v.resize(700, 520);
    QApplication::processEvents();
    EXPECT_TRUE(v.grab().toImage().save(test::TestEnv::artifactsDir() + u"/mail-accounts-four-states.png"_s));

    // Edit a preset account: the fields held open, an empty password allowed.
    AccountRow* gmail =
        *std::find_if(rows.begin(), rows.end(), [](AccountRow* r) { return r->account().isDefault; });
    // The row was found by its default flag, which only the Gmail account carries. That makes it a
    // preset account, for which editing shows the fields instead of a summary.
    child<QToolButton>(gmail, u"editAccount"_s)->click();
    EmailAccountEditSheet* sheet = v.accountSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), u"编辑邮箱账号"_s);
    EXPECT_EQ(child<QLineEdit>(sheet, u"accountPassword"_s)->accessibleName(), u"密码（留空则不修改）"_s);
    auto* confirm = child<QPushButton>(sheet, u"accountConfirm"_s);
    EXPECT_EQ(confirm->text(), u"保存"_s);
    // The password field is empty at this point; while editing that means unchanged, so saving is
    // allowed.
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_TRUE(child<QWidget>(sheet, u"serverFields"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, u"serverFooter"_s)->text(), u"修改服务器配置后请点击「测试连接」验证"_s);
    child<QToolButton>(sheet, u"serverDisclosure"_s)->click();
    EXPECT_TRUE(child<QWidget>(sheet, u"serverFields"_s)->isVisible()) << "held open";
    EXPECT_EQ(child<QLineEdit>(sheet, u"imapHost"_s)->text(), u"imap.example.com"_s);
    QApplication::processEvents();
    EXPECT_TRUE(sheet->grab().toImage().save(test::TestEnv::artifactsDir() +
                                             u"/mail-account-sheet-preset-edit.png"_s));

    // Testing with no password anywhere: the red line and the alert.
    QTest::mouseClick(child<QPushButton>(sheet, u"testConnection"_s), Qt::LeftButton);
    // Neither the form nor the credential store has a password for this account, so the test ends
    // before any connection stage and leaves a result without rows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return v.viewModel().connectionTestResult().has_value() && !v.viewModel().isTestingConnection();
        },
        10000));
    QLabel* message = child<QLabel>(sheet, u"testResultMessage"_s);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), u"密码不能为空"_s);
    EXPECT_TRUE(sheet->findChildren<ConnectionStageRow*>().isEmpty());
    EXPECT_FALSE(child<QLabel>(sheet, u"testFooter"_s)->isVisible());
    QMessageBox* alert = sheet->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), u"错误"_s);
    EXPECT_EQ(alert->text(), u"密码不能为空"_s);
    // Dismissing the alert clears the error message but not the test result. These are separate
    // states, so the red line in the sheet outlives the alert.
    QTest::mouseClick(child<QPushButton>(alert, u"alertOk"_s), Qt::LeftButton);
    EXPECT_FALSE(v.viewModel().errorMessage().has_value());
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(child<QLabel>(sheet, u"testResultMessage"_s)->isVisible()) << "the result stays after 好";

    child<QPushButton>(sheet, u"accountCancel"_s)->click();
    EXPECT_EQ(v.accountSheet(), nullptr);
    // Closing the sheet drops the test result, so it can't appear against the next account that is
    // opened.
    EXPECT_FALSE(v.viewModel().connectionTestResult().has_value());

    // Delete from the menu, without asking.
    rows = v.findChildren<AccountRow*>();
    QAction* remove = rows[1]->findChild<QMenu*>(u"accountMenu"_s)->actions().first();
    EXPECT_EQ(remove->text(), u"删除账号"_s);
    // Copied before the deletion, because the row and its account are gone once the list has been
    // updated.
    const QUuid removed = rows[1]->account().id;
    remove->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.findChildren<AccountRow*>().size() == 3; }, 10000));
    for (const EmailAccount& a : store->accounts())
        EXPECT_NE(a.id, removed);
}

TEST_F(AccountSheetTest, AddSavesOnceAndClosesBoth)
{
    EmailAccountManagementView& v = open();
    v.addAccount();
    EmailAccountEditSheet* sheet = v.accountSheet();
    // Only the hosts are replaced afterwards. The ports stay as the preset left them, and no
    // connection test is needed before saving.
    choose(child<QComboBox>(sheet, u"accountService"_s), 4);
    type(child<QLineEdit>(sheet, u"accountAddress"_s), u"new@example.com"_s);
    type(child<QLineEdit>(sheet, u"accountPassword"_s), u"pw"_s);
    type(child<QLineEdit>(sheet, u"imapHost"_s), u"127.0.0.1"_s);
    type(child<QLineEdit>(sheet, u"smtpHost"_s), u"127.0.0.1"_s);
    QSignalSpy finished(&v, &QDialog::finished);
    auto* confirm = child<QPushButton>(sheet, u"accountConfirm"_s);
    // The first click must disable the button at once. click() does nothing on a disabled button,
    // so the second one can't start another save, and exactly one account is expected below.
    confirm->click();
    EXPECT_FALSE(confirm->isEnabled()) << "no second save while one runs";
    confirm->click();
    // The wait sees only signals that arrive while it runs, so it relies on the save finishing
    // through the event loop and not inside the click.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    ASSERT_EQ(store->accounts().size(), 1);
    EXPECT_EQ(store->accounts().first().emailAddress, u"new@example.com"_s);
    // The password is filed under the id of the stored account, which ties the two records
    // together.
    EXPECT_EQ(credentials.items.value(store->accounts().first().id), u"pw"_s);
}

TEST_F(AccountSheetTest, FailedSaveShowsTheAlertAndKeepsTheForm)
{
    // Makes the fake store refuse to save a password. The reason given here must reappear in
    // brackets at the end of the alert's text.
    credentials.failSaves = EmailCredentialError::saveFailed(-1, u"keyring locked"_s);
    EmailAccountManagementView& v = open();
    v.addAccount();
    EmailAccountEditSheet* sheet = v.accountSheet();
    choose(child<QComboBox>(sheet, u"accountService"_s), 4);
    type(child<QLineEdit>(sheet, u"accountAddress"_s), u"fail@example.com"_s);
    type(child<QLineEdit>(sheet, u"accountPassword"_s), u"pw"_s);
    auto* confirm = child<QPushButton>(sheet, u"accountConfirm"_s);
    confirm->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->errorAlert() != nullptr; }, 10000));
    EXPECT_EQ(sheet->errorAlert()->windowTitle(), u"错误"_s);
    EXPECT_EQ(sheet->errorAlert()->text(), u"系统密钥环不可用，邮箱密码未能保存，账户未添加（keyring locked）"_s);
    // An account without its password would be of no use, so a failed password save must leave no
    // account behind in the store.
    EXPECT_TRUE(store->accounts().isEmpty()) << "nothing claims the account was saved";
    EXPECT_EQ(v.viewModel().errorMessage(), std::optional<QString>(sheet->errorAlert()->text()));
    EXPECT_TRUE(confirm->isEnabled()) << "the save ended";
    QTest::mouseClick(child<QPushButton>(sheet->errorAlert(), u"alertOk"_s), Qt::LeftButton);
    EXPECT_FALSE(v.viewModel().errorMessage().has_value());
    // The same sheet object is still open with the typed address, so the user can try again
    // without entering the data anew.
    EXPECT_EQ(v.accountSheet(), sheet);
    EXPECT_EQ(child<QLineEdit>(sheet, u"accountAddress"_s)->text(), u"fail@example.com"_s);
    EXPECT_TRUE(v.isVisible());
}
