// The video processing screen in the main window on a real X display, used
// as a person would: the sidebar, Ctrl+O and a path typed into the file
// panel, clicks on the options, Return, the timeline driving the player,
// the folder revealed through a fake file manager, and a batch.
#include "app/screens/ContentView.h"
#include "video/VideoItem.h"
#include "video/VideoListViewModel.h"
#include "video/VideoProcessorViewModel.h"
#include "video/screens/VideoListView.h"
#include "video/screens/VideoPreviewView.h"
#include "video/screens/VideoProcessingView.h"
#include "video/screens/VideoTimelineView.h"

#include "DesktopPointer.h"
#include "LinkServiceFixture.h"
#include "TestEnv.h"
#include "VideoDesktopHelpers.h"
#include "VideoFixtures.h"
#include "platform/DefaultsStore.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMap>
#include <QMediaPlayer>
#include <QPointer>
#include <QToolButton>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::video;
using tarno::test::clickOn;
using tarno::test::moveTo;
using tarno::test::xdotool;

namespace {

using namespace Qt::StringLiterals;

using tarno::video::test::greyAt;
using tarno::video::test::labelText;

// Each test gets a new main window from MainWindowCase, already shown and activated, because
// xdotool sends real key and pointer events that go to whatever window is in front. The window is
// built on the shared preferences, so tests that depend on certain options set them before they
// act. The clips are made once and shared by the whole suite, so tests work on copies when files
// are written beside the video or replaced.
class VideoDesktop : public tarno::video::test::MainWindowCase
{
protected:
    // A pointer, so the clips are made when the suite starts and not during static initialisation,
    // before main has run.
    static inline tarno::video::test::MediaFixtures* media = nullptr;
    // GoogleTest calls this once before the first test of the suite, so a test body can use media
    // without checking it for null.
    static void SetUpTestSuite() { media = new tarno::video::test::MediaFixtures; }
    static void TearDownTestSuite()
    {
        // Runs once after the last test. Nulling the pointer leaves nothing dangling if the suite
        // is run again in the same process, as with --gtest_repeat.
        delete media;
        media = nullptr;
    }

    // The cast gives null while another screen is current, so tests wait for page() to become
    // non-null after the sidebar click before they keep the pointer.
    VideoProcessingView* page() const { return qobject_cast<VideoProcessingView*>(window->currentScreen()); }
    // The reference is reached through the window, which TearDown destroys, so it must not be kept
    // beyond the test body.
    VideoProcessorViewModel& viewModel() const { return window->viewModel(); }

    // Ctrl+O, then the text typed into the panel's name field and Return.
    void chooseThroughThePanel(const QString& typed, const QString& folder = {})
    {
        // A real key press, so the main window has to be the active one. A failed ASSERT here
        // leaves this helper only; the calling test carries on to its next check.
        ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+o"_s}));
        // Without a folder, typed has to be a full path. With one, the panel moves there first, so
        // bare file names are enough. The helper returns once no file panel is visible any more.
        tarno::video::test::completeFilePanel(typed, folder);
    }

    // Renders the widget itself through grab(), so a separate top-level window above it, such as a
    // pop-up, is not in the picture; shootScreen is there for that.
    void shoot(QWidget* widget, const QString& name) { tarno::video::test::shoot(widget, name); }

    // The real screen over a widget's window, pop-ups above it included.
    static void shootScreen(QWidget* widget, const QString& name)
    {
        // Gives pending painting time to reach the screen, since the pixels are read from the
        // display and not from the widget.
        QTest::qWait(200);
        // frameGeometry() of the top-level window is in global coordinates and includes the window
        // manager's frame, which is what grabWindow(0, ...) needs to cut that area out of the
        // whole screen.
        const QRect frame = widget->window()->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(tarno::test::TestEnv::artifactsDir() + u'/' + name);
    }

