/*
 * Exercises the scene-analysis widgets: the parameter panel and the key-frame grid on their own,
 * then the whole screen on top of a scripted engine. Settings and user input go through the
 * widgets to the view model, and the tests read back both the model and what the widgets show. The
 * scripted engine answers requests for video information and frames from a zero timer, so those
 * tests must let the event loop run. It keeps the callbacks of analyses and downloads instead, and
 * a run lasts until the test calls the held one.
 */
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "video/VideoSceneAnalysisViewModel.h"
#include "video/screens/AnalysisParametersView.h"
#include "video/screens/ChangePointRow.h"
#include "video/screens/DisclosureGroup.h"
#include "video/screens/KeyFrameThumbnailView.h"
#include "video/screens/KeyFramesGridView.h"
#include "video/screens/PresetButton.h"
#include "video/screens/VideoSceneAnalysisView.h"
#include "video/screens/VideoTimelineView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarno::video {
namespace {

using namespace Qt::StringLiterals;
using Model = VideoSceneAnalysisViewModel;

// Builds a point as if from a 30 fps video. The frame number is cut, not rounded: 4.25 s gives
// 127.5 and so frame 127. The id is not set here, yet the burst test tells points apart by it, so
// it relies on each new point having its own.
SceneChangePoint pointAt(double t, double intensity = 0.5)
{
    SceneChangePoint p;
    p.timestamp = t;
    p.frameNumber = qint64(t * 30);
    p.changeIntensity = intensity;
    return p;
}

// Searches the whole tree below root for a widget with both this object name and this type. A miss
// is recorded but does not stop the test, and null comes back; a caller that wants to stop before
// using the pointer has to assert on it.
template <typename T> T* child(QWidget& root, const QString& name)
{
    T* w = root.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

// Titles come in the order findChildren yields the buttons, so the lists compared with this also
// fix the order in which the presets are placed in their block.
QStringList presetTitles(QWidget& root, const QString& block, bool selectedOnly)
{
    QStringList titles;
    for (PresetButton* p : child<QWidget>(root, block)->findChildren<PresetButton*>())
        if (!selectedOnly || p->isSelected())
            titles.append(p->text());
    return titles;
}

// Looks through all blocks for the first button with this exact title, so a title has to be unique
// in the panel. Callers click the result straight away.
PresetButton* preset(QWidget& root, const QString& title)
{
    for (PresetButton* p : root.findChildren<PresetButton*>())
        if (p->text() == title)
            return p;
    // ADD_FAILURE rather than FAIL, since FAIL returns without a value and cannot be used in a
    // function that returns a pointer.
    ADD_FAILURE() << "no preset " << title.toStdString();
    return nullptr;
}

// The member order matters: the store's path lies in the directory, and the preferences are built
// on the store, so they are created in this order and destroyed in reverse. Googletest makes a new
// fixture for each test, hence settings saved by one test never reach the next.
class SceneAnalysisScreensTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(u"defaults.json"_s)};
    preferences::UserPreferences preferences{store, dir.filePath(u"share"_s)};
};

// ---- The parameter panel

TEST_F(SceneAnalysisScreensTest, SlidersHaveTheirRangesStepsAndValueTexts)
{
    using Read = double (*)(const Model&);
    // Each row gives a slider's number of positions, the text before any move, one move, and the
    // model value and text after it. Positions are indexes, not values: threshold position 3 is
    // 0.25 and position 14, the last of 15, is 0.8; frame-skip position 36 is 37 frames, because
    // position 0 already means 1.
    const struct
    {
        const char* slider;
        int positions;
        QString defaultText;
        int moveTo;
        // The lambdas capture nothing, so they convert to plain function pointers. Reading as
        // double lets the integer frame skip share the column with the other values.
        Read read;
        double expected;
        QString text;
    } cases[] = {
        {"thresholdSlider", 15, u"10.0%"_s, 14, [](const Model& m) { return m.threshold(); }, 0.8,
         u"80.0%"_s},
        {"thresholdSlider", 15, u"10.0%"_s, 3, [](const Model& m) { return m.threshold(); }, 0.25,
         u"25.0%"_s},
        {"timeIntervalSlider", 200, u"0.10秒"_s, 2, [](const Model& m) { return m.timeInterval(); }, 0.15,
         u"0.15秒"_s},
        {"timeIntervalSlider", 200, u"0.10秒"_s, 199, [](const Model& m) { return m.timeInterval(); }, 10.0,
         u"10.00秒"_s},
        {"frameSkipSlider", 200, u"每10帧分析一次"_s, 36,
         [](const Model& m) { return double(m.frameSkip()); }, 37, u"每37帧分析一次"_s},
        {"frameSkipSlider", 200, u"每10帧分析一次"_s, 0, [](const Model& m) { return double(m.frameSkip()); },
         1, u"每1帧分析一次"_s},
        {"frameIntervalSlider", 9, u"2.0秒"_s, 8, [](const Model& m) { return m.frameInterval(); }, 5.0,
         u"5.0秒"_s},
        {"segmentSlider", 15, u"5.0秒"_s, 0, [](const Model& m) { return m.audioSegmentDuration(); }, 3.0,
         u"3.0秒"_s},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.slider);
        SCOPED_TRACE(c.slider);
        // A new model per row, because rows repeat a slider: the second threshold row expects
        // 10.0% again after the first one moved it to 80.0%.
        Model vm(preferences, SceneAnalysisEngine{});
        // Hybrid mode shows both the traditional and the AI section, and with two-stage detection
        // off the interval block shows too, so every slider in the table belongs to a visible part
        // of the panel.
        vm.setAnalysisMode(Model::AnalysisMode::hybrid);
        vm.setUseSmartTwoStage(false);
        vm.setIntervalMode(name == u"frameSkipSlider"_s ? Model::AnalysisIntervalMode::frameBased
                                                        : Model::AnalysisIntervalMode::timeBased);
        AnalysisParametersView panel(vm);
        auto* slider = child<QSlider>(panel, name);
        auto* value = child<QLabel>(panel, name + u"Value"_s);
        // Stops here if either widget was not found, before the lines below use the pointers.
        ASSERT_TRUE(slider && value);
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), c.positions - 1);
        EXPECT_EQ(slider->singleStep(), 1);
        EXPECT_EQ(value->text(), c.defaultText);
        // Setting the value in code emits valueChanged just as dragging does. The model and the
        // label are read directly afterwards, so both must be updated within this call, without a
        // turn of the event loop.
        slider->setValue(c.moveTo);
        EXPECT_DOUBLE_EQ(c.read(vm), c.expected);
        EXPECT_EQ(value->text(), c.text);
    }
}

