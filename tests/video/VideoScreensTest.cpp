/*
 * Checks the widgets and text helpers of the video screens: timeline, info and result cards, item
 * rows, batch list, processing options and dropped files. Most cases build the real widget, drive
 * it with clicks, mouse moves, scrolling or model changes, then read child widgets by object name
 * or compare the seeks and preferences that came out. Where loading, hovering or animation takes
 * time, the tests wait in a bounded event loop. Stores and media paths lie in temporary
 * directories, declared first so that they outlive the objects using them.
 */
#include "RowListChecks.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "platform/screens/LazyRowList.h"
#include "preferences/UserPreferences.h"
#include "video/DroppedFiles.h"
#include "video/PercentText.h"
#include "video/VideoItem.h"
#include "video/VideoListViewModel.h"
#include "video/screens/ChangePointRow.h"
#include "video/screens/ProcessingOptionsView.h"
#include "video/screens/ResultCard.h"
#include "video/screens/VideoInfoCard.h"
#include "video/screens/BatchRowHolder.h"
#include "video/screens/VideoItemRow.h"
#include "video/screens/VideoListView.h"
#include "video/screens/VideoTimelineView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tarno::video {
namespace {

using namespace Qt::StringLiterals;

// Joins the two ruler helpers as one string list: the first picks the tick times for a duration,
// the second words each of them. A duration without ticks therefore gives an empty list.
QStringList rulerTexts(double duration)
{
    QStringList texts;
    for (double t : timelineRulerTimes(duration))
        texts.append(timelineRulerText(t));
    return texts;
}

// The ticks divide the duration evenly, both ends included, and their number depends on the
// duration. For 75 s the eight labels lie 75/7 = 10.71 s apart: 21.43 reads 21s and 64.29 reads
// 1:04. Zero, negative and non-finite durations must give no tick at all.
TEST(VideoTimeline, RulerLabelsFollowTheDuration)
{
    const struct
    {
        double duration;
        QStringList labels;
    } cases[] = {
        {30, {u"0s"_s, u"6s"_s, u"12s"_s, u"18s"_s, u"24s"_s, u"30s"_s}},
        // Each tick reads the whole seconds it stands at, truncated.
        {12, {u"0s"_s, u"2s"_s, u"4s"_s, u"7s"_s, u"9s"_s, u"12s"_s}},
        {75, {u"0s"_s, u"10s"_s, u"21s"_s, u"32s"_s, u"42s"_s, u"53s"_s, u"1:04"_s, u"1:15"_s}},
        {59.9, {u"0s"_s, u"11s"_s, u"23s"_s, u"35s"_s, u"47s"_s, u"59s"_s}},
        {0.5, {u"0s"_s, u"0s"_s, u"0s"_s, u"0s"_s, u"0s"_s, u"0s"_s}},
        {119.99, {u"0s"_s, u"11s"_s, u"23s"_s, u"35s"_s, u"47s"_s, u"59s"_s, u"1:11"_s, u"1:23"_s, u"1:35"_s,
                  u"1:47"_s, u"1:59"_s}},
        {600,
         {u"0s"_s, u"1:00"_s, u"2:00"_s, u"3:00"_s, u"4:00"_s, u"5:00"_s, u"6:00"_s, u"7:00"_s, u"8:00"_s, u"9:00"_s,
          u"10:00"_s}},
        {0, {}},
        {-3, {}},
        {std::numeric_limits<double>::quiet_NaN(), {}},
        {std::numeric_limits<double>::infinity(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rulerTexts(c.duration), c.labels) << c.duration;
    // Two hours still get eleven ticks, 720 s apart. Minutes are not carried into hours, so the
    // last label is 120:00 rather than 2:00:00.
    const QStringList twoHours = rulerTexts(7200);
    EXPECT_EQ(twoHours.size(), 11);
    EXPECT_EQ(twoHours[1], u"12:00"_s);
    EXPECT_EQ(twoHours.last(), u"120:00"_s);
}

TEST(VideoTimeline, GaugeDotsAndPercentagesTruncate)
{
    // Five dots stand for an intensity of 1, and a dot counts once its full fifth is reached: 0.55
    // * 5 = 2.75 fills two. Values beyond the range are held to 0 and 5, but infinity gives 0 like
    // NaN, so non-finite input must be sorted out before the clamp.
    const std::pair<double, int> dots[] = {{0, 0},   {0.19, 0},  {0.2, 1},  {0.55, 2},
                                           {0.99, 4}, {1.0, 5},  {1.7, 5},  {-0.4, 0},
                                           {std::numeric_limits<double>::quiet_NaN(), 0},
                                           {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [intensity, filled] : dots)
        EXPECT_EQ(changeIntensityDots(intensity), filled) << intensity;
    // 0.29 is the hard case: 0.29 * 100 is 28.999999999999996 in a double, so bare truncation
    // would read 28%. Yet 0.999 must stay at 99%, which rules out rounding to the nearest percent.
    const std::pair<double, QString> percents[] = {
        {0.29, u"29%"_s}, {0.999, u"99%"_s}, {0.456, u"45%"_s}, {1.0, u"100%"_s}, {0, u"0%"_s}, {0.5, u"50%"_s}};
    for (const auto& [fraction, text] : percents)
        EXPECT_EQ(percentText(fraction), text) << fraction;
}

// A marker click and a row click both come out as seekToTime with the point's exact timestamp, not
// the rounded time shown in texts. Clicking the same marker again must emit again, since the user
// may have moved the player in between.
TEST(VideoTimeline, MarkersAndRowsSeekEveryClick)
{
    // This point has no key frame, the next one has; the marker widths and the hover card below
    // depend on that difference.
    SceneChangePoint a;
    a.timestamp = 2.0333333;
    a.changeIntensity = 0.86;
    a.description = u"第2.0秒：画面大幅变更（差异86.0%）"_s;
    SceneChangePoint b;
    b.timestamp = 4;
    b.thumbnailImage = QImage(64, 48, QImage::Format_RGB32);
    b.thumbnailImage->fill(Qt::white);

    VideoTimelineView timeline(6, {a, b});
    timeline.resize(600, 500);
    timeline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline));
    QTest::qWait(20);
    QList<double> seeks;
    QObject::connect(&timeline, &VideoTimelineView::seekToTime, &timeline, [&](double t) { seeks.append(t); });
    QWidget* area = timeline.markerArea();
    ASSERT_EQ(timeline.markerCount(), 2);
    // The rectangles are in the coordinates of markerArea(), which is why the clicks and mouse
    // moves are sent to that widget and not to the timeline itself.
    const QRect first = timeline.markerRect(0);
    const QRect second = timeline.markerRect(1);
    QTest::mouseClick(area, Qt::LeftButton, {}, first.center());
    QTest::mouseClick(area, Qt::LeftButton, {}, first.center());
    const QList<ChangePointRow*> rows = timeline.findChildren<ChangePointRow*>();
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[1], Qt::LeftButton, {}, QPoint(5, 5));
    // Beside the markers the track seeks nowhere.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() - 2, first.center().y()));
    // Three entries for four clicks: two from the first marker, one from the second row, none from
    // the empty end of the track.
    EXPECT_EQ(seeks, (QList<double>{a.timestamp, a.timestamp, 4.0}));
    // Markers sit at their share of the width; one with a key frame is wide
    // enough for its head.
    EXPECT_NEAR(first.center().x(), area->width() * a.timestamp / 6, 2);
    // With an area 540 pixels wide, the point at 4 s of 6 belongs at x = 360 and the one at 2.0333
    // s at x = 183. Two pixels are left for rounding.
    EXPECT_NEAR(second.center().x(), area->width() * 4.0 / 6, 2);
    EXPECT_GT(second.width(), first.width());
    EXPECT_EQ(timeline.findChild<QLabel*>(u"timelineCount"_s)->text(), u"发现 2 个变更点"_s);

    // Hovering a point with a key frame shows the card; leaving hides it.
    QTest::mouseMove(area, second.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.hoverCard() != nullptr; }, 3000));
    EXPECT_EQ(timeline.hoverCard()->findChild<QLabel*>(u"hoverCardTime"_s)->text(), u"4.0秒"_s);
    // The event is sent straight to the area, so its handler has run when sendEvent returns and
    // the next two checks need no wait.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(area, &leave);
    EXPECT_FALSE(timeline.hoveredPoint().has_value());
    EXPECT_FALSE(timeline.hoverCard());
    QTest::mouseMove(area, first.center());
    // A point without a key frame still becomes the hovered one, but gets no card. Waiting for
    // hoveredPoint() first makes sure that the missing card is not just a mouse move still under
    // way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline.hoveredPoint().has_value(); }, 3000));
    EXPECT_EQ(timeline.hoveredPoint()->id, a.id);
    EXPECT_FALSE(timeline.hoverCard());
}

