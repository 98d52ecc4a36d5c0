// The scene-analysis screen in the main window on a real X display, used as
// a person would: the sidebar, Qt's file panel, the parameter panel, the
// analysis filling the grid, tiles and markers moving the player, the export
// through the folder panel to a fake file manager, the no-result notice,
// reset and the link panel over the fake resolver.
#include "DesktopPointer.h"
#include "LinkServiceFixture.h"
#include "VideoDesktopHelpers.h"
#include "VideoFixtures.h"
#include "app/screens/ContentView.h"
#include "preferences/UserPreferences.h"
#include "video/VideoSceneAnalysisViewModel.h"
#include "video/screens/DisclosureGroup.h"
#include "video/screens/KeyFrameThumbnailView.h"
#include "video/screens/KeyFramesGridView.h"
#include "video/screens/PresetButton.h"
#include "video/screens/VideoPreviewView.h"
#include "video/screens/VideoSceneAnalysisView.h"
#include "video/screens/VideoTimelineView.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::video;
using tarno::test::clickOn;
using tarno::test::xdotool;
using tarno::video::test::completeFilePanel;
using tarno::video::test::greyAt;
using tarno::video::test::shoot;

namespace {

using namespace Qt::StringLiterals;
using Model = VideoSceneAnalysisViewModel;

// Shared helpers for the tests below: they make the sample videos, find the page's widgets by
// object name, click them with the real pointer and read the player's colour off the screen. The
// window comes from the base class. The widget helpers go through page(), so the scene-analysis
// screen has to be open before they are used.
class SceneAnalysisDesktop : public tarno::video::test::MainWindowCase
{
protected:
    static inline tarno::video::test::MediaFixtures* media = nullptr;
    // One instance serves the whole suite, so the tests draw their sample videos from the same
    // place.
    static void SetUpTestSuite() { media = new tarno::video::test::MediaFixtures; }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    // 10 s at 30 fps: dark grey, light grey from 3.25 s, black from 6.75 s;
    // sampled every 0.5 s the cuts land at 3.5 s and 7.0 s, well inside
    // their colours.
    static QString steps()
    {
        QStringList args;
        // The three pieces last 3.25 + 3.5 + 3.25 = 10 s. concat joins three inputs with one video
        // stream and no audio each, and -g 30 puts a key frame at least once a second, which keeps
        // seeking short.
        args << media->lavfi(u"color=c=0x404040:s=320x240:r=30:d=3.25"_s)
             << media->lavfi(u"color=c=0xd0d0d0:s=320x240:r=30:d=3.5"_s)
             << media->lavfi(u"color=c=0x000000:s=320x240:r=30:d=3.25"_s) << u"-filter_complex"_s
             << u"[0:v][1:v][2:v]concat=n=3:v=1:a=0"_s << u"-c:v"_s << u"libx264"_s << u"-g"_s << u"30"_s
             << u"-pix_fmt"_s << u"yuv420p"_s;
        return media->make(u"steps.mp4"_s, args);
    }

    // Four seconds of one grey: with no change in the picture the analysis has nothing to find.
    // The link test also uses it as the video to be replaced.
    static QString still()
    {
        QStringList args;
        args << media->lavfi(u"color=c=0x808080:s=320x240:r=30:d=4"_s) << u"-c:v"_s << u"libx264"_s
             << u"-pix_fmt"_s << u"yuv420p"_s;
        return media->make(u"still.mp4"_s, args);
    }

    // Null while another screen is current, which is how the tests wait for the switch from the
    // sidebar.
    VideoSceneAnalysisView* page() const
    {
        return qobject_cast<VideoSceneAnalysisView*>(window->currentScreen());
    }

