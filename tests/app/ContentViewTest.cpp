/*
 * Drives the main window as a user would, with clicks, key presses and dialogs on a shown window,
 * and checks what the window, its screens and its sheets then report. Each test gets a defaults
 * file in its own temporary folder, calls makeView to say whether onboarding is already done, and
 * then acts on the view. The preferences are built on the store and the view on the preferences,
 * so the order of creation matters. Several checks search the application's top-level widgets, so
 * dialogs left open by one test must be closed before the next.
 */
#include "app/screens/ContentView.h"
#include "app/screens/SharedHooks.h"
#include "ai/screens/AIModelSettingsTab.h"
#include "correction/CommonMistakeManager.h"
#include "correction/screens/CommonMistakeManagementView.h"
#include "speech/screens/ModelFileInfoView.h"
#include "voice/screens/HighFrequencyWordExtractionView.h"
#include "settings/screens/OnboardingView.h"
#include "settings/screens/SettingsView.h"

#include "TestEnv.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "video/VideoListViewModel.h"
#include "video/VideoProcessorViewModel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tarno;
using app::SidebarItem;

namespace {

class ContentViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing has written this file yet, so a test starts with unset preferences and sees none
        // that another test stored.
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults);
    }

    void TearDown() override
    {
        // A failed ASSERT can leave a file panel or an alert open, and visibleTopLevel would find
        // it in the next test. The list is a copy, so windows that leave it while closing do not
        // disturb the loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        view.reset();
    }

    void makeView(bool onboarded)
    {
        // Stored before the view is constructed, so the view can start in the main interface and
        // not in onboarding.
        if (onboarded)
            preferences->setHasCompletedOnboarding(true);
        view = std::make_unique<app::ContentView>(*preferences);
        view->resize(800, 600);
        view->show();
        // The tests send mouse and key events and read row rectangles, which need a window that is
        // really on screen. A failed ASSERT here returns from makeView only; the test that called
        // it goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    QString screenTitle() const
    {
        // A placeholder's title label, or a built page's own title.
        auto* label = view->currentScreen()->findChild<QLabel*>(QStringLiteral("placeholderTitle"));
        return label ? label->text() : view->currentScreen()->windowTitle();
    }

    // Returns the first visible top-level widget of type T, or null. Hidden ones are skipped
    // because a closed dialog can stay in the list until its deferred deletion runs. The list has
    // no promised order, so use this where at most one such widget is open.
    template <class T>
    static T* visibleTopLevel()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                return t;
        }
        return nullptr;
    }

    // Members are destroyed from the bottom up: the view before the preferences it was given,
    // those before their store, and the folder with the file last.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<app::ContentView> view;
};

TEST_F(ContentViewTest, FirstLaunchShowsOnlyTheOnboardingUntilItIsDone)
{
    makeView(false);
    EXPECT_TRUE(view->isShowingOnboarding());
    // During onboarding the sidebar and the actions are null, not just hidden, so callers have to
    // check them before use.
    EXPECT_EQ(view->sidebar(), nullptr);
    EXPECT_EQ(view->openFileAction(), nullptr) << "no Ctrl+O during onboarding";
    EXPECT_EQ(view->settingsAction(), nullptr);

    auto* wizard = view->findChild<settings::OnboardingView*>();
    ASSERT_NE(wizard, nullptr);
    // The change to the main interface has to happen inside this call, because the checks below
    // follow it without waiting.
    wizard->model().complete();

    EXPECT_FALSE(view->isShowingOnboarding());
    EXPECT_EQ(view->selectedSidebarItem(), SidebarItem::voiceInput);
    EXPECT_EQ(view->currentScreen()->objectName(), QStringLiteral("voiceInputView"));
    // Read from the store and not from the preferences object, to show that the flag was passed
    // on.
    EXPECT_EQ(defaults->boolValue(QStringLiteral("hasCompletedOnboarding")), true);
}

TEST_F(ContentViewTest, SidebarSelectsFeaturesAndNeverBecomesEmpty)
{
    makeView(true);
    QListView* sidebar = view->sidebar();
    ASSERT_EQ(sidebar->model()->rowCount(), 11);
    EXPECT_EQ(sidebar->currentIndex().row(), 0);

    // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to the
    // list view itself.
    const QRect diaryRow = sidebar->visualRect(sidebar->model()->index(2, 0));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, diaryRow.center());
    EXPECT_EQ(view->selectedSidebarItem(), SidebarItem::diary);
    EXPECT_EQ(screenTitle(), QStringLiteral("日记"));

    // Clicking, or Ctrl-clicking, the selected row keeps it selected.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, diaryRow.center());
    // In Qt's single selection mode, Ctrl-click on the selected row normally clears it, which
    // would leave no feature chosen.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier, diaryRow.center());
    EXPECT_EQ(view->selectedSidebarItem(), SidebarItem::diary);
    // Qt keeps the current row and the selection apart, so the selection is checked on its own.
    EXPECT_TRUE(sidebar->selectionModel()->isSelected(sidebar->model()->index(2, 0)));
}

