// Runs the scene-analysis screen's default analysis (the two-stage search,
// key frames on) of one long video in the screen at 800×600, and prints the
// run's time, the longest the GUI thread went without turning its event loop
// while points arrived, the points found and the process's peak memory.
// Usage: sceneanalysis_long_bench VIDEO [SHOTS]; with SHOTS, a folder, the
// screen is saved there once a few hundred points are listed and at the end.
#include "../ProcStatus.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "video/VideoSceneAnalysisViewModel.h"
#include "video/screens/KeyFramesGridView.h"
#include "video/screens/VideoSceneAnalysisView.h"
#include "video/screens/VideoTimelineView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tarno;
using namespace tarno::video;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: sceneanalysis_long_bench VIDEO [SHOTS]\n");
        return 2;
    }
    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(store, dir.filePath(QStringLiteral("share")));
    VideoSceneAnalysisView view(preferences, SceneAnalysisEngine::standard());
    view.resize(800, 600);
    view.show();
    VideoSceneAnalysisViewModel& vm = view.viewModel();

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    vm.selectVideo(QUrl::fromLocalFile(QFileInfo(args[0]).absoluteFilePath()));
    QObject::connect(&vm, &VideoSceneAnalysisViewModel::videoInfoLoadEnded, &loop, &QEventLoop::quit);
    limit.start(60000);
    loop.exec();
    if (!vm.videoInfo()) {
        std::fprintf(stderr, "sceneanalysis_long_bench: %s\n", qPrintable(vm.errorMessage().value_or(QString())));
        return 1;
    }

    // A tick every 5 ms: the longest gap between two, less the 5 ms, is the
    // worst the screen stalled, counted once the first point is listed.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 worst = 0;
    QString worstAt;
    QTimer ticker;
    ticker.setInterval(5);
    ticker.setTimerType(Qt::PreciseTimer);
    const QString shots = args.value(1);
    bool shotTaken = false;
    // The column scrolled to `part` first.
    const auto shoot = [&](const QString& name, QWidget* part) {
        auto* column = view.findChild<QScrollArea*>(QStringLiteral("sceneAnalysisColumn"));
        if (shots.isEmpty() || !column || !part)
            return;
        column->verticalScrollBar()->setValue(part->mapTo(column->widget(), QPoint(0, 0)).y() - 10);
        QCoreApplication::processEvents();
        view.grab().save(QDir(shots).filePath(name));
    };
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 now = clock.elapsed();
        if (!vm.sceneChangePoints().isEmpty() && now - lastTick - 5 > worst) {
            worst = now - lastTick - 5;
            worstAt =
                QStringLiteral("%1 points, %2").arg(vm.sceneChangePoints().size()).arg(vm.analysisStatus());
        }
        lastTick = now;
        // Not counted as a stall: the saving is the bench's own.
        if (!shotTaken && vm.sceneChangePoints().size() >= 300) {
            shotTaken = true;
            shoot(QStringLiteral("scene-analysis-two-hours-running.png"), view.grid());
            lastTick = clock.elapsed();
        }
    });
    QObject::connect(&vm, &VideoSceneAnalysisViewModel::isAnalyzingChanged, &loop, [&] {
        if (!vm.isAnalyzing())
            loop.quit();
    });
    clock.start();
    ticker.start();
    vm.analyzeVideo();
    limit.start(3600000);
    loop.exec();
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    ticker.stop();
    if (vm.isAnalyzing() || vm.errorMessage()) {
        std::fprintf(stderr, "sceneanalysis_long_bench: the run did not end: %s\n",
                     qPrintable(vm.errorMessage().value_or(QString())));
        return 1;
    }
    std::printf("detect_s %.2f\n", seconds);
    if (!shots.isEmpty()) {
        // The key frames in view decoded first.
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        shoot(QStringLiteral("scene-analysis-two-hours-done.png"), view.grid());
        shoot(QStringLiteral("scene-analysis-two-hours-timeline.png"), view.timeline());
    }
    std::printf("worst_stall_ms %lld\n", static_cast<long long>(worst));
    std::printf("worst_stall_at %s\n", qPrintable(worstAt));
    std::printf("points %lld\n", static_cast<long long>(vm.sceneChangePoints().size()));
    std::printf("peak_mib %.1f\n", procStatusMiB("VmHWM"));
    return 0;
}
