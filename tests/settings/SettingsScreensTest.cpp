/*
 * Drives the settings sheet and screens taken from it with clicks and key presses, then checks the
 * widgets, the preferences and the stored keys. The screens write through one UserPreferences into
 * a store on a temporary file, and the fixture counts the store's change signals by key. Where
 * closing matters, the view sits in a dialog that its dismiss callback closes, so Return, pushed
 * pages and the About window act as they would in a real window. The capture tests hand key events
 * straight to the capture object and then look at what was written, and in which order.
 */
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "settings/screens/AboutView.h"
#include "settings/screens/DataOtherSettingsTab.h"
#include "settings/screens/EmailSettingsTab.h"
#include "settings/screens/SettingsView.h"
#include "settings/screens/ShortcutCaptureSheetView.h"
#include "settings/screens/TabBar.h"
#include "settings/screens/TabBarItem.h"
#include "voice/screens/ShortcutCaptureView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;

namespace {

// gtest makes a new fixture for each test, so no setting passes from one to the next. The folder
// is declared first because the store's file lies in it, and the preferences come after the store
// they refer to.
class SettingsScreensTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences prefs{store, dir.path()};
    QHash<QString, int> writes;

    void SetUp() override
    {
        QObject::connect(&store, &platform::DefaultsStore::changed, &store,
                         [this](const QString& key) { ++writes[key]; });
    }
};