TEST_F(ContentViewTest, OpenFileExistsOnlyOnTheVideoScreen)
{
    makeView(true);
    EXPECT_FALSE(view->openFileAction()->isVisible());
    // Qt does not fire the shortcut of an invisible action, so hiding it on this screen is enough
    // to silence Ctrl+O.
    QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(visibleTopLevel<QFileDialog>(), nullptr);

    view->selectSidebarItem(SidebarItem::videoProcessing);
    EXPECT_TRUE(view->openFileAction()->isVisible());
    EXPECT_EQ(view->toolbar()->actions().first(), view->openFileAction());
    EXPECT_EQ(view->openFileAction()->toolTip(), QStringLiteral("选择视频文件"));
    // A shortcut with the default window context fires only in the active window, so the window is
    // activated before the key is sent.
    view->activateWindow();
    QTest::keyClick(view.get(), Qt::Key_O, Qt::ControlModifier);
    // The panel must open without blocking: a nested exec() would keep keyClick from returning,
    // and this line would not be reached.
    QFileDialog* panel = visibleTopLevel<QFileDialog>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("选择视频文件"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    panel->reject();

    view->selectSidebarItem(SidebarItem::email);
    EXPECT_FALSE(view->openFileAction()->isVisible());
}

TEST_F(ContentViewTest, ChosenFilesGoToTheVideoViewModelInOneCall)
{
    makeView(true);
    view->selectSidebarItem(SidebarItem::videoProcessing);
    view->openFile();
    QFileDialog* panel = visibleTopLevel<QFileDialog>();
    ASSERT_NE(panel, nullptr);
    // Nothing creates these three files; only their names matter here, so the view model must take
    // the list without needing the files on disk.
    const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.mp4"))),
                           QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.mov"))),
                           QUrl::fromLocalFile(dir.filePath(QStringLiteral("c.avi")))};
    // Emitted by hand in place of picking files in the panel. All three paths travel in one
    // signal, as they do when a user accepts a selection of several files.
    Q_EMIT panel->filesSelected({urls[0].toLocalFile(), urls[1].toLocalFile(), urls[2].toLocalFile()});
    EXPECT_EQ(view->viewModel().appState().kind(), video::AppState::Case::multipleVideos);
    // QList compares element by element, so the order of the files has to survive as well.
    EXPECT_EQ(view->viewModel().multipleVideoURLs(), urls);
    panel->reject();
}

TEST_F(ContentViewTest, VideoErrorRaisesTheAlertOnAnyScreenUntilAcknowledged)
{
    makeView(true);
    // The email screen has nothing to do with video, which shows that the alert belongs to the
    // window and not to the video screen.
    view->selectSidebarItem(SidebarItem::email);
    view->viewModel().setErrorMessage(QStringLiteral("视频加载失败"));
    QMessageBox* alert = view->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("错误"));
    EXPECT_EQ(alert->text(), QStringLiteral("视频加载失败"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("确定"));

    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    // Acknowledging the alert also clears the message in the view model, so the error does not
    // stay behind as state.
    EXPECT_EQ(view->viewModel().errorMessage(), std::nullopt);
    // The alert may go away only once the event loop has run, so its pointer is polled. Without
    // the wait, the second error could be checked against the first alert.
    QTRY_VERIFY(view->errorAlert() == nullptr);

    view->viewModel().setErrorMessage(QStringLiteral("第二个错误"));
    ASSERT_NE(view->errorAlert(), nullptr);
    EXPECT_EQ(view->errorAlert()->text(), QStringLiteral("第二个错误"));
}

TEST_F(ContentViewTest, SettingsSheetOpensAgainAfterItCloses)
{
    makeView(true);
    view->settingsAction()->trigger();
    QDialog* sheet = view->settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->minimumSize(), QSize(800, 600));
    EXPECT_EQ(sheet->maximumSize(), QSize(1000, 800));
    sheet->close();
    // Wait for the old sheet to be gone, or the second trigger might be judged by the sheet that
    // is just closing.
    QTRY_VERIFY(view->settingsSheet() == nullptr);
    view->settingsAction()->trigger();
    ASSERT_NE(view->settingsSheet(), nullptr);
    EXPECT_TRUE(view->settingsSheet()->isVisible());
}