TEST_F(SceneAnalysisScreensTest, PresetsSelectWithinAHundredthAndMoveTheSlider)
{
    // The interval starts at 0.1 seconds and the skip at 10 frames, so the first preset of each
    // block is selected before anything is touched.
    Model vm(preferences, SceneAnalysisEngine{});
    vm.setUseSmartTwoStage(false);
    AnalysisParametersView panel(vm);
    EXPECT_EQ(presetTitles(panel, u"timeBlock"_s, false),
              (QStringList{u"0.1秒"_s, u"0.5秒"_s, u"1秒"_s, u"5秒"_s, u"10秒"_s}));
    EXPECT_EQ(presetTitles(panel, u"frameBlock"_s, false),
              (QStringList{u"10帧"_s, u"30帧"_s, u"50帧"_s, u"100帧"_s, u"200帧"_s}));
    EXPECT_EQ(presetTitles(panel, u"timeBlock"_s, true), QStringList{u"0.1秒"_s});
    EXPECT_EQ(presetTitles(panel, u"frameBlock"_s, true), QStringList{u"10帧"_s});

    // A preset counts as selected when the value is less than a hundredth away. 0.505 is 0.005
    // from 0.5 and selects it, 0.52 is 0.02 away and does not; 0.991 is 0.009 from 1, while 0.99
    // is a hair more than 0.01 away in doubles and selects nothing.
    const struct
    {
        double timeInterval;
        QStringList selected;
    } times[] = {{0.505, {u"0.5秒"_s}}, {0.52, {}}, {0.991, {u"1秒"_s}}, {0.99, {}}, {10.0, {u"10秒"_s}}};
    for (const auto& c : times) {
        // Written to the model, not through the slider, so the presets have to follow the model's
        // own change signal.
        vm.setTimeInterval(c.timeInterval);
        EXPECT_EQ(presetTitles(panel, u"timeBlock"_s, true), c.selected) << c.timeInterval;
    }

    auto* frames = child<QSlider>(panel, u"frameSkipSlider"_s);
    // A screen reader's toggle changes the checked state without a click.
    child<QPushButton>(panel, u"intervalFrameBased"_s)->toggle();
    EXPECT_EQ(vm.intervalMode(), Model::AnalysisIntervalMode::frameBased);
    child<QPushButton>(panel, u"intervalTimeBased"_s)->toggle();
    EXPECT_EQ(vm.intervalMode(), Model::AnalysisIntervalMode::timeBased);
    child<QPushButton>(panel, u"intervalFrameBased"_s)->click();
    EXPECT_EQ(vm.intervalMode(), Model::AnalysisIntervalMode::frameBased);
    // The panel is never shown, so isVisible() would be false for everything. isVisibleTo() asks
    // whether the block would show if the panel did, which is what the interval mode decides.
    EXPECT_TRUE(child<QWidget>(panel, u"frameBlock"_s)->isVisibleTo(&panel));
    EXPECT_FALSE(child<QWidget>(panel, u"timeBlock"_s)->isVisibleTo(&panel));
    preset(panel, u"200帧"_s)->click();
    EXPECT_EQ(vm.frameSkip(), 200);
    // 200 frames is position 199, the slider's last one, and 30 frames below is position 29. The
    // preset writes the model and the slider follows it.
    EXPECT_EQ(frames->value(), frames->maximum());
    EXPECT_EQ(presetTitles(panel, u"frameBlock"_s, true), QStringList{u"200帧"_s});
    frames->setValue(36);
    EXPECT_EQ(vm.frameSkip(), 37);
    // 37 lies between the 30 and 50 presets and matches neither, so moving the slider must also
    // clear the selection left by the 200 preset.
    EXPECT_TRUE(presetTitles(panel, u"frameBlock"_s, true).isEmpty());
    preset(panel, u"30帧"_s)->click();
    EXPECT_EQ(vm.frameSkip(), 30);
    EXPECT_EQ(frames->value(), 29);

    // Clicking the chosen preset again writes nothing new.
    QSignalSpy changed(&vm, &Model::frameSkipChanged);
    // The spy was connected after the first click on this preset, so the count covers the repeat
    // alone.
    preset(panel, u"30帧"_s)->click();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SceneAnalysisScreensTest, SectionsFollowTheModeTheSwitchAndTheIntervalMode)
{
    Model vm(preferences, SceneAnalysisEngine{});
    AnalysisParametersView panel(vm);
    // Takes hidden parents into account up to the panel, so a block inside a hidden section counts
    // as not shown even if it was not hidden itself.
    const auto shown = [&](const char* name) {
        return child<QWidget>(panel, QString::fromLatin1(name))->isVisibleTo(&panel);
    };
    auto* footer = child<QLabel>(panel, u"traditionalFooter"_s);
    auto* modeFooter = child<QLabel>(panel, u"modeFooter"_s);
    // The columns from traditional to ai say which parts should show. time and frame tell only
    // which block the interval mode picks; they count just when the interval block itself shows,
    // so the first row, with two-stage on, has time set and still expects no time block.
    const struct
    {
        Model::AnalysisMode mode;
        bool twoStage;
        Model::AnalysisIntervalMode interval;
        bool traditional, explanation, intervalBlock, time, frame, ai;
        QString footer;
        QString modeFooter;
    } cases[] = {
        {Model::AnalysisMode::traditional, true, Model::AnalysisIntervalMode::timeBased, true, true, false,
         true, false, false, u"智能两阶段检测会自动优化检测精度和速度，无需手动设置间隔"_s,
         u"基于像素差异的快速分析"_s},
        {Model::AnalysisMode::traditional, false, Model::AnalysisIntervalMode::timeBased, true, false, true,
         true, false, false, u"关闭智能检测后，可手动设置分析间隔"_s, u"基于像素差异的快速分析"_s},
        {Model::AnalysisMode::aiPowered, false, Model::AnalysisIntervalMode::timeBased, false, false, true,
         true, false, true, u"关闭智能检测后，可手动设置分析间隔"_s, u"AI理解语义变化，更智能"_s},
        {Model::AnalysisMode::hybrid, false, Model::AnalysisIntervalMode::frameBased, true, false, true,
         false, true, true, u"关闭智能检测后，可手动设置分析间隔"_s, u"传统方法+AI优化"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Model::rawValue(c.mode).toString().toStdString() +
                     (c.twoStage ? " two-stage" : " manual"));
        // Every row sets all three settings on the same model and panel, so no row depends on what
        // the one before left behind, and each one tests a change of a live panel rather than its
        // first layout.
        vm.setAnalysisMode(c.mode);
        vm.setUseSmartTwoStage(c.twoStage);
        vm.setIntervalMode(c.interval);
        EXPECT_EQ(shown("traditionalSection"), c.traditional);
        EXPECT_EQ(shown("aiSection"), c.ai);
        EXPECT_TRUE(shown("modeSection"));
        EXPECT_TRUE(shown("thumbnailSection"));
        // With the traditional section hidden its inner blocks cannot be visible, so the interval
        // columns and the footer of the AI row are not compared.
        if (c.traditional) {
            EXPECT_EQ(shown("twoStageExplanation"), c.explanation);
            EXPECT_EQ(shown("intervalBlock"), c.intervalBlock);
            EXPECT_EQ(shown("timeBlock"), c.intervalBlock && c.time);
            EXPECT_EQ(shown("frameBlock"), c.intervalBlock && c.frame);
            EXPECT_EQ(footer->text(), c.footer);
        }
        EXPECT_EQ(modeFooter->text(), c.modeFooter);
    }

    // The controls write the model: the mode menu, the switch, the fields.
    auto* mode = child<QComboBox>(panel, u"analysisModePicker"_s);
    ASSERT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->itemText(0), u"传统方法");
    EXPECT_EQ(mode->itemText(1), u"AI智能分析");
    EXPECT_EQ(mode->itemText(2), u"混合模式");
    mode->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it to stand for a pick from the menu.
    Q_EMIT mode->activated(1);
    EXPECT_EQ(vm.analysisMode(), Model::AnalysisMode::aiPowered);
    auto* vision = child<QLineEdit>(panel, u"visionModelField"_s);
    EXPECT_EQ(vision->text(), u"llava:7b");
    // The line edit's cursor stands at the end of its text, so the keys extend the default name.
    // The model must take each edit as it is typed, with no Return and no loss of focus.
    QTest::keyClicks(vision, u"-q4"_s);
    EXPECT_EQ(vm.visionModel(), u"llava:7b-q4");
    EXPECT_EQ(child<QLineEdit>(panel, u"textModelField"_s)->text(), u"deepseek-r1:1.5b");
    child<QCheckBox>(panel, u"extractThumbnails"_s)->click();
    EXPECT_FALSE(vm.extractThumbnails());
    vm.setAnalysisMode(Model::AnalysisMode::traditional);
    // The last row of the table left two-stage detection off, so a single click turns it on. If
    // the table ends with another row, the expected value here may have to change.
    child<QCheckBox>(panel, u"smartTwoStage"_s)->click();
    EXPECT_TRUE(vm.useSmartTwoStage());
}

