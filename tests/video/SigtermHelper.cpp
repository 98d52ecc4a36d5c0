// A scene analysis of the video given, in a process that quits on SIGTERM as
// the program does: prints "analyzing" once the run reports, "quit" when the
// event loop has ended, and returns once its job has stopped.
#include "platform/DefaultsStore.h"
#include "platform/TerminationSignals.h"
#include "preferences/UserPreferences.h"
#include "video/VideoSceneAnalysisViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

using namespace tarno;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });
    const QDir home(QDir::homePath());
    platform::DefaultsStore store(home.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(store, home.filePath(QStringLiteral("share")));
    auto vm = std::make_unique<video::VideoSceneAnalysisViewModel>(preferences,
                                                                   video::SceneAnalysisEngine::standard());
    QObject::connect(vm.get(), &video::VideoSceneAnalysisViewModel::videoInfoLoadEnded, vm.get(),
                     [&] { vm->analyzeVideo(); });
    bool told = false;
    QObject::connect(vm.get(), &video::VideoSceneAnalysisViewModel::analysisStatusChanged, vm.get(), [&] {
        if (told || vm->analysisStatus().isEmpty())
            return;
        told = true;
        std::puts("analyzing");
        std::fflush(stdout);
    });
    vm->selectVideo(QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()));
    const int code = QCoreApplication::exec();
    std::puts("quit");
    std::fflush(stdout);
    // As the window goes at quit: its screens, and with them their jobs.
    vm.reset();
    return code;
}