    // A fake file manager on the session bus that logs its calls.
    bool startFileManager(const QString& log)
    {
        // Uses the base class's fileManager process, so TearDown ends it. A true result means the
        // mock has already accepted the ShowItems method, so a click made afterwards finds it in
        // place.
        return tarno::video::test::startFileManager(fileManager, log, u"ShowItems"_s);
    }

};

// Takes one video through the whole screen, each step building on the one before: choose, read the
// details, set the outputs, run, seek by marker, reveal the folder. The last check lists the files
// the run left beside the video.
TEST_F(VideoDesktop, OneVideoFromThePanelToTheRevealedFolder)
{
    const QString source = media->flashes(u"loud.mp4"_s, true);
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir work;
    const QString video = QDir(work.path()).filePath(u"flash.mp4"_s);
    // The outputs are written next to the video, so a copy in a temporary directory keeps them
    // away from the shared clip and lets the listing at the end be exact.
    ASSERT_TRUE(QFile::copy(source, video));

    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    VideoProcessingView* view = page();
    EXPECT_EQ(view->windowTitle(), u"视频处理"_s);
    ASSERT_TRUE(view->findChild<QWidget*>(u"dropZone"_s));
    shoot(window.get(), u"video-drop-zone.png"_s);

    chooseThroughThePanel(video);
    // The details arrive asynchronously after the panel closes. On a timeout the message prints
    // the chosen URL and the error, which tells a file that never got through the panel from one
    // that could not be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel().videoInfo().has_value(); }, 20000))
        << viewModel().videoURL().value_or(QUrl()).toString().toStdString() << " "
        << viewModel().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !labelText(view, u"infoDuration"_s).isEmpty(); }, 5000));
    EXPECT_EQ(labelText(view, u"infoDuration"_s), u"00:06"_s);
    EXPECT_EQ(labelText(view, u"infoResolution"_s), u"320×240"_s);
    EXPECT_EQ(labelText(view, u"infoFrameRate"_s), u"30.00 fps"_s);
    EXPECT_EQ(labelText(view, u"infoAudioTrack1"_s), u"44100 Hz · 1 声道"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->preview()->previewImage().has_value(); }, 10000));

    // Outputs by clicks: first frame, scene changes, audio as WAV.
    auto* scroll = view->findChild<QScrollArea*>(u"singleVideoColumn"_s);
    // Brings an option to a wanted state instead of toggling it: tick(u"optionLastFrame"_s, false)
    // clicks only if the box is checked now, so the result does not depend on the stored
    // preferences. An ASSERT inside leaves the lambda, not the test.
    auto tick = [&](const QString& name, bool on) {
        auto* box = view->findChild<QAbstractButton*>(name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        // A real click lands on screen coordinates, so the option has to be scrolled into the
        // visible part of the column first.
        scroll->ensureWidgetVisible(box);
        QTest::qWait(50);
        // A button that is not checkable has no state to compare, so it is clicked every time, and
        // the wait below lets it pass at once.
        if (box->isChecked() != on || !box->isCheckable()) {
            // A check box answers on its mark and text, not its whole row.
            const QPoint at = qobject_cast<QCheckBox*>(box) ? QPoint(8, box->height() / 2) : box->rect().center();
            ASSERT_TRUE(clickOn(box, at));
        }
        // The click travels through the X server and is handled later by the event loop, so the
        // new state is waited for and not read straight away.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box->isCheckable() || box->isChecked() == on; }, 3000));
    };
    tick(u"optionFirstFrame"_s, true);
    tick(u"optionLastFrame"_s, false);
    tick(u"optionSceneChanges"_s, true);
    tick(u"optionAudio"_s, true);
    tick(u"audioFormatWAV"_s, true);
    tick(u"optionTranscript"_s, false);
    // Read from the preferences and not from the buttons, to show that the clicks reached the
    // stored settings.
    auto& prefs = viewModel().preferences();
    EXPECT_EQ(prefs.audioFormat(), AudioFormat::wav);
    EXPECT_FALSE(prefs.extractLastFrame());
    shoot(window.get(), u"video-ready.png"_s);

    // Return starts; the progress card shows while it runs.
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));
    // The start has to be seen first. Without this wait, the later wait for isProcessing() to be
    // false could succeed before the run had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel().isProcessing(); }, 3000));
    auto* progress = view->findChild<QWidget*>(u"processingProgress"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress && progress->isVisible(); }, 3000));
    shoot(window.get(), u"video-processing.png"_s);
    // A run that failed also stops processing, so the end alone proves nothing;
    // processingCompleted() on the next line tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel().isProcessing(); }, 60000));
    ASSERT_TRUE(viewModel().processingCompleted()) << viewModel().errorMessage().value_or(QString()).toStdString();

    VideoTimelineView* timeline = nullptr;
    // The timeline is looked up again on each poll until it exists, and the assignment inside the
    // condition keeps the pointer for the steps below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (timeline = view->findChild<VideoTimelineView*>()) != nullptr; }, 5000));
    auto* result = view->findChild<QWidget*>(u"resultCard"_s);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->findChild<QWidget*>(u"frameThumbnail"_s));
    EXPECT_EQ(labelText(result, u"resultAudioName"_s), u"flash_音频.wav"_s);
    // The marker indexes used further down rest on this count: 0 is the change at 2 s and 1 the
    // change at 4 s.
    ASSERT_EQ(timeline->markerCount(), 2);
    scroll->ensureWidgetVisible(timeline);
    QTest::qWait(100);
    shoot(window.get(), u"video-results.png"_s);
    shoot(result, u"video-result-card.png"_s);
    shoot(timeline, u"video-timeline.png"_s);

    // The 4 s marker shows black at the player's centre, the 2 s one white.
    QWidget* surface = view->preview()->videoSurface();
    // Clicks a marker, then judges the frame by the pixels on the real screen. White means a grey
    // above 200, black 0 to 49, and anything between matches neither. The lower bound matters
    // because greyAt returns -1 for a failed grab, which would otherwise count as black.
    auto seeIt = [&](qsizetype marker, bool white) {
        scroll->ensureWidgetVisible(timeline);
        QTest::qWait(100);
        ASSERT_TRUE(clickOn(timeline->markerArea(), timeline->markerRect(marker).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->preview()->showsPlayer(); }, 3000));
        // Paused on arrival, so the frame stays put for the look.
        QTest::qWait(200);
        // The column was scrolled to the timeline for the click. The grab reads whatever is on
        // screen at that point, so the player has to be brought back into view first.
        scroll->ensureWidgetVisible(surface);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const int grey = greyAt(surface->mapToGlobal(surface->rect().center()));
                return white ? grey > 200 : (grey >= 0 && grey < 50);
            },
            8000))
            << (white ? "white" : "black");
    };
    // The later marker goes first, so the second call has to seek back from 4 s to 2 s and the
    // picture has to change from black to white.
    seeIt(1, false);
    seeIt(0, true);

    // "打开保存位置" asks the file manager to show the folder.
    const QString log = QDir(work.path()).filePath(u"filemanager.log"_s);
    // The mock must be answering before the button is clicked. Its log lies in the same folder as
    // the outputs, but its name does not match the flash* filter used at the end.
    ASSERT_TRUE(startFileManager(log));
    auto* reveal = view->findChild<QPushButton*>(u"revealOutputFolder"_s);
    ASSERT_NE(reveal, nullptr);
    scroll->ensureWidgetVisible(reveal);
    QTest::qWait(100);
    ASSERT_TRUE(clickOn(reveal));
    // Fully encoded, because the log is searched for these exact bytes.
    const QString uri = QUrl::fromLocalFile(work.path()).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Another process writes the log, so it is opened afresh on each poll. A file that
            // cannot be opened yet just means another try, until the 5 seconds are up.
            QFile f(log);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QByteArray calls = f.readAll();
            return calls.contains("ShowItems") && calls.contains(uri.toUtf8());
        },
        5000))
        << uri.toStdString();

    // An exact list also shows that no last frame or transcript was left under this name. The sort
    // goes by character code: "." comes before "_", and after the underscore 画 (U+753B), 第
    // (U+7B2C) and 音 (U+97F3) follow in that order.
    QStringList files = QDir(work.path()).entryList({u"flash*"_s}, QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{u"flash.mp4"_s, u"flash_画面变更检测.json"_s, u"flash_第一帧.png"_s,
                                  u"flash_音频.wav"_s}));
}

