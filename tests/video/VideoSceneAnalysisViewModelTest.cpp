/*
 * Drives VideoSceneAnalysisViewModel through loading, the traditional, AI and hybrid analyses, key
 * frame export and download by link, and at the end tests KeyFrameImages by itself. The model gets
 * its work done by an engine made of replaceable functions: tests start from the standard engine
 * and swap single functions to feed chosen points, hold a job open or fail it. Requests to AI
 * providers go to a local fake server that answers in the form the path calls for and keeps what
 * it received. Jobs answer later through the event loop, so tests start something, wait until the
 * model is idle and then compare. Much of the code checks that a job left behind cannot write into
 * the current selection.
 */
#include "video/VideoSceneAnalysisViewModel.h"

#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "VideoFixtures.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "ai/OllamaService.h"
#include "media/MediaFile.h"
#include "media/VideoProcessingError.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "video/FrameGrabbing.h"
#include "video/FrameReader.h"
#include "video/KeyFrameImages.h"
#include "video/MediaJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <string_view>

namespace tarno::video {
namespace {

using ::tarno::test::HttpMatch;
using ::tarno::test::HttpReply;
using ::tarno::test::HttpRequest;
using Model = VideoSceneAnalysisViewModel;

// Time and frame number are independent here: nothing derives one from the other, so a test that
// cares about both has to pass a matching pair.
SceneChangePoint pointAt(double t, qint64 frame = 0, double intensity = 0.5, QString description = {})
{
    SceneChangePoint p;
    p.timestamp = t;
    p.frameNumber = frame;
    p.changeIntensity = intensity;
    p.description = std::move(description);
    return p;
}

// Every PNG found in a JSON value: base64 strings and data URLs.
void collectImages(const QJsonValue& value, QList<QImage>& out)
{
    // Providers nest the image at different depths, so the search walks through objects and arrays
    // and looks at the strings at the ends.
    if (value.isObject()) {
        for (const QJsonValue& v : value.toObject())
            collectImages(v, out);
    } else if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            collectImages(v, out);
    } else if (value.isString()) {
        QString text = value.toString();
        // Too short to hold an image; this skips model names, roles and similar texts without
        // decoding them.
        if (text.size() < 64)
            return;
        // A data URL carries its type before the comma and the base64 text after it. Without a
        // comma indexOf gives -1, and the whole text is kept.
        if (text.startsWith(u"data:")) {
            const qsizetype comma = text.indexOf(u',');
            text = text.mid(comma + 1);
        }
        const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
        // fromBase64 skips characters it does not know, so a long prompt also decodes to some
        // bytes. The PNG signature is what tells an image from such leftovers.
        if (bytes.startsWith("\x89PNG")) {
            QImage image = QImage::fromData(bytes, "PNG");
            if (!image.isNull())
                out.append(image);
        }
    }
}

bool containsKey(const QJsonValue& value, const QString& key)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        // QJsonObject::contains looks at one level only, hence the descent into the values below.
        if (o.contains(key))
            return true;
        for (const QJsonValue& v : o)
            if (containsKey(v, key))
                return true;
    } else if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            if (containsKey(v, key))
                return true;
    }
    return false;
}

// Each test gets its own folder, settings and fake server, while the encoded clips are shared by a
// suite. The order of the members is part of the design: the preferences use the store, and the
// OllamaService is built on the preferences, so each must exist before the next and outlive it.
class VideoSceneAnalysisViewModelTest : public ::testing::Test
{
protected:
    static inline test::MediaFixtures* media = nullptr;
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    // Held by pointer so that a test can build the preferences anew from the same store.
    std::unique_ptr<preferences::UserPreferences> preferences =
        std::make_unique<preferences::UserPreferences>(store, dir.filePath(QStringLiteral("share")));
    std::unique_ptr<ai::OllamaService> ollama = std::make_unique<ai::OllamaService>(*preferences);
    ::tarno::test::FakeHttpServer server;
    // Guards the request counter, the list of failing requests and the reply text while a request
    // is being answered.
    QMutex mutex;
    // Request n (from 0) answers 500 when listed.
    QSet<int> failing;
    int served = 0;
    QString replyText = QStringLiteral(u"画面切换");

    static void SetUpTestSuite() { media = new test::MediaFixtures; }
    // The fixtures derived from this class form suites of their own and inherit these two
    // functions. Each suite therefore makes and deletes its own media, and the pointer is reset in
    // between.
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.route(HttpMatch::any(), [this](const HttpRequest& r) {
            QMutexLocker lock(&mutex);
            // Counts the requests of one test across all paths, including those answered with 500,
            // so the numbers in failing refer to the order of arrival.
            const int n = served++;
            if (failing.contains(n))
                return HttpReply::json(500, R"({"error":"scripted"})");
            const QString text = replyText;
            // The plain "response" object is what Ollama returns. The path endings below replace
            // it with the form of the other providers, so a request sent to the wrong path gets an
            // answer its sender cannot read.
            QJsonObject reply{{QStringLiteral("response"), text}};
            if (r.path().endsWith(u"/chat/completions"))
                reply = QJsonObject{
                    {QStringLiteral("choices"),
                     QJsonArray{QJsonObject{{QStringLiteral("message"),
                                             QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                         {QStringLiteral("content"), text}}}}}}};
            if (r.path().endsWith(u"/v1/messages"))
                reply = QJsonObject{{QStringLiteral("content"),
                                     QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                            {QStringLiteral("text"), text}}}}};
            if (r.path().contains(u":generateContent"))
                reply = QJsonObject{
                    {QStringLiteral("candidates"),
                     QJsonArray{QJsonObject{
                         {QStringLiteral("content"),
                          QJsonObject{{QStringLiteral("parts"),
                                       QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}}}}}}};
            return HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        });
        // Tests that say nothing about a provider talk to the fake server as Ollama.
        bindProfile(ai::AIProtocolType::ollama);
    }

    void TearDown() override
    {
        // Both values belong to the process and not to the fixture, so one test's change would
        // reach the following tests if it were not set back here.
        platform::TimeScale::setFactor(1.0);
        ai::setVashIMBaseURL(ai::defaultVashIMBaseURL());
    }

    // The provider bound to "video_analysis".
    ai::AIServiceProfile bindProfile(ai::AIProtocolType type, const QString& endpoint = {})
    {
        ai::AIServiceProfile p = ai::AIServiceProfile::withProtocol(type);
        // An empty endpoint means the fake server. The profile is saved before the binding that
        // refers to it by id.
        p.endpoint = endpoint.isEmpty() ? server.baseUrl().toString() : endpoint;
        p.apiKey = QStringLiteral("sk-test");
        preferences->saveProfile(p);
        preferences->saveScenarioBinding({ai::AIScenario::videoAnalysis, p.id, std::nullopt, std::nullopt});
        return p;
    }

    SceneAnalysisEngine realEngine()
    {
        // The services hold a bare pointer to the OllamaService. An engine must not be used after
        // that object has been replaced, so build the engine after any such change. Transcription
        // is the one part not done for real: it answers with an empty text through the event loop,
        // and not at all if the context is gone by then.
        AnalysisServices services;
        services.ollama = ollama.get();
        services.transcribe = [](const QUrl&, QObject* context, TranscriptCallback done) {
            QTimer::singleShot(0, context, [done] { done(QString()); });
        };
        return SceneAnalysisEngine::standard(services);
    }

    std::unique_ptr<Model> makeModel(SceneAnalysisEngine engine, SceneAnalysisChoosers choosers = {})
    {
        // The model works on the fixture's preferences, so what a test stores there later is
        // visible to it.
        return std::make_unique<Model>(*preferences, std::move(engine), std::move(choosers));
    }

    static bool waitIdle(Model& vm, int ms = 60000)
    {
        // Also true at once when nothing was started. Where the start itself matters, tests check
        // isAnalyzing first.
        return QTest::qWaitFor([&] { return !vm.isAnalyzing(); }, ms);
    }

    static void selectAndLoad(Model& vm, const QString& path)
    {
        vm.selectVideo(QUrl::fromLocalFile(path));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return vm.videoInfo().has_value() || vm.errorMessage().has_value(); }, 30000));
        // The wait ends on an error too, so this tells a loaded video from a failed one. The
        // assertion leaves this helper and not the test that called it.
        ASSERT_TRUE(vm.videoInfo().has_value()) << vm.errorMessage().value_or(QString()).toStdString();
    }

    QList<HttpRequest> imageRequests() const { return server.requests(); }
};