    // Searches the page's whole widget tree. A missing widget is recorded as a failure and
    // returned as null, which press() then refuses.
    template <class T> T* find(const QString& name) const
    {
        T* w = page()->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    // Scrolled into view, then clicked with the real pointer.
    void press(QWidget* widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        // The column can be hidden, as when no video is loaded; the widget is then clicked where
        // it stands.
        if (auto* scroll = page()->findChild<QScrollArea*>(u"sceneAnalysisColumn"_s);
            scroll && scroll->isVisible())
            scroll->ensureWidgetVisible(widget, 10, 10);
        // Gives the layout time to settle, as the click goes to a place on the real screen.
        QTest::qWait(80);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        ASSERT_TRUE(clickOn(widget, at));
    }

    void press(const QString& name) { press(find<QWidget>(name)); }

    // The mode menu opened and an item clicked.
    void chooseMode(Model::AnalysisMode mode)
    {
        auto* picker = find<QComboBox>(u"analysisModePicker"_s);
        press(picker);
        QAbstractItemView* list = picker->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 3000));
        QTest::qWait(150);
        // The row is the enum's value, so the menu has to list the modes in the order of
        // AnalysisMode.
        const QModelIndex item = list->model()->index(int(mode), 0);
        // visualRect is in the viewport's coordinates, so the click is aimed at the viewport and
        // not at the list.
        ASSERT_TRUE(clickOn(list->viewport(), list->visualRect(item).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page()->viewModel().analysisMode() == mode; }, 3000));
        // An open menu would swallow the next click, so the helper returns only once it has
        // closed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 3000));
    }

    // The player's centre once a click on `target` has moved it.
    void seeThePlayerAt(QWidget* target, QPoint at, bool light)
    {
        press(target, at);
        VideoPreviewView* preview = page()->preview();
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->showsPlayer(); }, 3000));
        QTest::qWait(200);
        QWidget* surface = preview->videoSurface();
        // press() may have scrolled the player out of view to reach the target. The colour is read
        // from the screen, so the player has to be visible again.
        page()->findChild<QScrollArea*>(u"sceneAnalysisColumn"_s)->ensureWidgetVisible(surface);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Light passes from 184 to 232 (0xd0 is 208) and black from 0 to 39. The dark grey
                // of the opening, 0x40 or 64, fits neither, so a player still at the start cannot
                // pass. A negative reading counts as no match.
                const int grey = greyAt(surface->mapToGlobal(surface->rect().center()));
                return light ? std::abs(grey - 0xd0) < 25 : (grey >= 0 && grey < 40);
            },
            8000))
            << (light ? "light grey" : "black") << " got "
            << greyAt(surface->mapToGlobal(surface->rect().center()));
    }

};