// At about one pixel per second, the points at 100, 100.05 and 103 s would lie under one head,
// while the one at 300 s stands free. The test fixes who keeps the head, who shrinks to a line and
// who gets the click.
TEST(VideoTimeline, MarkersCloserThanAHeadShareTheTrack)
{
    // 600 s over the track: 0.05 s apart is the same pixel, 3 s apart a few.
    QList<SceneChangePoint> points;
    for (double t : {100.0, 100.05, 103.0, 300.0}) {
        SceneChangePoint p;
        p.timestamp = t;
        p.thumbnailImage = QImage(64, 48, QImage::Format_RGB32);
        p.thumbnailImage->fill(Qt::white);
        points.append(p);
    }
    VideoTimelineView timeline(600, points);
    timeline.resize(620, 500);
    timeline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline));
    QList<double> seeks;
    QObject::connect(&timeline, &VideoTimelineView::seekToTime, &timeline,
                     [&](double t) { seeks.append(t); });
    // Taken before any click, and compared again at the end to see that the head has not moved.
    const QRect head = timeline.markerRect(0);
    // The first of a crowd shows its head; those it would cover are lines.
    EXPECT_EQ(timeline.markerRect(1).center().x(), head.center().x());
    EXPECT_LT(timeline.markerRect(1).width(), head.width());
    EXPECT_LT(timeline.markerRect(2).width(), head.width());
    EXPECT_EQ(timeline.markerRect(3).width(), head.width());
    // A click where they meet takes the head's point; the next one apart
    // is still reached beside it.
    QTest::mouseClick(timeline.markerArea(), Qt::LeftButton, {}, head.center());
    QTest::mouseClick(timeline.markerArea(), Qt::LeftButton, {}, timeline.markerRect(3).center());
    // The point at 100.05 s lies on the same pixel as the head, so a result of 100.05 here would
    // mean that the covered line took the click.
    EXPECT_EQ(seeks, (QList<double>{100.0, 300.0}));
    // Reordered, the same points keep their places.
    ASSERT_TRUE(timeline.update({points[3], points[2], points[1], points[0]}));
    // markerRect() counts in the order of the list last given, so index 3 is now the point at 100
    // s. It keeps its full head although the other two of its crowd now come before it in the
    // list.
    EXPECT_EQ(timeline.markerRect(3), head);
}