// Two clips with sound and one without go through the panel together. The point is that a missing
// audio track gives a completed row with a note, not a failed one.
TEST_F(VideoDesktop, ThreeFilesAtOnceRunAsABatch)
{
    const QString loud = media->flashes(u"loud.mp4"_s, true);
    const QString silent = media->flashes(u"silent.mp4"_s, false);
    QTemporaryDir work;
    const QDir folder(work.path());
    ASSERT_TRUE(QFile::copy(loud, folder.filePath(u"a.mp4"_s)));
    ASSERT_TRUE(QFile::copy(silent, folder.filePath(u"s.mp4"_s)));
    ASSERT_TRUE(QFile::copy(loud, folder.filePath(u"b.mp4"_s)));
    auto& prefs = viewModel().preferences();
    // The options are set directly, before the screen is opened. Audio has to be on, or the silent
    // clip would have nothing to skip and no reason to show.
    prefs.setCustomOutputDirectory(std::nullopt);
    prefs.setExtractFirstFrame(true);
    prefs.setExtractLastFrame(false);
    prefs.setExtractAudio(true);
    prefs.setExtractTranscript(false);
    prefs.setDetectSceneChanges(false);

    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    VideoProcessingView* view = page();
    // Quoted names separated by spaces are how a QFileDialog name field takes several files. They
    // are bare names, so the panel has to be in the work folder first, hence the second argument.
    chooseThroughThePanel(u"\"a.mp4\" \"s.mp4\" \"b.mp4\""_s, work.path());
    VideoListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = view->findChild<VideoListView*>()) != nullptr; }, 5000));
    // The cast is unchecked, so it relies on the object being a VideoListViewModel. The test gets
    // here only after the list view has appeared.
    auto* batch = static_cast<VideoListViewModel*>(viewModel().videoListViewModel());
    ASSERT_EQ(batch->videoItems().size(), 3);
    QStringList names;
    for (VideoItem* item : batch->videoItems())
        names.append(item->url().fileName());
    // The panel hands its choice over in its own order (as typed, or as listed).
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{u"a.mp4"_s, u"b.mp4"_s, u"s.mp4"_s}));
    // Nothing has been clicked in the list yet, so this also checks that new entries start out
    // selected.
    EXPECT_EQ(labelText(list, u"batchCount"_s), u"已选择 3 / 3"_s);

    // The rows settle once their details have loaded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Details and preview image are separate results, and an item counts as loaded only
            // when it has both.
            for (VideoItem* item : batch->videoItems())
                if (!item->videoInfo() || !item->previewImage())
                    return false;
            return true;
        },
        20000));
    // The models are ready at this point but the widgets may still be laying themselves out, and a
    // pointer click needs the button to have stopped moving.
    QTest::qWait(200);
    auto* start = list->findChild<QPushButton*>(u"batchStart"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->isEnabled(); }, 3000));
    ASSERT_TRUE(clickOn(start));
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->isProcessing(); }, 3000));
    shoot(window.get(), u"video-batch-running.png"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batch->isProcessing(); }, 90000));

    const QList<QWidget*> rows = list->findChildren<QWidget*>(u"videoItemRow"_s);
    ASSERT_EQ(rows.size(), 3);
    int completed = 0;
    int failed = 0;
    int opens = 0;
    QStringList reasons;
    for (QWidget* row : rows) {
        // Each bool adds 0 or 1, so the sums count rows. The labels are used without a null check,
        // because a row is expected to hold all of them in every state and to show its state by
        // which are visible.
        completed += row->findChild<QLabel*>(u"videoItemCompleted"_s)->isVisible();
        failed += row->findChild<QLabel*>(u"videoItemFailed"_s)->isVisible();
        opens += row->findChild<QPushButton*>(u"videoItemOpen"_s)->isVisible();
        if (auto* reason = row->findChild<QLabel*>(u"videoItemReason"_s); reason->isVisible())
            reasons.append(reason->text());
    }
    // The silent video runs its other steps and says it left its audio out.
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(opens, 3);
    // Only visible reasons were collected, so this one-entry list means that exactly one row gives
    // a reason.
    EXPECT_EQ(reasons, QStringList{u"视频没有音频轨道，已跳过音频"_s});
    for (VideoItem* item : batch->videoItems()) {
        // Compares two yes-or-no answers, so the note must be empty for every file but s.mp4: for
        // a.mp4 both sides are true, for s.mp4 both are false.
        EXPECT_EQ(item->completionNote().isEmpty(), item->url().fileName() != u"s.mp4"_s)
            << item->url().fileName().toStdString();
    }
    shoot(window.get(), u"video-batch-done.png"_s);
}

