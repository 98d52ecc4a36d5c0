// The voice input page and the voice settings views, on the offscreen
// platform; screenshots go to the artifacts folder.
#include "RecordFiles.h"
#include "RowListChecks.h"
#include "TestEnv.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "voice/HighFrequencyWordExtractor.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/HighFrequencyWordExtractionView.h"
#include "voice/screens/HistoryRecordManagementView.h"
#include "voice/screens/ShortcutCaptureView.h"
#include "voice/screens/VoiceInputHistoryRow.h"
#include "voice/screens/VoiceInputView.h"
#include "platform/screens/LazyRowList.h"

#include <QApplication>
#include <QScrollBar>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::preferences::localized;
using tarno::platform::TimeScale;

namespace {

// Drives the real voice widgets on a private store and checks what they show, what they write back
// and when they redraw. The fixture stacks preferences, history and a word extractor on one store
// in a temporary folder, so a test changes the data or clicks a button and then reads the widget's
// texts. Work that ends later is awaited by turning the event loop, with time scaled down to keep
// the waits short. The page tests add hooks that stand in for the model file, its download and the
// onboarding wizard, so a test can play each of these by hand.
class ScreensTest : public ::testing::Test
{
protected:
    // The factor is set through a static call, so it outlives the fixture; TearDown puts 1.0 back,
    // or later tests in the same program would run on the shortened times.
    void SetUp() override { TimeScale::setFactor(0.05); }
    void TearDown() override { TimeScale::setFactor(1.0); }

    // A single record keeps the text as given; several get a number from 0 after a space, so 3
    // gives "记录 0", "记录 1", "记录 2". The character count in the header test depends on exactly this
    // form.
    void addRecords(int count, const QString& text = QStringLiteral("记录"), double duration = 6)
    {
        for (int i = 0; i < count; ++i)
            m_history.addItem(count == 1 ? text : QStringLiteral("%1 %2").arg(text).arg(i), duration);
    }

    static void screenshot(QWidget& widget, const QString& name)
    {
        widget.grab().save(tarno::test::TestEnv::artifactsDir() + u'/' + name);
    }

