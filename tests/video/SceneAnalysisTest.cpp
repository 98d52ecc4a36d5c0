#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "VideoFixtures.h"
#include "ai/AIProtocolType.h"
#include "ai/OllamaService.h"
#include "media/VideoProcessingError.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/GuardedCallback.h"
#include "preferences/UserPreferences.h"
#include "video/AISceneAnalyzer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace tarno::video {
namespace {

using namespace Qt::StringLiterals;

using ::tarno::test::HttpReply;
using ::tarno::test::HttpRequest;
using ::tarno::test::HttpMatch;

// A fake Ollama provider: describe and compare answers come from queues in
// request order (an empty answer is a 500), topics are looked up by the
// transcript in the prompt.
struct FakeProvider
{
    QMutex mutex;
    QStringList describeAnswers;
    QStringList compareAnswers;
    QHash<QString, QString> topics;  // missing: 500
    QStringList kinds;               // "describe", "compare", "topic" in order

    HttpReply answer(const QString& text, bool claude = false, bool gemini = false, bool openAI = false)
    {
        if (text.isEmpty())
            return HttpReply::json(500, R"({"error":"scripted"})");
        QJsonObject reply{{QStringLiteral("response"), text}};
        if (openAI)
            reply = QJsonObject{
                {QStringLiteral("choices"),
                 QJsonArray{QJsonObject{{QStringLiteral("message"),
                                         QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                     {QStringLiteral("content"), text}}}}}}};
        if (claude)
            reply = QJsonObject{{QStringLiteral("content"),
                                 QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                        {QStringLiteral("text"), text}}}}};
        if (gemini)
            reply = QJsonObject{
                {QStringLiteral("candidates"),
                 QJsonArray{QJsonObject{{QStringLiteral("content"),
                                         QJsonObject{{QStringLiteral("parts"),
                                                      QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}}}}}}};
        return HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    HttpReply handle(const HttpRequest& request)
    {
        QMutexLocker lock(&mutex);
        const QString body = QString::fromUtf8(request.body);
        const bool claude = request.path().endsWith(u"/v1/messages");
        const bool gemini = request.path().contains(u":generateContent");
        const bool openAI = request.path().endsWith(u"/chat/completions");
        if (body.contains(u"话题分析助手")) {
            kinds.append(QStringLiteral("topic"));
            const QRegularExpression quoted(QStringLiteral(u"文本：(.*?)\\\\n\\\\n只返回"));
            const auto m = quoted.match(body);
            return answer(m.hasMatch() ? topics.value(m.captured(1)) : QString(), claude, gemini, openAI);
        }
        const bool comparing = body.contains(u"请仔细比较这两张图片");
        kinds.append(comparing ? QStringLiteral("compare") : QStringLiteral("describe"));
        QStringList& queue = comparing ? compareAnswers : describeAnswers;
        return answer(queue.isEmpty() ? QStringLiteral("same") : queue.takeFirst(), claude, gemini, openAI);
    }

    QStringList requestKinds()
    {
        QMutexLocker lock(&mutex);
        return kinds;
    }
};

class SceneAnalysisTest : public ::testing::Test
{
protected:
    static inline test::MediaFixtures* media = nullptr;
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    ai::OllamaService ollama{preferences};
    ::tarno::test::FakeHttpServer server;
    FakeProvider provider;
    ::tarno::test::LogCapture logs;
    // Transcripts by segment index; the failing ones get the recogniser's
    // error instead.
    QHash<int, QString> transcripts;
    QSet<int> failingSegments;
    int transcriptions = 0;