// ---- The key-frame grid

TEST_F(SceneAnalysisScreensTest, GridHeaderPlaceholderTilesAndSeeks)
{
    // The header shows either the count or the busy row, depending on the analyzing flag. The
    // placeholder depends only on whether there are points, so it stays while a run has found none
    // yet.
    KeyFramesGridView grid({}, false);
    EXPECT_EQ(grid.countLabel()->text(), u"共 0 个");
    EXPECT_TRUE(grid.countLabel()->isVisibleTo(&grid));
    EXPECT_FALSE(grid.busyRow()->isVisibleTo(&grid));
    EXPECT_TRUE(grid.placeholder()->isVisibleTo(&grid));

    grid.setAnalyzing(true);
    EXPECT_FALSE(grid.countLabel()->isVisibleTo(&grid));
    EXPECT_TRUE(grid.busyRow()->isVisibleTo(&grid));
    EXPECT_EQ(grid.findChild<QLabel*>(u"keyFramesBusyText"_s)->text(), u"分析中...");
    EXPECT_TRUE(grid.placeholder()->isVisibleTo(&grid));

    // Live points keep the tiles already made.
    QList<SceneChangePoint> points{pointAt(75.3, 0.456)};
    grid.setChangePoints(points);
    // No event has been processed since the call, so a short list must get its tiles within
    // setChangePoints() itself.
    ASSERT_EQ(grid.tiles().size(), 1);
    KeyFrameThumbnailView* first = grid.tiles().first();
    points.append(pointAt(4.25, 0.004));
    grid.setChangePoints(points);
    ASSERT_EQ(grid.tiles().size(), 2);
    // Compares the pointers: the second point adds a tile and leaves the first widget in place
    // instead of building an equal one.
    EXPECT_EQ(grid.tiles().first(), first);
    EXPECT_FALSE(grid.placeholder()->isVisibleTo(&grid));
    EXPECT_TRUE(grid.busyRow()->isVisibleTo(&grid));
    grid.setAnalyzing(false);
    EXPECT_EQ(grid.countLabel()->text(), u"共 2 个");
    // The run's final list, sorted: the same tiles, in its order.
    const QList<KeyFrameThumbnailView*> made = grid.tiles();
    // Same points in reverse order, then back again. The tiles are moved to match, which shows
    // that they belong to a point and not to a position.
    grid.setChangePoints({points[1], points[0]});
    EXPECT_EQ(grid.tiles(), (QList<KeyFrameThumbnailView*>{made[1], made[0]}));
    grid.setChangePoints(points);
    EXPECT_EQ(grid.tiles(), made);

    // From a minute on the time is minutes and seconds with the fraction dropped, so 75.3 gives
    // 1:15; below that it is seconds with one decimal. 4.25 is exact in binary and therefore a
    // true tie: it must go up to 4.3, where rounding ties to even would give 4.2. Intensities
    // round to whole percent, 0.456 to 46% and 0.004 to 0%.
    const struct
    {
        int tile;
        QString time, intensity, tooltip;
    } tiles[] = {{0, u"1:15"_s, u"46%"_s, u"点击跳转到 1:15"_s},
                 {1, u"4.3秒"_s, u"0%"_s, u"点击跳转到 4.3秒"_s}};
    for (const auto& c : tiles) {
        KeyFrameThumbnailView* tile = grid.tiles()[c.tile];
        EXPECT_EQ(tile->timeLabel()->text(), c.time);
        EXPECT_EQ(tile->intensityLabel()->text(), c.intensity);
        EXPECT_EQ(tile->toolTip(), c.tooltip);
        EXPECT_EQ(tile->sizeHint().width(), KeyFrameThumbnailView::tileSize.width() + 10);
    }

    grid.resize(600, 220);
    grid.show();
    QSignalSpy seeks(&grid, &KeyFramesGridView::seekToTime);
    // The same tile is clicked twice and must seek twice, so a repeat is not swallowed. The third
    // click lands lower in the other tile, which has to answer there as well.
    QTest::mouseClick(grid.tiles()[1], Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseClick(grid.tiles()[1], Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseClick(grid.tiles()[0], Qt::LeftButton, {}, QPoint(60, 100));
    ASSERT_EQ(seeks.count(), 3);
    // The signal carries the point's own time, 4.25, not the rounded 4.3 that the tile displays.
    EXPECT_EQ(seeks[0][0].toDouble(), 4.25);
    EXPECT_EQ(seeks[1][0].toDouble(), 4.25);
    EXPECT_EQ(seeks[2][0].toDouble(), 75.3);

    // A new list replaces the tiles.
    grid.setChangePoints({pointAt(1.0)});
    ASSERT_EQ(grid.tiles().size(), 1);
    EXPECT_EQ(grid.tiles().first()->timeLabel()->text(), u"1.0秒");
}

TEST_F(SceneAnalysisScreensTest, ABurstOfPointsMakesTilesOnlyInViewAFewPerTurn)
{
    KeyFramesGridView grid({}, true);
    grid.resize(800, 220);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // A long video's points, nearly all handed over at once at the end.
    QList<SceneChangePoint> points;
    // 3000 points 2.5 seconds apart. Handing over ten first makes the full list an extension of
    // one already shown, as when live points precede the final result.
    for (int i = 0; i < 3000; ++i)
        points.append(pointAt(i * 2.5));
    grid.setChangePoints(points.first(10));
    grid.setChangePoints(points);
    // Right after the call there may be the first ten tiles and one batch more; the rest has to
    // wait for the event loop. The count in the header speaks of the points, so it is 3000 at
    // once.
    EXPECT_LE(grid.tiles().size(), 10 + KeyFramesGridView::tilesPerTurn);
    EXPECT_EQ(grid.countLabel()->text(), u"共 3000 个");
    // Runs 200 turns of the event loop and checks that none adds more than one batch. A turn that
    // removes tiles gives a negative difference and passes. The assertion leaves only this lambda,
    // not the test.
    const auto settle = [&] {
        for (int turn = 0; turn < 200; ++turn) {
            const qsizetype made = grid.tiles().size();
            QCoreApplication::processEvents();
            ASSERT_LE(grid.tiles().size() - made, KeyFramesGridView::tilesPerTurn) << "turn " << turn;
        }
    };
    // The tiles in view and a few beyond, in the points' order; no more.
    settle();
    QScrollBar* bar = grid.strip()->horizontalScrollBar();
    const int view = grid.strip()->viewport()->width();
    // At the left end: the whole pitches that fit in the view, one more for a tile cut by its
    // edge, and the reserve beyond it. The reserve counts once, since there is nothing to the left
    // of the first tile.
    const qsizetype wanted = view / KeyFramesGridView::tilePitch() + 1 + KeyFramesGridView::tilesBeyondView;
    QList<KeyFrameThumbnailView*> now = grid.tiles();
    ASSERT_EQ(now.size(), wanted);
    for (qsizetype i = 0; i < now.size(); ++i) {
        ASSERT_EQ(now[i]->point().id, points[i].id) << i;
        // A tile's place follows from its point's index, not from the tiles made so far, so tiles
        // can come and go without moving their neighbours.
        EXPECT_EQ(now[i]->x(), i * KeyFramesGridView::tilePitch()) << i;
    }
    // The strip spans every point.
    EXPECT_EQ(bar->maximum() + view, 3000 * KeyFramesGridView::tilePitch() - 12);

    // Scrolled to the end: the last points get theirs, the first ones go.
    const QPointer<KeyFrameThumbnailView> first = now.first();
    bar->setValue(bar->maximum());
    settle();
    // processEvents() called from a test does not carry out deleteLater(), so the deferred
    // deletions are sent explicitly. Only then does the QPointer turn null. From here the pointers
    // in the old list may dangle, and it is read anew before use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    now = grid.tiles();
    ASSERT_FALSE(now.isEmpty());
    EXPECT_LE(now.size(), wanted);
    EXPECT_EQ(now.last()->point().id, points.last().id);
    // The tiles are an unbroken run at the end of the list: with 12 of them, for example, the
    // first would belong to point 2988 and the last to point 2999.
    EXPECT_EQ(now.first()->point().id, points[3000 - now.size()].id);

    // The final list, sorted anew: tiles of points still in view stay.
    std::swap(points[2998], points[2999]);
    grid.setChangePoints(points);
    const QList<KeyFrameThumbnailView*> swapped = grid.tiles();
    ASSERT_GE(swapped.size(), 2);
    // The last two tiles have changed places but are the same widgets, already there before the
    // event loop turns again. The check on x makes sure they were also moved on the strip, not
    // just reordered in the list.
    EXPECT_EQ(swapped[swapped.size() - 1], now[now.size() - 2]);
    EXPECT_EQ(swapped[swapped.size() - 2], now[now.size() - 1]);
    EXPECT_GT(swapped.last()->x(), swapped[swapped.size() - 2]->x());

    // A new list stops the filling of the old one.
    grid.setChangePoints({pointAt(1.0)});
    // Gives a batch still queued for the 3000 points the chance to run; if it were not dropped,
    // more than one tile would turn up here.
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.tiles().size(), 1);
    EXPECT_EQ(grid.tiles().first()->timeLabel()->text(), u"1.0秒");
}

// ---- The screen with a scripted engine

class SceneAnalysisViewTest : public SceneAnalysisScreensTest
{
protected:
    // Count how often the engine was really asked, which is how the tests tell a key press that
    // started something from one that was ignored.
    int analyses = 0;
    int downloads = 0;
    // When false, a request for video information is never answered, which leaves the screen with
    // a video chosen but nothing known about it.
    bool infoAnswers = true;
    // Callbacks of the latest run, kept by the engine below. They are empty until an analysis or a
    // download has begun, so a test calls them only after its counter has gone up.
    SceneAnalysisEngine::PointsDone heldAnalysis;
    DetectionProgress heldProgress;
    SceneAnalysisEngine::UrlDone heldDownload;
    // The times of the single frames asked for.
    QList<double> framesAsked;

    // The functions capture the fixture, so the view using them must go first; the tests hold it
    // in a local variable, which ends before the fixture does. Of the detectors only the two-stage
    // one is scripted, so analyses must be started in traditional mode with two-stage detection
    // on.
    SceneAnalysisEngine engine()
    {
        SceneAnalysisEngine e;
        e.extractFrameAtTime = [this](const QUrl&, double seconds, QObject* ctx, VideoEngine::ImageDone done) {
            framesAsked.append(seconds);
            // Answers after the caller has returned, as a real decoder would, and not at all if
            // ctx is destroyed before the timer fires.
            QTimer::singleShot(0, ctx, [done] {
                QImage image(640, 480, QImage::Format_RGB32);
                // Red marks a frame decoded for a time, unlike the dark grey first frame below, so
                // the hover card test can tell by colour where its picture came from.
                image.fill(Qt::red);
                done(image);
            });
        };
        e.loadVideoInfo = [this](const QUrl&, QObject* ctx, VideoEngine::InfoDone done) {
            if (!infoAnswers)
                return;
            QTimer::singleShot(0, ctx, [done] {
                VideoInfo info;
                info.duration = 10;
                info.frameRate = 30;
                info.resolution = QSizeF(320, 240);
                done(info);
            });
        };
        e.extractFirstFrame = [](const QUrl&, QObject* ctx, VideoEngine::ImageDone done) {
            QTimer::singleShot(0, ctx, [done] {
                QImage image(320, 240, QImage::Format_RGB32);
                image.fill(Qt::darkGray);
                done(image);
            });
        };
        e.detectSceneChangesTwoStage = [this](const QUrl&, const TwoStageOptions&, QObject*,
                                              DetectionProgress progress, ChangePointCallback,
                                              SceneAnalysisEngine::PointsDone done) {
            // Neither calls back nor uses the callback for live points, so the run stays open
            // until the test ends it through heldAnalysis, and points arrive only with the result.
            ++analyses;
            heldProgress = progress;
            heldAnalysis = done;
        };
        e.downloadLinkedVideoForAnalysis = [this](const QString&, QObject*, DownloadProgress,
                                                  SceneAnalysisEngine::UrlDone done) {
            ++downloads;
            heldDownload = done;
        };
        return e;
    }

    std::unique_ptr<VideoSceneAnalysisView> shownView()
    {
        auto view = std::make_unique<VideoSceneAnalysisView>(preferences, engine());
        view->resize(900, 1400);
        view->show();
        QApplication::setActiveWindow(view.get());
        // Shortcuts work only in the active window, so the key tests need this wait. It is an
        // EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    static QPushButton* button(QWidget& view, const char* name)
    {
        return child<QPushButton>(view, QString::fromLatin1(name));
    }
};

TEST_F(SceneAnalysisViewTest, ReturnStartsTheAnalysisAndReturnInTheLinkFieldOnlySubmitsIt)
{
    // Set through a static function and not part of the fixture, so the end of the test puts it
    // back to 1.0 for the tests that follow.
    platform::TimeScale::setFactor(0.01);
    auto view = shownView();
    Model& vm = view->viewModel();
    EXPECT_EQ(view->windowTitle(), u"视频场景分析");
    EXPECT_TRUE(child<QWidget>(*view, u"sceneAnalysisEmptyState"_s)->isVisible());
    vm.selectVideo(QUrl::fromLocalFile(dir.filePath(u"a.mp4"_s)));
    // The information comes from a zero timer. It has to be there before Return is pressed, as a
    // start without it ends in an error instead of an analysis.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 5000));
    EXPECT_TRUE(child<QWidget>(*view, u"sceneAnalysisColumn"_s)->isVisible());
    auto* params = child<DisclosureGroup>(*view, u"analysisParametersGroup"_s);
    EXPECT_FALSE(params->isExpanded());
    EXPECT_FALSE(child<DisclosureGroup>(*view, u"videoInfoGroup"_s)->isExpanded());

    // The button's shortcut clicks it a moment later.
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analyses == 1; }, 3000));
    EXPECT_TRUE(vm.isAnalyzing());
    EXPECT_FALSE(button(*view, "startAnalysis")->isEnabled());
    EXPECT_EQ(button(*view, "startAnalysis")->text(), u"分析中...");
    EXPECT_TRUE(view->grid()->isVisible());
    EXPECT_TRUE(button(*view, "clearVideo")->isEnabled());
    QTest::keyClick(view.get(), Qt::Key_Return);
    // The shortcut's click comes with a delay, so the test waits before it checks that nothing
    // happened; an immediate check would pass even if a second run were on its way.
    QTest::qWait(300);
    EXPECT_EQ(analyses, 1);

    // While the analysis runs the link field's Return starts nothing.
    view->setShowOnlineVideoInput(true, false);
    auto* link = child<QLineEdit>(*view, u"onlineVideoLink"_s);
    auto* download = button(*view, "downloadOnlineVideo");
    EXPECT_FALSE(download->isEnabled());
    link->setFocus();
    QTest::keyClicks(link, u"https://www.example.com/video/1"_s);
    // Checked again with a link typed in: it is the running analysis that keeps the button
    // disabled, not the empty field.
    EXPECT_FALSE(download->isEnabled());
    QTest::keyClick(link, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(analyses, 1);

    // Ends the run at once, inside this call. The link is still in the field, so the download
    // button becomes usable without further typing.
    heldAnalysis(QList<SceneChangePoint>{pointAt(3.0)});
    EXPECT_FALSE(vm.isAnalyzing());
    EXPECT_TRUE(download->isEnabled());
    EXPECT_TRUE(button(*view, "exportKeyFrames")->isVisible());
    EXPECT_TRUE(button(*view, "resetAnalysis")->isVisible());

    // Return in the field submits the link and starts no analysis.
    QTest::keyClick(link, Qt::Key_Return);
    // Long enough for a delayed click on the start button to show up, had the key press reached
    // its shortcut as well as the field.
    QTest::qWait(300);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(analyses, 1);
    // A download counts as analyzing too. That is why the export button is disabled although the
    // earlier points are still there, and why a second Return does not start another download.
    EXPECT_TRUE(vm.isAnalyzing());
    EXPECT_FALSE(button(*view, "exportKeyFrames")->isEnabled());
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(downloads, 1);

    // A failed download with the earlier video still loaded closes the
    // panel and empties the field, as a success does.
    heldDownload(Error{0, u"网络错误"_s});
    EXPECT_FALSE(vm.isAnalyzing());
    EXPECT_FALSE(view->showsOnlineVideoInput());
    EXPECT_TRUE(link->text().isEmpty());

    // An empty field: Return does nothing.
    view->setShowOnlineVideoInput(true, false);
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(analyses, 1);
    // Return starts a second analysis once the first has ended.
    view->setFocus();
    // The focus has left the link field, where Return would mean submitting. The failed download
    // kept the earlier video, so there is something to analyse.
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analyses == 2; }, 3000));
    platform::TimeScale::setFactor(1.0);
}

