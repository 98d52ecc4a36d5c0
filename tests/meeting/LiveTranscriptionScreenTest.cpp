/*
 * Drives the live transcription screen as a user would, clicking buttons and reading labels, while
 * the capture, the recogniser and the AI calls are scripted. The fixture joins the real record
 * store, preferences, audio service and view model, and its tests put a view on top. Sound enters
 * through play(), which calls the block handler the capture left in the shared sink, so a test
 * must wait for a started capture first. Scripted answers arrive on a later event-loop turn, so
 * results are waited for. Two plain tests check text formatting and bar heights without the
 * fixture.
 */
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/SystemAudioCaptureService.h"
#include "meeting/screens/InlineWaveformView.h"
#include "meeting/screens/LiveTranscriptionDetailView.h"
#include "meeting/screens/LiveTranscriptionRecordRow.h"
#include "meeting/screens/LiveTranscriptionView.h"
#include "meeting/screens/MeetingScreenParts.h"

#include "DesktopTools.h"
#include "TestEnv.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tarno;
using namespace tarno::meeting;

namespace {

// The audio service owns the capture it is given, so the handler is kept out here, where a test
// can still reach it.
struct ScriptedSink
{
    voice::AudioCapture::BlockHandler blocks;
};

class ScriptedCapture final : public voice::AudioCapture
{
public:
    explicit ScriptedCapture(ScriptedSink& sink) : m_sink(sink) {}
    void start(BlockHandler blocks, StartedHandler started, FailedHandler) override
    {
        m_sink.blocks = std::move(blocks);
        started(voice::AudioInputFormat{48000, 1, QStringLiteral("float32le 1ch 48000Hz")});
    }
    // After a stop the handler is empty, and tests wait on it as the sign of a running capture.
    // play() must not be called from then on.
    void stop() override { m_sink.blocks = {}; }

private:
    ScriptedSink& m_sink;
};

void screenshot(QWidget* widget, const QString& name)
{
    widget->grab().save(test::TestEnv::artifactsDir() + u'/' + name);
}

// Searches the whole tree under root for exactly this text. isVisibleTo() asks whether the label
// would show if root did, so a label inside a hidden parent does not count, and root itself need
// not be on screen.
bool visibleLabel(const QWidget* root, const QString& text)
{
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(root))
            return true;
    return false;
}

// Makes a finished record without running a transcription. For the optimised text, std::nullopt
// means there is none, while QString() means there is one and it is empty; the tests rely on the
// difference.
LiveTranscriptionRecord record(const QString& transcript, std::optional<QString> optimized = std::nullopt,
                               std::optional<QString> summary = std::nullopt, double duration = 65)
{
    LiveTranscriptionRecord r = LiveTranscriptionRecord::started();
    r.transcript = transcript;
    r.optimizedTranscript = std::move(optimized);
    r.summary = std::move(summary);
    r.duration = duration;
    r.isTranscribing = false;
    return r;
}