    // The order of these members matters: each later object is built on an earlier one, and C++
    // destroys them in reverse, so the store and its folder outlast what uses them.
    QTemporaryDir m_dir;
    tarno::platform::DefaultsStore m_store{m_dir.filePath(QStringLiteral("defaults.json"))};
    tarno::preferences::UserPreferences m_preferences{m_store, m_dir.path()};
    VoiceInputHistory m_history{m_store};
    HighFrequencyWordExtractor m_extractor{m_store};
};

TEST_F(ScreensTest, TheCaptureViewShowsTheStoredShortcut)
{
    // One stored key code with its modifier bits, and the key names expected for it in display
    // order.
    struct Case
    {
        quint16 keyCode;
        quint32 modifiers;
        QStringList shown;
    };
    // 0x80000 shows as Alt, 0x20000 as Shift and 0x100000 as Super, with the modifiers ahead of
    // the key. 65535 and 63 are modifier keys recorded alone and need no modifier bits. Key code 0
    // means no shortcut, even when a modifier is stored beside it.
    const QList<Case> cases = {
        {9, 0x80000, {QStringLiteral("Alt"), QStringLiteral("V")}},
        {13, 0x100000 | 0x20000, {QStringLiteral("Shift"), QStringLiteral("Super"), QStringLiteral("W")}},
        {65535, 0, {QStringLiteral("Ctrl")}},
        {63, 0, {QStringLiteral("Fn")}},
        {0, 0x80000, {localized(u"not.set")}},
    };
    // One view serves all the cases, so it has to follow the preferences as they change, not just
    // read them when it is built.
    ShortcutCaptureView view(m_preferences);
    for (const Case& c : cases) {
        m_preferences.setVoiceInputShortcutKeyCode(c.keyCode);
        m_preferences.setVoiceInputShortcutModifiers(c.modifiers);
        EXPECT_EQ(view.shownShortcut(), c.shown) << c.keyCode;
    }
}

TEST_F(ScreensTest, TheCaptureViewRecordsWhatIsPressedInOurWindow)
{
    ShortcutCaptureView view(m_preferences);
    view.show();
    // Qt gives a widget a window handle only once its native window exists, so show() has to come
    // first.
    QWindow* window = view.windowHandle();
    ASSERT_NE(window, nullptr);
    // Runs one whole recording: starts it with a click, plays the keys, waits until the capture
    // ends by itself, and returns the key code and modifiers now in the preferences. The button is
    // a toggle, so no capture may be running when this is called.
    const auto capture = [&](const std::function<void()>& keys) {
        QTest::mouseClick(view.captureButton(), Qt::LeftButton);
        EXPECT_TRUE(view.capture().isCapturing());
        EXPECT_TRUE(view.isHintShown());
        EXPECT_EQ(view.captureButton()->text(), localized(u"shortcut.capture.stop"));
        keys();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.capture().isCapturing(); }, 2000));
        EXPECT_FALSE(view.isHintShown());
        return std::pair{m_preferences.voiceInputShortcutKeyCode(),
                         m_preferences.voiceInputShortcutModifiers()};
    };

    EXPECT_EQ(capture([&] { QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier); }),
              std::pair(quint16(49), 0x80000u));
    // Control first is Control alone, then K with Control overwrites it. The
    // keys are sent straight to the window: QTest's key calls turn the event
    // loop, and on a busy machine the lone Control's end could fire between
    // the two presses.
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(window, &event);
    };
    EXPECT_EQ(capture([&] {
                  send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
                  send(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
                  send(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier);
                  send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
              }),
              std::pair(quint16(40), 0x40000u));
    // There is no release here: Control held alone ends the capture after a delay and is stored as
    // 65535 with no modifier bits. The release follows once the result has been read.
    EXPECT_EQ(capture([&] { QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier); }),
              std::pair(quint16(65535), 0u));
    QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(view.shownShortcut(), QStringList{QStringLiteral("Ctrl")});

    // Arrows and F1 are not recorded; a second click ends without writing.
    // (Every recorded key scheduled an end of its own; let those pass first.)
    QTest::qWait(TimeScale::scaled(300) * 3);
    // This capture is started directly, without the helper, because the helper waits for an end
    // that these keys must not bring about.
    QTest::mouseClick(view.captureButton(), Qt::LeftButton);
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_F1);
    // Long enough for a wrongly scheduled end to fire, so the check that capturing still goes on
    // means something.
    QTest::qWait(TimeScale::scaled(300) * 3);
    EXPECT_TRUE(view.capture().isCapturing());
    EXPECT_FALSE(view.capture().capturedKeyCode().has_value());
    QTest::mouseClick(view.captureButton(), Qt::LeftButton);
    EXPECT_FALSE(view.capture().isCapturing());
    // The lone Control recorded earlier is still there, in the preferences and in the store
    // beneath them, so the abandoned capture wrote nothing.
    EXPECT_EQ(m_preferences.voiceInputShortcutKeyCode(), 65535);
    EXPECT_EQ(m_store.integerValue(QStringLiteral("voiceInputShortcutKeyCode")), 65535);
}

