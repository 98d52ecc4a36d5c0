// The quick tab over fake system hooks: hints by shortcut, the languages, the
// permission rows, the microphone test's lines and alerts, the toolbar test.
#include "LogCapture.h"
#include "TestEnv.h"

#include "platform/DefaultsStore.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "preferences/WaveformWindowOptions.h"
#include "settings/screens/PermissionAndToolbarTests.h"
#include "settings/screens/PermissionStatusView.h"
#include "settings/screens/QuickSettingsTab.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarno;
using preferences::localized;
using settings::QuickSettingsTab;

namespace {

constexpr double kFastTime = 0.05; // the 3 s hide in 150 ms

// Members are built in the order they are declared and destroyed in reverse. The temporary folder
// therefore exists before the store opens its file in it, and the store before the preferences
// that use it. The hooks capture the fixture itself, so a tab made from them must go before the
// fixture does.
class QuickSettingsTabTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences prefs{store, dir.path()};
    preferences::LocalizationManager localization{prefs};
    voice::WaveformWindowManager waveform{prefs};
    // Counts the store's change signals by key. Writes made while a test prepares its preferences
    // count too, so a test clears this just before the action it measures.
    QHash<QString, int> writes;
    // What the fake system answers, one reading after another; the last repeats.
    QList<int> microphoneAnswers{3};
    // The index of the next answer, as well as a count. With the answers {0, 3} the readings give
    // 0, then 3, then 3 again. A test that puts in a new list of several answers must set this
    // back to 0, or the first ones are skipped.
    int microphoneReads = 0;
    using Missing = platform::AccessibilityTrust::Missing;
    bool trusted = true;
    // What the check finds missing while not trusted.
    Missing missing = Missing::xtest;
    int microphonePaneOpened = 0;
    int accessibilityPaneOpened = 0;
    // What the desktop made of the shortcut, where the tab is given it.
    platform::DesktopShortcutStatus desktop;
    // Read once, when hooks() builds the struct, so it has to be set before tab() is called. The
    // trust flags are read at every check and may change while a tab is open.
    bool withDesktop = false;

    void SetUp() override
    {
        QObject::connect(&store, &platform::DefaultsStore::changed, &store,
                         [this](const QString& key) { ++writes[key]; });
    }
    // gtest runs this even when a failed ASSERT leaves the test body early, so neither a test
    // window nor a shortened time scale reaches the next test.
    void TearDown() override
    {
        waveform.cleanup();
        platform::TimeScale::setFactor(1.0);
    }

    // The functions hold a pointer to the fixture and read its fields when they are called. A test
    // can thus change what the system answers while a tab is already showing.
    settings::SettingsHooks hooks()
    {
        settings::SettingsHooks h;
        h.microphoneStatus = [this](std::function<void(int)> done) {
            // The answer is picked and counted when the reading is asked for, not when it is
            // delivered, so changing the list afterwards does not alter a reply on its way. The
            // smaller of the two numbers keeps the index on the last answer. An empty list would
            // give index -1, for which value() returns 0.
            const int answer = microphoneAnswers.value(std::min<qsizetype>(microphoneReads, microphoneAnswers.size() - 1));
            ++microphoneReads;
            // The real reading answers later, as this does.
            QTimer::singleShot(0, qApp, [done = std::move(done), answer] { done(answer); });
        };
        h.accessibilityCheck = [this] { return trusted ? Missing::none : missing; };
        h.openMicrophoneSettings = [this] { ++microphonePaneOpened; };
        h.openAccessibilitySettings = [this] { ++accessibilityPaneOpened; };
        h.waveformWindow = &waveform;
        if (withDesktop)
            h.desktopShortcut = &desktop;
        return h;
    }
    // The tab has to be shown, because isVisible() is false for every child of a window that is
    // not, and the tests tell the hints and rows apart by it.
    std::unique_ptr<QuickSettingsTab> tab()
    {
        auto t = std::make_unique<QuickSettingsTab>(prefs, localization, hooks());
        t->resize(860, 1200);
        t->show();
        return t;
    }
    // The alert comes only after the microphone reading has answered through the event loop, hence
    // the wait. When the 2 s run out the result may be null, so callers assert on it before they
    // use it.
    static QMessageBox* openAlert(QuickSettingsTab& t)
    {
        (void)QTest::qWaitFor([&] { return t.tests().alert() && t.tests().alert()->isVisible(); }, 2000);
        return t.tests().alert();
    }
    // Keeps the order of buttons(), which is the order the tests rely on when they press first()
    // or at(1).
    static QStringList buttonTexts(QMessageBox* box)
    {
        QStringList texts;
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        return texts;
    }
};