// update() returns true when the timeline could take the new list in place, and false when the
// caller has to build another timeline. The accepted cases here are a longer list that starts with
// the known points and the same points in another order.
TEST(VideoTimeline, TakesMorePointsInPlaceAndMakesRowsAsTheListScrolls)
{
    QList<SceneChangePoint> points;
    // The times run from 1 to 199 * 3 + 1 = 598 s, so all 200 points fit into the 600 s timeline.
    for (int i = 0; i < 200; ++i) {
        SceneChangePoint p;
        p.timestamp = i * 3.0 + 1;
        p.description = u"第%1秒"_s.arg(p.timestamp);
        points.append(p);
    }
    VideoTimelineView timeline(600, points.mid(0, 5));
    timeline.resize(600, 500);
    timeline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline));
    ASSERT_EQ(timeline.markerCount(), 5);
    const QRect firstMarker = timeline.markerRect(0);
    ASSERT_FALSE(firstMarker.isEmpty());

    // A live run's later points: markers are added, the first stays.
    ASSERT_TRUE(timeline.update(points));
    EXPECT_EQ(timeline.markerRect(0), firstMarker);
    EXPECT_EQ(timeline.markerCount(), 200);
    EXPECT_EQ(timeline.findChild<QLabel*>(u"timelineCount"_s)->text(), u"发现 200 个变更点"_s);
    const auto rows = [&] { return timeline.findChildren<ChangePointRow*>(); };
    // Markers exist for all 200 points at once, but rows are built as they are needed: at least
    // the five from before, fewer than the full list.
    const qsizetype made = rows().size();
    EXPECT_LT(made, 200);
    EXPECT_GE(made, 5);
    // Scrolling on makes the rest, in order.
    auto* list = timeline.findChild<QScrollArea*>(u"timelineList"_s);
    ASSERT_NE(list, nullptr);
    // Rows built in one turn make the list longer, so the maximum is read anew each time. The
    // limit of 50 turns lets the test fail instead of hanging if the rows stop coming.
    for (int turn = 0; turn < 50 && rows().size() < 200; ++turn) {
        QApplication::processEvents();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    }
    ASSERT_EQ(rows().size(), 200);
    QApplication::processEvents();
    QList<ChangePointRow*> ordered = rows();
    // The order of findChildren() says nothing about the place on screen, so the rows are sorted
    // by their y before the first and last are compared with the list.
    std::sort(ordered.begin(), ordered.end(), [](ChangePointRow* a, ChangePointRow* b) { return a->y() < b->y(); });
    EXPECT_EQ(ordered.first()->point().id, points.first().id);
    EXPECT_EQ(ordered.last()->point().id, points.last().id);

    // The same points sorted anew: the rows follow, the markers stay.
    QList<SceneChangePoint> reversed(points.crbegin(), points.crend());
    ASSERT_TRUE(timeline.update(reversed));
    // In the reversed list the earliest point has index 199, and its marker must be exactly where
    // it was.
    EXPECT_EQ(timeline.markerRect(199), firstMarker);
    QApplication::processEvents();
    ordered = rows();
    std::sort(ordered.begin(), ordered.end(), [](ChangePointRow* a, ChangePointRow* b) { return a->y() < b->y(); });
    ASSERT_FALSE(ordered.isEmpty());
    EXPECT_EQ(ordered.first()->point().id, reversed.first().id);

    // Any other list needs a timeline of its own.
    EXPECT_FALSE(timeline.update(points.mid(0, 3)));
    QList<SceneChangePoint> other = reversed;
    // The count still matches, but one known point has been replaced by a new one, so comparing
    // sizes alone would not be enough to refuse the list.
    other.last() = SceneChangePoint{};
    EXPECT_FALSE(timeline.update(other));
    // A timeline built without points refuses them later, even though the new list loses nothing.
    VideoTimelineView empty(600, {});
    EXPECT_FALSE(empty.update(points));
}

