// Times the scene-analysis view model's key-frame export (frames grabbed from
// the video) and its hybrid second step against an instant local provider.
// Usage: sceneanalysis_bench VIDEO TIMES_FILE (one time in seconds a line).
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "ai/OllamaService.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "video/VideoSceneAnalysisViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace tarno;
using namespace tarno::video;

namespace {

// Answers every request at once with a fixed Ollama reply.
class InstantProvider final : public QTcpServer
{
public:
    InstantProvider()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray& line : buffer->left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    if (buffer->size() < end + 4 + length)
                        return;
                    const QByteArray body = R"({"response":"画面切换","done":true})";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

bool waitIdle(VideoSceneAnalysisViewModel& vm)
{
    // Waits in the event loop: processEvents with a time limit never blocks,
    // and a polling loop would take a core from the work it times.
    QEventLoop loop;
    QObject::connect(&vm, &VideoSceneAnalysisViewModel::isAnalyzingChanged, &loop, [&] {
        if (!vm.isAnalyzing())
            loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (vm.isAnalyzing())
        loop.exec();
    return !vm.isAnalyzing();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: sceneanalysis_bench VIDEO TIMES_FILE\n");
        return 2;
    }
    const QUrl video = QUrl::fromLocalFile(QFileInfo(args[0]).absoluteFilePath());
    QFile timesFile(args[1]);
    if (!timesFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sceneanalysis_bench: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QList<SceneChangePoint> points;
    for (const QByteArray& line : timesFile.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        SceneChangePoint p;
        p.timestamp = line.trimmed().toDouble();
        p.frameNumber = qint64(std::llround(p.timestamp * 30));
        points.append(p);
    }

    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(store, dir.filePath(QStringLiteral("share")));
    ai::OllamaService ollama(preferences);
    InstantProvider provider;
    if (!provider.listen(QHostAddress::LocalHost)) {
        std::fprintf(stderr, "sceneanalysis_bench: cannot listen\n");
        return 1;
    }
    ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::ollama);
    profile.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(provider.serverPort());
    preferences.saveProfile(profile);
    preferences.saveScenarioBinding({ai::AIScenario::videoAnalysis, profile.id, std::nullopt, std::nullopt});

    AnalysisServices services;
    services.ollama = &ollama;
    SceneAnalysisEngine engine = SceneAnalysisEngine::standard(services);
    QList<SceneChangePoint> published = points;
    engine.detectSceneChangesTwoStage = [&published](const QUrl&, const TwoStageOptions&, QObject* ctx,
                                                     DetectionProgress, ChangePointCallback,
                                                     SceneAnalysisEngine::PointsDone done) {
        QTimer::singleShot(0, ctx, [&published, done] { done(published); });
    };
    engine.detectSceneChangesLive = [&published](const QUrl&, const SinglePassOptions&, QObject* ctx,
                                                 DetectionProgress, ChangePointCallback,
                                                 SceneAnalysisEngine::PointsDone done) {
        QTimer::singleShot(0, ctx, [&published, done] { done(published); });
    };
    const QString out = dir.filePath(QStringLiteral("frames"));
    QDir().mkpath(out);
    SceneAnalysisChoosers choosers;
    choosers.chooseExportFolder = [&](const std::optional<QUrl>&,
                                      std::function<void(std::optional<QUrl>)> chosen) {
        chosen(QUrl::fromLocalFile(out));
    };
    choosers.showFolder = [](const QUrl&) {};
    VideoSceneAnalysisViewModel vm(preferences, engine, choosers);
    vm.setExtractThumbnails(false);
    vm.selectVideo(video);
    while (!vm.videoInfo() && !vm.errorMessage())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!vm.videoInfo()) {
        std::fprintf(stderr, "sceneanalysis_bench: %s\n", qPrintable(*vm.errorMessage()));
        return 1;
    }

    vm.analyzeVideo();
    waitIdle(vm);
    QElapsedTimer timer;
    timer.start();
    vm.exportKeyFrames();
    waitIdle(vm);
    const double exportMs = timer.nsecsElapsed() / 1e6;
    if (vm.errorMessage()) {
        std::fprintf(stderr, "sceneanalysis_bench: %s\n", qPrintable(*vm.errorMessage()));
        return 1;
    }
    const qsizetype written = QDir(out).entryList(QDir::Files).size();
    std::printf("export_frames %lld\nexport_ms_per_frame %.2f\n", qlonglong(written), exportMs / written);

    // The hybrid run's second step: from its start to the end, per candidate.
    published = points.mid(0, 10);
    vm.setAnalysisMode(VideoSceneAnalysisViewModel::AnalysisMode::hybrid);
    QElapsedTimer step;
    QObject::connect(&vm, &VideoSceneAnalysisViewModel::analysisStatusChanged, &vm, [&] {
        if (vm.analysisStatus() == QStringLiteral(u"第二步：AI深度分析候选点..."))
            step.start();
    });
    vm.analyzeVideo();
    waitIdle(vm);
    const double stepMs = step.isValid() ? step.nsecsElapsed() / 1e6 : 0;
    qsizetype described = 0;
    for (const SceneChangePoint& p : vm.sceneChangePoints())
        described += p.description.startsWith(QStringLiteral(u"AI分析: "));
    std::printf("hybrid_candidates %lld\nhybrid_described %lld\nhybrid_ms_per_candidate %.2f\n",
                qlonglong(vm.sceneChangePoints().size()), qlonglong(described),
                stepMs / std::max<qsizetype>(1, vm.sceneChangePoints().size()));
    return 0;
}
