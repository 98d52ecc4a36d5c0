// The batch list at 800x600 over 2,000 videos: one video's state changed,
// one added or one removed, from the change to the list settled (target: at
// most 16 ms on the GUI thread).
#include "../RowChangeBench.h"

#include "video/VideoItem.h"
#include "video/VideoListViewModel.h"
#include "video/screens/VideoListView.h"

using namespace tarno;
using namespace tarno::video;

int main(int argc, char** argv)
{
    bench::ListBench bench(argc, argv);
    const QTemporaryDir& dir = bench.dir;
    // Details that never arrive: only the changes below touch the rows.
    VideoEngine engine;
    engine.loadVideoInfo = [](const QUrl&, QObject*, VideoEngine::InfoDone) {};
    engine.extractFirstFrame = [](const QUrl&, QObject*, VideoEngine::ImageDone) {};
    VideoListViewModel vm(bench.prefs, engine);
    VideoListView view(vm, {});
    QList<QUrl> urls;
    for (int i = 0; i < 2000; ++i)
        urls.append(QUrl::fromLocalFile(dir.filePath(QStringLiteral("会议录像 %1.mp4").arg(i))));
    vm.addVideos(urls);
    bench.show(view, QSize(800, 600), 1000);

    bench::rowChangeVerdict(QStringLiteral("video batch list"), 2000, [&](int i) {
        switch (i % 3) {
        case 0:
            vm.videoItems().at(1001)->setProgress(0.01 * i);
            return;
        case 1:
            vm.addVideos({QUrl::fromLocalFile(dir.filePath(QStringLiteral("新 %1.mp4").arg(i)))});
            return;
        default:
            vm.removeItem(vm.videoItems().at(1002));
            return;
        }
    });
    return 0;
}