TEST_F(ScreensTest, TheWordViewExtractsPreviewsAndClears)
{
    HighFrequencyWordExtractionView view(m_extractor, m_history);
    view.resize(420, 160);
    view.show();
    EXPECT_FALSE(view.extractButton()->isEnabled()) << "no history yet";
    EXPECT_TRUE(view.clearButton()->isHidden());
    EXPECT_TRUE(view.countLabel()->isHidden());

    // Word i is said 3 + (25 - i) times: 28 times for the first, 4 for the last. All of them reach
    // the minimum of three, and no two counts are equal, so the order of the result is fixed.
    for (int i = 0; i < 25; ++i) {
        const QString word = QStringLiteral("词语%1").arg(QChar(u'甲' + i));
        for (int n = 0; n < 3 + (25 - i); ++n)
            m_history.addItem(word, 1);
    }
    EXPECT_TRUE(view.extractButton()->isEnabled());
    QStringList progress;
    // Reads the label, not the signal's argument, so the test sees what the user would see while
    // the extraction runs.
    QObject::connect(&m_extractor, &HighFrequencyWordExtractor::extractionProgressChanged, &view,
                     [&](const QString&) {
                         // A progress change sent when no extraction is running is left out of the
                         // list.
                         if (m_extractor.isExtracting())
                             progress << view.progressLabel()->text();
                     });
    QTest::mouseClick(view.extractButton(), Qt::LeftButton);
    EXPECT_TRUE(view.extractButton()->parentWidget()->isHidden()) << "the progress row replaces the buttons";
    // The extraction ends in a later turn of the event loop; everything below reads its result, so
    // the test stops here if it does not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isAlertShown(); }, 10000));
    EXPECT_EQ(view.extractionMessage(), QStringLiteral("提取完成，共找到 25 个高频词"));
    EXPECT_TRUE(progress.contains(QStringLiteral("正在统计词频...")));
    EXPECT_EQ(view.countLabel()->text(), tarno::preferences::localizedFormat(u"%lld 个", {25}));
    // The preview holds ten of the 25 words, the most frequent first, each with its count in
    // brackets.
    const QStringList preview = view.previewLabel()->text().split(QStringLiteral(", "));
    ASSERT_EQ(preview.size(), 10);
    EXPECT_EQ(preview.first(), QStringLiteral("词语甲(28)"));
    // The tenth word has i = 9, so its count is 3 + (25 - 9) = 19.
    EXPECT_EQ(preview.last(), QStringLiteral("词语") + QChar(u'甲' + 9) + QStringLiteral("(19)"));
    screenshot(view, QStringLiteral("voice-word-management.png"));

    view.clearWords();
    EXPECT_EQ(view.extractionMessage(), QStringLiteral("高频词已清空"));
    EXPECT_TRUE(view.countLabel()->isHidden());
    EXPECT_TRUE(view.clearButton()->isHidden());
    // Clearing also reaches the store, where an empty array remains as the record.
    EXPECT_EQ(tarno::test::RecordFiles::read(m_store, QStringLiteral("highFrequencyWords")),
              QByteArray("[]"));
}

TEST_F(ScreensTest, AnExtractionWithoutResultSaysSo)
{
    HighFrequencyWordExtractionView view(m_extractor, m_history);
    // With an empty history the message is there as soon as the call returns, so nothing is
    // awaited.
    view.extractFromHistory();
    EXPECT_EQ(view.extractionMessage(), QStringLiteral("历史记录为空，无法提取高频词"));
    m_history.addItem(QStringLiteral("只说一次"), 1);
    view.extractFromHistory();
    // Waits on the extractor and not on the alert, since the first message may have left the alert
    // showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_extractor.isExtracting(); }, 10000));
    // Gives the event loop a further turn, so the view can put up its message after the extractor
    // has stopped.
    QTest::qWait(20);
    EXPECT_EQ(view.extractionMessage(), QStringLiteral("未找到高频词（需要至少出现3次）"));
    EXPECT_TRUE(view.previewLabel()->parentWidget()->isHidden());
}

