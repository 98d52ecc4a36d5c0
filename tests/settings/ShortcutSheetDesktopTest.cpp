// The shortcut sheet over an 800x600 window, driven with the real pointer
// and keyboard: a shortcut recorded with keys stays stored however the sheet
// is closed, and each way of closing calls the dismiss action once.
#include "SettingsDesktopFixture.h"
#include "settings/screens/ShortcutCaptureSheetView.h"
#include "voice/ShortcutCapture.h"
#include "voice/screens/ShortcutCaptureView.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace Qt::StringLiterals;

namespace {

using ShortcutSheetDesktopTest = test::SettingsDesktopFixture;

TEST_F(ShortcutSheetDesktopTest, EveryWayOfClosingKeepsTheRecordedShortcut)
{
    enum class Close { cancelButton, completeButton, escapeKey, windowManager };
    struct Case
    {
        const char* name;
        Close how;
    };
    const Case cases[] = {
        {"取消", Close::cancelButton},
        {"完成", Close::completeButton},
        {"Esc", Close::escapeKey},
        {"the window manager's close", Close::windowManager},
    };
    // One host serves all the rounds, while each round opens and deletes a sheet of its own over
    // it.
    QWidget host;
    ASSERT_TRUE(showActive(host));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a different shortcut with voice input off. Otherwise the values
        // recorded in the round before would already match and the checks below would prove
        // nothing.
        prefs.setVoiceInputShortcutKeyCode(40);
        prefs.setVoiceInputShortcutModifiers(0x100000);
        prefs.setEnableVoiceInput(false);
        // Fresh for each round and captured by reference, so it must outlive the sheet, which is
        // deleted at the end of the same round.
        int dismissed = 0;
        auto* sheet = new settings::ShortcutCaptureSheetView(prefs, [&] { ++dismissed; }, &host);
        sheet->open();
        ASSERT_TRUE(activate(*sheet));
        QTest::qWait(100);

        voice::ShortcutCapture& capture = sheet->captureView()->capture();
        ASSERT_TRUE(test::clickOn(sheet->captureView()->captureButton()));
        // The keys may only be sent once capturing has begun; sent earlier, they would not be
        // recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return capture.isCapturing(); }, 3000));
        // Drops the writes made by the reset above, leaving only what the recording itself stores.
        written.clear();
        ASSERT_TRUE(test::xdotool({u"key"_s, u"alt+b"_s}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !capture.isCapturing(); }, 3000));
        EXPECT_EQ(prefs.voiceInputShortcutKeyCode(), 11);
        EXPECT_EQ(prefs.voiceInputShortcutModifiers(), 0x80000u);
        EXPECT_TRUE(prefs.enableVoiceInput());
        // A copy, to be compared after closing: a longer list then means that closing wrote
        // something.
        const QStringList recorded = written;
        EXPECT_EQ(recorded, (QStringList{u"voiceInputShortcutKeyCode"_s, u"voiceInputShortcutModifiers"_s,
                                         u"enableVoiceInput"_s}));

        switch (c.how) {
        case Close::cancelButton:
            ASSERT_TRUE(test::clickOn(sheet->findChild<QPushButton*>(u"captureCancel"_s)));
            break;
        case Close::completeButton:
            ASSERT_TRUE(test::clickOn(sheet->findChild<QPushButton*>(u"captureComplete"_s)));
            break;
        case Close::escapeKey:
            ASSERT_TRUE(test::xdotool({u"key"_s, u"Escape"_s}));
            break;
        case Close::windowManager:
            // Here the window manager turns the keys into a close request, so one must be running
            // and bind Alt+F4 to it.
            ASSERT_TRUE(test::xdotool({u"key"_s, u"alt+F4"_s}));
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 3000));
        // Waits on after the sheet is hidden, so that a late second dismiss call would still be
        // counted.
        QTest::qWait(100);
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(prefs.voiceInputShortcutKeyCode(), 11);
        EXPECT_EQ(prefs.voiceInputShortcutModifiers(), 0x80000u);
        EXPECT_TRUE(prefs.enableVoiceInput());
        // Asks the store directly, as the preferences object alone would not prove that the value
        // got there.
        EXPECT_EQ(store.integerValue(u"voiceInputShortcutKeyCode"_s), std::optional<qint64>(11)) << "stored";
        EXPECT_EQ(written, recorded) << "closing writes nothing";
        delete sheet;
    }
}

} // namespace