TEST_F(SceneAnalysisViewTest, NoticeErrorLineAndStartBeforeTheInformation)
{
    // Must be off before the video is selected, as the engine looks at it when the information is
    // requested.
    infoAnswers = false;
    auto view = shownView();
    Model& vm = view->viewModel();
    vm.selectVideo(QUrl::fromLocalFile(dir.filePath(u"a.mp4"_s)));
    QTest::qWait(20);
    auto* error = child<QLabel>(*view, u"sceneAnalysisError"_s);
    EXPECT_FALSE(error->isVisible());
    EXPECT_FALSE(button(*view, "exportKeyFrames")->isVisible());
    EXPECT_TRUE(button(*view, "clearVideo")->isVisible());
    EXPECT_FALSE(view->grid()->isVisible());
    EXPECT_FALSE(child<QWidget>(*view, u"videoInfoGroup"_s)->isVisible());
    // The button can be clicked without the information, but the model turns the start down before
    // it reaches the engine, so the counter stays at 0 and the error line appears.
    button(*view, "startAnalysis")->click();
    EXPECT_EQ(analyses, 0);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"请先选择视频文件");
    // A label guesses the format of its text by default, so an error message that looks like
    // markup would be rendered as such. Plain text shows it as written.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    button(*view, "clearVideo")->click();
    EXPECT_TRUE(child<QWidget>(*view, u"sceneAnalysisEmptyState"_s)->isVisible());

    infoAnswers = true;
    vm.selectVideo(QUrl::fromLocalFile(dir.filePath(u"b.mp4"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 5000));
    EXPECT_TRUE(child<QWidget>(*view, u"videoInfoGroup"_s)->isVisible());
    auto* notice = child<QWidget>(*view, u"noResultNotice"_s);
    auto* suggestion = child<QLabel>(*view, u"noResultSuggestion"_s);
    button(*view, "startAnalysis")->click();
    ASSERT_EQ(analyses, 1);
    // Full progress alone is not a result. The notice has to wait for the done callback, which is
    // the one that says nothing was found.
    heldProgress(1.0, u"检测完成"_s);
    EXPECT_FALSE(notice->isVisible()) << "not while it runs";
    heldAnalysis(QList<SceneChangePoint>{});
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(view->timeline());
    // Settings changed after the empty run, without starting a new one: the notice stays and its
    // advice follows them, 0.05 being shown as 5%. In AI mode there is no threshold to lower, so
    // only the suggestion disappears.
    const struct
    {
        Model::AnalysisMode mode;
        double threshold;
        bool suggests;
        QString text;
    } cases[] = {
        {Model::AnalysisMode::traditional, 0.1, true,
         u"建议：尝试降低变更阈值（当前 10%）以获得更多检测结果"_s},
        {Model::AnalysisMode::traditional, 0.05, true,
         u"建议：尝试降低变更阈值（当前 5%）以获得更多检测结果"_s},
        {Model::AnalysisMode::hybrid, 0.3, true, u"建议：尝试降低变更阈值（当前 30%）以获得更多检测结果"_s},
        {Model::AnalysisMode::aiPowered, 0.1, false, {}},
    };
    for (const auto& c : cases) {
        vm.setAnalysisMode(c.mode);
        vm.setThreshold(c.threshold);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(suggestion->isVisible(), c.suggests) << c.threshold;
        if (c.suggests) {
            EXPECT_EQ(suggestion->text(), c.text);
        }
    }

    // A run that failed shows its error, not "分析完成" with nothing found.
    vm.setAnalysisMode(Model::AnalysisMode::traditional);
    // The table above ended in AI mode, for which the scripted engine has no detector, hence the
    // switch back before this start.
    button(*view, "startAnalysis")->click();
    heldProgress(0.5, u"第一阶段：扫描 3/6 (时间: 7.8秒)"_s);
    heldAnalysis(Error{1, u"无法解码视频: 文件已损坏"_s});
    // The failed run also ends with no points, so the notice must depend on success and not just
    // on an empty list.
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(vm.errorMessage().has_value());

    // Points show the grid and the timeline, not the notice.
    button(*view, "startAnalysis")->click();
    heldAnalysis(QList<SceneChangePoint>{pointAt(2.0), pointAt(6.0)});
    EXPECT_FALSE(notice->isVisible());
    // The timeline exists only while there are points to show: timeline() is null after the empty
    // run above and null again after the reset, so callers have to check it.
    ASSERT_TRUE(view->timeline());
    EXPECT_TRUE(view->timeline()->isVisible());
    EXPECT_EQ(view->grid()->tiles().size(), 2);
    button(*view, "resetAnalysis")->click();
    // Reset goes back to choosing a video; it does not merely clear the results of the one loaded.
    EXPECT_TRUE(child<QWidget>(*view, u"sceneAnalysisEmptyState"_s)->isVisible());
    EXPECT_FALSE(view->timeline());
}