TEST_F(VideoSceneAnalysisViewModelTest, DefaultsAndRawValues)
{
    auto vm = makeModel(realEngine());
    EXPECT_FALSE(vm->videoURL());
    EXPECT_FALSE(vm->videoInfo());
    EXPECT_FALSE(vm->isAnalyzing());
    EXPECT_EQ(vm->progress(), 0.0);
    EXPECT_TRUE(vm->analysisStatus().isEmpty());
    EXPECT_FALSE(vm->errorMessage());
    EXPECT_TRUE(vm->sceneChangePoints().isEmpty());
    EXPECT_EQ(vm->analysisMode(), Model::AnalysisMode::traditional);
    EXPECT_EQ(vm->threshold(), 0.1);
    EXPECT_TRUE(vm->extractThumbnails());
    EXPECT_TRUE(vm->useSmartTwoStage());
    EXPECT_EQ(vm->intervalMode(), Model::AnalysisIntervalMode::timeBased);
    EXPECT_EQ(vm->timeInterval(), 0.1);
    EXPECT_EQ(vm->frameSkip(), 10);
    EXPECT_EQ(vm->visionModel(), u"llava:7b");
    EXPECT_EQ(vm->textModel(), u"deepseek-r1:1.5b");
    EXPECT_EQ(vm->frameInterval(), 2.0);
    EXPECT_EQ(vm->audioSegmentDuration(), 5.0);

    const std::pair<Model::AnalysisMode, const char16_t*> modes[] = {
        {Model::AnalysisMode::traditional, u"传统方法"},
        {Model::AnalysisMode::aiPowered, u"AI智能分析"},
        {Model::AnalysisMode::hybrid, u"混合模式"}};
    for (std::size_t i = 0; i < 3; ++i) {
        // The order of the modes and their raw texts are both fixed here. The text must convert
        // back to the same mode, while the name of the enumerator is not accepted as a raw value.
        EXPECT_EQ(Model::allAnalysisModes()[i], modes[i].first);
        EXPECT_EQ(Model::rawValue(modes[i].first), QStringView(modes[i].second));
        EXPECT_EQ(Model::analysisModeFromRaw(modes[i].second), modes[i].first);
    }
    EXPECT_EQ(Model::rawValue(Model::AnalysisIntervalMode::timeBased), u"时间间隔");
    EXPECT_EQ(Model::rawValue(Model::AnalysisIntervalMode::frameBased), u"帧数间隔");
    EXPECT_EQ(Model::intervalModeFromRaw(u"帧数间隔"), Model::AnalysisIntervalMode::frameBased);
    EXPECT_FALSE(Model::analysisModeFromRaw(u"traditional"));
    EXPECT_FALSE(Model::intervalModeFromRaw(u"timeBased"));

    // Setters signal only on a change.
    int changes = 0;
    QObject::connect(vm.get(), &Model::thresholdChanged, vm.get(), [&] { ++changes; });
    // Setting 0.1 again is no change, the first 0.25 is one, and the second 0.25 is none, which
    // makes a count of 1.
    vm->setThreshold(0.1);
    vm->setThreshold(0.25);
    vm->setThreshold(0.25);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(vm->threshold(), 0.25);
}

TEST_F(VideoSceneAnalysisViewModelTest, SelectClearAndReset)
{
    const QString cuts = media->cuts();
    ASSERT_FALSE(cuts.isEmpty());
    const QString garbage = dir.filePath(QStringLiteral("garbage.mp4"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    auto vm = makeModel(realEngine());

    // A start before the information has loaded.
    vm->selectVideo(QUrl::fromLocalFile(cuts));
    // Loading answers later, so right after the selection there is a URL but no information yet,
    // and a start is refused as if nothing had been chosen.
    vm->analyzeVideo();
    EXPECT_EQ(vm->errorMessage(), u"请先选择视频文件");
    EXPECT_FALSE(vm->isAnalyzing());

    selectAndLoad(*vm, cuts);
    EXPECT_NEAR(vm->videoInfo()->duration, 10.0, 0.1);
    EXPECT_FALSE(vm->errorMessage());

    vm->selectVideo(QUrl::fromLocalFile(garbage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->errorMessage().has_value(); }, 10000));
    // Only the beginning is compared because the reason follows it. The failed file stays
    // selected, but it has no information.
    EXPECT_TRUE(vm->errorMessage()->startsWith(u"加载视频信息失败: ")) << vm->errorMessage()->toStdString();
    EXPECT_EQ(vm->videoURL(), QUrl::fromLocalFile(garbage));
    EXPECT_FALSE(vm->videoInfo());

    // The file chooser: a cancel changes nothing, a choice selects it.
    {
        std::optional<QUrl> answer;
        SceneAnalysisChoosers choosers;
        // Answers within the call, with whatever answer holds at that moment. Empty stands for a
        // cancelled dialog.
        choosers.chooseVideoFile = [&](std::function<void(std::optional<QUrl>)> chosen) { chosen(answer); };
        auto chooserModel = makeModel(realEngine(), choosers);
        selectAndLoad(*chooserModel, cuts);
        int noticed = 0;
        QObject::connect(chooserModel.get(), &Model::videoURLChanged, chooserModel.get(), [&] { ++noticed; });
        QObject::connect(chooserModel.get(), &Model::videoInfoChanged, chooserModel.get(),
                         [&] { ++noticed; });
        chooserModel->selectVideoFile();
        // The signals are counted because comparing values would miss a selection that was cleared
        // and then set again.
        EXPECT_EQ(noticed, 0);
        EXPECT_TRUE(chooserModel->videoInfo());
        answer = QUrl::fromLocalFile(garbage);
        chooserModel->selectVideoFile();
        EXPECT_EQ(chooserModel->videoURL(), answer);
        EXPECT_FALSE(chooserModel->videoInfo());
    }

    // Both leave the run: its context goes, which stops the engine's job.
    const struct
    {
        const char* name;
        void (Model::*op)();
    } cases[] = {{"clearVideo", &Model::clearVideo}, {"reset", &Model::reset}};
    for (const auto& c : cases) {
        // A job held open so that the busy flag is up.
        std::function<void()> release;
        QPointer<QObject> context;
        SceneAnalysisEngine engine = realEngine();
        // Reports progress and one point before analyzeVideo has returned, then keeps the end of
        // the job in release. This puts the model in the middle of a run for as long as the test
        // needs.
        engine.detectSceneChangesTwoStage = [&](const QUrl&, const TwoStageOptions&, QObject* ctx,
                                                DetectionProgress progress, ChangePointCallback point,
                                                SceneAnalysisEngine::PointsDone done) {
            progress(0.3, QStringLiteral("scan"));
            point(pointAt(1.0));
            context = ctx;
            // The pointer clears itself when the context is destroyed, so a release after the run
            // was left does nothing instead of posting to a dead object.
            release = [ctx = QPointer<QObject>(ctx), done] {
                if (ctx)
                    QTimer::singleShot(0, ctx, [done] { done(QList{pointAt(7.0)}); });
            };
        };
        auto m = makeModel(engine);
        // A value other than the default, to show further down that leaving a run drops the video
        // and the results but keeps the settings.
        m->setThreshold(0.3);
        selectAndLoad(*m, cuts);
        m->analyzeVideo();
        ASSERT_TRUE(m->isAnalyzing());
        ASSERT_EQ(m->sceneChangePoints().size(), 1);
        (m.get()->*c.op)();
        EXPECT_FALSE(m->videoURL()) << c.name;
        EXPECT_FALSE(m->videoInfo()) << c.name;
        EXPECT_TRUE(m->sceneChangePoints().isEmpty()) << c.name;
        EXPECT_FALSE(m->errorMessage()) << c.name;
        EXPECT_TRUE(m->analysisStatus().isEmpty()) << c.name;
        EXPECT_EQ(m->progress(), 0.0) << c.name;
        EXPECT_FALSE(m->isAnalyzing()) << c.name;
        // The destroyed context is how the engine learns that nobody waits for the job any more.
        EXPECT_FALSE(context) << c.name;
        EXPECT_EQ(m->threshold(), 0.3) << c.name;
        release();
        ASSERT_TRUE(waitIdle(*m, 5000)) << c.name;
        // The old run's points stay away from the emptied screen.
        QTest::qWait(20);
        EXPECT_TRUE(m->sceneChangePoints().isEmpty()) << c.name;
    }
}

TEST_F(VideoSceneAnalysisViewModelTest, LeavingARunStopsItsReading)
{
    // 30 minutes, 18000 frames: far more than are read before the first
    // report reaches the model.
    const QString video = media->scenes(QStringLiteral("half-hour.mp4"), 1800);
    const QString other = media->cuts();
    ASSERT_FALSE(video.isEmpty());
    // Four ways out of a running analysis, and after each of them the reading has to stop early.
    // The last one destroys the model itself.
    const struct
    {
        const char* name;
        std::function<void(Model&)> leave;
    } cases[] = {
        {"clearVideo", [](Model& vm) { vm.clearVideo(); }},
        {"reset", [](Model& vm) { vm.reset(); }},
        {"another video", [&](Model& vm) { vm.selectVideo(QUrl::fromLocalFile(other)); }},
        {"the screen closed", [](Model& vm) { delete &vm; }},
    };
    for (const auto& c : cases) {
        auto vm = makeModel(realEngine());
        selectAndLoad(*vm, video);
        // The counter covers the whole process, so the growth since this moment is what belongs to
        // the run.
        const qint64 before = FrameReader::decodedInProcess();
        vm->analyzeVideo();
        // The first status text shows that the run has begun to report. Leaving before that could
        // pass without anything to stop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->analysisStatus().isEmpty(); }, 20000)) << c.name;
        // The model is released from its owner first, because this case deletes it and it must not
        // be deleted twice. Afterwards vm is null, which is why the later checks ask for it. The
        // name is compared by content, not by address.
        if (std::string_view(c.name) == "the screen closed")
            c.leave(*vm.release());
        else
            c.leave(*vm);
        if (vm) {
            EXPECT_FALSE(vm->isAnalyzing()) << c.name;
        }
        // The reader ends at its next frame; nothing more is read after.
        ASSERT_TRUE(mediaPool().waitForDone(10000)) << c.name;
        const qint64 read = FrameReader::decodedInProcess();
        // Fewer than half of the 18000 frames means that the job was cut short and did not simply
        // run to its end.
        EXPECT_LT(read - before, 18000 / 2) << c.name;
        QTest::qWait(100);
        // The pool was empty, so the count has to be the same after another 100 ms.
        EXPECT_EQ(FrameReader::decodedInProcess(), read) << c.name;
        if (vm) {
            EXPECT_TRUE(vm->sceneChangePoints().isEmpty()) << c.name;
        }
    }
}

TEST_F(VideoSceneAnalysisViewModelTest, SigtermDuringAnAnalysisEndsTheProcess)
{
    const QString video = media->scenes(QStringLiteral("half-hour.mp4"), 1800);
    ASSERT_FALSE(video.isEmpty());
    // The child gets a home and XDG folders of its own, so it neither reads nor changes the
    // settings of the user who runs the tests.
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    child.setProcessEnvironment(env);
    // A separate process is needed because the signal is sent to a whole process and would
    // otherwise hit the test program. The name of the helper comes in as a macro from the build.
    child.start(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SIGTERM_HELPER)), {video});
    ASSERT_TRUE(child.waitForStarted(5000));
    QByteArray out;
    // Also ends when the child has stopped by itself, so a helper that fails early is reported by
    // the next check with its error output and does not use up the 30 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            child.waitForReadyRead(50);
            out += child.readAllStandardOutput();
            return out.contains("analyzing") || child.state() == QProcess::NotRunning;
        },
        30000))
        << out.toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(10000);
    // A child that ignored the signal is killed before the assertion leaves the test, so it does
    // not go on reading in the background.
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << "still running ten seconds after SIGTERM";
    out += child.readAllStandardOutput();
    // A process ended by the signal itself would count as crashed. A normal exit with code 0 and
    // the word "quit" shows that the helper caught SIGTERM and left through its own shutdown.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(out.contains("quit")) << out.toStdString();
}