TEST_F(ContentViewTest, TheBatchListOpensTheSameSettingsViewEvenDuringARun)
{
    makeView(true);
    // The toolbar's sheet, to compare with.
    view->settingsAction()->trigger();
    ASSERT_NE(view->settingsSheet(), nullptr);
    // The meta-object belongs to the class and not to the instance, so the pointer outlives this
    // sheet. Comparing it later shows that the batch list's sheet holds exactly the same class and
    // not a subclass.
    const QMetaObject* toolbarView = view->settingsSheet()->findChild<settings::SettingsView*>()->metaObject();
    view->settingsSheet()->close();
    QTRY_VERIFY(view->settingsSheet() == nullptr);

    view->selectSidebarItem(SidebarItem::videoProcessing);
    // Two files are the least that bring up the batch list; its screen holds the batchSettings
    // button.
    view->viewModel().handleDroppedURLs({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.mp4"))),
                                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.mp4")))});
    QPushButton* button = nullptr;
    // The assignment inside the condition leaves the found button in the variable once the polling
    // succeeds.
    QTRY_VERIFY((button = view->currentScreen()->findChild<QPushButton*>(QStringLiteral("batchSettings"))));
    // The cast is not checked at run time, so it relies on the object being a VideoListViewModel.
    // A null pointer passes through it and is caught on the next line.
    auto* batch = static_cast<video::VideoListViewModel*>(view->viewModel().videoListViewModel());
    ASSERT_NE(batch, nullptr);
    batch->processSelectedVideos();
    // Asserted first, so that the enabled button below is seen during a run and not on an idle
    // list.
    ASSERT_TRUE(batch->isProcessing());
    EXPECT_TRUE(button->isEnabled());

    // Presses the button and looks the sheet up by object name. Asking for a visible one skips a
    // sheet that is closed but not yet deleted.
    auto openSheet = [&]() -> QDialog* {
        button->click();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("batchSettingsSheet") && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    };
    QDialog* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->minimumSize(), QSize(800, 600));
    EXPECT_EQ(sheet->maximumSize(), QSize(1000, 800));
    // The opening size lies between the two limits, 800 by 600 and 1000 by 800, so the sheet can
    // be resized both ways.
    EXPECT_EQ(sheet->size(), QSize(900, 700));
    auto* settingsView = sheet->findChild<settings::SettingsView*>();
    ASSERT_NE(settingsView, nullptr);
    EXPECT_EQ(settingsView->metaObject(), toolbarView);
    EXPECT_EQ(settingsView->selectedTab(), settings::SettingsTab::quick);
    EXPECT_EQ(sheet->windowTitle(), settingsView->windowTitle());
    // A second press raises the one sheet.
    EXPECT_EQ(openSheet(), sheet);

    // Done dismisses it; the next press opens a fresh one.
    QPointer<QDialog> closed(sheet);
    settingsView->doneButton()->click();
    // QPointer turns null when the dialog is destroyed, so this waits for the deletion itself and
    // not just for the sheet to hide.
    QTRY_VERIFY(closed.isNull());
    // Let the run end first, so the next press also covers an idle list.
    QTRY_VERIFY(!batch->isProcessing());
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<settings::SettingsView*>()->selectedTab(), settings::SettingsTab::quick);
}