// One long pass in which each stage relies on the last: the loaded video and the 0.5 s spacing
// give the two cuts, the cuts feed the tiles, markers and export, and the reset clears the way for
// the still video.
TEST_F(SceneAnalysisDesktop, AnalyseSeekExportResetAndTheNotice)
{
    const QString source = steps();
    ASSERT_FALSE(source.isEmpty());
    QTemporaryDir work;
    const QDir folder(work.path());
    // Copied into a folder of this test's own, so that short plain names can be typed into the
    // file panel.
    ASSERT_TRUE(QFile::copy(source, folder.filePath(u"steps.mp4"_s)));
    ASSERT_TRUE(QFile::copy(still(), folder.filePath(u"flat.mp4"_s)));
    // ASCII: xdotool types no CJK into the panel.
    const QString frames = folder.filePath(u"keyframes"_s);
    ASSERT_TRUE(QDir().mkpath(frames));

    // The sidebar entry shows the empty state.
    ASSERT_TRUE(openFromTheSidebar(u"视频场景分析"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    EXPECT_EQ(page()->windowTitle(), u"视频场景分析");
    Model& vm = page()->viewModel();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find<QWidget>(u"sceneAnalysisEmptyState"_s)->isVisible(); }, 3000));
    shoot(window.get(), u"scene-empty.png"_s);

    // "选择视频文件" through Qt's panel.
    // Into the folder, then the name, as a person picks a file.
    press(u"chooseVideoFile"_s);
    completeFilePanel(u"steps.mp4"_s, work.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 20000))
        << vm.errorMessage().value_or(QString()).toStdString();
    // The preview image is waited for apart from the video's details, and preview() is tested
    // first because it can be null.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page()->preview() && page()->preview()->previewImage(); }, 10000));
    EXPECT_FALSE(page()->grid()->isVisible());
    EXPECT_TRUE(find<QWidget>(u"videoInfoGroup"_s)->isVisible());

    // "分析参数" expanded; the traditional section with the explanation.
    auto* parameters = find<DisclosureGroup>(u"analysisParametersGroup"_s);
    EXPECT_FALSE(parameters->isExpanded());
    press(parameters->header());
    ASSERT_TRUE(QTest::qWaitFor([&] { return parameters->isExpanded(); }, 3000));
    EXPECT_TRUE(find<QWidget>(u"twoStageExplanation"_s)->isVisible());
    shoot(parameters, u"scene-parameters-two-stage.png"_s);

    // Manual spacing: the switch off, the "0.5秒" preset.
    press(find<QCheckBox>(u"smartTwoStage"_s), QPoint(8, find<QCheckBox>(u"smartTwoStage"_s)->height() / 2));
    // The click goes 8 px in from the left, on the box itself, since a check box ignores clicks on
    // the blank space beyond its label.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.useSmartTwoStage(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(u"timeBlock"_s)->isVisible(); }, 3000));
    PresetButton* half = nullptr;
    // The preset is found by its label. If none matches, half stays null and press() fails on it.
    for (PresetButton* p : page()->findChildren<PresetButton*>())
        if (p->text() == u"0.5秒")
            half = p;
    press(half);
    // An exact comparison is fine, as 0.5 has an exact binary form. The run below depends on this
    // spacing: the samples at 3.0 and 3.5 s straddle the first change, those at 6.5 and 7.0 s the
    // second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.timeInterval() == 0.5; }, 3000));
    EXPECT_TRUE(half->isSelected());
    EXPECT_EQ(find<QLabel>(u"timeIntervalSliderValue"_s)->text(), u"0.50秒");
    shoot(parameters, u"scene-parameters-manual.png"_s);

    chooseMode(Model::AnalysisMode::aiPowered);
    EXPECT_TRUE(find<QWidget>(u"aiSection"_s)->isVisible());
    EXPECT_FALSE(find<QWidget>(u"traditionalSection"_s)->isVisible());
    shoot(parameters, u"scene-parameters-ai.png"_s);
    chooseMode(Model::AnalysisMode::hybrid);
    EXPECT_TRUE(find<QWidget>(u"aiSection"_s)->isVisible());
    EXPECT_TRUE(find<QWidget>(u"traditionalSection"_s)->isVisible());
    shoot(parameters, u"scene-parameters-hybrid.png"_s);
    // Back to the traditional mode, so that the run below uses the spacing just set.
    chooseMode(Model::AnalysisMode::traditional);
    press(parameters->header());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parameters->isExpanded(); }, 3000));

    // "开始分析": the grid fills while it runs, then counts.
    int liveWhileBusy = 0;
    // Counts the changes that arrive during the run with tiles already on show. One is enough to
    // prove that results appear before the analysis ends.
    QObject::connect(&vm, &Model::sceneChangePointsChanged, page(), [&] {
        KeyFramesGridView* grid = page()->grid();
        if (vm.isAnalyzing() && grid->isVisible() && grid->busyRow()->isVisible() && !grid->tiles().isEmpty())
            ++liveWhileBusy;
    });
    // A short run may end between two looks: the start is caught as it
    // happens.
    bool started = false;
    QString busyLabel;
    bool gridWhileBusy = false;
    // Only the switch to busy is recorded; the early return keeps the end of the run from
    // overwriting it. The label and the grid are read inside the signal because they may have
    // changed back by the time the wait below returns.
    QObject::connect(&vm, &Model::isAnalyzingChanged, page(), [&] {
        if (!vm.isAnalyzing())
            return;
        started = true;
        busyLabel = find<QPushButton>(u"startAnalysis"_s)->text();
        gridWhileBusy = page()->grid()->isVisible() && page()->grid()->busyRow()->isVisible();
    });
    press(u"startAnalysis"_s);
    // Without started the wait could pass at once, before the click had set off the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started && !vm.isAnalyzing(); }, 60000));
    EXPECT_EQ(busyLabel, u"分析中...");
    EXPECT_TRUE(gridWhileBusy);
    EXPECT_FALSE(vm.errorMessage()) << vm.errorMessage().value_or(QString()).toStdString();
    const QList<SceneChangePoint> points = vm.sceneChangePoints();
    ASSERT_EQ(points.size(), 2);
    // The tolerance of 0.01 s is less than one frame (1/30 s, about 0.033), so a neighbouring
    // frame would fail.
    EXPECT_NEAR(points[0].timestamp, 3.5, 0.01);
    EXPECT_NEAR(points[1].timestamp, 7.0, 0.01);
    EXPECT_GE(liveWhileBusy, 1);
    EXPECT_EQ(page()->grid()->countLabel()->text(), u"共 2 个");
    ASSERT_TRUE(page()->timeline());
    EXPECT_TRUE(page()->timeline()->isVisible());
    EXPECT_FALSE(find<QWidget>(u"noResultNotice"_s)->isVisible());
    shoot(window.get(), u"scene-results.png"_s);
    shoot(page()->grid(), u"scene-grid.png"_s);

    // A tile and a marker each move the player to their cut.
    KeyFrameThumbnailView* tile = page()->grid()->tiles()[0];
    // Tile 0 is the cut at 3.5 s, where the video is light until 6.75 s; marker 1 is the cut at
    // 7.0 s, black to the end. The colour alone thus shows where the player stands, and the second
    // click has to change it.
    seeThePlayerAt(tile, QPoint(tile->width() / 2, 40), true);
    seeThePlayerAt(page()->timeline()->markerArea(), page()->timeline()->markerRect(1).center(), false);

    // "导出关键帧" through the folder panel; the fake file manager shows it.
    const QString log = folder.filePath(u"filemanager.log"_s);
    // Started before the export, so that the service is there when the export asks for the folder
    // to be shown.
    ASSERT_TRUE(tarno::video::test::startFileManager(fileManager, log, u"ShowFolders"_s));
    press(u"exportKeyFrames"_s);
    QFileDialog* panel = nullptr;
    // The assignment inside the condition is meant: it keeps the panel that ended the wait.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (panel = tarno::video::test::visibleTopLevel<QFileDialog>()); }, 5000));
    EXPECT_EQ(panel->windowTitle(), u"选择保存关键帧图片的文件夹");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), u"选择保存位置");
    // The panel's message is a line in the panel above its rows.
    auto* message = panel->findChild<QLabel*>(u"panelMessage"_s);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), u"请选择一个文件夹来保存所有关键帧图片");
    EXPECT_TRUE(message->isVisible());
    EXPECT_GT(message->width(), 100);
    // Both positions are mapped to the panel because the two widgets may have different parents.
    EXPECT_LT(message->mapTo(panel, QPoint(0, 0)).y(), panel->findChild<QLineEdit*>(u"fileNameEdit"_s)->mapTo(panel, QPoint(0, 0)).y());
    tarno::video::test::shoot(panel, u"scene-export-panel.png"_s);
    completeFilePanel(frames);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.analysisStatus().startsWith(u"导出完成"); }, 20000))
        << vm.analysisStatus().toStdString() << vm.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(vm.analysisStatus(), u"导出完成！已保存 2 张图片");
    QStringList expected;
    for (const SceneChangePoint& p : points)
        expected.append(keyFrameFileName(p.timestamp, p.frameNumber) + u".png"_s);
    QStringList written = QDir(frames).entryList(QDir::Files, QDir::Name);
    // Sorted because entryList returns the files by name, while the points come in their own
    // order.
    expected.sort();
    EXPECT_EQ(written, expected);
    // The expected names come from keyFrameFileName, so the list alone would not notice a new
    // format. This literal pins it: 3.5 s becomes 03秒50.
    EXPECT_TRUE(written.first().startsWith(u"03秒50_帧"));
    const QImage first(
        QDir(frames).filePath(keyFrameFileName(points[0].timestamp, points[0].frameNumber) + u".png"_s));
    ASSERT_FALSE(first.isNull());
    // The picture has to be within 12 of 208, the light grey after the cut. A frame from before it
    // would read about 64.
    EXPECT_NEAR(qGray(first.pixel(first.width() / 2, first.height() / 2)), 0xd0, 12);
    const QString uri = QUrl::fromLocalFile(frames).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tarno::video::test::fileManagerWasAsked(log, "ShowFolders", uri); }, 5000))
        << uri.toStdString();

    // "重置" returns to the empty state.
    press(u"resetAnalysis"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find<QWidget>(u"sceneAnalysisEmptyState"_s)->isVisible(); }, 3000));
    EXPECT_FALSE(vm.videoURL());

    // A still video ends in the notice with the 10 % suggestion.
    press(u"chooseVideoFile"_s);
    completeFilePanel(u"flat.mp4"_s, work.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 20000));
    // Still true from the first run, and left so it would let the wait below pass before the new
    // run starts.
    started = false;
    // xdotool sends keys to the window that has the focus, so the main window must be active. This
    // run is started by Return instead of the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(xdotool({u"key"_s, u"Return"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started && !vm.isAnalyzing(); }, 60000));
    EXPECT_TRUE(vm.sceneChangePoints().isEmpty());
    auto* notice = find<QWidget>(u"noResultNotice"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 3000));
    EXPECT_EQ(find<QLabel>(u"noResultSuggestion"_s)->text(),
              u"建议：尝试降低变更阈值（当前 10%）以获得更多检测结果");
    // With no cuts there is no timeline at all, so the pointer is null and not merely a hidden
    // widget.
    EXPECT_FALSE(page()->timeline());
    page()->findChild<QScrollArea*>(u"sceneAnalysisColumn"_s)->ensureWidgetVisible(notice);
    shoot(window.get(), u"scene-no-result.png"_s);
}