// Mixes two good clips with two unreadable files in a small window. It checks the rows twice,
// after loading and after the run, for how many fit and for what each one says.
TEST_F(VideoDesktop, AtEightHundredBySixHundredTheBatchShowsThreeRowsEachInOneState)
{
    const QString loud = media->flashes(u"loud.mp4"_s, true);
    const tarno::video::test::MediaFixtures::BadFiles bad = media->badFiles();
    QTemporaryDir work;
    const QDir folder(work.path());
    ASSERT_TRUE(QFile::copy(loud, folder.filePath(u"a.mp4"_s)));
    ASSERT_TRUE(QFile::copy(bad.text, folder.filePath(u"notes.mp4"_s)));
    ASSERT_TRUE(QFile::copy(bad.cutOff, folder.filePath(u"cut-off.mp4"_s)));
    ASSERT_TRUE(QFile::copy(loud, folder.filePath(u"b.mp4"_s)));
    auto& prefs = viewModel().preferences();
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(work.path()));
    prefs.setExtractFirstFrame(true);
    prefs.setExtractLastFrame(false);
    prefs.setExtractAudio(false);
    prefs.setExtractTranscript(false);
    prefs.setDetectSceneChanges(false);
    viewModel().reset();
    window->resize(800, 600);
    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    // The URLs go straight to the drop handler, since this test is about the rows and not about
    // choosing files.
    viewModel().handleDroppedURLs({QUrl::fromLocalFile(folder.filePath(u"a.mp4"_s)),
                                   QUrl::fromLocalFile(folder.filePath(u"notes.mp4"_s)),
                                   QUrl::fromLocalFile(folder.filePath(u"cut-off.mp4"_s)),
                                   QUrl::fromLocalFile(folder.filePath(u"b.mp4"_s))});
    VideoListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = page()->findChild<VideoListView*>()) != nullptr; }, 5000));
    auto* batch = static_cast<VideoListViewModel*>(viewModel().videoListViewModel());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // An item is settled once it has either details or an error. Waiting for details alone
            // would time out on the two unreadable files.
            for (VideoItem* item : batch->videoItems())
                if (!item->videoInfo() && item->videoInfoError().isEmpty())
                    return false;
            return true;
        },
        20000));
    // What one row shows to the eye: the text of a hidden label is recorded as empty, so text that
    // is set but not visible does not count.
    struct Shown
    {
        QString facts;
        QString reason;
        bool failed = false;
        bool spinning = false;
    };
    auto* rowsArea = list->findChild<QScrollArea*>(u"batchRows"_s);
    ASSERT_NE(rowsArea, nullptr);
    int whole = 0;
    // Takes a snapshot of the rows, keyed by the name they show, and as a side effect counts in
    // whole those that are fully in view. It has to be called again after every change, as the
    // earlier snapshot does not follow the rows.
    const auto look = [&] {
        QMap<QString, Shown> shown;
        QWidget* viewport = rowsArea->viewport();
        whole = 0;
        for (QWidget* row : list->findChildren<QWidget*>(u"videoItemRow"_s)) {
            // The row's rectangle in the viewport's coordinates. A row from y 350 with a height of
            // 80 ends at 430, so in a viewport 400 high it is cut off and not counted.
            const QRect inView(row->mapTo(viewport, QPoint(0, 0)), row->size());
            whole += viewport->rect().contains(inView);
            const auto text = [row](const QString& name) {
                auto* label = row->findChild<QLabel*>(name);
                return label && label->isVisible() ? label->text() : QString();
            };
            auto* spinner = row->findChild<BusyIndicator*>();
            // The values follow the order of the fields in Shown: facts, reason, failed, spinning.
            // Failed is true when the row's failure label is visible and has text.
            shown[text(u"videoItemName"_s)] = {text(u"videoItemFacts"_s), text(u"videoItemReason"_s),
                                              !text(u"videoItemFailed"_s).isEmpty(),
                                              spinner && spinner->isVisible()};
        }
        return shown;
    };
    QTest::qWait(200);
    QMap<QString, Shown> shown = look();
    EXPECT_GE(whole, 3);
    // value() gives an empty Shown for a name that is not in the map, so comparing the full text
    // also catches a row that is missing.
    EXPECT_EQ(shown.value(u"notes.mp4"_s).facts, u"加载视频信息失败: 不是视频文件，或格式无法识别"_s);
    EXPECT_EQ(shown.value(u"cut-off.mp4"_s).facts, u"加载视频信息失败: 文件不完整：缺少索引，可能未下载完"_s);
    EXPECT_FALSE(shown.value(u"notes.mp4"_s).spinning);
    EXPECT_FALSE(shown.value(u"cut-off.mp4"_s).spinning);
    shoot(window.get(), u"video-batch-800x600-bad-files.png"_s);

    auto* start = list->findChild<QPushButton*>(u"batchStart"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->isEnabled(); }, 3000));
    // Triggers the button directly, with no pointer involved, so its place in the small window
    // does not matter here.
    start->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->isProcessing(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batch->isProcessing(); }, 60000));
    QTest::qWait(200);
    shown = look();
    EXPECT_GE(whole, 3);
    shoot(window.get(), u"video-batch-800x600-failed-rows.png"_s);

    // A failed row gives its reason alone, never "加载中..." beside "失败".
    for (const QString& name : {u"notes.mp4"_s, u"cut-off.mp4"_s}) {
        EXPECT_TRUE(shown.value(name).failed) << name.toStdString();
        EXPECT_TRUE(shown.value(name).facts.isEmpty()) << name.toStdString();
    }
    // The same cause as before the run, but now in the reason label and with the prefix for failed
    // processing instead of the one for failed loading.
    EXPECT_EQ(shown.value(u"notes.mp4"_s).reason, u"处理失败: 不是视频文件，或格式无法识别"_s);
    EXPECT_EQ(shown.value(u"cut-off.mp4"_s).reason, u"处理失败: 文件不完整：缺少索引，可能未下载完"_s);
    EXPECT_FALSE(shown.value(u"a.mp4"_s).failed);
    // This also proves that the row exists, which the check above cannot, because a missing row
    // would read as not failed too.
    EXPECT_EQ(shown.value(u"a.mp4"_s).facts, u"00:06 · 320×240"_s);
}