TEST_F(VideoSceneAnalysisViewModelTest, BadFilesAreNamedForWhatTheyAre)
{
    const test::MediaFixtures::BadFiles bad = media->badFiles();
    const struct
    {
        QString file;
        QString text;
    } cases[] = {
        {bad.empty, QStringLiteral(u"加载视频信息失败: 文件为空（0 字节）")},
        {bad.text, QStringLiteral(u"加载视频信息失败: 不是视频文件，或格式无法识别")},
        {bad.cutOff, QStringLiteral(u"加载视频信息失败: 文件不完整：缺少索引，可能未下载完")},
    };
    auto vm = makeModel(realEngine());
    // One model goes through the three files in turn. The wait looks for an error, so it depends
    // on selectVideo removing the previous one; otherwise the old text would be compared with the
    // next case.
    for (const auto& c : cases) {
        vm->selectVideo(QUrl::fromLocalFile(c.file));
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->errorMessage().has_value(); }, 10000));
        EXPECT_EQ(vm->errorMessage(), c.text);
    }
    // Each in every interface language's table.
    for (const char* language : {"en", "ja", "ko", "yue"}) {
        // The message is put together from a prefix and a reason that are translated separately.
        // The part after ": " must be an entry of the table, and so must the prefix with its
        // placeholder.
        const preferences::L10n table{QString::fromLatin1(language)};
        for (const auto& c : cases)
            EXPECT_TRUE(table.contains(c.text.mid(c.text.indexOf(u": ") + 2))) << language;
        EXPECT_TRUE(table.contains(u"加载视频信息失败: %@")) << language;
    }
}

TEST_F(VideoSceneAnalysisViewModelTest, TwoStageLiveListKeepsDistanceAndFinalIsDetectors)
{
    const QString cuts = media->cuts();
    SceneAnalysisEngine engine = realEngine();
    std::optional<TwoStageOptions> seen;
    // 2.5 and 2.9 are only 0.4 s apart on purpose: the final list has to take them over, while the
    // live list has to refuse both.
    const QList<SceneChangePoint> final{pointAt(1.0), pointAt(2.5), pointAt(2.9), pointAt(6.0)};
    engine.detectSceneChangesTwoStage = [&](const QUrl&, const TwoStageOptions& options, QObject* ctx,
                                            DetectionProgress progress, ChangePointCallback point,
                                            SceneAnalysisEngine::PointsDone done) {
        seen = options;
        QTimer::singleShot(0, ctx, [=] {
            for (const SceneChangePoint& p : final) {
                progress(p.timestamp / 10, QStringLiteral("scan %1").arg(p.timestamp));
                point(p);
            }
            // Sent after 6.0, so it comes out of time order and 1.5 s from a point that is already
            // shown. The live list must compare with all of its points, not just with the earlier
            // ones.
            point(pointAt(4.5));
            done(final);
        });
    };
    auto vm = makeModel(engine);
    selectAndLoad(*vm, cuts);
    QList<QList<double>> lists;
    // Each change of the list is kept as a snapshot. The last snapshot is the detector's final
    // list and the ones before it are the live states.
    QObject::connect(vm.get(), &Model::sceneChangePointsChanged, vm.get(), [&] {
        QList<double> times;
        for (const auto& p : vm->sceneChangePoints())
            times.append(p.timestamp);
        lists.append(times);
    });
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    ASSERT_TRUE(seen);
    // The fixed settings the model passes for a smart two-stage run. The threshold is the user's,
    // here at its default, and the frame rate comes from the loaded information.
    EXPECT_EQ(seen->coarseInterval, 3.9);
    EXPECT_EQ(seen->windowBefore, 15.0);
    EXPECT_EQ(seen->windowAfter, 10.0);
    EXPECT_EQ(seen->fineInterval, 1.1);
    EXPECT_EQ(seen->threshold, 0.1);
    // The key frames are decoded as they are shown, not by the run.
    EXPECT_FALSE(seen->extractThumbnails);
    EXPECT_TRUE(vm->keyFramesOnDemand());
    EXPECT_FLOAT_EQ(*seen->frameRate, 30.0f);
    // Every live list but the final one keeps 2 s between its points.
    ASSERT_GE(lists.size(), 2);
    for (qsizetype k = 0; k + 1 < lists.size(); ++k)
        for (qsizetype i = 0; i < lists[k].size(); ++i)
            for (qsizetype j = i + 1; j < lists[k].size(); ++j)
                EXPECT_GE(std::abs(lists[k][i] - lists[k][j]), 2.0);
    // The live list keeps 1.0, drops 2.5 (1.5 s away) and 2.9 (1.9 s away), takes 6.0 and drops
    // 4.5 (1.5 s from 6.0). The final list then replaces it with the four points, unthinned.
    EXPECT_EQ(lists[lists.size() - 2], (QList<double>{1.0, 6.0}));
    ASSERT_EQ(vm->sceneChangePoints().size(), 4);
    EXPECT_EQ(vm->sceneChangePoints()[2].timestamp, 2.9);
    // The end of the run sets no text of its own; the last one from the detector stays.
    EXPECT_EQ(vm->analysisStatus(), u"scan 6");
}

TEST_F(VideoSceneAnalysisViewModelTest, RealTraditionalRunsFindTheCuts)
{
    const QString cuts = media->cuts();
    const struct
    {
        const char* name;
        bool twoStage;
        Model::AnalysisIntervalMode interval;
    } cases[] = {{"two-stage", true, Model::AnalysisIntervalMode::timeBased},
                 {"by time", false, Model::AnalysisIntervalMode::timeBased},
                 {"by frames", false, Model::AnalysisIntervalMode::frameBased}};
    for (const auto& c : cases) {
        auto vm = makeModel(realEngine());
        vm->setUseSmartTwoStage(c.twoStage);
        vm->setIntervalMode(c.interval);
        // At 30 frames per second a step of 0.5 s and a step of 15 frames are the same distance,
        // so the two single-pass cases can share one set of expectations.
        vm->setTimeInterval(0.5);
        vm->setFrameSkip(15);
        selectAndLoad(*vm, cuts);
        int live = 0;
        // Counts only the list changes that happen while the run is still busy, which is what
        // makes the results live.
        QObject::connect(vm.get(), &Model::sceneChangePointsChanged, vm.get(),
                         [&] { live += vm->isAnalyzing(); });
        vm->analyzeVideo();
        EXPECT_TRUE(vm->isAnalyzing());
        ASSERT_TRUE(waitIdle(*vm)) << c.name;
        EXPECT_FALSE(vm->errorMessage()) << c.name << vm->errorMessage().value_or(QString()).toStdString();
        const auto& points = vm->sceneChangePoints();
        // The coarse 3.9 s scan of a 10 s clip may find one cut only.
        ASSERT_GE(points.size(), c.twoStage ? 1 : 2) << c.name;
        ASSERT_LE(points.size(), 2) << c.name;
        // The clip has cuts at 3.0 s and 6.5 s. A sampled scan reports a cut at a sample near it,
        // so the tolerance is a little more than one 0.5 s step.
        for (const auto& p : points)
            EXPECT_TRUE(std::abs(p.timestamp - 3.0) < 0.6 || std::abs(p.timestamp - 6.5) < 0.6)
                << c.name << " " << p.timestamp;
        EXPECT_GE(live, 1) << c.name;
    }
}