// One tab lives through all the cases, so the hints and the shortcut line must follow each change
// of the preferences without the tab being opened again.
TEST_F(QuickSettingsTabTest, HintsFollowTheShortcutKey)
{
    struct Case
    {
        quint16 key;
        quint32 modifiers;
        bool fnHint;
        bool controlHints;
        const char16_t* shown;
    };
    // 65535 is the key code kept for Control pressed alone, with no modifiers, and it is the case
    // that brings the Control hints. A plain key such as W brings neither kind of hint, and the
    // line then shows only its name.
    const Case cases[] = {
        {63, 0x800000, true, false, u"Fn"},
        {65535, 0, false, true, u"Ctrl"},
        {49, 0x100000 | 0x20000, false, false, u"Shift+Super+Space"},
        {13, 0, false, false, u"W"},
    };
    prefs.setEnableVoiceInput(true);
    auto t = tab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Key code and modifiers are two separate writes, so between them the tab briefly sees the
        // new key with the old modifiers. The checks wait until both are set.
        prefs.setVoiceInputShortcutKeyCode(c.key);
        prefs.setVoiceInputShortcutModifiers(c.modifiers);
        ASSERT_NE(t->fnHint(), nullptr);
        EXPECT_EQ(t->fnHint()->isVisible(), c.fnHint);
        EXPECT_EQ(t->controlHints()->isVisible(), c.controlHints);
        const QString line = preferences::localizedFormat(u"当前快捷键：%@", {QString::fromUtf16(c.shown)});
        EXPECT_EQ(t->currentShortcutLine()->text(), line);
        EXPECT_EQ(t->currentShortcutLine()->accessibleName(), line);
    }

    // Off: the block and the long footer go, the short one shows.
    t->voiceInputToggle()->click();
    // The click must reach the stored preference, not only the box. With voice input off,
    // voiceBlock() still returns a hidden widget, while fnHint() and permissionView() return null,
    // so code using those two has to check them first.
    EXPECT_FALSE(prefs.enableVoiceInput());
    EXPECT_FALSE(t->voiceBlock()->isVisible());
    EXPECT_EQ(t->fnHint(), nullptr);
    EXPECT_EQ(t->permissionView(), nullptr);
    EXPECT_TRUE(t->shortFooter()->isVisible());
}

TEST_F(QuickSettingsTabTest, RecognitionLanguageAndInterfaceLanguage)
{
    prefs.setEnableVoiceInput(true);
    prefs.setVoiceInputLanguage(QStringLiteral("nospeech"));
    writes.clear();
    auto t = tab();
    EXPECT_EQ(t->recognitionPicker()->currentIndex(), -1) << "a stored value outside the list selects nothing";
    EXPECT_FALSE(t->autoDetectHint()->isVisible());
    // Showing the tab must leave a value it cannot offer as it was. If filling the picker wrote
    // back its selection, the stored language would be lost here.
    EXPECT_EQ(store.stringValue(QStringLiteral("voiceInputLanguage")), u"nospeech");

    const int autoIndex = t->recognitionPicker()->findData(QStringLiteral("auto"));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user.
    // The test sends it by hand so that the tab takes this as a choice.
    t->recognitionPicker()->setCurrentIndex(autoIndex);
    Q_EMIT t->recognitionPicker()->activated(autoIndex);
    EXPECT_EQ(prefs.voiceInputLanguage(), u"auto");
    EXPECT_TRUE(t->autoDetectHint()->isVisible());

    writes.clear();
    const int english = t->languagePicker()->findData(QStringLiteral("en"));
    ASSERT_GE(english, 0);
    t->languagePicker()->setCurrentIndex(english);
    Q_EMIT t->languagePicker()->activated(english);
    EXPECT_EQ(store.stringValue(QStringLiteral("defaultLanguage")), u"en");
    // A single choice signals this key twice, and the test holds the count at that. Adding or
    // dropping a write of the language on this path fails here even when the final value is right.
    EXPECT_EQ(writes.value(QStringLiteral("defaultLanguage")), 2);
    EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("en")});
    EXPECT_EQ(localization.currentLanguage(), u"en");
}