TEST(VideoTimeline, EmptyListsAndUnusableDurations)
{
    VideoTimelineView none(6, {});
    EXPECT_TRUE(none.findChild<QLabel*>(u"timelineEmpty"_s));
    EXPECT_FALSE(none.findChild<QLabel*>(u"timelineCount"_s));
    EXPECT_EQ(none.markerCount(), 0);

    // Without a usable duration a point has no place on the track, so markers and ruler labels are
    // left out. Its row is still made, which keeps the point in the list.
    SceneChangePoint p;
    p.timestamp = 1;
    for (double duration : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        VideoTimelineView broken(duration, {p});
        EXPECT_EQ(broken.markerCount(), 0) << duration;
        EXPECT_TRUE(broken.findChildren<QLabel*>(u"timelineRulerLabel"_s).isEmpty());
        EXPECT_EQ(broken.findChildren<ChangePointRow*>().size(), 1);
    }
}

TEST(VideoCards, InfoTextsAndTranscript)
{
    // A track with nothing set reads 44100 Hz and an unknown channel count; only the channels are
    // filled in for the second one.
    AudioTrackInfo unknown;
    EXPECT_EQ(audioTrackText(unknown), u"44100 Hz · 未知"_s);
    AudioTrackInfo stereo;
    stereo.channels = 2;
    EXPECT_EQ(audioTrackText(stereo), u"44100 Hz · 2 声道"_s);

    VideoInfo silent;
    silent.duration = 6;
    silent.resolution = QSizeF(320, 240);
    silent.frameRate = 30;
    silent.fileSize = 1'234'567;
    VideoInfoCard card(silent);
    EXPECT_EQ(card.findChild<QLabel*>(u"infoFrameRate"_s)->text(), u"30.00 fps"_s);
    // The expected text comes from QLocale as well, because the decimal sign and unit follow the
    // locale the test runs in.
    EXPECT_EQ(card.findChild<QLabel*>(u"infoFileSize"_s)->text(), QLocale().formattedDataSize(1'234'567, 1, QLocale::DataSizeSIFormat));
    EXPECT_FALSE(card.findChild<QLabel*>(u"infoAudioTrack1"_s));

    QTemporaryDir dir;
    // The file object goes out of scope when the lambda returns, which closes the file and flushes
    // the text before a card reads it.
    auto write = [&](const QString& name, const QString& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return QUrl::fromLocalFile(file.fileName());
    };
    // These two sit on either side of the limit for the expand button. It counts characters, not
    // bytes: 200 of this character already take 600 bytes in UTF-8.
    const QUrl exact = write(u"exact.txt"_s, QString(200, u'字'));
    const QUrl longer = write(u"longer.txt"_s, QString(201, u'字'));
    const QUrl empty = write(u"empty.txt"_s, QString());
    for (const auto& [url, expandable] : {std::pair{exact, false}, std::pair{longer, true}}) {
        ResultCard result(std::nullopt, std::nullopt, std::nullopt, url);
        result.show();
        // The transcript arrives after the card is shown, so the button can be judged only once
        // there is text.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !result.transcriptText().isEmpty(); }, 2000));
        auto* expand = result.findChild<QPushButton*>(u"transcriptExpand"_s);
        EXPECT_EQ(expand->isVisible(), expandable);
        if (expandable) {
            EXPECT_EQ(expand->text(), u"展开"_s);
            expand->click();
            EXPECT_TRUE(result.showsFullTranscript());
            EXPECT_EQ(expand->text(), u"收起"_s);
        }
    }
    // An empty transcript or an unreadable file says so instead of loading
    // for ever.
    const QUrl spaces = write(u"spaces.txt"_s, u" \n\t "_s);
    const QUrl notText = QUrl::fromLocalFile(dir.filePath(u"binary.txt"_s));
    {
        QFile file(notText.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xff\xfe\x80", 3));
    }
    // For a file that is not there the rest of the message depends on the system, so the table
    // holds just the fixed beginning and the loop compares with startsWith().
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(u"gone.txt"_s));
    const struct
    {
        QUrl url;
        QString status;
    } unreadable[] = {{empty, u"未识别到语音内容"_s},
                      {spaces, u"未识别到语音内容"_s},
                      {notText, u"无法读取文本稿: 不是 UTF-8 文本"_s},
                      {missing, u"无法读取文本稿: "_s}};
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.url.fileName().toStdString());
        ResultCard blank(std::nullopt, std::nullopt, std::nullopt, c.url);
        blank.show();
        // Read before the event loop runs again, while the card must still say that it is loading;
        // the wait below then looks for any other status.
        EXPECT_EQ(blank.transcriptStatus(), u"加载中..."_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return blank.transcriptStatus() != u"加载中..."_s; }, 2000));
        EXPECT_TRUE(blank.transcriptStatus().startsWith(c.status)) << blank.transcriptStatus().toStdString();
        EXPECT_TRUE(blank.transcriptText().isEmpty());
        auto* status = blank.findChild<QLabel*>(u"transcriptLoading"_s);
        EXPECT_TRUE(status->isVisible());
        // The accessible name has to change along with the visible status, or a screen reader
        // would go on announcing the loading text.
        EXPECT_EQ(status->accessibleName(), blank.transcriptStatus());
    }
    ResultCard gone(std::nullopt, std::nullopt, std::nullopt, missing);
    gone.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.transcriptStatus() != u"加载中..."_s; }, 2000));
    EXPECT_GT(gone.transcriptStatus().size(), QStringView(u"无法读取文本稿: ").size()) << "with the reason";

    // Copy reads the file again; a deleted file leaves the clipboard alone.
    ResultCard copying(std::nullopt, std::nullopt, std::nullopt, longer);
    copying.copyTranscript();
    // All 201 characters are copied although the card has not been expanded.
    EXPECT_EQ(QApplication::clipboard()->text(), QString(201, u'字'));
    QApplication::clipboard()->setText(u"before"_s);
    QFile::remove(longer.toLocalFile());
    copying.copyTranscript();
    EXPECT_EQ(QApplication::clipboard()->text(), u"before"_s);
}

