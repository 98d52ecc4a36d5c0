/*
 * Runs the whole mail screen, an EmailView over an EmailViewModel, against a local store with two
 * accounts, and checks what the widgets show. SetUp builds the graph first, fills it with
 * accounts, folders and messages, and then creates and shows the view, which reads from it. The
 * test follows the account selected at the start, the failed folder load, a switch to the other
 * account and the sync action. Results that arrive through the event loop are awaited with
 * qWaitFor.
 */
#include "FakeCredentialStore.h"
#include "MailViewModelGraph.h"
#include "mail/ui/MailFolderListModel.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/EmailView.h"
#include "mail/ui/screens/MailSidebarView.h"
#include "mail/ui/screens/MessageListPane.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;
using namespace Qt::StringLiterals;

namespace {

// Starts at fixedRows, which skips the rows above the folders. Expected lists must be given in
// sorted order too.
QStringList folderNames(const MailFolderListModel* model)
{
    QStringList names;
    for (int row = MailFolderListModel::fixedRows; row < model->rowCount(); ++row)
        names << model->index(row).data(Qt::DisplayRole).toString();
    // In the view model's order; compared as a set.
    names.sort();
    return names;
}

// Two accounts with stored folders and no server behind them: a folder
// load fails at once (the fake credential store holds no password).
class MailScreenFrameTest : public ::testing::Test
{
protected:
    // Declared before graph, so it is destroyed after it.
    FakeCredentialStore credentials;
    std::unique_ptr<MailViewModelGraph> graph;
    EmailAccount first;
    EmailAccount second;
    std::unique_ptr<EmailView> view;

    // Reads graph->now, so the graph must exist before the first call.
    EmailAccount account(const QString& name)
    {
        EmailAccount a;
        a.id = QUuid::createUuid();
        a.displayName = name;
        a.emailAddress = name + u"@localhost"_s;
        a.imapHost = u"127.0.0.1"_s;
        a.imapPort = 9;
        a.createdAt = a.updatedAt = graph->now;
        return a;
    }

    void SetUp() override
    {
        graph = std::make_unique<MailViewModelGraph>(credentials, QUuid::createUuid().toString(QUuid::Id128));
        first = account(u"工作"_s);
        second = account(u"个人"_s);
        graph->addAccount(first);
        graph->addAccount(second);
        const EmailFolder inbox = graph->addFolder(first.id, u"INBOX"_s, EmailFolderType::inbox);
        graph->addFolder(first.id, u"R&D-Team"_s);
        // This name and the next two must not reach the sidebar, while "R&D-Team" must, although
        // it also holds "&" and "-".
        graph->addFolder(first.id, u"&XfJT0ZAB-"_s);
        graph->addFolder(first.id, u"   "_s);
        graph->addFolder(first.id, u"=?utf-8?q?x?="_s);
        graph->addFolder(second.id, u"INBOX"_s, EmailFolderType::inbox);
        graph->addFolder(second.id, u"Projects/2024"_s);
        graph->save(MailViewModelGraph::messages(inbox, 30, graph->now), inbox);

        auto vm = std::make_unique<EmailViewModel>(
            *graph->store, *graph->service, *graph->ai, *graph->notifications, *graph->background,
            *graph->preferences, *graph->images, [this] { return graph->now; });
        // The view takes over the view model here; tests reach it through viewModel().
        view = std::make_unique<EmailView>(std::move(vm), *graph->images,
                                           [](const QString&, int, QObject*, auto) {});
        view->resize(1300, 800);
        // A child widget counts as visible only once its window is shown, so the wait for the
        // error bar depends on this.
        view->show();
    }
    void TearDown() override
    {
        // The view goes first: its view model was built on objects of the graph, and its clock
        // reads graph->now.
        view.reset();
        graph.reset();
    }
};

TEST_F(MailScreenFrameTest, AccountChangeFolderFilterAndFailedLoadInTheErrorBar)
{
    EmailViewModel& vm = view->viewModel();
    MailSidebarView* sidebar = view->sidebar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.selectedAccountId().has_value(); }, 10000));
    // Either account may be the selected one, so the test works out both roles from this copy,
    // taken before the switch.
    const QUuid shownAccount = *vm.selectedAccountId();
    EXPECT_EQ(sidebar->accountPicker()->count(), 2);
    EXPECT_EQ(sidebar->accountPicker()->currentData().toUuid(), shownAccount);

    // The stored folders show at once; the ones still encoded are left out.
    const EmailAccount& shown = shownAccount == first.id ? first : second;
    const EmailAccount& other = shownAccount == first.id ? second : first;
    if (shownAccount == first.id) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->folderState() == u"folderList"_s; }, 10000));
        EXPECT_EQ(folderNames(sidebar->folderModel()), (QStringList{u"INBOX"_s, u"R&D-Team"_s}));
    }

    // The failed folder load of the appearance reaches the error bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->errorBar()->isVisible(); }, 20000));
    EXPECT_TRUE(view->errorLabel()->text().startsWith(u"加载文件夹失败: "_s))
        << view->errorLabel()->text().toStdString();

    // Choosing the other account: no folder stays selected from the first,
    // then the other account's folders show, by the part after the last "/".
    vm.setErrorMessage(std::nullopt);
    const int index = sidebar->accountPicker()->findData(other.id);
    sidebar->accountPicker()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it.
    Q_EMIT sidebar->accountPicker()->activated(index);
    // Checked without running the event loop: the account and the cleared folder must be in place
    // when the signal returns.
    EXPECT_EQ(vm.selectedAccountId(), other.id);
    EXPECT_FALSE(vm.selectedFolderId().has_value());
    // In sorted order, as folderNames returns them: "2024" comes before "INBOX" because digits
    // sort before capitals.
    const QStringList expected =
        other.id == first.id ? QStringList{u"INBOX"_s, u"R&D-Team"_s} : QStringList{u"2024"_s, u"INBOX"_s};
    ASSERT_TRUE(QTest::qWaitFor([&] { return folderNames(sidebar->folderModel()) == expected; }, 10000))
        << folderNames(sidebar->folderModel()).join(u',').toStdString();
    Q_UNUSED(shown);

    // "同步" is off while a sync runs.
    vm.setIsLoading(true);
    // No events run in between, so the action has to follow the flag directly.
    EXPECT_FALSE(view->syncAction()->isEnabled());
    vm.setIsLoading(false);
    EXPECT_TRUE(view->syncAction()->isEnabled());
}

} // namespace