TEST_F(ScreensTest, TheHistoryViewExportsEveryRecord)
{
    // Stands for the path picked in the file dialog. The lambda holds it by reference, so setting
    // it before each export changes the next answer; left unset, it plays a cancelled dialog.
    QString answer;
    QString proposed;
    // The stub answers at once, within exportHistory(), which is why the checks can follow without
    // waiting.
    HistoryRecordManagementView view(m_history, [&](QWidget*, const QString& name, auto chosen) {
        proposed = name;
        chosen(answer);
    });
    EXPECT_EQ(view.countLabel()->text(), tarno::preferences::localizedFormat(u"%lld 条", {0}));

    view.exportHistory();
    EXPECT_FALSE(view.isAlertShown()) << "a cancelled dialog shows nothing";
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("voice_input_history_")));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".json")));

    answer = m_dir.filePath(QStringLiteral("out.json"));
    view.exportHistory();
    EXPECT_EQ(view.exportMessage(), QStringLiteral("历史记录已导出到：") + answer);
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An empty history is exported as a valid, empty JSON array, not refused.
    EXPECT_EQ(file.readAll(), QByteArray("[]"));

    addRecords(120);
    EXPECT_EQ(view.countLabel()->text(), tarno::preferences::localizedFormat(u"%lld 条", {120}));
    view.exportHistory();
    // Closed and opened again so that reading starts at the beginning of the newly written file,
    // not at the end of the last read.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 120 is more than the hundred rows the page lists, so the export is shown to take the whole
    // history.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 120);

    // The folder "missing" does not exist, so the file cannot be opened and the message has to
    // report the failure.
    answer = m_dir.filePath(QStringLiteral("missing/out.json"));
    view.exportHistory();
    EXPECT_TRUE(view.exportMessage().startsWith(QStringLiteral("导出失败：")));
}

// Adds a page whose surroundings are under the test's control. The hooks capture this fixture, so
// a page must be destroyed before it; each test keeps its page in a local pointer, which sees to
// that.
class PageTest : public ScreensTest
{
protected:
    std::unique_ptr<VoiceInputView> makePage()
    {
        SpeechModelHooks hooks;
        // Counts each question about the model file, so a test can tell which events make the page
        // look again.
        hooks.checkModelExists = [this] {
            ++m_checks;
            return m_modelPresent;
        };
        // Keeps the page's callback; calling it with true or false plays the start or end of a
        // download.
        hooks.watchDownloading = [this](QObject*, std::function<void(bool)> changed) {
            m_downloading = std::move(changed);
        };
        // A plain label takes the wizard's place, and the dismiss callback is kept so that a test
        // can close the sheet as the wizard would.
        hooks.makeOnboarding = [this](std::function<void()> dismiss, QWidget* parent) {
            m_dismiss = std::move(dismiss);
            return new QLabel(QStringLiteral("wizard"), parent);
        };
        auto page = std::make_unique<VoiceInputView>(m_history, m_preferences, m_desktop, std::move(hooks));
        page->resize(760, 620);
        return page;
    }

    tarno::platform::DesktopShortcutStatus m_desktop;
    bool m_modelPresent = false;
    int m_checks = 0;
    // Empty until the page has installed its watch; calling an empty std::function throws, so
    // build the page first.
    std::function<void(bool)> m_downloading;
    std::function<void()> m_dismiss;
};

TEST_F(PageTest, TheEmptyStateShowsTheShortcutOnlyWhileVoiceInputIsOn)
{
    auto page = makePage();
    page->show();
    EXPECT_TRUE(page->isEmptyStateShown());
    EXPECT_TRUE(page->countLineText().isEmpty());
    EXPECT_TRUE(page->statisticsTexts().isEmpty());
    EXPECT_TRUE(page->clearAllButton()->isHidden());
    EXPECT_TRUE(page->keyCapTexts().isEmpty());

    m_preferences.setEnableVoiceInput(true);
    // No shortcut has been written yet, so Alt and V are the preferences' own default.
    EXPECT_EQ(page->keyCapTexts(), (QStringList{QStringLiteral("Alt"), QStringLiteral("V")}));
    m_preferences.setVoiceInputShortcutKeyCode(63);
    m_preferences.setVoiceInputShortcutModifiers(0);
    EXPECT_EQ(page->keyCapTexts(), QStringList{QStringLiteral("Fn")});
    EXPECT_TRUE(page->bindingHintText().isEmpty());
}