TEST_F(SettingsScreensTest, ClosingTheCaptureSheetEndsTheCapture)
{
    struct Case
    {
        bool recordFirst;
        int closeHow; // 0 cancel, 1 Esc, 2 window close
    };
    // Each way of closing is tried with and without a recorded key, so a path that forgets to end
    // the capture, or drops what it recorded, shows up by its pair of numbers.
    for (const Case c : {Case{false, 0}, Case{false, 1}, Case{false, 2}, Case{true, 0}, Case{true, 1}, Case{true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.recordFirst << " " << c.closeHow);
        // Known values to start from: key 9 must survive when nothing is recorded, and 11 must
        // replace it when something is. Voice input starts off, so finding it on proves that the
        // recording was written.
        prefs.setVoiceInputShortcutKeyCode(9);
        prefs.setVoiceInputShortcutModifiers(0x80000);
        prefs.setEnableVoiceInput(false);
        // Forgets the three writes just made, or the check that nothing was written could not
        // hold.
        writes.clear();
        int dismissed = 0;
        // Owned by hand until the delete at the end of the pass. The capture inside it is still
        // read after the sheet has closed, so the sheet must not delete itself on closing.
        auto* sheet = new settings::ShortcutCaptureSheetView(prefs, [&] { ++dismissed; });
        EXPECT_EQ(sheet->size(), QSize(500, 400));
        sheet->show();
        voice::ShortcutCapture& capture = sheet->captureView()->capture();
        capture.toggle();
        ASSERT_TRUE(capture.isMonitorInstalled());
        if (c.recordFirst)
            capture.handle({voice::KeyEventType::keyDown, 11, 0x80000}); // Option+B, its end still pending
        if (c.closeHow == 0)
            sheet->findChild<QPushButton*>(QStringLiteral("captureCancel"))->click();
        else if (c.closeHow == 1)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->close();
        // There is no wait before this, so closing has to end the capture at once and may not
        // leave it to a timer.
        EXPECT_FALSE(capture.isCapturing());
        EXPECT_FALSE(capture.isMonitorInstalled()) << "no filter is left to take the next key";
        // Exactly one call, however the sheet was closed. Cancel must not report once for the
        // button and again for the close that follows.
        EXPECT_EQ(dismissed, 1);
        // Every way of closing keeps what was recorded: the capture's end
        // writes it.
        const quint16 keyCode = c.recordFirst ? 11 : 9;
        EXPECT_EQ(prefs.voiceInputShortcutKeyCode(), keyCode);
        EXPECT_EQ(prefs.voiceInputShortcutModifiers(), 0x80000u);
        EXPECT_EQ(prefs.enableVoiceInput(), c.recordFirst);
        EXPECT_EQ(store.integerValue(QStringLiteral("voiceInputShortcutKeyCode")), std::optional<qint64>(keyCode)) << "stored, not only shown";
        if (!c.recordFirst) {
            EXPECT_TRUE(writes.isEmpty()) << "nothing recorded, nothing written";
        }
        delete sheet;
    }
}

TEST_F(SettingsScreensTest, TheSheetOpensOnTheQuickTabAndOneHighlightSlides)
{
    preferences::LocalizationManager localization(prefs);
    int dismissed = 0;
    // All hooks are empty and so is the map, so the sheet has to open without any system function
    // to call. The dismiss callback only counts, which leaves the view usable after Done.
    auto view = std::make_unique<settings::SettingsView>(prefs, localization, settings::SettingsHooks{},
                                                         QVariantMap{}, [&] { ++dismissed; });
    view->resize(900, 700);
    view->show();
    EXPECT_EQ(view->selectedTab(), settings::SettingsTab::quick);
    EXPECT_EQ(view->tabContent()->objectName(), u"quickSettingsTab");
    EXPECT_TRUE(view->footer()->text().contains(u"未知版本")) << view->footer()->text().toStdString();
    settings::TabBar* bar = view->tabBar();
    bar->item(settings::SettingsTab::email)->click();
    EXPECT_EQ(view->tabContent()->objectName(), u"emailSettingsTab");
    // Adds up the flags as 0 or 1. A sum of 1 means that the earlier tab gave up its selection
    // when the new one took it.
    int selected = 0;
    for (settings::TabBarItem* item : bar->items())
        selected += item->isSelected();
    EXPECT_EQ(selected, 1);
    // The highlight slides to its place, so its geometry is polled until it matches the item's and
    // not compared at once.
    QTRY_COMPARE(bar->highlight()->geometry(), bar->item(settings::SettingsTab::email)->geometry());
    view->doneButton()->click();
    EXPECT_EQ(dismissed, 1);

    // The first view was left on the email tab. A new one starts on the quick tab again, so the
    // choice of tab is not remembered between sheets.
    auto again = std::make_unique<settings::SettingsView>(prefs, localization, settings::SettingsHooks{},
                                                          QVariantMap{}, [] {});
    EXPECT_EQ(again->selectedTab(), settings::SettingsTab::quick);
}

TEST_F(SettingsScreensTest, AClearedTemplateStaysEmpty)
{
    preferences::LocalizationManager localization(prefs);
    prefs.setEmailAutoReplyEnabled(true);
    {
        settings::SettingsView view(prefs, localization, settings::SettingsHooks{}, QVariantMap{}, [] {});
        view.selectTab(settings::SettingsTab::email);
        auto* editor = view.tabContent()->findChild<QPlainTextEdit*>(QStringLiteral("autoReplyTemplate"));
        ASSERT_NE(editor, nullptr);
        // Nothing is stored yet, so the editor shows the built-in template. Clearing it below is
        // thus a real change that has to be written.
        EXPECT_EQ(editor->toPlainText(), u"感谢您的邮件。我会尽快回复。");
        editor->clear();
    }
    EXPECT_EQ(store.stringValue(QStringLiteral("emailAutoReplyTemplate")), QString());
    // A second set of preferences over the same store reads the value as a new start would. If an
    // empty text were taken for a missing one, the built-in template would come back here.
    preferences::UserPreferences reopened(store, dir.path());
    EXPECT_EQ(reopened.emailAutoReplyTemplate(), QString());
}

// The sheet as the window presents it: a dialog around the view.
struct Sheet
{
    // The view is a child of this dialog once the layout has taken it, so the dialog deletes it
    // and the plain pointer below must not.
    QDialog dialog;
    settings::SettingsView* view = nullptr;
    int dismissed = 0;

    Sheet(preferences::UserPreferences& prefs, preferences::LocalizationManager& localization)
    {
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callback keeps the address of this Sheet, so the object has to stay where it was
        // built; the tests hold it as a local. The view does not close its window itself: that is
        // done here.
        view = new settings::SettingsView(prefs, localization, settings::SettingsHooks{}, QVariantMap{}, [this] {
            ++dismissed;
            dialog.close();
        });
        layout->addWidget(view);
        dialog.resize(900, 700);
        dialog.show();
        (void)QTest::qWaitForWindowExposed(&dialog);
    }
};

TEST_F(SettingsScreensTest, ReturnClosesTheSheetWhicheverTabIsShown)
{
    preferences::LocalizationManager localization(prefs);
    for (const settings::SettingsTab tab : {settings::SettingsTab::quick, settings::SettingsTab::email,
                                            settings::SettingsTab::data}) {
        SCOPED_TRACE(settings::rawValue(tab).toString().toStdString());
        Sheet sheet(prefs, localization);
        sheet.view->tabBar()->item(tab)->click();
        EXPECT_EQ(sheet.view->selectedTab(), tab);
        EXPECT_TRUE(sheet.view->doneButton()->isDefault());
        // Inside a QDialog push buttons are autoDefault unless told otherwise, and one that has
        // the focus then takes Return for itself. Any button added to a tab has to switch this
        // off, or Return would press it and not Done.
        for (QPushButton* button : sheet.view->tabContent()->findChildren<QPushButton*>())
            EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        // Sent to the dialog, which passes Return on to its default button. That one press must
        // both call the callback and close the window.
        QTest::keyClick(&sheet.dialog, Qt::Key_Return);
        EXPECT_EQ(sheet.dismissed, 1);
        EXPECT_FALSE(sheet.dialog.isVisible());
    }
}

TEST_F(SettingsScreensTest, AnAITabLinkPushesOverTheWholeSheetAndComesBack)
{
    preferences::LocalizationManager localization(prefs);
    Sheet sheet(prefs, localization);
    sheet.view->tabBar()->item(settings::SettingsTab::aiModel)->click();
    auto* link = sheet.view->tabContent()->findChild<QPushButton*>(QStringLiteral("servicesLink"));
    ASSERT_NE(link, nullptr);
    QStackedWidget* stack = sheet.view->navigationStack();
    // Kept to compare with later: coming back must show this same page, not a newly built one.
    QWidget* root = stack->currentWidget();
    link->click();
    ASSERT_EQ(stack->count(), 2);
    QWidget* pushed = stack->currentWidget();
    EXPECT_EQ(pushed->objectName(), u"pushedPage");
    EXPECT_FALSE(sheet.view->tabBar()->isVisible()) << "the page covers the tab bar too";
    EXPECT_FALSE(sheet.view->doneButton()->isVisible());
    auto* back = pushed->findChild<QPushButton*>(QStringLiteral("backButton"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->accessibleName(), back->text());
    back->click();
    // The root page is current again at once, but the pushed page may stay in the stack a little
    // longer, which is why the count at the end is polled. The pushed pointer should not be used
    // from here on.
    EXPECT_EQ(stack->currentWidget(), root);
    EXPECT_TRUE(sheet.view->tabBar()->isVisible());
    EXPECT_EQ(sheet.view->selectedTab(), settings::SettingsTab::aiModel);
    QTRY_COMPARE(stack->count(), 1);
}

TEST_F(SettingsScreensTest, AboutOpensOverTheDataTabAndReturnsToIt)
{
    preferences::LocalizationManager localization(prefs);
    Sheet sheet(prefs, localization);
    sheet.view->tabBar()->item(settings::SettingsTab::data)->click();
    auto* data = qobject_cast<settings::DataOtherSettingsTab*>(sheet.view->tabContent());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->aboutButton()->accessibleName(), data->aboutButton()->findChildren<QLabel*>().value(1)->text());
    data->aboutButton()->click();
    // A QPointer turns null when its object is deleted, which lets the test see below that About
    // is really destroyed and not just hidden.
    QPointer<settings::AboutView> about = data->aboutView();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->size(), QSize(500, 600));
    data->aboutButton()->click();
    EXPECT_EQ(data->aboutView(), about.data()) << "one About at a time";
    // Return belongs to About alone while it is open. If it reached the sheet's default button as
    // well, the dialog would close and dismissed would be 1.
    QTest::keyClick(about, Qt::Key_Return);
    QTRY_VERIFY(about.isNull());
    EXPECT_FALSE(data->showAbout());
    EXPECT_TRUE(sheet.dialog.isVisible());
    EXPECT_EQ(sheet.view->tabContent(), data);
    EXPECT_EQ(sheet.dismissed, 0);
}