TEST_F(VideoSceneAnalysisViewModelTest, SinglePassSpacingByTimeAndByFrames)
{
    const QString cuts = media->cuts();
    std::optional<SinglePassOptions> seen;
    SceneAnalysisEngine engine = realEngine();
    engine.detectSceneChangesLive = [&](const QUrl&, const SinglePassOptions& options, QObject* ctx,
                                        DetectionProgress, ChangePointCallback,
                                        SceneAnalysisEngine::PointsDone done) {
        seen = options;
        QTimer::singleShot(0, ctx, [done] { done(QList<SceneChangePoint>{}); });
    };
    auto vm = makeModel(engine);
    // Both spacings are set to values that differ from their defaults, so the options show that
    // the chosen one is passed on and the other is left empty.
    vm->setUseSmartTwoStage(false);
    vm->setTimeInterval(0.25);
    vm->setFrameSkip(12);
    vm->setExtractThumbnails(false);
    selectAndLoad(*vm, cuts);
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->timeInterval, 0.25);
    EXPECT_FALSE(seen->frameSkip);
    EXPECT_FALSE(seen->extractThumbnails);
    // The same model runs again after nothing but the mode has changed. The time spacing must then
    // be gone and the frame spacing present.
    vm->setIntervalMode(Model::AnalysisIntervalMode::frameBased);
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    EXPECT_FALSE(seen->timeInterval);
    EXPECT_EQ(seen->frameSkip, 12);
}

TEST_F(VideoSceneAnalysisViewModelTest, HybridDescribesTheFirstTenCandidates)
{
    const QString cuts = media->cuts();
    QList<SceneChangePoint> candidates;
    // Candidates lie 0.7 s, or 21 frames, apart. The first ten run from 0.5 to 6.8 s and so touch
    // all three shots of the clip. From the fifteenth on (10.3 s) they lie past its end, so asking
    // for a frame there would fail.
    for (int i = 0; i < 25; ++i)
        candidates.append(
            pointAt(0.5 + i * 0.7, 15 + i * 21, 0.2 + i * 0.01, QStringLiteral("cand %1").arg(i)));
    std::optional<SinglePassOptions> seen;
    SceneAnalysisEngine engine = realEngine();
    engine.detectSceneChangesLive = [&](const QUrl&, const SinglePassOptions& options, QObject* ctx,
                                        DetectionProgress progress, ChangePointCallback point,
                                        SceneAnalysisEngine::PointsDone done) {
        seen = options;
        QTimer::singleShot(0, ctx, [=] {
            progress(0.5, QStringLiteral("half"));
            point(candidates.first());
            done(candidates);
        });
    };
    // Numbers start at 0, so this is the third candidate. One failed request must cost that
    // candidate its description and nothing else.
    failing = {2};
    auto vm = makeModel(engine);
    vm->setAnalysisMode(Model::AnalysisMode::hybrid);
    vm->setThreshold(0.2);
    selectAndLoad(*vm, cuts);
    QList<std::pair<double, QString>> steps;
    QObject::connect(vm.get(), &Model::analysisStatusChanged, vm.get(), [&] {
        steps.append({vm->progress(), vm->analysisStatus()});
    });
    vm->analyzeVideo();
    EXPECT_EQ(vm->analysisStatus(), u"第一步：传统方法快速筛选...");
    ASSERT_TRUE(waitIdle(*vm));
    EXPECT_FALSE(vm->errorMessage());
    ASSERT_TRUE(seen);
    // The first pass works with 0.7 times the user's threshold, 0.2 * 0.7 = 0.14, so that it lets
    // more candidates through for the second step.
    EXPECT_NEAR(seen->threshold, 0.14, 1e-12);
    EXPECT_FALSE(seen->extractThumbnails);
    EXPECT_EQ(seen->timeInterval, 0.1);

    const auto& points = vm->sceneChangePoints();
    ASSERT_EQ(points.size(), 10);
    const QList<HttpRequest> requests = imageRequests();
    ASSERT_EQ(requests.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QJsonObject body = QJsonDocument::fromJson(requests[i].body).object();
        EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"llava:7b");
        EXPECT_EQ(body.value(QStringLiteral("prompt")).toString(), u"请描述这张图片中的场景和主要变化。");
        QList<QImage> images;
        // The requests come in the order of the candidates, which lets request i be compared with
        // candidate i.
        collectImages(body, images);
        ASSERT_EQ(images.size(), 1) << i;
        EXPECT_EQ(images[0].size(), QSize(320, 240));
        const double t = candidates[i].timestamp;
        // The three shots are plain grays, so the brightness in the middle tells which shot the
        // frame was taken from. The tolerance of 12 leaves room for the loss in encoding.
        const int expected = t < 3.0 ? 0x40 : (t < 6.5 ? 0xd0 : 0x00);
        EXPECT_NEAR(qGray(images[0].pixel(160, 120)), expected, 12) << "t=" << t;

        EXPECT_EQ(points[i].timestamp, candidates[i].timestamp);
        EXPECT_EQ(points[i].frameNumber, candidates[i].frameNumber);
        EXPECT_EQ(points[i].changeIntensity, candidates[i].changeIntensity);
        if (i == 2) {
            // The 500: the candidate as the detector reported it.
            EXPECT_EQ(points[i].id, candidates[i].id);
            EXPECT_EQ(points[i].description, u"cand 2");
            EXPECT_FALSE(points[i].thumbnailImage);
        } else {
            // A described candidate is published as a new point with an id of its own. Time, frame
            // and intensity are carried over, and the image that was sent is kept as its
            // thumbnail.
            EXPECT_NE(points[i].id, candidates[i].id);
            EXPECT_EQ(points[i].description, u"AI分析: 画面切换");
            ASSERT_TRUE(points[i].thumbnailImage);
        }
    }
    // The run leaves progress and text as they were for the last candidate; there is no closing
    // step that sets them to 1.0.
    EXPECT_DOUBLE_EQ(vm->progress(), 0.85);
    EXPECT_EQ(vm->analysisStatus(), u"AI分析候选点 10/10...");
    ASSERT_GE(steps.size(), 4);
    // The first step fills 0 to 0.4 of the bar, so a detector at 0.5 shows as 0.2. Index 0 is the
    // opening text that was checked right after the start.
    EXPECT_EQ(steps[1], std::pair(0.2, QStringLiteral(u"第一步: half")));
    EXPECT_EQ(steps[2], std::pair(0.4, QStringLiteral(u"第二步：AI深度分析候选点...")));
    EXPECT_EQ(steps[3].second, u"AI分析候选点 1/10...");
}