// A failed row says why; a finished one says what it left out, and nothing
// when it left nothing out.
TEST(VideoRows, ReasonsOfFailedAndFinishedVideos)
{
    // The row is declared after the item and the view model, so it is destroyed before them.
    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(u"defaults.json"_s));
    preferences::UserPreferences prefs(store, dir.filePath(u"share"_s));
    VideoListViewModel vm(prefs, VideoEngine{});
    VideoItem item(QUrl::fromLocalFile(dir.filePath(u"a.mp4"_s)), true);
    VideoItemRow row(item, vm);
    row.show();
    auto* reason = row.findChild<QLabel*>(u"videoItemReason"_s);
    ASSERT_NE(reason, nullptr);
    EXPECT_FALSE(reason->isVisible());

    // No events are processed between a change of the item and the checks, so the row has to
    // follow the item's changes directly. Just the error's message is shown after the prefix, not
    // its code.
    item.setProcessingState(VideoProcessingState::failed(Error{1, u"无法提取视频帧: 文件已截断"_s}));
    EXPECT_TRUE(row.findChild<QLabel*>(u"videoItemFailed"_s)->isVisible());
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), u"处理失败: 无法提取视频帧: 文件已截断"_s);

    // The note is set while the item still counts as failed; the change to completed then replaces
    // the error text with it. Clearing the note afterwards hides the label again without another
    // change of state.
    item.setCompletionNote(u"视频没有音频轨道，已跳过音频"_s);
    item.setProcessingState(VideoProcessingState::completed());
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), u"视频没有音频轨道，已跳过音频"_s);
    item.setCompletionNote(QString());
    EXPECT_FALSE(reason->isVisible());
}