TEST_F(VideoDesktop, TheLastVideoBannerOnANewScreen)
{
    const QString source = media->flashes(u"loud.mp4"_s, true);
    QTemporaryDir work;
    const QString video = QDir(work.path()).filePath(u"remembered.mp4"_s);
    ASSERT_TRUE(QFile::copy(source, video));
    viewModel().reset();
    // The remembered video is set before the sidebar click, so the screen finds it in place when
    // it comes up.
    viewModel().preferences().setLastVideoURL(QUrl::fromLocalFile(video));

    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    VideoProcessingView* view = page();
    QWidget* banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (banner = view->findChild<QWidget*>(u"lastVideoBanner"_s)) != nullptr; },
                                3000));
    EXPECT_EQ(labelText(banner, u"lastVideoName"_s), u"remembered.mp4"_s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(100);
    ASSERT_TRUE(clickOn(banner->findChild<QPushButton*>(u"lastVideoOpen"_s)));
    // videoURL() is optional, and the comparison holds only when it has a value and that value is
    // this file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel().videoURL() == QUrl::fromLocalFile(video); }, 3000));
    // findChild also finds hidden widgets, so null means the banner has left the view's object
    // tree, not just been hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChild<QWidget*>(u"lastVideoBanner"_s) == nullptr; }, 3000));
}