// Members are built from top to bottom and destroyed in reverse, so their order matters: the
// stores precede what refers to them, the sink precedes the audio service whose captures write to
// it, and the model comes last, so it goes first.
class LiveTranscriptionScreenTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.path()};
    LiveTranscriptionManager records{defaults};
    // Read when the service asks for the sink, not when the fixture is built, so a test can switch
    // it off before it starts a transcription.
    bool blackHole = true;
    SystemAudioCaptureService system{[this]() -> std::optional<QByteArray> {
                                         if (!blackHole)
                                             return std::nullopt;
                                         return QByteArray("BlackHole.monitor");
                                     },
                                     {}};
    ScriptedSink sink;
    LiveTranscriptionAudioService audio{system, [this](const QByteArray&) -> std::unique_ptr<voice::AudioCapture> {
                                            return std::make_unique<ScriptedCapture>(sink);
                                        }};
    std::unique_ptr<LiveTranscriptionViewModel> model;

    void SetUp() override
    {
        records.flush();
        LiveTranscriptionServices s;
        s.audio = &audio;
        s.records = &records;
        s.preferences = &preferences;
        // Gives the same text for whatever audio it gets, on a later event-loop turn. With context
        // as the timer's receiver, the answer is dropped if that object is destroyed first.
        s.recognizer = [](const QByteArray&, int, voice::TranscriptLanguage, double, QObject* context,
                          IncrementalTranscriptionManager::Done done) {
            QTimer::singleShot(0, context, [done] { done(Result<QString>(QStringLiteral("大家好 今天讨论发布计划"))); });
        };
        s.optimize = [](const QString& text, QObject* context, LiveTranscriptionServices::TextDone done) {
            QTimer::singleShot(0, context, [done, text] { done(Result<QString>(text)); });
        };
        s.chat = [](const QString&, const QString&, QObject* context, LiveTranscriptionServices::TextDone done) {
            QTimer::singleShot(0, context, [done] { done(Result<QString>(Error{1, QStringLiteral("不可用")})); });
        };
        model = std::make_unique<LiveTranscriptionViewModel>(s);
    }

    // Feeds a 440 Hz tone straight into the capture's handler, on the calling thread; 48000 frames
    // are one second. The capture has to be running, or there is no handler to call.
    void play(qsizetype frames)
    {
        std::vector<float> block(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.3f * float(std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
        sink.blocks(block.data(), frames);
    }
};

TEST(LiveTranscriptionTexts, DurationsTotalsAndCounts)
{
    // Seconds are cut off, not rounded: 75.9 gives 1:15 and 3599.5 stays at 59:59. The hour field
    // appears from 3600 on. The total leaves the seconds out, so 59 seconds are 0分钟 and 3725 are
    // 1小时2分钟.
    const struct
    {
        double seconds;
        QString running;
        QString total;
    } durations[] = {
        {0, QStringLiteral("0:00"), QStringLiteral("0分钟")},
        {59, QStringLiteral("0:59"), QStringLiteral("0分钟")},
        {60, QStringLiteral("1:00"), QStringLiteral("1分钟")},
        {75.9, QStringLiteral("1:15"), QStringLiteral("1分钟")},
        {3599.5, QStringLiteral("59:59"), QStringLiteral("59分钟")},
        {3600, QStringLiteral("1:00:00"), QStringLiteral("1小时0分钟")},
        {3725, QStringLiteral("1:02:05"), QStringLiteral("1小时2分钟")},
    };
    for (const auto& d : durations) {
        EXPECT_EQ(LiveTranscriptionView::formatDuration(d.seconds), d.running) << d.seconds;
        EXPECT_EQ(LiveTranscriptionView::formatTotalDuration(d.seconds), d.total) << d.seconds;
    }
    // In these cases the plain blank is left out of the count, while line breaks, the tab and the
    // wide blank U+3000 are counted. What a reader sees as one character counts once: the thumb
    // with its skin tone is four UTF-16 units but adds one.
    const struct
    {
        QString text;
        qsizetype count;
    } counts[] = {
        {QStringLiteral("a  b  c"), 3},
        {QStringLiteral("a\nb\nc"), 5},
        {QStringLiteral("a\tb\u3000c"), 5},
        {QStringLiteral("👍🏽 é"), 2},
    };
    for (const auto& c : counts)
        EXPECT_EQ(displayCharacterCount(c.text), c.count) << c.text.toStdString();
    // An empty optimised text wins over the transcript; only a missing one falls back to it.
    EXPECT_EQ(displayText(QString(), QStringLiteral("原文")), QString());
    EXPECT_EQ(displayText(std::nullopt, QStringLiteral("原文")), QStringLiteral("原文"));
}

TEST(InlineWaveform, BarsFollowTheLevelAndRestWhenInactive)
{
    InlineWaveformView::Shape shape;
    // The factor is 0.5 at bar 0, 0.75 at bar 5 and 1 at bar 10, so bar 5 gets 0.8 * 0.75 + 0.05,
    // about 0.65. The last argument is added after the scaling, and the result is held between 0.1
    // and 1.0. double(0.8f) is expected because 0.8f widened is not the double 0.8.
    EXPECT_DOUBLE_EQ(InlineWaveformView::barHeight(shape, 10, 0.8f, 0), double(0.8f));
    EXPECT_DOUBLE_EQ(InlineWaveformView::barHeight(shape, 0, 0.8f, 0), 0.8f * 0.5);
    EXPECT_DOUBLE_EQ(InlineWaveformView::barHeight(shape, 5, 0.8f, 0.05), 0.8f * 0.75 + 0.05);
    EXPECT_DOUBLE_EQ(InlineWaveformView::barHeight(shape, 10, 3.0f, 0.1), 1.0);
    EXPECT_DOUBLE_EQ(InlineWaveformView::barHeight(shape, 0, 0.0f, -0.1), 0.1);

    // The amount added to the bars comes from this variable, so heights can be predicted. The view
    // refers to it, so it is declared first and outlives the view.
    double next = 0.1;
    InlineWaveformView view(shape, [&next] { return next; });
    ASSERT_EQ(view.barHeights().size(), 20);
    view.setAudioLevel(0.5f);
    EXPECT_EQ(view.barHeights(), QList<double>(20, 0.1)) << "inactive bars do not move";
    view.setActive(true);
    view.setAudioLevel(0.6f);
    EXPECT_DOUBLE_EQ(view.barHeights()[10], 0.6f + 0.1);
    next = -0.1;
    view.setAudioLevel(0.4f);
    EXPECT_DOUBLE_EQ(view.barHeights()[10], 0.4f - 0.1);
    view.setActive(false);
    EXPECT_EQ(view.barHeights(), QList<double>(20, 0.1));
}

// Walks through one transcription by clicking. The record is in the store from the start, but the
// history lists it only after the stop, so store and rows are checked separately.
TEST_F(LiveTranscriptionScreenTest, StartShowsTheMeterAndPlaceholderThenTextAndStopListsTheRecord)
{
    LiveTranscriptionView view(*model, records);
    view.resize(720, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("暂无转录记录")));
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("count"))->isVisible());
    EXPECT_FALSE(view.cancelButton()->isVisible());
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("点击开始实时转录系统音频")));

    QTest::mouseClick(view.toggleButton(), Qt::LeftButton);
    // Starting is asynchronous: the model has to report the state and the capture has to have left
    // its handler for play() below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTranscribing() && sink.blocks; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(view.findChild<InlineWaveformView*>()->isVisible());
    EXPECT_TRUE(view.cancelButton()->isVisible());
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("停止转录")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("正在转写中...")));
    screenshot(&view, QStringLiteral("live-transcription-started.png"));
    ASSERT_EQ(records.records().size(), 1) << "stored for a crash to leave behind";
    EXPECT_TRUE(view.rows().isEmpty()) << "the running transcription is no history row";
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("暂无转录记录")));

    // Too little after the segment to be recognised on its own.
    play(1500);
    // Puts a segment in by hand, so no pause has to be played: 16000 samples * 2 bytes * 4 seconds
    // = 128000 bytes, matching the times 0 to 4. The scripted recogniser ignores the content.
    model->incrementalTranscription().addSegment(QByteArray(16000 * 2 * 4, '\1'), 16000, 1, 0, 4,
                                                 voice::TranscriptLanguage::zh);
    auto* text = view.findChild<QPlainTextEdit*>(QStringLiteral("realtimeTranscript"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->isVisible() && !text->toPlainText().isEmpty(); }, 5000));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("大家好 今天讨论发布计划"));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return visibleLabel(&view, QStringLiteral("•  已完成 1/1 段")); }, 3000));
    screenshot(&view, QStringLiteral("live-transcription-text.png"));

    QTest::mouseClick(view.toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTranscribing(); }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("开始转录")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("1 条记录")));
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("0分钟")));
    // "大家好 今天讨论发布计划" without its blank.
    EXPECT_TRUE(visibleLabel(view.rows().first(), QStringLiteral("11 字")));
    EXPECT_FALSE(view.cancelButton()->isVisible());
    screenshot(&view, QStringLiteral("live-transcription-stopped.png"));
}