TEST_F(SceneAnalysisViewTest, ADropOnTheEmptyStateSelectsItsFirstFile)
{
    auto view = shownView();
    Model& vm = view->viewModel();
    auto* empty = child<QWidget>(*view, u"sceneAnalysisEmptyState"_s);
    // Sends the enter and the drop straight to the widget, with no real drag behind them. The mime
    // data stays with the caller and must outlive both events. Returns whether the drop itself was
    // accepted.
    const auto drop = [&](QMimeData* data) {
        const QPoint at = empty->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(empty, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(empty, &dropped);
        return dropped.isAccepted();
    };

    // Text only: nothing changes.
    QMimeData text;
    text.setText(u"/tmp/a.mp4"_s);
    drop(&text);
    // Leaves time for a selection made a moment after the drop, so the check below does not pass
    // merely by being early.
    QTest::qWait(10);
    EXPECT_FALSE(vm.videoURL());

    // A web link is no file: skipped; of three files only the first counts,
    // whatever its type.
    QMimeData files;
    // Four URLs, three of them files. The web link is passed over and notes.txt, at index 1, is
    // chosen although it is no video and b.mp4 comes after it.
    const QList<QUrl> urls{
        QUrl(u"https://example.com/v.mp4"_s), QUrl::fromLocalFile(dir.filePath(u"notes.txt"_s)),
        QUrl::fromLocalFile(dir.filePath(u"b.mp4"_s)), QUrl::fromLocalFile(dir.filePath(u"c.mp4"_s))};
    files.setUrls(urls);
    EXPECT_TRUE(drop(&files));
    // The URL is set by the time the drop returns; only the video information takes a turn of the
    // event loop.
    ASSERT_TRUE(vm.videoURL());
    EXPECT_EQ(*vm.videoURL(), urls[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 5000));
    EXPECT_TRUE(child<QWidget>(*view, u"sceneAnalysisColumn"_s)->isVisible());
    EXPECT_FALSE(child<QWidget>(*view, u"onlineVideoInput"_s)->isVisible());
    EXPECT_FALSE(child<QWidget>(*view, u"noResultNotice"_s)->isVisible());
    EXPECT_FALSE(child<QWidget>(*view, u"sceneAnalysisProgress"_s)->isVisible());
}

} // namespace
// Checks that frames are decoded on demand: the scripted engine records each time asked for, and
// the list is compared with the tiles, markers and rows that exist. It stands after the unnamed
// namespace but can still use the fixture, whose name is visible in the enclosing one.
TEST_F(SceneAnalysisViewTest, AnAnalysisKeyFramesAreDecodedForWhatIsShown)
{
    auto view = shownView();
    Model& vm = view->viewModel();
    vm.selectVideo(QUrl::fromLocalFile(dir.filePath(u"a.mp4"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 5000));
    button(*view, "startAnalysis")->click();
    ASSERT_EQ(analyses, 1);
    // Many more points than the strip, the track and the list show.
    QList<SceneChangePoint> points;
    // Times run from 0 to 199 * 0.045 = 8.955 seconds, inside the scripted video's 10, and so
    // close together that not every marker can show a head.
    for (int i = 0; i < 200; ++i)
        points.append(pointAt(i * 0.045));
    heldAnalysis(points);
    ASSERT_TRUE(vm.keyFramesOnDemand());
    KeyFramesGridView* grid = view->grid();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<KeyFrameThumbnailView*> tiles = grid->tiles();
            // The test for an empty list is needed because all_of is true for one, which would end
            // the wait before any tile was made.
            return !tiles.isEmpty() &&
                   std::all_of(tiles.cbegin(), tiles.cend(), [](KeyFrameThumbnailView* t) { return t->hasFrame(); });
        },
        5000));
    VideoTimelineView* timeline = view->timeline();
    ASSERT_NE(timeline, nullptr);
    // The first marker shows a head, so its width serves as the measure: a marker with the same
    // width has a head and may ask for a frame, the others may not.
    const int head = timeline->markerRect(0).width();
    // Asked for: the tiles there are, the markers showing a head and the
    // rows made; none twice, and not every point's.
    QList<double> shown;
    for (KeyFrameThumbnailView* tile : grid->tiles())
        shown.append(tile->point().timestamp);
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (timeline->markerRect(i).width() == head)
            shown.append(points[i].timestamp);
    }
    for (ChangePointRow* row : timeline->findChildren<ChangePointRow*>())
        shown.append(row->point().timestamp);
    for (double t : std::as_const(framesAsked)) {
        // The shown list may name a time more than once, as a point can have a tile, a marker and
        // a row together. The requests may not, so those three have to share one decoded frame.
        EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [t](double s) { return std::abs(s - t) < 1e-6; }))
            << t;
        EXPECT_EQ(framesAsked.count(t), 1) << t;
    }
    // Fewer than 100 requests for 200 points. Without this bound the checks above would also pass
    // if everything were on screen.
    EXPECT_LT(framesAsked.size(), points.size() / 2);

    // The hover card of a marker shows the frame decoded for it.
    QWidget* area = timeline->markerArea();
    view->findChild<QScrollArea*>(u"sceneAnalysisColumn"_s)->ensureWidgetVisible(area);
    // The marker area was scrolled into view first, since the mouse can only hover over a part of
    // the column that is showing.
    QTest::mouseMove(area, timeline->markerRect(0).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->hoverCard() != nullptr; }, 5000));
    const QImage card = timeline->hoverCard()->grab().toImage();
    // Samples one pixel in the picture, halfway across the card. Red is the fill of the frames
    // decoded for a time, so neither the dark grey first frame nor an empty card would pass.
    EXPECT_EQ(card.pixelColor(card.width() / 2, 8 + 75), QColor(Qt::red));
}

} // namespace tarno::video