// The AI tab of the sheet the toolbar opens, wired as the program wires it
// at start: the program's own dictionary, frequent-word and model pages in
// place of the tab's placeholders.
TEST_F(ContentViewTest, TheAITabOfTheProgramsSheetShowsTheRealPages)
{
    // Called before the window and its sheet are built, so the tab finds the program's pages when
    // it is created.
    app::wireSharedHooks();
    auto& mistakes = correction::CommonMistakeManager::shared();
    mistakes.addMistake(QStringLiteral("在线"), QStringLiteral("再现"), 1, 0.9);
    mistakes.addMistake(QStringLiteral("以经"), QStringLiteral("已经"), 2, 0.8);
    // The manager is shared by the whole process and may already hold entries, so the count is
    // read back and not taken to be 2.
    const auto count = mistakes.mistakes().size();
    ASSERT_GE(count, 2);

    makeView(true);
    view->settingsAction()->trigger();
    ASSERT_NE(view->settingsSheet(), nullptr);
    auto* settingsView = view->settingsSheet()->findChild<settings::SettingsView*>();
    ASSERT_NE(settingsView, nullptr);
    settingsView->selectTab(settings::SettingsTab::aiModel);
    auto* tab = settingsView->findChild<ai::AIModelSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    for (const char* placeholder : {"highFrequencyPlaceholder", "modelFileInfoPlaceholder"})
        EXPECT_EQ(tab->findChild<QWidget*>(QString::fromLatin1(placeholder)), nullptr) << placeholder;
    EXPECT_NE(tab->findChild<voice::HighFrequencyWordExtractionView*>(), nullptr);
    EXPECT_NE(tab->findChild<speech::ModelFileInfoView*>(), nullptr);

    auto* link = tab->findChild<QPushButton*>(QStringLiteral("mistakesLink"));
    ASSERT_NE(link, nullptr);
    // The link is a button with labels inside it, so its text is collected from those labels. With
    // 2 entries, one of them must read "2 个" in Chinese.
    QStringList linkTexts;
    for (const QLabel* label : link->findChildren<QLabel*>())
        linkTexts.append(label->text());
    EXPECT_TRUE(linkTexts.contains(preferences::localizedFormat(u"%lld 个", {count}))) << linkTexts.join(u'|').toStdString();

    // The link pushes the dictionary page over the whole sheet.
    link->click();
    // The pushed page is the current one of the sheet's own stack, so the search below is limited
    // to it and cannot match a widget in the tab underneath.
    QWidget* pushed = settingsView->navigationStack()->currentWidget();
    ASSERT_NE(pushed, nullptr);
    EXPECT_NE(pushed->findChild<correction::CommonMistakeManagementView*>(), nullptr);
    EXPECT_EQ(pushed->findChild<QWidget*>(QStringLiteral("mistakePagePlaceholder")), nullptr);
    // A picture for a person to look at; no check depends on it.
    view->settingsSheet()->grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/settings-ai-dictionary-page.png"));
}

TEST_F(ContentViewTest, TheChatPageOpensTheWindowsOneSettingsSheet)
{
    makeView(true);
    view->selectSidebarItem(SidebarItem::aiChat);
    auto* create = view->currentScreen()->findChild<QPushButton*>(QStringLiteral("createSessionButton"));
    ASSERT_NE(create, nullptr);
    create->click();
    QPushButton* open = nullptr;
    // The settings button shows up only some time after the session is created, so it is polled
    // for.
    QTRY_VERIFY((open = view->currentScreen()->findChild<QPushButton*>(QStringLiteral("openSettingsButton"))));
    open->click();
    ASSERT_NE(view->settingsSheet(), nullptr);
    EXPECT_TRUE(view->settingsSheet()->isVisible());
    open->click();
    // Counts visible dialogs of every kind, adding 0 or 1 for each widget, so a second sheet
    // stacked on the first would give 2.
    int sheets = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        sheets += qobject_cast<QDialog*>(w) && w->isVisible();
    EXPECT_EQ(sheets, 1) << "a second click raises the same sheet";
}

TEST_F(ContentViewTest, MainWindowScreenshot)
{
    makeView(true);
    EXPECT_GE(view->minimumSizeHint().width(), 720);
    EXPECT_GE(view->minimumSizeHint().height(), 520);
    const QImage shot = view->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString path = test::TestEnv::artifactsDir() + QStringLiteral("/main-window.png");
    ASSERT_TRUE(shot.save(path));
    // The selected row carries the accent fill; other rows stay clear.
    QListView* sidebar = view->sidebar();
    // visualRect is relative to the viewport while the picture covers the whole window, so both
    // rows are shifted by the viewport's origin. The positions fit the picture's pixels at a
    // device pixel ratio of 1.
    const QPoint origin = sidebar->viewport()->mapTo(view.get(), QPoint());
    const QRect first = sidebar->visualRect(sidebar->model()->index(0, 0)).translated(origin);
    const QRect second = sidebar->visualRect(sidebar->model()->index(1, 0)).translated(origin);
    // Both rows are sampled at the same spot, 6 pixels from the left edge at mid height. Only a
    // difference is asked for, so the test does not depend on the theme's accent colour.
    const QColor selectedFill = shot.pixelColor(first.left() + 6, first.center().y());
    const QColor plainFill = shot.pixelColor(second.left() + 6, second.center().y());
    EXPECT_NE(selectedFill, plainFill);
}

} // namespace