// Hidden to the tray, the playing preview stops and lets its player go; back
// on screen it reads the still of the file again.
TEST_F(VideoDesktop, HidingTheWindowStopsThePreviewAndShowingItReadsTheStillAgain)
{
    QTemporaryDir work;
    // One path serves for both clips: the file behind it is replaced later, so the still can
    // change only if the file is read again.
    const QString video = QDir(work.path()).filePath(u"preview.mp4"_s);
    ASSERT_TRUE(QFile::copy(media->flashes(u"loud.mp4"_s, true), video));
    viewModel().reset();
    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    viewModel().selectVideo(QUrl::fromLocalFile(video));
    VideoPreviewView* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (preview = page()->preview()) && preview->previewImage().has_value(); }, 10000));
    // Samples the middle of the 320×240 still, 320 / 2 and 240 / 2. It reads the current image on
    // each call, so it can be polled after the window comes back.
    auto stillGrey = [&] { return qGray(preview->previewImage()->pixel(160, 120)); };
    EXPECT_LT(stillGrey(), 30);

    auto* play = preview->findChild<QToolButton*>(u"previewPlayButton"_s);
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(play->isVisible());
    ASSERT_TRUE(clickOn(play));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isPlaying(); }, 5000));
    // A QPointer turns null when the player is deleted, which lets the test watch for the deletion
    // without holding a dangling pointer.
    const QPointer<QMediaPlayer> player = preview->player();
    ASSERT_TRUE(player);
    ASSERT_EQ(player->playbackState(), QMediaPlayer::PlayingState);

    // What the tray does with the window when it is closed.
    window->close();
    ASSERT_FALSE(window->isVisible());
    // Checked with no wait in between, so the preview has to stop and give up its player while the
    // window is closing, not some time later.
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_EQ(preview->player(), nullptr);
    // The player may be gone already or still waiting to be deleted; its state can be asked only
    // in the second case.
    if (player) {
        EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    }
    // The wait runs the event loop, which is what lets a deferred deletion take place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isNull(); }, 3000));

    // A new first frame while away (grey 0x40), seen on return.
    ASSERT_TRUE(QFile::remove(video));
    // QFile::copy never overwrites, so the old file had to be removed first.
    ASSERT_TRUE(QFile::copy(media->cuts(), video));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The old still is below 30 here and the new one is 0x40, that is 64, so a limit of 50
    // separates them clearly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillGrey() > 50; }, 10000)) << stillGrey();
    EXPECT_FALSE(preview->showsPlayer());
    EXPECT_TRUE(play->isVisible());
    EXPECT_FALSE(preview->isPlaying());
    shoot(window.get(), u"video-preview-back-from-tray.png"_s);
}

TEST_F(VideoDesktop, ThePlayerShowsARotatedVideoUprightAndAWebMsLength)
{
    const QString rotated = media->rotated();
    const QString webm = media->webm();
    ASSERT_FALSE(rotated.isEmpty());
    ASSERT_FALSE(webm.isEmpty());
    viewModel().reset();
    window->resize(800, 600);
    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    // Selects a video, waits for its still and starts playback by a real click. It reports failure
    // by returning null, because GoogleTest's ASSERT macros work only in functions that return
    // void.
    const auto play = [&](const QString& video) -> VideoPreviewView* {
        viewModel().selectVideo(QUrl::fromLocalFile(video));
        VideoPreviewView* preview = nullptr;
        if (!QTest::qWaitFor([&] { return (preview = page()->preview()) && preview->previewImage().has_value(); },
                             10000))
            return nullptr;
        auto* button = preview->findChild<QToolButton*>(u"previewPlayButton"_s);
        page()->findChild<QScrollArea*>(u"singleVideoColumn"_s)->ensureWidgetVisible(preview);
        QTest::qWait(100);
        // The order of the conditions matters: no click without a button, and no wait for playback
        // unless the click went through.
        if (!button || !clickOn(button) || !QTest::qWaitFor([&] { return preview->isPlaying(); }, 5000))
            return nullptr;
        return preview;
    };

    // The band at the top of the upright picture is at the top of the
    // player, as in the still; sideways it would stand at one side.
    VideoPreviewView* preview = play(rotated);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->previewImage()->size(), QSize(120, 200));
    QWidget* surface = preview->videoSurface();
    // Works out where the picture lies inside the surface when its proportions are kept. In a
    // surface of 400×300 it becomes 180×300 with top 0; in one of 100×300 it becomes 100×166 with
    // top (300 - 166) / 2 = 67.
    const QSize shown = QSize(120, 200).scaled(surface->size(), Qt::KeepAspectRatio);
    const int top = (surface->height() - shown.height()) / 2;
    // A point on the vertical middle line, at a share of the picture's height. With a picture 300
    // high, 0.12 is 36 pixels below its top edge and 0.6 is 180.
    const auto at = [&](double share) {
        return surface->mapToGlobal(QPoint(surface->width() / 2, top + int(shown.height() * share)));
    };
    // Both points have to fit in the same poll: the bright band near the top and dark picture
    // further down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return greyAt(at(0.12)) > 200 && greyAt(at(0.6)) < 50; }, 8000))
        << "top " << greyAt(at(0.12)) << ", lower " << greyAt(at(0.6));
    shoot(window.get(), u"video-player-rotated.png"_s);

    // A WebM's length, which the player's backend does not learn.
    preview = play(webm);
    ASSERT_NE(preview, nullptr);
    auto* time = preview->findChild<QLabel*>(u"playerTime"_s);
    ASSERT_NE(time, nullptr);
    // Only the end of the label is compared, since the elapsed time in front of it keeps changing
    // while the video plays.
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text().endsWith(u" / 0:06"); }, 8000))
        << time->text().toStdString();
    shoot(window.get(), u"video-player-webm.png"_s);
}