TEST_F(VideoSceneAnalysisViewModelTest, HybridWithoutCandidatesAsksNothing)
{
    const QString cuts = media->cuts();
    SceneAnalysisEngine engine = realEngine();
    engine.detectSceneChangesLive = [&](const QUrl&, const SinglePassOptions&, QObject* ctx,
                                        DetectionProgress progress, ChangePointCallback,
                                        SceneAnalysisEngine::PointsDone done) {
        QTimer::singleShot(0, ctx, [=] {
            progress(1.0, QStringLiteral("done"));
            done(QList<SceneChangePoint>{});
        });
    };
    auto vm = makeModel(engine);
    vm->setAnalysisMode(Model::AnalysisMode::hybrid);
    selectAndLoad(*vm, cuts);
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    EXPECT_TRUE(vm->sceneChangePoints().isEmpty());
    EXPECT_EQ(vm->analysisStatus(), u"第一步: done");
    // A request that was sent by mistake could arrive after the model is idle, so the server gets
    // a moment before its list is checked.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(VideoSceneAnalysisViewModelTest, HybridAddressesTheBoundProvidersOwnForm)
{
    const QString cuts = media->cuts();
    const struct
    {
        const char* name;
        ai::AIProtocolType type;
    } cases[] = {{"vashIM", ai::AIProtocolType::vashIM},
                 {"claude", ai::AIProtocolType::claude},
                 {"gemini", ai::AIProtocolType::gemini}};
    for (const auto& c : cases) {
        // The server keeps its requests for the whole test, so each pass compares with the count
        // from before it.
        const qsizetype before = server.requests().size();
        if (c.type == ai::AIProtocolType::vashIM) {
            // The stored endpoint points elsewhere: the base address setting wins.
            store.setString(QStringLiteral("vashIMBaseURL"), server.baseUrl().toString());
            // The setting was written to the store directly, so the preferences are built again
            // from that store. The OllamaService belongs to the old object and has to follow, and
            // the engine is made after both.
            preferences =
                std::make_unique<preferences::UserPreferences>(store, dir.filePath(QStringLiteral("share")));
            ollama = std::make_unique<ai::OllamaService>(*preferences);
            // Nothing of the test listens at this address. If the stored endpoint were used, the
            // request would not reach the fake server and the count below would be wrong.
            bindProfile(c.type, QStringLiteral("http://127.0.0.1:9/unused"));
        } else {
            // The base address for Gemini includes the API version, while Claude's path is added
            // to the bare address.
            bindProfile(c.type,
                        server.baseUrl().toString() +
                            (c.type == ai::AIProtocolType::gemini ? QStringLiteral("/v1beta") : QString()));
        }
        SceneAnalysisEngine engine = realEngine();
        engine.detectSceneChangesLive = [&](const QUrl&, const SinglePassOptions&, QObject* ctx,
                                            DetectionProgress, ChangePointCallback,
                                            SceneAnalysisEngine::PointsDone done) {
            // One candidate at 4.0 s, in the shot between 3.0 and 6.5 s, which is why the image in
            // the request must have gray level 0xd0.
            QTimer::singleShot(0, ctx, [done] { done(QList{pointAt(4.0, 120)}); });
        };
        auto vm = makeModel(engine);
        vm->setAnalysisMode(Model::AnalysisMode::hybrid);
        selectAndLoad(*vm, cuts);
        vm->analyzeVideo();
        ASSERT_TRUE(waitIdle(*vm)) << c.name;
        ASSERT_EQ(vm->sceneChangePoints().size(), 1) << c.name;
        EXPECT_EQ(vm->sceneChangePoints()[0].description, u"AI分析: 画面切换") << c.name;
        const QList<HttpRequest> all = server.requests();
        ASSERT_EQ(all.size(), before + 1) << c.name;
        const HttpRequest& r = all.last();
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        QList<QImage> images;
        collectImages(body, images);
        ASSERT_EQ(images.size(), 1) << c.name;
        EXPECT_NEAR(qGray(images[0].pixel(160, 120)), 0xd0, 12) << c.name;
        switch (c.type) {
        case ai::AIProtocolType::vashIM:
            // The fixed endpoint at the "vashIMBaseURL" setting, in the one
            // form Vash.IM takes for chat and every feature: the chat form,
            // the image as an image part, the key as a bearer token.
            EXPECT_EQ(r.path(), u"/api/v2/text-generation/v1/chat/completions");
            EXPECT_EQ(r.header("authorization"), "Bearer sk-test");
            EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"llava:7b");
            EXPECT_TRUE(containsKey(body, QStringLiteral("image_url")));
            // "prompt" at the top level is the form used for Ollama, so its absence shows that the
            // provider got a chat request instead.
            EXPECT_FALSE(body.contains(QStringLiteral("prompt")));
            break;
        case ai::AIProtocolType::claude:
            EXPECT_TRUE(r.path().endsWith(u"/v1/messages")) << r.path().toStdString();
            EXPECT_EQ(r.header("x-api-key"), "sk-test");
            EXPECT_TRUE(r.hasHeader("anthropic-version"));
            EXPECT_TRUE(containsKey(body, QStringLiteral("media_type")));
            break;
        case ai::AIProtocolType::gemini:
            EXPECT_TRUE(r.path().contains(u":generateContent")) << r.path().toStdString();
            EXPECT_EQ(r.header("x-goog-api-key"), "sk-test");
            EXPECT_TRUE(containsKey(body, QStringLiteral("inline_data")));
            break;
        default:
            break;
        }
    }
}

TEST_F(VideoSceneAnalysisViewModelTest, AIModeConvertsTheFusedPoints)
{
    const QString cuts = media->cuts();
    SceneAnalysisEngine engine = realEngine();
    std::optional<ai::AIServiceProfile> seenProfile;
    QStringList seenModels;
    engine.analyzeWithAI = [&](const QUrl&, const ai::AIServiceProfile& profile, const QString& vision,
                               const QString& text, double interval, double segment, bool thumbnails,
                               QObject* ctx, AnalysisProgress progress,
                               SceneAnalysisEngine::AIPointsDone done) {
        seenProfile = profile;
        // Numbers are turned to text so that one list comparison covers the five arguments: 2.0
        // becomes "2" and 5.0 becomes "5".
        seenModels = {vision, text, QString::number(interval), QString::number(segment),
                      thumbnails ? QStringLiteral("thumbs") : QStringLiteral("none")};
        QTimer::singleShot(0, ctx, [=] {
            progress(1.0, QStringLiteral(u"AI 分析完成，发现 2 个关键转折点"));
            // The first point has no description and no image, the second has both. This shows
            // what the conversion fills in and what it leaves as it is.
            AISceneChangePoint a;
            a.timestamp = 12.5;
            a.frameNumber = 375;
            a.confidence = 0.9;
            AISceneChangePoint b;
            b.timestamp = 20;
            b.frameNumber = 600;
            b.confidence = 0.5;
            b.semanticDescription = QStringLiteral(u"会议开始");
            b.thumbnailImage = QImage(4, 4, QImage::Format_RGB32);
            done(QList{a, b});
        });
    };
    auto vm = makeModel(engine);
    vm->setAnalysisMode(Model::AnalysisMode::aiPowered);
    vm->setTextModel(QStringLiteral("qwen"));
    selectAndLoad(*vm, cuts);
    int changes = 0;
    QObject::connect(vm.get(), &Model::sceneChangePointsChanged, vm.get(), [&] { ++changes; });
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    ASSERT_TRUE(seenProfile);
    EXPECT_EQ(seenProfile->endpoint, server.baseUrl().toString());
    EXPECT_EQ(seenModels, (QStringList{QStringLiteral("llava:7b"), QStringLiteral("qwen"),
                                       QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("thumbs")}));
    // Nothing live: the list changes once, at the end.
    EXPECT_EQ(changes, 1);
    const auto& points = vm->sceneChangePoints();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].timestamp, 12.5);
    EXPECT_EQ(points[0].frameNumber, 375);
    // The confidence of a fused point becomes the intensity of the published one.
    EXPECT_EQ(points[0].changeIntensity, 0.9);
    // Without a meaning supplied by the analysis, the text is made from the time and the strength
    // of the change.
    EXPECT_EQ(points[0].description, u"第12.5秒：画面大幅变更");
    EXPECT_FALSE(points[0].thumbnailImage);
    EXPECT_EQ(points[1].description, u"会议开始");
    EXPECT_TRUE(points[1].thumbnailImage);
    EXPECT_EQ(vm->progress(), 1.0);
    EXPECT_EQ(vm->analysisStatus(), u"AI 分析完成，发现 2 个关键转折点");
}

TEST_F(VideoSceneAnalysisViewModelTest, AIModeFailsOnAZeroLengthVideo)
{
    // A container that opens but holds no frame: its duration is 0.
    const QString empty = media->make(QStringLiteral("zero.mp4"),
                                      test::MediaFixtures::lavfi(QStringLiteral("color=s=64x64:r=30:d=1")) +
                                          QStringList{QStringLiteral("-frames:v"), QStringLiteral("0"),
                                                      QStringLiteral("-c:v"), QStringLiteral("libx264")});
    ASSERT_FALSE(empty.isEmpty());
    SceneAnalysisEngine engine = realEngine();
    // The information as a stale cache could give it; the analyzer checks again.
    engine.loadVideoInfo = [](const QUrl&, QObject* ctx, SceneAnalysisEngine::InfoDone done) {
        QTimer::singleShot(0, ctx, [done] {
            VideoInfo info;
            // Only the frame rate is filled in, so the load counts as successful and the run can
            // start. The failure must then come from the analysis itself.
            info.frameRate = 30;
            done(info);
        });
    };
    auto vm = makeModel(engine);
    vm->setAnalysisMode(Model::AnalysisMode::aiPowered);
    selectAndLoad(*vm, empty);
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    ASSERT_TRUE(vm->errorMessage());
    EXPECT_EQ(*vm->errorMessage(), u"无效的视频文件") << vm->errorMessage()->toStdString();
    EXPECT_TRUE(vm->sceneChangePoints().isEmpty());
}

TEST(KeyFrameFileName, Names)
{
    // Hours are not split off, so 3600.07 s is 60 minutes, and the minutes are left out below one
    // minute. The hundredths are cut: 59.999 gives 99 and not a sixtieth second.
    const struct
    {
        double t;
        qint64 frame;
        const char16_t* name;
    } cases[] = {{5.25, 157, u"05秒25_帧157"},     {75.5, 2265, u"01分15秒50_帧2265"},
                 {2.3, 69, u"02秒30_帧69"},        {0, 0, u"00秒00_帧0"},
                 {59.999, 1799, u"59秒99_帧1799"}, {3600.07, 108002, u"60分00秒07_帧108002"},
                 // Hundredths are cut, never counted up to 100: a time just
                 // below a whole second carries into the seconds and minutes.
                 {59.9996, 1799, u"59秒99_帧1799"}, {239.9996, 7199, u"03分59秒99_帧7199"},
                 {240.0, 7200, u"04分00秒00_帧7200"}, {7199.0 / 30 + 0.0333333333333, 7200, u"04分00秒00_帧7200"},
                 {59.99999999, 1800, u"01分00秒00_帧1800"}, {0.29, 8, u"00秒29_帧8"}};
    for (const auto& c : cases)
        EXPECT_EQ(keyFrameFileName(c.t, c.frame), QString::fromUtf16(c.name)) << c.t;
}

// Replaces the folder dialog and the opening of the folder with records of what was asked and
// shown. Tests set chosenFolder before exporting, and leaving it empty stands for a cancelled
// dialog.
class SceneExportTest : public VideoSceneAnalysisViewModelTest
{
protected:
    std::optional<QUrl> chosenFolder;
    int folderAsks = 0;
    QList<QUrl> shown;