TEST_F(SettingsScreensTest, MailSwitchesShowTheFirstRunValuesAndWriteTheirKeys)
{
    struct Case
    {
        const char16_t* label;
        const char* key;
        bool firstRun;
    };
    // The last column is what a box shows while its key is not stored. Changing a default in the
    // preferences means changing it here too.
    const Case cases[] = {
        {u"启用新邮件通知", "emailNotificationsEnabled", true},
        {u"显示附件", "emailShowAttachments", false},
        {u"显示图片", "emailShowImages", false},
        {u"启用自动回复", "emailAutoReplyEnabled", false},
        {u"发送读回执", "emailReadReceiptEnabled", false},
        {u"智能标签", "emailAISmartTaggingEnabled", true},
        {u"AI摘要", "emailAISummaryEnabled", true},
        {u"优先级检测", "emailAIPriorityDetectionEnabled", true},
    };
    settings::EmailSettingsTab tab(prefs);
    EXPECT_TRUE(writes.isEmpty()) << "showing the tab writes nothing";
    EXPECT_EQ(tab.templateEditor()->toPlainText(), u"感谢您的邮件。我会尽快回复。");
    EXPECT_EQ(tab.templateEditor()->accessibleName(), u"自动回复模板");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QCheckBox* box = tab.toggle(QString::fromUtf16(c.label));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->accessibleName(), box->text());
        EXPECT_EQ(box->isChecked(), c.firstRun);
        // One click must store the opposite of the first-run value under the box's own key:
        // emailShowImages goes from false to true, emailAISummaryEnabled from true to false.
        box->click();
        EXPECT_EQ(store.boolValue(QString::fromLatin1(c.key)), !c.firstRun);
    }
}