// One video of 2,000 in the batch list changed, added or removed: the other
// rows stay the same widgets and the view stays on the row being read; a new
// row fades in from the leading edge and a removed one fades out toward it.
TEST(VideoRows, AChangeToOneVideoOfManyKeepsTheOtherRows)
{
    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(u"defaults.json"_s));
    preferences::UserPreferences prefs(store, dir.filePath(u"share"_s));
    // Details that never arrive: the rows stay as they are.
    VideoEngine engine;
    engine.loadVideoInfo = [](const QUrl&, QObject*, VideoEngine::InfoDone) {};
    engine.extractFirstFrame = [](const QUrl&, QObject*, VideoEngine::ImageDone) {};
    VideoListViewModel vm(prefs, engine);
    VideoListView view(vm, {});
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QList<QUrl> urls;
    for (int i = 0; i < 2000; ++i)
        urls.append(QUrl::fromLocalFile(dir.filePath(u"clip-%1.mp4"_s.arg(i))));
    vm.addVideos(urls);
    QApplication::processEvents();
    LazyRowList* list = view.list();
    EXPECT_EQ(list->count(), 2000);
    EXPECT_LT(view.rows().size(), 100) << "rows beyond the view are not built yet";
    // From the middle there are rows above and below the view, so a jump of the scroll position in
    // either direction would show.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    // The rows are asked for on each call, because scrolling, adding and removing change which
    // ones are built.
    const auto inView = [&](int below) { return test::rowInView(view.rows(), *list, below); };
    struct Case
    {
        const char* name;
        // Makes the change and returns the widgets that are expected to go with it; the list is
        // empty when every row has to stay.
        std::function<QList<QWidget*>()> apply;
    };
    const std::vector<Case> cases = {
        {"changed",
         [&]() -> QList<QWidget*> {
             inView(1)->item().setProcessingState(VideoProcessingState::completed());
             return {};
         }},
        {"added",
         [&]() -> QList<QWidget*> {
             vm.addVideos({QUrl::fromLocalFile(dir.filePath(u"new.mp4"_s))});
             return {};
         }},
        {"removed",
         [&]() -> QList<QWidget*> {
             VideoItemRow* row = inView(3);
             row->findChild<QToolButton*>(u"videoItemRemove"_s)->click();
             // The holder is asked for after the click, so the row must outlive the click handler
             // and be deleted later.
             return {row->parentWidget()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(inView(3), nullptr);
        // Has to be recorded before apply() runs, as it is the state the kept rows are measured
        // against.
        const test::RowsSeen before = test::seeRows(*list);
        test::expectRowsKept(*list, before, c.apply());
    }
    // One video added and one removed: 2000 + 1 - 1.
    EXPECT_EQ(list->count(), 2000);

    // The transitions, at the program's own pace.
    const double scale = platform::TimeScale::factor();
    // The factor is shared by the whole process. A failed ASSERT returns from the test at once,
    // and the guard puts the old value back in that case too.
    const auto restore = qScopeGuard([scale] { platform::TimeScale::setFactor(scale); });
    platform::TimeScale::setFactor(1.0);
    VideoItemRow* leaving = inView(2);
    // Noted before the click, while the row is still in the list. It is mapped to the viewport
    // because the picture is a child of the viewport, which makes the two x values comparable.
    const QPoint place = leaving->parentWidget()->mapTo(list->viewport(), QPoint(0, 0));
    leaving->findChild<QToolButton*>(u"videoItemRemove"_s)->click();
    auto* picture = list->viewport()->findChild<QLabel*>(u"departingVideoRow"_s);
    ASSERT_NE(picture, nullptr) << "the removed row leaves as a picture";
    // Half the duration lands in the middle of the transition, where the picture has moved and its
    // opacity is strictly between 0 and 1.
    QTest::qWait(BatchRowHolder::kTransitionMs / 2);
    EXPECT_LT(picture->x(), place.x()) << "it moves toward the leading edge";
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(picture->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1.0);
    EXPECT_GT(fade->opacity(), 0.0);
    // The pointer turns null when the label is deleted, so the wait proves that the picture is
    // removed and not merely hidden.
    QPointer<QLabel> gone = picture;
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 3000));

    // A row is built only near the view, so the list is scrolled to its end first; otherwise
    // builtRow() would have nothing to return for the video added last.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    vm.addVideos({QUrl::fromLocalFile(dir.filePath(u"last.mp4"_s))});
    auto* arriving = static_cast<BatchRowHolder*>(list->builtRow(list->count() - 1));
    ASSERT_NE(arriving, nullptr);
    EXPECT_TRUE(arriving->isMoving());
    QTest::qWait(BatchRowHolder::kTransitionMs / 2);
    EXPECT_GT(arriving->offset(), 0.0);
    EXPECT_LT(arriving->offset(), 1.0);
    EXPECT_LT(arriving->row()->x(), arriving->contentsRect().x()) << "it comes in from the leading edge";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arriving->isMoving(); }, 3000));
    // The offset is the share of the way still to go: between 0 and 1 during the transition and
    // exactly 0 at rest, where the row fills its holder again.
    EXPECT_EQ(arriving->offset(), 0.0);
    EXPECT_EQ(arriving->row()->geometry(), arriving->contentsRect());
}