    static void SetUpTestSuite() { media = new test::MediaFixtures; }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.route(HttpMatch::any(), [this](const HttpRequest& r) { return provider.handle(r); });
    }

    AnalysisServices services()
    {
        AnalysisServices s;
        s.ollama = &ollama;
        s.transcribe = [this](const QUrl& audio, QObject* context, TranscriptCallback done) {
            ++transcriptions;
            EXPECT_TRUE(QFileInfo::exists(audio.toLocalFile()));
            const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            EXPECT_FALSE(QFileInfo(audio.toLocalFile()).permissions() & others);
            const QRegularExpression name(QStringLiteral("segment_(\\d+)\\.m4a$"));
            const auto m = name.match(audio.toLocalFile());
            EXPECT_TRUE(m.hasMatch()) << audio.toLocalFile().toStdString();
            const int index = m.captured(1).toInt();
            const Result<QString> text = failingSegments.contains(index)
                                             ? Result<QString>(Error{1, u"语音转文字失败: 输入数据为空"_s})
                                             : Result<QString>(transcripts.value(index));
            platform::guarded<Result<QString>>(context, [done](Result<QString> r) { done(r); })(text);
        };
        return s;
    }

    ai::AIServiceProfile profile(ai::AIProtocolType type = ai::AIProtocolType::ollama, QString path = {})
    {
        ai::AIServiceProfile p = ai::AIServiceProfile::withProtocol(type);
        p.endpoint = server.baseUrl().toString() + path;
        p.apiKey = QStringLiteral("sk-test");
        return p;
    }

    struct Visual
    {
        std::optional<Result<QList<VisualChange>>> result;
        QList<std::pair<double, QString>> progress;
    };

    Visual visual(const QString& path, bool thumbnails = false)
    {
        Visual out;
        QObject context;
        analyzeScenesWithAI(
            QUrl::fromLocalFile(path), QStringLiteral("llava:7b"), profile(), 2.0, thumbnails, &context,
            [&](double f, const QString& s) { out.progress.append({f, s}); },
            [&](Result<QList<VisualChange>> r) { out.result = std::move(r); }, services());
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.result.has_value(); }, 60000));
        return out;
    }

    Result<QList<AudioSegment>> audio(const QString& path, double segment)
    {
        std::optional<Result<QList<AudioSegment>>> out;
        QObject context;
        AudioSegmentAnalyzer::analyzeAudioSegments(
            QUrl::fromLocalFile(path), server.baseUrl().toString(), QStringLiteral("qwen"), std::nullopt, segment,
            &context, [](double, const QString&) {}, [&](Result<QList<AudioSegment>> r) { out = std::move(r); },
            services());
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 60000));
        return out.value_or(Result<QList<AudioSegment>>(Error{-1, QStringLiteral("no result")}));
    }

    struct Run
    {
        std::optional<Result<QList<AISceneChangePoint>>> result;
        QList<std::pair<double, QString>> progress;
    };

    Run analyze(const QString& path, const ai::AIServiceProfile& p, double segment = 5.0)
    {
        Run out;
        QObject context;
        AISceneAnalyzer::analyzeVideo(
            QUrl::fromLocalFile(path), p, QStringLiteral("llava:7b"), QStringLiteral("qwen"), 2.0, segment, true,
            &context, [&](double f, const QString& s) { out.progress.append({f, s}); },
            [&](Result<QList<AISceneChangePoint>> r) { out.result = std::move(r); }, services());
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.result.has_value(); }, 60000));
        return out;
    }

    static QStringList leftovers()
    {
        return QDir(platform::AppPaths::privateTempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

TEST_F(SceneAnalysisTest, SampleCountsAndStatusTexts)
{
    const struct
    {
        const char* name;
        double seconds;
        int samples;
    } cases[] = {{"ten.mp4", 10.0, 6}, {"nine9.mp4", 9.9, 5}};
    for (const auto& c : cases) {
        provider.kinds.clear();
        provider.describeAnswers = {QStringLiteral("开始")};
        provider.compareAnswers = {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"),
                                   QStringLiteral("c"), QStringLiteral("d")};
        const QString path = media->clip(QString::fromLatin1(c.name), QStringLiteral("30"), c.seconds);
        ASSERT_FALSE(path.isEmpty());
        const Visual out = visual(path);
        ASSERT_TRUE(out.result && *out.result) << c.name;
        ASSERT_EQ(out.progress.size(), c.samples) << c.name;
        EXPECT_EQ(out.progress.first().first, 0.0);
        EXPECT_EQ(out.progress.first().second, QStringLiteral(u"视觉分析: 分析帧 1/%1 (时间: 0.0秒)").arg(c.samples));
        EXPECT_DOUBLE_EQ(out.progress.last().first, double(c.samples - 1) / c.samples * 0.5);
        EXPECT_EQ(out.progress.last().second, QStringLiteral(u"视觉分析: 分析帧 %1/%1 (时间: %2.0秒)")
                                                  .arg(c.samples)
                                                  .arg((c.samples - 1) * 2));
        EXPECT_EQ(provider.requestKinds().size(), c.samples);
        // 开始 → a is a change, a → a is none, then b, c (and d) are changes.
        QList<double> times;
        for (const VisualChange& v : out.result->value()) {
            times.append(v.timestamp);
            EXPECT_FALSE(v.image.has_value());
        }
        EXPECT_EQ(times, c.samples == 6 ? (QList<double>{2, 6, 8, 10}) : (QList<double>{2, 6, 8}));
    }
    EXPECT_TRUE(logs.contains(QStringLiteral(
        u"✅ [AISceneAnalyzer] 视觉分析完成: 总样本数=5, 成功=5, 提取失败=0, AI分析失败=0, 变化点=3")));
}

TEST_F(SceneAnalysisTest, FailedDescriptionAndUndecodableFrames)
{
    const QString path = media->clip(QStringLiteral("ten.mp4"), QStringLiteral("30"), 10.0);
    ASSERT_FALSE(path.isEmpty());
    provider.describeAnswers = {QString(), QStringLiteral("基线")};
    provider.compareAnswers = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("z")};
    Visual out = visual(path, true);
    ASSERT_TRUE(out.result && *out.result);
    EXPECT_EQ(provider.requestKinds(),
              (QStringList{u"describe"_s, u"describe"_s, u"compare"_s, u"compare"_s, u"compare"_s, u"compare"_s}));
    QList<double> times;
    for (const VisualChange& v : out.result->value()) {
        times.append(v.timestamp);
        EXPECT_TRUE(v.image && v.image->size() == QSize(320, 240));
    }
    EXPECT_EQ(times, (QList<double>{4, 6, 10}));
    EXPECT_EQ(out.progress[2].second, QStringLiteral(u"视觉分析: 分析帧 3/6 (时间: 4.0秒) (已跳过 1 个无法处理的帧)"));

    // A file cut short: its samples past the cut do not decode and are skipped.
    QStringList args = test::MediaFixtures::lavfi(u"testsrc2=s=320x240:r=30:d=10"_s);
    args << u"-c:v"_s << u"libx264"_s << u"-pix_fmt"_s << u"yuv420p"_s << u"-movflags"_s << u"+faststart"_s;
    QFile::copy(media->make(u"fast.mp4"_s, args), media->path(u"cut.mp4"_s));
    QFile cut(media->path(u"cut.mp4"_s));
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    provider.kinds.clear();
    out = visual(cut.fileName());
    ASSERT_TRUE(out.result && *out.result);
    EXPECT_LT(provider.requestKinds().size(), 6);
    EXPECT_FALSE(logs.matching({QStringLiteral(u"⚠️ [AISceneAnalyzer] 无法提取第 ")}).isEmpty());
}

TEST_F(SceneAnalysisTest, TopicFlags)
{
    const QString path = media->clip(QStringLiteral("nine.mp4"), QStringLiteral("30"), 9.0);
    ASSERT_FALSE(path.isEmpty());
    const struct
    {
        QList<const char16_t*> transcripts;
        QList<bool> flags;
    } cases[] = {
        {{u"t0", u"t1", u"", u"t3", u"t4"}, {true, false, false, false, true}},
        {{u"t0", u"fails", u"t2", u"", u""}, {true, false, true, false, false}},
    };
    provider.topics = {{u"t0"_s, u" A\n"_s}, {u"t1"_s, u"A"_s}, {u"t2"_s, u"A"_s}, {u"t3"_s, u"A"_s}, {u"t4"_s, u"B"_s}};
    for (const auto& c : cases) {
        transcripts.clear();
        for (int i = 0; i < c.transcripts.size(); ++i)
            transcripts[i] = QString::fromUtf16(c.transcripts[i]);
        const auto segments = audio(path, 2.0);
        ASSERT_TRUE(segments) << segments.error().message.toStdString();
        ASSERT_EQ(segments.value().size(), 5);
        QList<bool> flags;
        for (const AudioSegment& s : segments.value())
            flags.append(s.semanticChange);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(segments.value().first().topic, std::optional<QString>(QStringLiteral("A")));
        EXPECT_EQ(segments.value()[1].startTime, 2.0);
        EXPECT_EQ(segments.value()[1].endTime, 4.0);
        EXPECT_NEAR(segments.value().last().endTime, 9.0, 0.05);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(SceneAnalysisTest, RunFusesBothPasses)
{
    const QString path = media->clip(QStringLiteral("ten.mp4"), QStringLiteral("30"), 10.0);
    ASSERT_FALSE(path.isEmpty());
    provider.describeAnswers = {QStringLiteral("开始")};
    provider.compareAnswers = {QStringLiteral("开始"), QStringLiteral("开始"), QStringLiteral("人物出现")};
    provider.topics = {{u"t0"_s, u"天气"_s}, {u"t1"_s, u"购物"_s}};
    transcripts = {{0, u"t0"_s}, {1, u"t1"_s}};
    const Run out = analyze(path, profile());
    ASSERT_TRUE(out.result && *out.result) << out.result->error().message.toStdString();
    QList<std::pair<double, double>> points;
    for (const AISceneChangePoint& p : out.result->value())
        points.append({p.timestamp, p.confidence});
    // Visual changes at 6 and 8 s ("same" after the script), topic changes
    // at 0 and 5 s; only 6 s has a topic change within 2 s.
    EXPECT_EQ(points, (QList<std::pair<double, double>>{{0, 0.7}, {5, 0.7}, {6, 0.9}, {8, 0.7}}));
    EXPECT_EQ(out.progress.last(), (std::pair<double, QString>{1.0, QStringLiteral(u"AI 分析完成，发现 4 个关键转折点")}));
    bool sawAudio = false;
    for (const auto& [f, s] : out.progress)
        sawAudio |= s.startsWith(u"音频分析: ") && f >= 0.5 && f <= 0.8;
    EXPECT_TRUE(sawAudio);
    EXPECT_TRUE(leftovers().isEmpty());

    // Without sound the run fails whatever the pictures show.
    const Run silent = analyze(media->silent(QStringLiteral("silent.mp4"), 4.0), profile());
    ASSERT_TRUE(silent.result);
    ASSERT_FALSE(*silent.result);
    EXPECT_EQ(silent.result->error().message, QStringLiteral(u"视频文件中没有找到音频轨道"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(SceneAnalysisTest, ProvidersWithTheirOwnRequestForms)
{
    const QString path = media->clip(QStringLiteral("short.mp4"), QStringLiteral("30"), 2.5);
    ASSERT_FALSE(path.isEmpty());
    transcripts = {{0, u"t0"_s}};
    provider.topics = {{u"t0"_s, u"天气"_s}};
    const struct
    {
        ai::AIProtocolType type;
        const char* suffix;
        const char* pathPart;
        const char* imageKey;
    } cases[] = {
        {ai::AIProtocolType::claude, "", "/v1/messages", "\"source\""},
        {ai::AIProtocolType::gemini, "/v1beta", ":generateContent", "\"inline_data\""},
        // An OpenAI-compatible server answers nothing at Ollama's path.
        {ai::AIProtocolType::openAI, "/v1", "/v1/chat/completions", "\"url\":\"data:image/png;base64,"},
        {ai::AIProtocolType::vashIM, "", "/api/v2/text-generation/v1/chat/completions", "\"image_url\""},
    };
    ai::setVashIMBaseURL(server.baseUrl().toString());
    for (const auto& c : cases) {
        const qsizetype before = server.requests().size();
        const Run out = analyze(path, profile(c.type, QString::fromLatin1(c.suffix)));
        ASSERT_TRUE(out.result && *out.result) << c.pathPart << " " << out.result->error().message.toStdString();
        const auto requests = server.requests().mid(before);
        ASSERT_EQ(requests.size(), 3) << c.pathPart;  // describe, compare, topic
        for (const HttpRequest& r : requests)
            EXPECT_TRUE(r.path().contains(QString::fromLatin1(c.pathPart))) << r.path().toStdString();
        // The passes overlap, so the describe request need not come first.
        const qsizetype withImage = std::count_if(requests.begin(), requests.end(), [&](const HttpRequest& r) {
            return r.body.contains(c.imageKey);
        });
        EXPECT_GE(withImage, 1) << c.pathPart;
        for (const HttpRequest& r : requests)
            EXPECT_FALSE(r.body.contains("\"images\"")) << c.pathPart;
    }
    ai::setVashIMBaseURL(QString());
}

TEST_F(SceneAnalysisTest, GoneContextStopsTheRequests)
{
    const QString path = media->clip(QStringLiteral("ten.mp4"), QStringLiteral("30"), 10.0);
    ASSERT_FALSE(path.isEmpty());
    transcripts = {{0, u"t0"_s}, {1, u"t1"_s}, {2, u"t2"_s}};
    auto context = std::make_unique<QObject>();
    bool reported = false;
    AISceneAnalyzer::analyzeVideo(
        QUrl::fromLocalFile(path), profile(), QStringLiteral("llava:7b"), QStringLiteral("qwen"), 2.0, 5.0, false,
        context.get(), [&](double, const QString&) {}, [&](Result<QList<AISceneChangePoint>>) { reported = true; },
        services());
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
    context.reset();
    const qsizetype seen = server.requests().size();
    EXPECT_TRUE(QTest::qWaitFor([] { return leftovers().isEmpty(); }, 10000)) << leftovers().join(u' ').toStdString();
    // Whatever was in flight may land; nothing new may start.
    QTest::qWait(1000);
    EXPECT_LE(server.requests().size(), seen + 1);
    EXPECT_FALSE(reported);
}

// One segment the recogniser cannot read costs only that segment: the
// visual changes and the other topics make the result, and the final text
// says a segment was skipped.
TEST_F(SceneAnalysisTest, AFailingSegmentIsSkippedAndTheRestKept)
{
    const QString path = media->clip(QStringLiteral("ten.mp4"), QStringLiteral("30"), 10.0);
    ASSERT_FALSE(path.isEmpty());
    provider.describeAnswers = {QStringLiteral("开始")};
    provider.compareAnswers = {QStringLiteral("开始"), QStringLiteral("开始"), QStringLiteral("人物出现")};
    provider.topics = {{u"t0"_s, u"天气"_s}};
    transcripts = {{0, u"t0"_s}};
    failingSegments = {1};
    const Run out = analyze(path, profile());
    ASSERT_TRUE(out.result && *out.result) << out.result->error().message.toStdString();
    QList<double> times;
    for (const AISceneChangePoint& p : out.result->value())
        times.append(p.timestamp);
    EXPECT_EQ(times, (QList<double>{0, 6, 8}));
    EXPECT_EQ(out.progress.last(),
              (std::pair<double, QString>{1.0, u"AI 分析完成，发现 3 个关键转折点（1 个音频分段识别失败，已跳过）"_s}));
    EXPECT_EQ(logs.matching({u"⚠️ [AudioSegmentAnalyzer] 音频分段 2/"_s, u"处理失败，已跳过 (时间: 5.0-10.0秒): 语音转文字失败: 输入数据为空"_s}).size(), 1);
    EXPECT_TRUE(leftovers().isEmpty());

    // Every segment failing leaves nothing to go on: the pass fails.
    failingSegments = {0, 1, 2};
    const auto segments = audio(path, 5.0);
    ASSERT_FALSE(segments);
    EXPECT_EQ(segments.error().message, u"语音转文字失败: 输入数据为空"_s);
    EXPECT_TRUE(leftovers().isEmpty());
}

// A visual pass whose every request fails (a model that refuses, a server
// that is down) ends with the error, not with "no change".
TEST_F(SceneAnalysisTest, EveryFrameRequestFailing)
{
    const QString path = media->clip(QStringLiteral("ten.mp4"), QStringLiteral("30"), 10.0);
    ASSERT_FALSE(path.isEmpty());
    provider.describeAnswers = QStringList(6, QString());
    const Visual refused = visual(path);
    ASSERT_TRUE(refused.result);
    ASSERT_FALSE(*refused.result);
    EXPECT_EQ(provider.requestKinds().size(), 6);

    transcripts = {{0, u"t0"_s}, {1, u"t1"_s}};
    ai::AIServiceProfile down = profile();
    {
        // A port that was just free: nothing listens there any more.
        ::tarno::test::FakeHttpServer gone;
        ASSERT_TRUE(gone.listen());
        down.endpoint = gone.baseUrl().toString();
    }
    const Run run = analyze(path, down);
    ASSERT_TRUE(run.result);
    ASSERT_FALSE(*run.result);
    EXPECT_FALSE(run.result->error().message.isEmpty());
    EXPECT_TRUE(logs.contains(
        u"✅ [AISceneAnalyzer] 视觉分析完成: 总样本数=6, 成功=0, 提取失败=0, AI分析失败=6, 变化点=0"_s));
    EXPECT_TRUE(leftovers().isEmpty());

    // One answer among the failures is enough to go on.
    provider.kinds.clear();
    provider.describeAnswers = {QString(), QString(), QStringLiteral("基线")};
    const Visual partly = visual(path);
    ASSERT_TRUE(partly.result && *partly.result);
}

} // namespace
} // namespace tarno::video
