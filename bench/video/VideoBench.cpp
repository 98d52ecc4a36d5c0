// Runs the engine's scene-change detector on a local file and prints its
// points, the detection's wall and processor time and the peak resident
// memory.
#include "video/SceneChangeDetector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <sys/resource.h>

#include <cstdio>

using namespace tarno::video;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool twoStage = false;
    double threshold = 0.1;
    QString file;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QStringLiteral("--two-stage"))
            twoStage = true;
        else if (a == QStringLiteral("--threshold") && !args.isEmpty())
            threshold = args.takeFirst().toDouble();
        else
            file = a;
    }
    if (file.isEmpty()) {
        std::fprintf(stderr, "usage: video_bench [--two-stage] [--threshold T] FILE\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    tarno::Result<QList<SceneChangePoint>> points = [&] {
        if (twoStage) {
            TwoStageOptions options;
            options.threshold = threshold;
            options.coarseInterval = 3.9;
            options.windowBefore = 15;
            options.windowAfter = 10;
            options.fineInterval = 1.1;
            return blocking::detectSceneChangesTwoStage(file, options, {}, {});
        }
        SinglePassOptions options;
        options.threshold = threshold;
        return blocking::detectSceneChanges(file, options, {}, {});
    }();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!points) {
        std::fprintf(stderr, "video_bench: %s\n", qPrintable(points.error().message));
        return 1;
    }
    for (const SceneChangePoint& p : points.value())
        std::printf("point %.4f %.4f\n", p.timestamp, p.changeIntensity);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("seconds %.3f\ncpu_seconds %.3f\npeak_rss_mib %ld\n", seconds, cpu, usage.ru_maxrss / 1024);
    return 0;
}