TEST(VideoOptions, SilentVideosAndBoundSettings)
{
    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(u"defaults.json"_s));
    preferences::UserPreferences prefs(store, dir.filePath(u"share"_s));
    // Without video information the sound is not known to be missing, so the audio option stays
    // enabled and the note hidden.
    ProcessingOptionsView options(prefs, std::nullopt);
    options.show();
    auto* audio = options.findChild<QCheckBox*>(u"optionAudio"_s);
    auto* note = options.findChild<QLabel*>(u"noAudioNote"_s);
    EXPECT_TRUE(audio->isEnabled());
    EXPECT_FALSE(note->isVisible());

    // A screen reader's toggle changes the checked state without a click.
    options.findChild<QPushButton*>(u"audioFormatWAV"_s)->toggle();
    // toggle() emits toggled() but not clicked(), so this holds only if the view listens to the
    // checked state.
    EXPECT_EQ(prefs.audioFormat(), AudioFormat::wav);
    options.findChild<QPushButton*>(u"audioFormatMP3"_s)->click();
    EXPECT_EQ(prefs.audioFormat(), AudioFormat::mp3);
    auto* transcript = options.findChild<QCheckBox*>(u"optionTranscript"_s);
    auto* language = options.findChild<QComboBox*>(u"transcriptLanguage"_s);
    EXPECT_FALSE(language->isVisible());
    transcript->click();
    EXPECT_TRUE(prefs.extractTranscript());
    EXPECT_TRUE(language->isVisible());
    QStringList names;
    for (int i = 0; i < language->count(); ++i)
        names.append(language->itemText(i));
    // The comparison covers the order as well as the wording, so adding or moving a language means
    // changing this list.
    EXPECT_EQ(names, (QStringList{u"自动检测"_s, u"中文"_s, u"英文"_s, u"粤语"_s, u"日文"_s, u"韩文"_s, u"无语音"_s}));

    // A default VideoInfo has no audio tracks. Unlike the missing information above, this tells
    // the view that the video is silent.
    VideoInfo silent;
    options.setVideoInfo(silent);
    EXPECT_FALSE(audio->isEnabled());
    EXPECT_TRUE(note->isVisible());
    // Here the change comes from the preferences instead of the widget, so the binding is checked
    // in the other direction: without audio extraction the transcript option disappears.
    prefs.setExtractAudio(false);
    EXPECT_FALSE(transcript->isVisible());
}

// The web address is left out and the rest keeps the order of the drop, b.mov before a.pdf. A PDF
// and a folder pass too, so callers have to sort out file types themselves.
TEST(VideoDrops, OnlyLocalFilesInOrder)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(u"/tmp/b.mov"_s), QUrl(u"https://example.invalid/v.mp4"_s),
                  QUrl::fromLocalFile(u"/tmp/a.pdf"_s), QUrl::fromLocalFile(u"/tmp/folder"_s)});
    EXPECT_EQ(collectDroppedFileURLs(&data),
              (QList<QUrl>{QUrl::fromLocalFile(u"/tmp/b.mov"_s), QUrl::fromLocalFile(u"/tmp/a.pdf"_s),
                           QUrl::fromLocalFile(u"/tmp/folder"_s)}));
    QMimeData text;
    text.setText(u"just text"_s);
    EXPECT_TRUE(collectDroppedFileURLs(&text).isEmpty());
    // Null mime data is accepted and gives an empty list, the same as data without URLs.
    EXPECT_TRUE(collectDroppedFileURLs(nullptr).isEmpty());
}

} // namespace
} // namespace tarno::video
