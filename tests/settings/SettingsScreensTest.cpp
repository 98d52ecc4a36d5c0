#include "platform/DefaultsStore.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "settings/screens/SettingsView.h"
#include "settings/screens/ShortcutCaptureSheetView.h"
#include "settings/screens/TabBar.h"
#include "settings/screens/TabBarItem.h"
#include "voice/screens/ShortcutCaptureView.h"

#include <QApplication>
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
    for (const Case c : {Case{false, 0}, Case{false, 1}, Case{false, 2}, Case{true, 0}, Case{true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.recordFirst << " " << c.closeHow);
        writes.clear();
        int dismissed = 0;
        auto* sheet = new settings::ShortcutCaptureSheetView(prefs, [&] { ++dismissed; });
        EXPECT_EQ(sheet->size(), QSize(500, 400));
        sheet->show();
        voice::ShortcutCapture& capture = sheet->captureView()->capture();
        capture.toggle();
        ASSERT_TRUE(capture.isMonitorInstalled());
        if (c.recordFirst)
            capture.handle({voice::KeyEventType::keyDown, 40, 0x80000}); // Option+K, its end still pending
        if (c.closeHow == 0)
            sheet->findChild<QPushButton*>(QStringLiteral("captureCancel"))->click();
        else if (c.closeHow == 1)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->close();
        EXPECT_FALSE(capture.isCapturing());
        EXPECT_FALSE(capture.isMonitorInstalled()) << "no filter is left to take the next key";
        EXPECT_EQ(dismissed, 1);
        if (c.recordFirst) {
            EXPECT_EQ(prefs.voiceInputShortcutKeyCode(), 40);
            EXPECT_EQ(prefs.voiceInputShortcutModifiers(), 0x80000u);
            EXPECT_TRUE(prefs.enableVoiceInput());
        } else {
            EXPECT_TRUE(writes.isEmpty()) << "nothing recorded, nothing written";
        }
        delete sheet;
    }
}

TEST_F(SettingsScreensTest, TheSheetOpensOnTheQuickTabAndOneHighlightSlides)
{
    preferences::LocalizationManager localization(prefs);
    int dismissed = 0;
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
    int selected = 0;
    for (settings::TabBarItem* item : bar->items())
        selected += item->isSelected();
    EXPECT_EQ(selected, 1);
    QTRY_COMPARE(bar->highlight()->geometry(), bar->item(settings::SettingsTab::email)->geometry());
    view->doneButton()->click();
    EXPECT_EQ(dismissed, 1);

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
        EXPECT_EQ(editor->toPlainText(), u"感谢您的邮件。我会尽快回复。");
        editor->clear();
    }
    EXPECT_EQ(store.stringValue(QStringLiteral("emailAutoReplyTemplate")), QString());
    preferences::UserPreferences reopened(store, dir.path());
    EXPECT_EQ(reopened.emailAutoReplyTemplate(), QString());
}

} // namespace