TEST_F(VideoDesktop, APastedLinkDownloadsAndSelectsTheVideo)
{
    ::tarno::test::LinkServiceFixture service;
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    const QString source = media->flashes(u"loud.mp4"_s, true);
    QFile body(source);
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    // The service hands out the bytes of a known clip, so the download can be checked against its
    // size and length afterwards.
    service.serveVideo(u"/media/clip.mp4"_s, body.readAll());
    viewModel().preferences().setCustomOutputDirectory(std::nullopt);
    viewModel().preferences().setLastVideoURL(std::nullopt);

    ASSERT_TRUE(openFromTheSidebar(u"视频处理"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    VideoProcessingView* view = page();
    auto* field = view->findChild<QLineEdit*>(u"videoLinkField"_s);
    ASSERT_NE(field, nullptr);
    QList<DownloadState::Case> states;
    // Keeps every announced state, because the view model itself can only tell the present one. It
    // is connected before the link is entered, so the first state is not missed.
    QObject::connect(&viewModel(), &VideoProcessorViewModel::downloadStateChanged, field,
                     [&] { states.append(viewModel().downloadState().kind()); });

    // Copied from a browser, pasted into the field, Return.
    const QString link = u"https://v.example.com/share/7Hq2 看看这个视频"_s;
    // The address is followed by other words, as in a shared message. The field keeps the whole
    // text, so the link has to be picked out of it.
    QGuiApplication::clipboard()->setText(link);
    ASSERT_TRUE(clickOn(field));
    // The key press goes to the widget that has the focus, so pasting has to wait until the field
    // has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 3000));
    ASSERT_TRUE(xdotool({u"key"_s, u"ctrl+v"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == link; }, 5000)) << field->text().toStdString();
    shoot(window.get(), u"video-link-pasted.png"_s);
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel().videoInfo().has_value(); }, 30000))
        << viewModel().errorMessage().value_or(QString()).toStdString();
    ASSERT_FALSE(states.isEmpty());
    // Only the first and last states and the presence of downloading are checked, as the number of
    // announcements in between is not fixed.
    EXPECT_EQ(states.first(), DownloadState::Case::fetchingInfo);
    EXPECT_EQ(states.last(), DownloadState::Case::completed);
    EXPECT_TRUE(states.contains(DownloadState::Case::downloading));
    ASSERT_TRUE(viewModel().videoURL());
    const QString downloaded = viewModel().videoURL()->toLocalFile();
    // Equal sizes show that the file was not cut short on the way.
    EXPECT_EQ(QFileInfo(downloaded).size(), QFileInfo(source).size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(view, u"infoDuration"_s) == u"00:06"_s; }, 5000));
    // Its outputs would go to the Downloads folder, which the folder row shows.
    EXPECT_EQ(viewModel().outputDirectory(),
              std::optional(QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))));
    shoot(window.get(), u"video-link-downloaded.png"_s);
    // The file does not lie in a temporary directory of this test, so nothing else here would
    // clear it away.
    QFile::remove(downloaded);
}