// The wheel turned over each control of the parameter panel in the default
// window scrolls the column and changes no parameter.
TEST_F(SceneAnalysisDesktop, TheWheelOverTheParametersScrollsTheColumn)
{
    window->resize(800, 600);
    ASSERT_TRUE(openFromTheSidebar(u"视频场景分析"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    Model& vm = page()->viewModel();
    // The video is set on the model directly, as the file panel is covered by the test above. The
    // column with the parameters is waited for after it has loaded.
    vm.selectVideo(QUrl::fromLocalFile(steps()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 20000));
    auto* column = find<QScrollArea>(u"sceneAnalysisColumn"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->isVisible(); }, 3000));
    // Joins the parameters into one string, so a change to any of them shows as a difference and
    // the message prints both states. A new parameter is covered only once it is added here.
    const auto parameters = [&] {
        return QStringList{QString::number(int(vm.analysisMode())), QString::number(vm.threshold()),
                           QString::number(int(vm.intervalMode())), QString::number(vm.timeInterval()),
                           QString::number(vm.frameSkip()), QString::number(vm.frameInterval()),
                           QString::number(vm.audioSegmentDuration()), vm.visionModel(), vm.textModel()}
            .join(u' ');
    };
    find<DisclosureGroup>(u"analysisParametersGroup"_s)->setExpanded(true);
    QTest::qWait(300);
    const QString before = parameters();
    QScrollBar* bar = column->verticalScrollBar();
    int tried = 0;
    for (QWidget* w : column->widget()->findChildren<QWidget*>()) {
        // A scroll bar is also a QAbstractSlider, but it is supposed to follow the wheel, so it is
        // left out.
        const bool control = qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
        // Controls of the sections not on show are skipped, since the pointer cannot reach them.
        if (!control || !w->isVisible() || !w->isEnabled())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        // Starting at the top makes ensureWidgetVisible scroll down no further than needed, which
        // leaves room for the wheel to move the column.
        bar->setValue(0);
        column->ensureWidgetVisible(w, 0, 0);
        QTest::qWait(80);
        const int scrolled = bar->value();
        ASSERT_TRUE(tarno::test::moveTo(w));
        QTest::qWait(50);
        // Button 5 is one wheel step down in X, so this turns the wheel three steps.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(xdotool({u"click"_s, u"5"_s}));
        QTest::qWait(150);
        ++tried;
        EXPECT_EQ(parameters(), before);
        // A column already at its end cannot move, so the scrolling is checked only where there
        // was room left. The parameters are compared in either case.
        if (scrolled < bar->maximum()) {
            EXPECT_GT(bar->value(), scrolled) << "the column stayed";
        }
    }
    // Guards against a loop that finds no controls and so passes without testing anything.
    EXPECT_GE(tried, 2) << "the mode picker and a slider at least";
}