// Where the desktop decides the key, the page shows the key it bound, or in
// place of a key how to get one, as the desktop's answer comes and changes.
TEST_F(PageTest, TheEmptyStateShowsTheKeyTheDesktopBoundOrHowToBindOne)
{
    using State = tarno::platform::DesktopShortcutStatus::State;
    m_preferences.setEnableVoiceInput(true);
    auto page = makePage();
    page->show();
    m_desktop.setBinding({State::asking, {}});
    EXPECT_TRUE(page->keyCapTexts().isEmpty());
    EXPECT_FALSE(page->bindingHintText().isEmpty());

    m_desktop.setBinding({State::bound, QStringLiteral("Ctrl+Alt+D")});
    // The desktop answers with one string, which the page splits at the plus signs into one cap
    // per key.
    EXPECT_EQ(page->keyCapTexts(), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("D")}));
    EXPECT_TRUE(page->bindingHintText().isEmpty());

    auto* hint = page->findChild<QLabel*>(QStringLiteral("shortcutBindingHint"));
    ASSERT_NE(hint, nullptr);
    for (const State state : {State::unavailable, State::declined, State::failed}) {
        m_desktop.setBinding({state, {}});
        EXPECT_TRUE(page->keyCapTexts().isEmpty()) << int(state);
        EXPECT_TRUE(page->bindingHintText().contains(QStringLiteral("“tarno --push-to-talk=toggle”")))
            << page->bindingHintText().toStdString();
        // The whole text shows, wrapped within the page.
        QApplication::processEvents();
        // The hint must not be squeezed into a narrow column, and its height must hold all the
        // lines it wraps to at that width. Both sizes are valid only after the events above have
        // let the layout settle.
        EXPECT_GE(hint->width(), page->width() / 2) << int(state);
        EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << int(state);
    }
    // Bound, but without the name of a key: there is nothing to draw as caps, so the hint has to
    // show here too.
    m_desktop.setBinding({State::bound, {}});
    EXPECT_TRUE(page->keyCapTexts().isEmpty());
    EXPECT_FALSE(page->bindingHintText().isEmpty());
}

TEST_F(PageTest, TheHeaderCountsAndTheListHoldsTheNewestHundred)
{
    auto page = makePage();
    page->resize(800, 600);
    page->show();
    addRecords(100);
    EXPECT_EQ(page->countLineText(), QStringLiteral("100 ") + localized(u"records"));
    m_history.addItem(QStringLiteral("最新"), 3);
    // Once the history is longer than the list, the line gives listed and total; up to a hundred
    // it gives one number.
    EXPECT_EQ(page->countLineText(), QStringLiteral("100/101 ") + localized(u"records"));
    ASSERT_EQ(page->list()->count(), 100);
    EXPECT_EQ(page->rows().first()->item().text, QStringLiteral("最新"));
    // 603 s in all; "记录 0" … "记录 99" and "最新", spaces not counted: 392 characters.
    EXPECT_EQ(page->statisticsTexts(),
              (QStringList{QStringLiteral("10") + localized(u"minutes"),
                           QStringLiteral("392") + localized(u"characters"),
                           QStringLiteral("39 ") + localized(u"characters.per.minute")}));

    // Deleting a listed record brings the 101st into the list.
    const auto rowAt = [&](int index) {
        QWidget* holder = page->list()->showRow(index);
        return holder ? holder->findChild<VoiceInputHistoryRow*>() : nullptr;
    };
    // A copy, because the row widget may be gone by the time its id is compared.
    const VoiceInputHistoryItem oldestListed = rowAt(99)->item();
    VoiceInputHistoryRow* newest = rowAt(0);
    // Hover comes first, as it would with a real pointer; the copy button of such a row is
    // disabled without it.
    newest->setHovered(true);
    newest->deleteButton()->click();
    EXPECT_EQ(page->countLineText(), QStringLiteral("100 ") + localized(u"records"));
    ASSERT_EQ(page->list()->count(), 100);
    ASSERT_NE(rowAt(98), nullptr);
    // With the newest gone, every record moves up one: "记录 1" goes from index 99 to 98, and "记录
    // 0", until now outside the list, takes index 99.
    EXPECT_EQ(rowAt(98)->item().id, oldestListed.id);
    ASSERT_NE(rowAt(99), nullptr);
    EXPECT_NE(rowAt(99)->item().id, oldestListed.id) << "the 101st came into the list";
}