    // A model whose analysis publishes `points`.
    std::unique_ptr<Model> modelWith(const QList<SceneChangePoint>& points)
    {
        // Goes through a whole analysis, because the points can be reached only as the result of a
        // run. The model comes back idle and loaded with the shared clip, whose frames the export
        // uses for points without a thumbnail.
        SceneAnalysisEngine engine = realEngine();
        engine.detectSceneChangesTwoStage = [points](const QUrl&, const TwoStageOptions&, QObject* ctx,
                                                     DetectionProgress, ChangePointCallback,
                                                     SceneAnalysisEngine::PointsDone done) {
            QTimer::singleShot(0, ctx, [=] { done(points); });
        };
        SceneAnalysisChoosers choosers;
        choosers.chooseExportFolder = [this](const std::optional<QUrl>&,
                                             std::function<void(std::optional<QUrl>)> chosen) {
            ++folderAsks;
            // The folder is read when the model asks, not when the model is made, so a test may
            // change it in between.
            chosen(chosenFolder);
        };
        choosers.showFolder = [this](const QUrl& folder) { shown.append(folder); };
        auto vm = makeModel(engine, choosers);
        selectAndLoad(*vm, media->cuts());
        vm->analyzeVideo();
        EXPECT_TRUE(waitIdle(*vm));
        EXPECT_EQ(vm->sceneChangePoints().size(), points.size());
        return vm;
    }

    static QImage filled(QRgb colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
};

TEST_F(SceneExportTest, WritesNamedPNGsFromThumbnailsAndTheVideo)
{
    QTemporaryDir out;
    chosenFolder = QUrl::fromLocalFile(out.path());
    // The first two points agree in time and frame and so claim the same file name. Their colours
    // tell afterwards which one got the plain name and which one the suffix.
    SceneChangePoint a = pointAt(5.25, 157);
    a.thumbnailImage = filled(qRgb(255, 0, 0));
    SceneChangePoint b = pointAt(5.25, 157);
    b.thumbnailImage = filled(qRgb(0, 255, 0));
    SceneChangePoint c = pointAt(4.0, 120); // grabbed from the video
    SceneChangePoint d = pointAt(2.3, 69);
    auto vm = modelWith({a, b, c, d});
    vm->exportKeyFrames();
    // An export uses the same busy flag as an analysis, so waiting for idle works for both.
    EXPECT_TRUE(vm->isAnalyzing());
    ASSERT_TRUE(waitIdle(*vm));
    EXPECT_FALSE(vm->errorMessage()) << vm->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(vm->analysisStatus(), u"导出完成！已保存 4 张图片");
    EXPECT_EQ(vm->progress(), 1.0);
    EXPECT_EQ(shown, QList{*chosenFolder});
    QStringList names = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names,
              (QStringList{QStringLiteral(u"02秒30_帧69.png"), QStringLiteral(u"04秒00_帧120.png"),
                           QStringLiteral(u"05秒25_帧157.png"), QStringLiteral(u"05秒25_帧157_1.png")}));
    // PNG keeps pixels exactly, so equality is right here. The first point in the list gets the
    // plain name and the second gets _1.
    EXPECT_EQ(QImage(QDir(out.path()).filePath(QStringLiteral(u"05秒25_帧157.png"))).pixel(1, 1),
              qRgb(255, 0, 0));
    EXPECT_EQ(QImage(QDir(out.path()).filePath(QStringLiteral(u"05秒25_帧157_1.png"))).pixel(1, 1),
              qRgb(0, 255, 0));
    const QImage grabbed(QDir(out.path()).filePath(QStringLiteral(u"04秒00_帧120.png")));
    // The full size of the clip, unlike the 64x48 thumbnails, shows that this image was read from
    // the video. The gray level belongs to the shot from 3.0 to 6.5 s.
    EXPECT_EQ(grabbed.size(), QSize(320, 240));
    EXPECT_NEAR(qGray(grabbed.pixel(160, 120)), 0xd0, 12);
}

TEST_F(SceneExportTest, SkipsCancelsAndFailures)
{
    // A cancelled chooser changes nothing.
    {
        chosenFolder.reset();
        auto vm = modelWith({pointAt(1.0, 30)});
        // Taken after the analysis, so the comparison covers what the screen showed just before
        // the dialog opened.
        const QString status = vm->analysisStatus();
        const double progress = vm->progress();
        const int asks = folderAsks;
        vm->exportKeyFrames();
        EXPECT_EQ(folderAsks, asks + 1);
        EXPECT_FALSE(vm->isAnalyzing());
        EXPECT_EQ(vm->analysisStatus(), status);
        EXPECT_EQ(vm->progress(), progress);
        EXPECT_FALSE(vm->errorMessage());
    }
    // A folder nothing can be written into, even by root: one below a file.
    {
        const QString plain = dir.filePath(QStringLiteral("plain-file"));
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        chosenFolder = QUrl::fromLocalFile(plain + QStringLiteral("/frames"));
        SceneChangePoint a = pointAt(1.0, 30);
        a.thumbnailImage = filled(qRgb(1, 2, 3));
        auto vm = modelWith({a, pointAt(2.0, 60)});
        const qsizetype shownBefore = shown.size();
        vm->exportKeyFrames();
        ASSERT_TRUE(waitIdle(*vm));
        EXPECT_EQ(vm->errorMessage(), u"导出失败: 文件保存失败");
        // The text stays at the frame that could not be written, the progress stays at its start,
        // and the folder is not opened after a failure.
        EXPECT_EQ(vm->analysisStatus(), u"正在导出第 1/2 帧...");
        EXPECT_EQ(vm->progress(), 0.0);
        EXPECT_EQ(shown.size(), shownBefore);
    }
    // No points: no chooser.
    {
        auto vm = makeModel(realEngine());
        // The check for points comes before the dialog, so the user is not asked for a folder that
        // would stay unused.
        const int asks = folderAsks;
        vm->exportKeyFrames();
        EXPECT_EQ(vm->errorMessage(), u"没有可导出的关键帧");
        EXPECT_EQ(folderAsks, asks);
    }
}

TEST_F(SceneExportTest, ManyPointsGiveTheFramesOfASeekPerPoint)
{
    // A moving picture with a keyframe every 20 frames: every frame differs
    // from its neighbours.
    const QString moving =
        media->make(QStringLiteral("moving-gops.mp4"),
                    test::MediaFixtures::lavfi(QStringLiteral("testsrc2=s=160x120:r=30:d=4"))
                        << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
                        << QStringLiteral("20") << QStringLiteral("-bf") << QStringLiteral("3")
                        << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p"));
    ASSERT_FALSE(moving.isEmpty());
    // Several points in a group, points across keyframes, a repeated one
    // and one behind the one before.
    QList<SceneChangePoint> points;
    // 0.7 stands twice, at indices 5 and 6, and 1.0 follows 1.4. The export must cope with a time
    // it has just passed and with a step back, whether or not it reads several points in one go.
    for (const double t : {0.1, 0.2, 0.3, 0.3333, 0.5, 0.7, 0.7, 1.4, 1.0, 1.9667, 2.0, 3.5, 3.9})
        points.append(pointAt(t, qint64(std::llround(t * 30))));
    QTemporaryDir out;
    chosenFolder = QUrl::fromLocalFile(out.path());
    SceneAnalysisEngine engine = realEngine();
    engine.detectSceneChangesTwoStage =
        [points](const QUrl&, const TwoStageOptions&, QObject* ctx, DetectionProgress, ChangePointCallback,
                 SceneAnalysisEngine::PointsDone done) { QTimer::singleShot(0, ctx, [=] { done(points); }); };
    QStringList statuses;
    SceneAnalysisChoosers choosers;
    choosers.chooseExportFolder = [this](const std::optional<QUrl>&,
                                         std::function<void(std::optional<QUrl>)> chosen) {
        chosen(chosenFolder);
    };
    choosers.showFolder = [this](const QUrl& f) { shown.append(f); };
    auto vm = makeModel(engine, choosers);
    selectAndLoad(*vm, moving);
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    // Connected after the analysis, so the list holds the texts of the export alone.
    QObject::connect(vm.get(), &Model::analysisStatusChanged, vm.get(),
                     [&] { statuses.append(vm->analysisStatus()); });
    vm->exportKeyFrames();
    ASSERT_TRUE(waitIdle(*vm));
    ASSERT_FALSE(vm->errorMessage()) << vm->errorMessage()->toStdString();

    QStringList expected{QStringLiteral(u"正在导出关键帧图片...")};
    // The texts follow the order of the points, one for each, including the repeated one and the
    // one that steps back.
    for (int i = 1; i <= points.size(); ++i)
        expected.append(QStringLiteral(u"正在导出第 %1/%2 帧...").arg(i).arg(points.size()));
    expected.append(QStringLiteral(u"导出完成！已保存 13 张图片"));
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), points.size());
    for (int i = 0; i < points.size(); ++i) {
        const SceneChangePoint& p = points.at(i);
        QString name = keyFrameFileName(p.timestamp, p.frameNumber) + QStringLiteral(".png");
        // The second 0.7 has the same time and frame as the first, so its file carries the suffix.
        if (i == 6)
            name = keyFrameFileName(p.timestamp, p.frameNumber) + QStringLiteral("_1.png");
        const QImage written(QDir(out.path()).filePath(name));
        ASSERT_FALSE(written.isNull()) << name.toStdString();
        // A separate seek for the same time is the reference. The comparison is exact, and the
        // saved image is converted first because QImage also compares the format.
        const Result<QImage> seek = blocking::extractFrameAtTime(moving, p.timestamp);
        ASSERT_TRUE(seek);
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), seek.value()) << p.timestamp;
    }
}