TEST_F(QuickSettingsTabTest, PermissionRowsOverTheSystemStatus)
{
    struct Case
    {
        int status;
        bool trusted;
        const char16_t* micText;
        bool micButtons;
        // What "申请权限" does: 0 nothing, 1 reads again, 2 opens the pane.
        int request;
    };
    // Only status 3 hides the microphone buttons; an unknown number such as 7 keeps them, though
    // asking then leads nowhere. The trust flag varies alongside, to show that the two rows do not
    // depend on each other.
    const Case cases[] = {
        {0, false, u"未请求", true, 1}, {1, true, u"受限", true, 2}, {2, true, u"已拒绝", true, 2},
        {3, true, u"已授权", false, 0}, {7, false, u"未知", true, 0},
    };
    prefs.setEnableVoiceInput(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        microphoneAnswers = {c.status};
        microphoneReads = 0;
        microphonePaneOpened = 0;
        trusted = c.trusted;
        auto t = tab();
        settings::PermissionStatusView* view = t->permissionView();
        ASSERT_NE(view, nullptr);
        // The row learns the status from a reply that arrives through the event loop, so its texts
        // and buttons can be checked only once the status is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->microphoneStatus() == c.status; }, 2000));
        EXPECT_EQ(view->microphoneText()->text(), QString::fromUtf16(c.micText));
        EXPECT_EQ(view->microphoneText()->accessibleName(), QString::fromUtf16(c.micText));
        EXPECT_EQ(view->requestButton()->isVisible(), c.micButtons);
        EXPECT_EQ(view->microphoneSettingsButton()->isVisible(), c.micButtons);
        EXPECT_EQ(view->accessibilityText()->text(), c.trusted ? localized(u"已授权") : localized(u"未授权"));
        EXPECT_EQ(view->accessibilitySettingsButton()->isVisible(), !c.trusted);

        const int readsBefore = microphoneReads;
        // Called directly and not through the button, since the button is hidden for status 3 and
        // that case has to be tried too.
        view->requestMicrophonePermission();
        // Time for the queued replies to run, and for a reading or an opened pane too many to show
        // up. Status 0 reads twice, status 2 reads once and opens the pane, and statuses 3 and 7
        // read once and open nothing.
        QTest::qWait(20);
        EXPECT_EQ(microphonePaneOpened, c.request == 2 ? 1 : 0);
        // Asking again reads once; a fresh check after "not determined" reads once more.
        EXPECT_EQ(microphoneReads - readsBefore, c.request == 1 ? 2 : 1);
        if (!c.trusted) {
            view->accessibilitySettingsButton()->click();
            EXPECT_EQ(accessibilityPaneOpened, 1);
            // More than one case is not trusted, and each expects exactly one opening, so the
            // count starts again from 0.
            accessibilityPaneOpened = 0;
        }
    }
}

// With no pane that grants accessibility on X11, the button says what the
// check found missing and what to do, in the interface language, and asks
// again when pressed.
TEST_F(QuickSettingsTabTest, TheAccessibilityButtonSaysWhatIsMissing)
{
    struct Case
    {
        Missing missing;
        const char16_t* button;
        const char16_t* english;
    };
    const Case cases[] = {
        {Missing::display, u"没有 X11 显示：请在 X11 桌面会话中运行", u"No X11 display: run tarno in an X11 desktop session"},
        {Missing::xinput22, u"缺少 XInput 2.2：请使用支持它的 X 服务器", u"XInput 2.2 missing: use an X server that has it"},
        {Missing::xtest, u"缺少 XTEST：请在 X 服务器中启用 XTEST 扩展",
         u"XTEST missing: enable the XTEST extension in the X server"},
    };
    // The Chinese sentences in the table are both the lookup keys and the text expected on the
    // button. That holds only while the process runs in zh-Hans, so this is settled first.
    ASSERT_EQ(preferences::L10n::current().language(), u"zh-Hans");
    int checks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.missing));
        const QString key = QString::fromUtf16(c.button);
        // Each interface language has the line; the process shows its own.
        EXPECT_EQ(preferences::L10n(QStringLiteral("en")).text(key), QString::fromUtf16(c.english));
        for (const char* language : {"ja", "ko", "yue", "zh-Hans"})
            EXPECT_TRUE(preferences::L10n(QString::fromLatin1(language)).contains(key)) << language;

        trusted = false;
        missing = c.missing;
        // Starts from the usual hooks and takes away the one that opens a pane, which is what
        // makes the button carry the message. The check is replaced by one that also counts its
        // calls.
        settings::SettingsHooks h = hooks();
        h.openAccessibilitySettings = nullptr;
        h.accessibilityCheck = [this, &checks] {
            ++checks;
            return trusted ? Missing::none : missing;
        };
        // The rows are tried on their own, without a tab around them. Each pass makes a new view,
        // so every text comes from that pass's missing part.
        settings::PermissionStatusView view(h);
        view.resize(760, view.sizeHint().height());
        view.show();
        QPushButton* button = view.accessibilitySettingsButton();
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), key);
        EXPECT_EQ(button->accessibleName(), key);
        EXPECT_EQ(view.accessibilityText()->text(), localized(u"未授权"));
        // Laid out, the whole text fits in the row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->width() >= button->sizeHint().width(); }, 2000));
        EXPECT_LE(button->geometry().right(), view.width());
        if (c.missing == Missing::xtest)
            view.grab().save(tarno::test::TestEnv::artifactsDir() + QStringLiteral("/permission-row-missing-xtest.png"));

        // Done what it says, the user presses it: it reads again.
        checks = 0;
        // The system changes before the press, and nothing tells the view. The one check made by
        // the press must be enough to turn the row to granted and hide the button.
        trusted = true;
        button->click();
        EXPECT_EQ(checks, 1);
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(view.accessibilityText()->text(), localized(u"已授权"));
    }
}