TEST_F(LiveTranscriptionScreenTest, WithoutBlackHoleTheErrorRowShowsTheSetUpText)
{
    blackHole = false;
    LiveTranscriptionView view(*model, records);
    view.resize(720, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.toggleButton(), Qt::LeftButton);
    auto* error = view.findChild<QLabel*>(QStringLiteral("error"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
    EXPECT_EQ(error->text(), LiveTranscriptionAudioService::errorText(LiveTranscriptionError::blackHoleNotInstalled));
    // By default QLabel guesses the format; plain text keeps markup in a message from being
    // rendered.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_FALSE(model->isTranscribing());
    screenshot(&view, QStringLiteral("live-transcription-no-blackhole.png"));
}

TEST_F(LiveTranscriptionScreenTest, RowsExpandAndTheDetailCopiesTheDisplayText)
{
    // Exactly 100 characters still fit the row, which then has no expand button. The other text
    // has 101, the count shown in the detail.
    const QString hundred = QString(100, QChar(u'字'));
    const QString longer = hundred + QStringLiteral("多");
    records.addRecord(record(hundred));
    records.addRecord(record(QStringLiteral("原来的文字"), QString(), std::nullopt, 3600));
    records.addRecord(record(QStringLiteral("原文"), longer, QStringLiteral("一句摘要")));
    LiveTranscriptionView view(*model, records);
    view.resize(720, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QList<LiveTranscriptionRecordRow*> rows = view.rows();
    ASSERT_EQ(rows.size(), 3);
    auto rowFor = [&](const QString& transcript) {
        for (LiveTranscriptionRecordRow* r : rows)
            if (r->record().transcript == transcript)
                return r;
        return static_cast<LiveTranscriptionRecordRow*>(nullptr);
    };
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("3 条记录")));
    // 65 + 3600 + 65 = 3730 seconds, which is 1 hour 2 minutes with the last 10 seconds dropped.
    EXPECT_TRUE(visibleLabel(&view, QStringLiteral("1小时2分钟")));
    EXPECT_FALSE(rowFor(hundred)->expandButton());
    // A summary is the collapsed preview; expanding shows the whole text.
    LiveTranscriptionRecordRow* summarised = rowFor(QStringLiteral("原文"));
    ASSERT_TRUE(summarised->expandButton());
    EXPECT_EQ(summarised->preview()->text(), QStringLiteral("一句摘要"));
    QTest::mouseClick(summarised->expandButton(), Qt::LeftButton);
    EXPECT_EQ(summarised->preview()->text(), longer);
    EXPECT_EQ(summarised->expandButton()->text(), QStringLiteral("收起"));
    // An empty optimised text hides the transcript and has no count.
    LiveTranscriptionRecordRow* emptied = rowFor(QStringLiteral("原来的文字"));
    EXPECT_EQ(emptied->preview()->text(), QStringLiteral("无转录内容"));
    for (const QLabel* label : emptied->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().endsWith(QStringLiteral(" 字"))) << label->text().toStdString();
    screenshot(&view, QStringLiteral("live-transcription-records.png"));

    QTest::mouseClick(summarised, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(view.detailSheet());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.detailSheet()));
    EXPECT_EQ(view.selectedRecord()->id, summarised->record().id);
    auto* detail = view.detailSheet()->findChild<LiveTranscriptionDetailView*>();
    ASSERT_TRUE(detail);
    EXPECT_GE(view.detailSheet()->width(), 600);
    EXPECT_EQ(view.detailSheet()->windowTitle(), QStringLiteral("转录详情"));
    EXPECT_EQ(detail->findChild<QPlainTextEdit*>(QStringLiteral("displayText"))->toPlainText(), longer);
    EXPECT_EQ(detail->findChild<QPlainTextEdit*>(QStringLiteral("summary"))->toPlainText(), QStringLiteral("一句摘要"));
    EXPECT_TRUE(visibleLabel(detail, QStringLiteral("已优化")));
    EXPECT_TRUE(visibleLabel(detail, QStringLiteral("101 字")));
    screenshot(view.detailSheet(), QStringLiteral("live-transcription-detail.png"));
    QTest::mouseClick(detail->copyButton(), Qt::LeftButton);
    // A separate process reads the clipboard, so the check shows what other programs would paste
    // and not what Qt remembers.
    const auto clipboard = test::runTool(QStringLiteral("xclip"),
                                         {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EXPECT_TRUE(clipboard.ok);
    EXPECT_EQ(QString::fromUtf8(clipboard.output), longer);
    view.detailSheet()->reject();
    EXPECT_FALSE(view.selectedRecord());

    // The empty optimised text copies as an empty string.
    view.showDetail(emptied->record());
    detail = view.detailSheet()->findChild<LiveTranscriptionDetailView*>();
    EXPECT_TRUE(visibleLabel(detail, QStringLiteral("无转录内容")));
    EXPECT_TRUE(visibleLabel(detail, QStringLiteral("已优化")));
    detail->copyButton()->click();
    const auto empty = test::runTool(QStringLiteral("xclip"),
                                     {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    // The clipboard held the longer text from the first copy, so empty output means the old text
    // is gone. Only the output is checked here, not the tool's success.
    EXPECT_TRUE(empty.output.isEmpty()) << empty.output.toStdString();
    view.detailSheet()->reject();
}

} // namespace