TEST_F(SceneExportTest, AFrameThatCannotBeHadEndsTheExportAfterTheFramesBeforeIt)
{
    QTemporaryDir out;
    chosenFolder = QUrl::fromLocalFile(out.path());
    // The third point lies past the end of the 10 s video.
    auto vm = modelWith({pointAt(1.0, 30), pointAt(4.0, 120), pointAt(12.0, 360), pointAt(7.0, 210)});
    const qsizetype shownBefore = shown.size();
    vm->exportKeyFrames();
    ASSERT_TRUE(waitIdle(*vm));
    ASSERT_TRUE(vm->errorMessage());
    EXPECT_TRUE(vm->errorMessage()->startsWith(u"导出失败: 无法提取视频帧"))
        << vm->errorMessage()->toStdString();
    EXPECT_EQ(vm->analysisStatus(), u"正在导出第 3/4 帧...");
    // 7.0 s could have been read, but the export ends at the first frame that cannot be had. The
    // two files before it are kept.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral(u"01秒00_帧30.png"), QStringLiteral(u"04秒00_帧120.png")}));
    EXPECT_EQ(shown.size(), shownBefore);
    // Nothing arrives after the end.
    QTest::qWait(300);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(vm->isAnalyzing());
}

// Adds nothing to the fixture; it gives the download tests a suite name of their own.
class SceneDownloadTest : public VideoSceneAnalysisViewModelTest
{
};

TEST_F(SceneDownloadTest, ProgressInputChecksAndTheInformationWait)
{
    auto vm = makeModel(realEngine());
    vm->updateDownloadProgress(0.456);
    // The download fills 0 to 0.8 of the bar and leaves the rest to loading. The text shows the
    // download's own percentage, cut and not rounded: 0.456 gives 45%.
    EXPECT_DOUBLE_EQ(vm->progress(), 0.456 * 0.8);
    EXPECT_NEAR(vm->progress(), 0.3648, 1e-12);
    EXPECT_EQ(vm->analysisStatus(), u"正在下载视频... 45%");
    // 0.29 * 100 is slightly below 29 as a double, so plain cutting would show 28%.
    vm->updateDownloadProgress(0.29);
    EXPECT_EQ(vm->analysisStatus(), u"正在下载视频... 29%");

    // An empty text and a malformed link get different messages, and in neither case does a job
    // start.
    vm->downloadVideoFromURL(QString());
    EXPECT_EQ(vm->errorMessage(), u"请输入视频URL");
    vm->downloadVideoFromURL(QStringLiteral("http://exa mple.com/%zz"));
    EXPECT_EQ(vm->errorMessage(), u"无效的URL格式");
    EXPECT_FALSE(vm->isAnalyzing());

    const QString cuts = media->cuts();
    const QString garbage = dir.filePath(QStringLiteral("garbage.mp4"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    platform::TimeScale::setFactor(0.002);
    // Three ends of the wait after a finished download. When loading fails or hangs, text and
    // progress stay at the loading step, which is at 0.9, and the error says which of the two it
    // was.
    const struct
    {
        const char* name;
        QString file;
        bool loadHangs;
        std::optional<QString> error;
        QString status;
        double progress;
    } cases[] = {
        {"loaded", cuts, false, std::nullopt, QStringLiteral(u"视频下载并加载完成"), 1.0},
        {"load fails", garbage, false, QStringLiteral(u"加载视频信息失败: "),
         QStringLiteral(u"正在加载视频信息..."), 0.9},
        {"time-out", cuts, true, QStringLiteral(u"视频信息加载超时"), QStringLiteral(u"正在加载视频信息..."),
         0.9},
    };
    for (const auto& c : cases) {
        SceneAnalysisEngine engine = realEngine();
        QString link;
        engine.downloadLinkedVideoForAnalysis = [&, file = c.file](const QString& l, QObject* ctx,
                                                                   DownloadProgress progress,
                                                                   SceneAnalysisEngine::UrlDone done) {
            link = l;
            QTimer::singleShot(0, ctx, [=] {
                progress(0.5);
                done(QUrl::fromLocalFile(file));
            });
        };
        // This loader takes the request and does not answer, so only the model's own time limit
        // can end the job.
        if (c.loadHangs)
            engine.loadVideoInfo = [](const QUrl&, QObject*, SceneAnalysisEngine::InfoDone) {};
        auto m = makeModel(engine);
        m->setInfoWait(std::chrono::milliseconds(60));
        QStringList statuses;
        QObject::connect(m.get(), &Model::analysisStatusChanged, m.get(),
                         [&] { statuses.append(m->analysisStatus()); });
        m->downloadVideoFromURL(QStringLiteral("https://v.example/abc?x=1"));
        EXPECT_TRUE(m->isAnalyzing()) << c.name;
        ASSERT_TRUE(waitIdle(*m, 30000)) << c.name;
        EXPECT_EQ(link, u"https://v.example/abc?x=1") << c.name;
        // The downloaded file becomes the current video in all three cases, even when its
        // information could not be loaded.
        EXPECT_EQ(m->videoURL(), QUrl::fromLocalFile(c.file)) << c.name;
        if (c.error)
            EXPECT_TRUE(m->errorMessage() && m->errorMessage()->startsWith(*c.error))
                << c.name << " " << m->errorMessage().value_or(QStringLiteral("none")).toStdString();
        else
            EXPECT_FALSE(m->errorMessage()) << c.name;
        EXPECT_EQ(m->analysisStatus(), c.status) << c.name;
        EXPECT_EQ(m->progress(), c.progress) << c.name;
        EXPECT_TRUE(statuses.contains(QStringLiteral(u"正在下载视频... 50%"))) << c.name;
        // The text without a percentage comes first, set by the start and not by the first
        // progress report.
        EXPECT_EQ(statuses.first(), u"正在下载视频...") << c.name;
    }
}

TEST_F(SceneDownloadTest, AFailedDownloadKeepsTheVideo)
{
    SceneAnalysisEngine engine = realEngine();
    engine.downloadLinkedVideoForAnalysis = [](const QString&, QObject* ctx, DownloadProgress,
                                               SceneAnalysisEngine::UrlDone done) {
        QTimer::singleShot(0, ctx, [done] {
            done(VideoProcessingError::downloadFailed(QStringLiteral(u"未找到可用的视频")).toError());
        });
    };
    auto vm = makeModel(engine);
    selectAndLoad(*vm, media->cuts());
    vm->downloadVideoFromURL(QStringLiteral("https://v.example/x"));
    ASSERT_TRUE(waitIdle(*vm));
    EXPECT_EQ(vm->errorMessage(), u"下载失败: 未找到可用的视频");
    // The new file would replace the selection only after a successful download, so the previous
    // video and its information must still be there.
    EXPECT_EQ(vm->videoURL(), QUrl::fromLocalFile(media->cuts()));
    EXPECT_TRUE(vm->videoInfo());
}

TEST_F(SceneDownloadTest, AVideoChosenDuringTheDownloadStays)
{
    const QString cuts = media->cuts();
    const QString other = media->clip(QStringLiteral("picked.mp4"), QStringLiteral("30"), 2.0);
    std::function<void()> finish;
    SceneAnalysisEngine engine = realEngine();
    engine.downloadLinkedVideoForAnalysis = [&](const QString&, QObject* ctx, DownloadProgress progress,
                                                SceneAnalysisEngine::UrlDone done) {
        // The download is held here until the test has chosen another video by hand. Its progress
        // and its result then both arrive late.
        finish = [=] {
            QTimer::singleShot(0, ctx, [=] {
                progress(0.7);
                done(QUrl::fromLocalFile(cuts));
            });
        };
    };
    auto vm = makeModel(engine);
    vm->downloadVideoFromURL(QStringLiteral("https://v.example/abc"));
    ASSERT_TRUE(bool(finish));
    selectAndLoad(*vm, other);
    finish();
    ASSERT_TRUE(waitIdle(*vm, 10000));
    QTest::qWait(30);
    // The choice made by hand wins: the finished download must not replace the video, report an
    // error, or write its 70% or closing text.
    EXPECT_EQ(vm->videoURL(), QUrl::fromLocalFile(other));
    EXPECT_TRUE(vm->videoInfo());
    EXPECT_FALSE(vm->errorMessage());
    EXPECT_NE(vm->analysisStatus(), u"正在下载视频... 70%");
    EXPECT_NE(vm->analysisStatus(), u"视频下载并加载完成");
}

// Jobs started for a selection that is no longer current.
TEST_F(VideoSceneAnalysisViewModelTest, StaleJobsWriteNothing)
{
    const QString cuts = media->cuts();
    QList<std::function<void()>> releases;
    SceneAnalysisEngine engine = realEngine();
    int runs = 0;
    engine.detectSceneChangesTwoStage = [&](const QUrl&, const TwoStageOptions&, QObject* ctx,
                                            DetectionProgress progress, ChangePointCallback point,
                                            SceneAnalysisEngine::PointsDone done) {
        // Copied into the held job, so that its results name their run: run 2 reports points at
        // 6.0 and 6.5 s and the text "run 2".
        const int run = ++runs;
        releases.append([=, ctx = QPointer<QObject>(ctx)] {
            // The context of a run that was left may be gone. The job then ends here, as one in
            // the real engine would.
            if (!ctx)
                return;
            QTimer::singleShot(0, ctx, [=] {
                progress(0.9, QStringLiteral("run %1").arg(run));
                point(pointAt(run * 3.0));
                done(QList{pointAt(run * 3.0), pointAt(run * 3.0 + 0.5)});
            });
        });
    };
    auto vm = makeModel(engine);
    selectAndLoad(*vm, cuts);

    // reset, then a new run: the first run's late points, status and "not
    // busy" do not land in the second.
    vm->analyzeVideo();
    vm->reset();
    EXPECT_FALSE(vm->isAnalyzing());
    selectAndLoad(*vm, cuts);
    vm->analyzeVideo();
    ASSERT_EQ(releases.size(), 2);
    // Releases the first run while the second is busy. If the old one could still write, the busy
    // flag would drop or its point at 3.0 would appear.
    releases[0]();
    QTest::qWait(30);
    EXPECT_TRUE(vm->isAnalyzing());
    EXPECT_TRUE(vm->sceneChangePoints().isEmpty());
    EXPECT_TRUE(vm->analysisStatus().isEmpty());
    releases[1]();
    ASSERT_TRUE(waitIdle(*vm));
    // The points are 0.5 s apart, and both are there because the final list is not thinned like
    // the live one.
    ASSERT_EQ(vm->sceneChangePoints().size(), 2);
    EXPECT_EQ(vm->sceneChangePoints()[0].timestamp, 6.0);
    EXPECT_EQ(vm->analysisStatus(), u"run 2");

    // A video chosen during a run: the run's results stay away from it.
    vm->analyzeVideo();
    // The same file is chosen again, so the URL cannot tell old results from current ones. The run
    // has to be tied to the selection.
    selectAndLoad(*vm, cuts);
    releases[2]();
    ASSERT_TRUE(waitIdle(*vm, 5000));
    QTest::qWait(30);
    EXPECT_TRUE(vm->sceneChangePoints().isEmpty());
    EXPECT_NE(vm->analysisStatus(), u"run 3");
}

TEST_F(SceneExportTest, ExportKeepsTheVideoAndPointsItStartedWith)
{
    QTemporaryDir out;
    chosenFolder = QUrl::fromLocalFile(out.path());
    // The grabs asked for, each held until the test lets it run.
    QList<std::function<void()>> heldGrabs;
    SceneAnalysisEngine engine = realEngine();
    // Neither point has a thumbnail, so the export must ask for two frames from the video.
    const QList<SceneChangePoint> points{pointAt(1.0, 30), pointAt(4.0, 120)};
    engine.detectSceneChangesTwoStage =
        [points](const QUrl&, const TwoStageOptions&, QObject* ctx, DetectionProgress, ChangePointCallback,
                 SceneAnalysisEngine::PointsDone done) { QTimer::singleShot(0, ctx, [=] { done(points); }); };
    QList<QUrl> grabbedFrom;
    // The real function is copied before it is replaced. The held calls then run it with the URL
    // they were given at the time.
    auto real = engine.extractFrameAtTime;
    engine.extractFrameAtTime = [&, real](const QUrl& url, double t, QObject* ctx,
                                          SceneAnalysisEngine::ImageDone done) {
        grabbedFrom.append(url);
        heldGrabs.append([=] { real(url, t, ctx, done); });
    };
    SceneAnalysisChoosers choosers;
    choosers.chooseExportFolder = [this](const std::optional<QUrl>&,
                                         std::function<void(std::optional<QUrl>)> chosen) {
        chosen(chosenFolder);
    };
    choosers.showFolder = [this](const QUrl& f) { shown.append(f); };
    auto vm = makeModel(engine, choosers);
    selectAndLoad(*vm, media->cuts());
    vm->analyzeVideo();
    ASSERT_TRUE(waitIdle(*vm));
    vm->exportKeyFrames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heldGrabs.isEmpty(); }, 5000));
    const QString other = media->clip(QStringLiteral("other.mp4"), QStringLiteral("30"), 6.0);
    // The selection changes while the first frame is still being waited for.
    vm->selectVideo(QUrl::fromLocalFile(other));
    for (int i = 0; i < 2; ++i) {
        // The second request may come only after the first has been answered, so each is waited
        // for by itself, then taken from the list and run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !heldGrabs.isEmpty(); }, 10000)) << "grab " << i;
        heldGrabs.takeFirst()();
    }
    ASSERT_TRUE(waitIdle(*vm));
    // Both frames come from the video the export started with, and both files are written although
    // another video is now selected.
    EXPECT_EQ(grabbedFrom, (QList{QUrl::fromLocalFile(media->cuts()), QUrl::fromLocalFile(media->cuts())}));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 2);
    // The new selection shows no status of the old export.
    EXPECT_NE(vm->analysisStatus(), u"导出完成！已保存 2 张图片");
}

} // namespace
} // namespace tarno::video