TEST_F(QuickSettingsTabTest, MicrophoneTestLinesAndAlerts)
{
    const QString start = QStringLiteral("🧪 [QuickSettingsTab] 测试麦克风权限");
    const QString prefix = QStringLiteral("🎤 [QuickSettingsTab] 当前麦克风权限状态: ");
    struct Case
    {
        QList<int> answers;
        QStringList lines; // after the start and status lines
        const char16_t* title; // none: no alert
        QStringList buttons;
    };
    const QString deniedTitle = QStringLiteral("permission.denied.title");
    const QStringList deniedButtons{localized(u"open.system.settings"), localized(u"later")};
    // The first answer decides the branch, and a second is needed only after 0, when the
    // permission is asked for. So {0, 3} reads 0, logs the request, reads 3 and ends in the
    // granted alert. Statuses 1 and 2 share one outcome.
    const Case cases[] = {
        {{3}, {QStringLiteral("✅ [QuickSettingsTab] 麦克风权限已授权")}, u"permission.already.granted.title",
         {localized(u"got.it")}},
        {{2}, {QStringLiteral("⚠️ [QuickSettingsTab] 麦克风权限被拒绝或受限")}, u"permission.denied.title", deniedButtons},
        {{1}, {QStringLiteral("⚠️ [QuickSettingsTab] 麦克风权限被拒绝或受限")}, u"permission.denied.title", deniedButtons},
        {{0, 3},
         {QStringLiteral("🎤 [QuickSettingsTab] 权限未确定，请求麦克风权限..."),
          QStringLiteral("✅ [QuickSettingsTab] 用户已授权麦克风权限")},
         u"permission.granted.title",
         {localized(u"great")}},
        {{0, 2},
         {QStringLiteral("🎤 [QuickSettingsTab] 权限未确定，请求麦克风权限..."),
          QStringLiteral("❌ [QuickSettingsTab] 用户拒绝了麦克风权限")},
         u"permission.denied.title", deniedButtons},
        {{7}, {QStringLiteral("⚠️ [QuickSettingsTab] 未知的权限状态")}, nullptr, {}},
    };
    prefs.setEnableVoiceInput(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.first());
        auto t = tab();
        // If this reading came after the reset below, it would use up the first answer and add one
        // to the count.
        QTest::qWait(10); // the permission rows' own reading
        microphoneAnswers = c.answers;
        microphoneReads = 0;
        test::LogCapture log;
        t->microphoneTestButton()->click();
        if (c.title) {
            QMessageBox* alert = openAlert(*t);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), localized(c.title));
            EXPECT_EQ(alert->informativeText(),
                      localized(QString::fromUtf16(c.title).replace(QStringLiteral(".title"), QStringLiteral(".description"))));
            // deniedTitle is a QString, so this compares the texts and not two pointers.
            EXPECT_EQ(alert->icon(), c.title == deniedTitle ? QMessageBox::Warning : QMessageBox::Information);
            EXPECT_EQ(buttonTexts(alert), c.buttons);
            EXPECT_EQ(alert->defaultButton(), alert->buttons().first());
            // In the denied alert the first button opens the system settings; in the other alerts
            // it only closes. It is also the default button, so pressing Return does the same.
            alert->buttons().first()->click();
            QTest::qWait(10);
            EXPECT_EQ(microphonePaneOpened, c.title == deniedTitle ? 1 : 0) << "only the denied alert's first button";
            microphonePaneOpened = 0;
        } else {
            // Long enough for the queued reply to arrive, so a missing alert means that none was
            // made and not that it is still to come.
            QTest::qWait(30);
            EXPECT_EQ(t->tests().alert(), nullptr);
        }
        // The whole list is compared, so a line too many or out of order fails. For {0, 3} it
        // holds four lines: the start, the status 0, the request and the grant.
        QStringList expected{start, prefix + QString::number(c.answers.first())};
        expected << c.lines;
        EXPECT_EQ(log.matching({QStringLiteral("[QuickSettingsTab]")}), expected);
        // The last answer repeats for ever, so one reading too many would otherwise go unnoticed.
        EXPECT_EQ(microphoneReads, c.answers.size());
    }

    // "later" opens nothing.
    microphoneAnswers = {2};
    // The reading count is not reset here: with a single answer in the list every reading gives 2,
    // whichever comes first, the rows' or the test's.
    auto t = tab();
    t->microphoneTestButton()->click();
    QMessageBox* alert = openAlert(*t);
    ASSERT_NE(alert, nullptr);
    alert->buttons().at(1)->click();
    QTest::qWait(10);
    EXPECT_EQ(microphonePaneOpened, 0);
}