// Uses a view and view model of its own instead of the main window's, since it needs a changed
// engine.
TEST_F(VideoDesktop, TheHoverCardShowsAKeyFrameAboveItsMarker)
{
    const QString source = media->flashes(u"loud.mp4"_s, true);
    QTemporaryDir work;
    const QString video = QDir(work.path()).filePath(u"keyframes.mp4"_s);
    ASSERT_TRUE(QFile::copy(source, video));
    // The store, preferences, view model and view are each built on an earlier one, so they are
    // declared in this order and destroyed in the reverse one. The store's file is in the work
    // folder, which keeps these settings apart from the shared ones.
    platform::DefaultsStore store(QDir(work.path()).filePath(u"defaults.json"_s));
    preferences::UserPreferences prefs(store, QDir(work.path()).filePath(u"share"_s));
    prefs.setExtractFirstFrame(false);
    prefs.setExtractLastFrame(false);
    prefs.setExtractAudio(false);
    prefs.setExtractTranscript(false);
    prefs.setDetectSceneChanges(true);
    // A run whose points carry their key frames, as the scene-analysis
    // screen's runs do.
    VideoEngine engine = VideoEngine::standard();
    // The standard function is copied out before it is replaced. The wrapper calls this copy;
    // calling through engine.detectSceneChanges would lead back into itself.
    const auto detect = engine.detectSceneChanges;
    engine.detectSceneChanges = [detect](const QUrl& url, TwoStageOptions options, QObject* context,
                                         DetectionProgress progress, VideoEngine::PointsDone done) {
        // The options were passed by value, so the change affects this call only.
        options.extractThumbnails = true;
        detect(url, options, context, std::move(progress), std::move(done));
    };
    // The engine is handed over after the change, so this view model runs the wrapped detection.
    VideoProcessorViewModel vm(prefs, engine);
    VideoProcessingView view(vm, {}, {});
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The fixture's main window is open as well, so this view has to be activated to lie in front
    // for the pointer; --sync waits until that has happened.
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, QString::number(view.winId())}));
    vm.selectVideo(QUrl::fromLocalFile(video));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 20000));
    auto* start = view.findChild<QPushButton*>(u"startProcessing"_s);
    ASSERT_NE(start, nullptr);
    auto* scroll = view.findChild<QScrollArea*>(u"singleVideoColumn"_s);
    scroll->ensureWidgetVisible(start);
    QTest::qWait(100);
    ASSERT_TRUE(clickOn(start));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.processingCompleted(); }, 60000))
        << vm.errorMessage().value_or(QString()).toStdString();

    VideoTimelineView* timeline = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (timeline = view.findChild<VideoTimelineView*>()) != nullptr; }, 5000));
    ASSERT_EQ(timeline->markerCount(), 2);
    // Confirms that the wrapper took effect: without a key frame on the first point, the look at
    // the card below would have nothing to find.
    ASSERT_TRUE(timeline->changePoints()[0].thumbnailImage.has_value());
    QWidget* area = timeline->markerArea();
    // The pointer comes to rest on the 2 s marker (scrolled into view, with
    // room above it for the card, once the results have been laid out):
    // the white key frame, its time and change.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll first asks whether the card is up. If not, it scrolls and moves the
            // pointer again and reports false, because the marker may still shift while the
            // results are being laid out.
            if (timeline->hoverCard() && timeline->hoverCard()->isVisible())
                return true;
            scroll->ensureWidgetVisible(area, 50, 220);
            QTest::qWait(100);
            moveTo(area, timeline->markerRect(0).center());
            return false;
        },
        8000))
        << "marker at " << area->mapToGlobal(timeline->markerRect(0).topLeft()).y() << ", pointer at "
        << QCursor::pos().y();
    QWidget* card = timeline->hoverCard();
    EXPECT_EQ(labelText(card, u"hoverCardTime"_s), timeline->changePoints()[0].formattedTime());
    EXPECT_TRUE(labelText(card, u"hoverCardChange"_s).startsWith(u"差异: "_s))
        << labelText(card, u"hoverCardChange"_s).toStdString();
    // Above the marker, clear of the pointer resting on it.
    const QPoint resting = area->mapToGlobal(timeline->markerRect(0).center());
    // Screen y grows downwards, so a bottom edge with a smaller y than the pointer means the card
    // lies wholly above it.
    EXPECT_LT(card->frameGeometry().bottom(), resting.y());
    // The card is centred on the marker, with 2 pixels allowed for rounding.
    EXPECT_LE(std::abs(card->frameGeometry().center().x() - resting.x()), 2);
    // Reads the screen at half the card's width and 83 pixels below its top edge, where the white
    // key frame has to show.
    EXPECT_GT(greyAt(card->mapToGlobal(QPoint(card->width() / 2, 8 + 75))), 200);
    shootScreen(&view, u"video-hover-card.png"_s);

    // Leaving the marker takes the card away.
    ASSERT_TRUE(xdotool({u"mousemove"_s, u"0"_s, u"0"_s}));
    // hoverCard() has to return null, so it is not enough for the card to be hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->hoverCard(); }, 3000));
}

} // namespace