TEST_F(SceneAnalysisDesktop, TheLinkPanelDownloadsThroughTheResolverAndCloses)
{
    ::tarno::test::LinkServiceFixture service;
    // start() has to come before the download: it starts the server, points the resolver at it and
    // stores the key. The fixture's destructor puts the link service options back.
    QString why;
    ASSERT_TRUE(service.start(&why)) << why.toStdString();
    const QString source = steps();
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    service.serveVideo(u"/media/clip.mp4"_s, file.readAll());
    // A folder of its own: the panel opens where the last one was left.
    QTemporaryDir work;
    const QString flat = QDir(work.path()).filePath(u"flat.mp4"_s);
    ASSERT_TRUE(QFile::copy(still(), flat));

    ASSERT_TRUE(openFromTheSidebar(u"视频场景分析"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    Model& vm = page()->viewModel();
    // A local video is loaded first, so that the download has to replace it: 4 s of flat.mp4
    // against 10 s from the link.
    press(u"chooseVideoFile"_s);
    completeFilePanel(u"flat.mp4"_s, work.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 20000));

    // "下载在线视频" slides the panel in.
    auto* linkPanel = find<QWidget>(u"onlineVideoInput"_s);
    EXPECT_FALSE(linkPanel->isVisible());
    press(u"toggleOnlineVideo"_s);
    // Being visible is not enough while the panel slides in; the height shows that it has opened
    // far enough to click in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkPanel->isVisible() && linkPanel->height() > 40; }, 3000));
    auto* link = find<QLineEdit>(u"onlineVideoLink"_s);
    auto* download = find<QPushButton>(u"downloadOnlineVideo"_s);
    EXPECT_FALSE(download->isEnabled());
    press(link);
    // The keys go to whichever widget has the focus, so typing waits for the link field.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->hasFocus(); }, 3000));
    ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, u"5"_s, u"https://www.example.com/video/123"_s}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return download->isEnabled(); }, 3000));
    shoot(window.get(), u"scene-link-panel.png"_s);
    press(download);
    // The busy state is seen first, or the next wait could pass before the download had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isAnalyzing(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isAnalyzing(); }, 30000));
    EXPECT_FALSE(vm.errorMessage()) << vm.errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(vm.analysisStatus(), u"视频下载并加载完成");
    ASSERT_TRUE(vm.videoURL());
    // The new path and the length of 10 s both tell the downloaded video from the local one.
    EXPECT_NE(vm.videoURL()->toLocalFile(), flat);
    ASSERT_TRUE(vm.videoInfo());
    EXPECT_NEAR(vm.videoInfo()->duration, 10.0, 0.1);
    // After a successful download the panel closes by itself and the link is cleared, so reopening
    // it starts empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linkPanel->isVisible(); }, 3000));
    EXPECT_TRUE(link->text().isEmpty());
    EXPECT_FALSE(page()->showsOnlineVideoInput());
    // The download does not lie in the test's own folder, so it is removed by hand.
    QFile::remove(vm.videoURL()->toLocalFile());
}

} // namespace