TEST_F(QuickSettingsTabTest, ToolbarTestShowsThePreviewForThreeSeconds)
{
    // Set before the press that schedules the hide. 3000 ms then becomes 150, so the waits below
    // are 75 ms for a half, 50 for a third and 600 for the longest.
    platform::TimeScale::setFactor(kFastTime);
    const int hideAfter = platform::TimeScale::scaled(3000);
    const QString hideLine = QStringLiteral("🧪 [QuickSettingsTab] 测试结束，隐藏窗口");
    prefs.setEnableVoiceInput(true);
    prefs.setWaveformWindowPosition(voice::WaveformWindowPosition::topLeft);
    prefs.setWaveformWindowStyle(voice::WaveformWindowStyle::large);
    auto t = tab();

    {
        SCOPED_TRACE("one press");
        test::LogCapture log;
        t->toolbarTestButton()->click();
        ASSERT_TRUE(waveform.isVisible());
        ASSERT_NE(waveform.window(), nullptr);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The expected frame comes from the manager's own function. This shows that the stored
        // style and position reach the window, not that the arithmetic behind the frame is right.
        EXPECT_EQ(waveform.window()->geometry(),
                  voice::WaveformWindowManager::windowFrame(voice::WaveformWindowStyle::large,
                                                            voice::WaveformWindowPosition::topLeft, available));
        EXPECT_EQ(waveform.state(), voice::WaveformWindowState::recording);
        QTest::qWait(hideAfter / 2);
        EXPECT_TRUE(waveform.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waveform.isVisible(); }, hideAfter * 4));
        EXPECT_TRUE(log.contains(QStringLiteral("🧪 [QuickSettingsTab] 测试显示波形窗口")));
        EXPECT_TRUE(log.contains(hideLine));
    }
    {
        SCOPED_TRACE("a dictation inside the 3 s");
        test::LogCapture log;
        t->toolbarTestButton()->click();
        QTest::qWait(hideAfter / 3);
        waveform.show(); // push-to-talk's own window
        QWidget* dictation = waveform.window();
        // The test's hide falls due at 150 ms, 100 ms after the dictation's window came up, and
        // this wait runs well past it. The hide must leave that window alone and not even log its
        // line.
        QTest::qWait(hideAfter * 2);
        EXPECT_TRUE(waveform.isVisible());
        EXPECT_EQ(waveform.window(), dictation);
        EXPECT_FALSE(log.contains(hideLine));
        // Ends the dictation's window by hand, as no scheduled hide will, so the next block starts
        // with nothing on screen.
        waveform.hide();
    }
    {
        SCOPED_TRACE("clean-up during a test");
        test::LogCapture log;
        t->toolbarTestButton()->click();
        // Clean-up takes the window away but does not cancel the scheduled hide, which must
        // therefore cope with finding no window.
        t->cleanupButton()->click();
        EXPECT_FALSE(waveform.isVisible());
        EXPECT_EQ(waveform.window(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(hideLine); }, hideAfter * 4))
            << "the scheduled hide still runs and logs";
        EXPECT_FALSE(waveform.isVisible());
    }
    {
        SCOPED_TRACE("two presses");
        test::LogCapture log;
        t->toolbarTestButton()->click();
        QTest::qWait(hideAfter / 3);
        // The second press comes at about 50 ms, so its own hide is due at about 200. The first
        // hide, at 150, closes the new window after some 100 ms; unlike a dictation's window, this
        // one is not spared.
        t->toolbarTestButton()->click();
        QWidget* second = waveform.window();
        ASSERT_NE(second, nullptr);
        // The first press's hide closes the second window, early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waveform.isVisible(); }, hideAfter * 4));
        // The second hide still runs and logs, though the window is already hidden by then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().count(hideLine) == 2; }, hideAfter * 4));
        EXPECT_FALSE(waveform.isVisible());
    }
    {
        SCOPED_TRACE("after the sheet has gone");
        test::LogCapture log;
        t->toolbarTestButton()->click();
        // The tab is destroyed with its hide still pending. The hide must not reach into the tab;
        // the window manager belongs to the fixture and is still there. Nothing may use t after
        // this, so this block has to stay last.
        t.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(hideLine); }, hideAfter * 4));
        EXPECT_FALSE(waveform.isVisible());
    }
}