TEST_F(SettingsScreensTest, TheCaptureSheetRecordsFnControlAloneAndOptionV)
{
    struct Case
    {
        const char* name;
        voice::ShortcutKeyEvent event;
        quint16 keyCode;
        quint32 modifiers;
        bool cancelAfter; // cancel once the recording has ended
    };
    // A modifier key pressed alone is stored without its own flag: FN arrives with 0x800000 and is
    // kept as 63 with 0, Control arrives as 59 and is kept as 65535 with 0. Option+V is a real
    // combination and keeps 0x80000.
    const Case cases[] = {
        {"FN", {voice::KeyEventType::flagsChanged, 63, 0x800000}, 63, 0, false},
        {"Control alone", {voice::KeyEventType::flagsChanged, 59, 0x40000}, 65535, 0, false},
        {"Option+V", {voice::KeyEventType::keyDown, 9, 0x80000}, 9, 0x80000, false},
        {"Option+V, then cancel", {voice::KeyEventType::keyDown, 9, 0x80000}, 9, 0x80000, true},
    };
    // The capture ends a short while after the key, on the scaled clock. The factor holds for the
    // whole process, so the test puts it back to 1.0 at its end.
    platform::TimeScale::setFactor(0.05);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.setVoiceInputShortcutKeyCode(40);
        prefs.setVoiceInputShortcutModifiers(0x100000); // unlike every case, so each write shows
        prefs.setEnableVoiceInput(false);
        writes.clear();
        QStringList order;
        // A second listener beside the fixture's, since a count by key cannot show order. It
        // refers to a list local to this pass, so it is disconnected before that list goes out of
        // scope.
        const QMetaObject::Connection watch = QObject::connect(
            &store, &platform::DefaultsStore::changed, &store, [&order](const QString& key) { order << key; });
        int dismissed = 0;
        auto sheet = std::make_unique<settings::ShortcutCaptureSheetView>(prefs, [&] { ++dismissed; });
        sheet->show();
        voice::ShortcutCapture& capture = sheet->captureView()->capture();
        capture.toggle();
        // True means that the capture took the event. The recording is not over yet, which is why
        // the next line waits for it to end.
        ASSERT_TRUE(capture.handle(c.event));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !capture.isCapturing(); }, 2000));
        EXPECT_FALSE(capture.isMonitorInstalled());
        EXPECT_EQ(prefs.voiceInputShortcutKeyCode(), c.keyCode);
        EXPECT_EQ(prefs.voiceInputShortcutModifiers(), c.modifiers);
        EXPECT_TRUE(prefs.enableVoiceInput());
        // The switch comes last, so whatever reacts to voice input being turned on already finds
        // the new key code and modifiers in place.
        EXPECT_EQ(order, (QStringList{QStringLiteral("voiceInputShortcutKeyCode"),
                                      QStringLiteral("voiceInputShortcutModifiers"),
                                      QStringLiteral("enableVoiceInput")}))
            << "key code, modifiers, switch, in that order";
        QObject::disconnect(watch);
        if (c.cancelAfter) {
            // By now the recording has ended and been written, so cancel only closes the sheet and
            // does not bring back the earlier shortcut.
            sheet->findChild<QPushButton*>(QStringLiteral("captureCancel"))->click();
            EXPECT_EQ(prefs.voiceInputShortcutKeyCode(), c.keyCode) << "cancel keeps the recording";
            EXPECT_EQ(prefs.voiceInputShortcutModifiers(), c.modifiers);
            EXPECT_TRUE(prefs.enableVoiceInput());
        } else {
            sheet->findChild<QPushButton*>(QStringLiteral("captureComplete"))->click();
        }
        EXPECT_EQ(dismissed, 1);
    }
    platform::TimeScale::setFactor(1.0);
}

} // namespace