namespace tarno::video {
namespace {

TEST(KeyFrameImagesTest, AsksForWhatIsShownNewestFirstAndKeepsAFew)
{
    struct Ask
    {
        QUrl video;
        double t;
        std::function<void(Result<QImage>)> done;
    };
    QList<Ask> asks;
    // The frame source only records what it is asked for. The test decides when each answer comes,
    // which makes the order and the number of open requests visible.
    KeyFrameImages images(
        [&](const QUrl& video, double t, QObject*, std::function<void(Result<QImage>)> done) {
            asks.append({video, t, std::move(done)});
        });
    QSignalSpy ready(&images, &KeyFrameImages::imageReady);
    const auto answer = [&](qsizetype ask, Result<QImage> frame) {
        const qsizetype before = ready.size();
        // The callback is copied out before it is called. An answer can lead to the next request,
        // which appends to asks and may move its elements while the callback is running.
        const auto done = asks[ask].done;
        done(std::move(frame));
        return QTest::qWaitFor([&] { return ready.size() > before; }, 5000);
    };
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(Qt::red);

    // Without a video there is nothing to read from, so no request may go out.
    EXPECT_FALSE(images.image(1.0));
    EXPECT_TRUE(asks.isEmpty());
    const QUrl video = QUrl::fromLocalFile(QStringLiteral("/videos/a.mp4"));
    images.setVideo(video);
    // Four times are wanted but two requests go out, for 1.0 and 2.0. When the first is answered,
    // 4.0 goes before 3.0, because the newest wish is most likely still on the screen.
    for (double t : {1.0, 2.0, 3.0, 4.0})
        EXPECT_FALSE(images.image(t));
    // Two at a time; the ask made last goes next.
    ASSERT_EQ(asks.size(), 2);
    EXPECT_EQ(asks[0].video, video);
    EXPECT_EQ(asks[0].t, 1.0);
    ASSERT_TRUE(answer(0, frame));
    EXPECT_EQ(ready.last().first().toDouble(), 1.0);
    const std::optional<QImage> held = images.image(1.0);
    ASSERT_TRUE(held);
    // The frame is reduced before it is kept: 1920x1080 at a width of 200 gives 112.5 lines, cut
    // to 112.
    EXPECT_EQ(held->size(), QSize(200, 112));
    EXPECT_EQ(held->pixelColor(100, 56), QColor(Qt::red));
    ASSERT_EQ(asks.size(), 3);
    EXPECT_EQ(asks[2].t, 4.0);
    // A frame that cannot be had is not asked for again.
    const auto failed = asks[1].done;
    // Called directly and not through answer, which would wait for a signal that a failure does
    // not bring. The failure still frees a place, so the request for 3.0 follows at once.
    failed(Error{kMediaErrorCode, QStringLiteral("bad")});
    ASSERT_EQ(asks.size(), 4);
    EXPECT_EQ(asks[3].t, 3.0);
    EXPECT_FALSE(images.image(2.0));
    EXPECT_EQ(asks.size(), 4);

    // Another video: what was held and the answers still to come are dropped.
    images.setVideo(QUrl::fromLocalFile(QStringLiteral("/videos/b.mp4")));
    // This request belongs to the first video. Its answer must not be stored, or a picture from
    // one video would be shown for the other.
    const auto late = asks[2].done;
    late(frame);
    QTest::qWait(50);
    EXPECT_FALSE(images.image(1.0));
    // 1.0 was held for the first video, so asking again now leads to a new request, addressed to
    // the second one.
    ASSERT_EQ(asks.size(), 5);
    EXPECT_NE(asks[4].video, video);

    // Only the images used last are kept.
    for (int i = 0; i <= KeyFrameImages::capacity; ++i) {
        const qsizetype ask = asks.size() - 1;
        ASSERT_TRUE(answer(ask, frame)) << i;
        images.image(100.0 + i);
    }
    EXPECT_FALSE(images.image(1.0));
    EXPECT_TRUE(images.image(100.0 + KeyFrameImages::capacity - 1));
}

} // namespace
} // namespace tarno::video