// A record added or removed in a history of 2,000: the other listed rows
// stay the same widgets and the view stays on the row being read.
TEST_F(PageTest, AnAddedOrRemovedRecordRebuildsOnlyItsRow)
{
    addRecords(2000);
    auto page = makePage();
    page->resize(800, 600);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    tarno::LazyRowList* list = page->list();
    // From the middle there are rows above and below the view, so a jump of the scroll position or
    // a rebuild on either side would show.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    const auto holderOf = [](VoiceInputHistoryRow* row) { return row ? row->parentWidget() : nullptr; };
    const auto inView = [&](int below) { return tarno::test::rowInView(page->rows(), *list, below); };
    // A change to the history; apply makes it and returns the holders of the rows that are allowed
    // to go.
    struct Case
    {
        const char* name;
        std::function<QList<QWidget*>()> apply;
    };
    const std::vector<Case> cases = {
        {"added",
         [&]() -> QList<QWidget*> {
             // The hundredth row leaves the list.
             QWidget* last = list->builtRow(99);
             m_history.addItem(QStringLiteral("新的一条"), 2);
             return {last};
         }},
        {"removed",
         [&]() -> QList<QWidget*> {
             VoiceInputHistoryRow* row = inView(2);
             m_history.deleteItem(row->item());
             return {holderOf(row)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(inView(2), nullptr);
        // The snapshot has to be complete before apply() runs; the comparison then excuses just
        // the holders that apply() returns.
        const tarno::test::RowsSeen before = tarno::test::seeRows(*list);
        tarno::test::expectRowsKept(*list, before, c.apply());
    }
    EXPECT_EQ(list->count(), 100);
    // The view is still in the middle of the list, where the top row need not be built, so it is
    // brought up before it is read.
    list->showRow(0);
    ASSERT_FALSE(page->rows().isEmpty());
    EXPECT_EQ(page->rows().first()->item().text, QStringLiteral("新的一条"));
}

TEST_F(PageTest, RowsShowTimeDurationAndCopyWhileHovered)
{
    auto page = makePage();
    m_history.addItem(QStringLiteral("没有时长"), 0);
    m_history.addItem(QStringLiteral("复制我"), 2);
    // Newest first: the record added last, with 2 seconds, is row 0, and the one without a
    // duration is row 1.
    VoiceInputHistoryRow* row = page->rows().first();
    ASSERT_NE(row->durationLabel(), nullptr);
    EXPECT_EQ(row->durationLabel()->text(), QStringLiteral("2.0s"));
    EXPECT_EQ(page->rows().at(1)->durationLabel(), nullptr) << "no duration line for 0";
    EXPECT_FALSE(row->timeLabel()->text().isEmpty());

    EXPECT_FALSE(row->copyButton()->isEnabled()) << "not clickable unless hovered";
    row->setHovered(true);
    ASSERT_TRUE(row->copyButton()->isEnabled());
    row->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("复制我"));
    EXPECT_TRUE(row->copySuccess());
    EXPECT_EQ(row->copyButton()->toolTip(), localized(u"copied"));
    // The mark for a successful copy goes away by itself, and the tooltip returns to its first
    // text with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row->copySuccess(); }, 2000));
    EXPECT_EQ(row->copyButton()->toolTip(), localized(u"copy"));
}

TEST_F(PageTest, ClearAllAsksFirst)
{
    auto page = makePage();
    page->show();
    addRecords(3);
    page->showClearConfirmation();
    ASSERT_NE(page->clearConfirmation(), nullptr);
    page->clearConfirmation()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    // Cancelling leaves all three records; the second round below confirms and must empty both the
    // history and its stored record.
    EXPECT_EQ(m_history.items().size(), 3);

    page->showClearConfirmation();
    ASSERT_NE(page->clearConfirmation(), nullptr);
    page->clearConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmClearButton"))->click();
    EXPECT_TRUE(m_history.items().isEmpty());
    EXPECT_EQ(tarno::test::RecordFiles::read(m_store, QStringLiteral("voiceInputHistory")), QByteArray("[]"));
    EXPECT_TRUE(page->isEmptyStateShown());
}

TEST_F(PageTest, TheBannerFollowsTheModelFile)
{
    auto page = makePage();
    page->show();
    EXPECT_TRUE(page->isBannerShown());
    // How often the page has asked by now is not the point, so the later counts are taken relative
    // to this one.
    const int checks = m_checks;

    m_downloading(true);
    EXPECT_EQ(m_checks, checks) << "the start of a download asks nothing";
    m_downloading(false);
    EXPECT_EQ(m_checks, checks + 1) << "a download without a file leaves the banner";
    EXPECT_TRUE(page->isBannerShown());

    m_modelPresent = true;
    // The change of the flag is what triggers the check; the answer comes from the hook, which now
    // reports the file as present.
    m_preferences.setIsModelDownloaded(true);
    EXPECT_EQ(m_checks, checks + 2) << "any change of the stored flag asks again";
    EXPECT_FALSE(page->isBannerShown()) << "the file decides, not the flag";

    // The file is gone while the stored flag still says downloaded. Showing the page again asks
    // once more, and the banner returns in spite of the flag.
    m_modelPresent = false;
    page->hide();
    page->show();
    EXPECT_TRUE(page->isBannerShown());

    page->banner()->click();
    ASSERT_NE(page->modelSheet(), nullptr);
    ASSERT_TRUE(m_dismiss);
    m_dismiss();
    // The sheet may close in a later turn of the event loop, so its end is awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->modelSheet() == nullptr; }, 2000));
}

TEST_F(PageTest, Screenshot)
{
    m_preferences.setEnableVoiceInput(true);
    const QStringList texts = {
        QStringLiteral("明天下午三点和产品组开会，讨论新版本的发布计划。"),
        QStringLiteral("Please send the quarterly report to the whole team before Friday."),
        QStringLiteral("把这段话整理成要点：预算、时间表和负责人。"),
        QStringLiteral("记得买牛奶"),
    };
    for (const QString& text : texts)
        m_history.addItem(text, 2.0 + text.size() / 10.0);
    auto page = makePage();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_GE(page->rows().size(), 2);
    page->rows().first()->setHovered(true);
    QCoreApplication::processEvents();
    screenshot(*page, QStringLiteral("voice-input-page.png"));
    // Each row fits its text at any width: no clipped second line, no
    // empty space under a single one.
    for (const int width : {760, 576, 500}) {
        SCOPED_TRACE(width);
        page->resize(width, 540);
        QCoreApplication::processEvents();
        for (VoiceInputHistoryRow* row : page->rows()) {
            const auto* text = row->findChild<QLabel*>(QStringLiteral("historyText"));
            ASSERT_NE(text, nullptr);
            // Equality catches both faults: a smaller height would clip a wrapped line, a larger
            // one would leave a gap.
            EXPECT_EQ(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
            EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << text->text().toStdString();
        }
        const auto* oneLine = page->rows().first()->findChild<QLabel*>(QStringLiteral("historyText"));
        // An upper bound for a row with one line of text: less than three line heights and 16
        // pixels, at each of the widths.
        EXPECT_LT(page->rows().first()->height(), 3 * oneLine->fontMetrics().height() + 16) << "记得买牛奶";
    }
    // The hovered row carries its highlight; the others stay clear.
    const QImage shot = page->grab().toImage();
    const auto fill = [&](QWidget* row) {
        // Samples 4 pixels in from the left edge at half height, clear of the text, and maps the
        // point to the page because the image is of the whole page.
        const QPoint at = row->mapTo(page.get(), QPoint(4, row->height() / 2));
        return shot.pixelColor(at);
    };
    EXPECT_NE(fill(page->rows().at(0)), fill(page->rows().at(1)));
    EXPECT_EQ(fill(page->rows().at(1)), fill(page->rows().at(2)));
}

} // namespace