// Where the desktop portal decides the key, the shortcut's note and the
// permission row follow its answers as they come, and a shortcut recorded
// here is compared with what the desktop bound.
TEST_F(QuickSettingsTabTest, TheDesktopsAnswerShowsBesideTheShortcut)
{
    using State = platform::DesktopShortcutStatus::State;
    // These three have to be set before tab(), which builds the hooks and shows the rows for the
    // first time.
    withDesktop = true;
    trusted = false;
    missing = Missing::waylandShortcut;
    prefs.setEnableVoiceInput(true);
    auto t = tab();
    // The note and the view are fetched once and used through every state below, so the tab must
    // update them in place and not replace them.
    QLabel* note = t->desktopShortcutNote();
    settings::PermissionStatusView* view = t->permissionView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(note->isVisible()) << "the desktop is not asked yet";

    // No event loop runs between an answer and its checks, here or below, so the texts have to
    // change within setBinding() itself.
    desktop.setBinding({State::asking, {}});
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), u"正在向桌面门户申请全局快捷键…");
    EXPECT_EQ(view->accessibilitySettingsButton()->text(), u"正在向桌面门户申请快捷键…；粘贴经虚拟键盘");

    desktop.setBinding({State::bound, QStringLiteral("Alt+V")});
    EXPECT_EQ(note->text(), u"按键由桌面决定：桌面门户绑定的是 Alt+V，请在系统设置中更改。");
    EXPECT_EQ(note->accessibleName(), note->text());
    // The trust check still reports something missing, yet the row reads as granted: with a
    // desktop status at hand, its binding decides.
    EXPECT_EQ(view->accessibilityText()->text(), u"已授权");
    EXPECT_EQ(view->accessibilitySettingsButton()->text(), u"桌面门户：Alt+V（在系统设置中更改）；粘贴经虚拟键盘");
    // A granted row otherwise hides this button. Here it stays, because its text tells which key
    // the desktop bound.
    EXPECT_TRUE(view->accessibilitySettingsButton()->isVisible());

    // A new shortcut set here before the desktop binds it anew.
    prefs.setVoiceInputShortcutKeyCode(96);
    EXPECT_EQ(note->text(), u"按键由桌面决定：桌面门户绑定的是 Alt+V，不是这里设置的 Alt+F5，请在系统设置中更改。");

    desktop.setBinding({State::declined, {}});
    EXPECT_EQ(note->text(), u"桌面门户的全局快捷键被拒绝：请在系统设置中为命令“tarno --push-to-talk=toggle”绑定一个快捷键");
    EXPECT_EQ(view->accessibilityText()->text(), u"需要设置");

    desktop.setBinding({State::unavailable, {}});
    // With no portal shortcut to speak of, the note beside the shortcut goes. The permission row
    // then carries the advice to bind the command.
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(view->accessibilitySettingsButton()->text(),
              u"桌面不提供全局快捷键：请绑定命令“tarno --push-to-talk=toggle”；粘贴经虚拟键盘");
}

} // namespace
