#include "chat/ChatManager.h"
#include "preferences/L10n.h"
#include "preferences/LocalizationManager.h"
#include "app/ShortcutRegistrar.h"
#include "preferences/UserPreferences.h"
#include "app/screens/AppDelegate.h"
#include "app/screens/ContentView.h"
#include "app/screens/FeatureScreens.h"
#include "app/screens/MainWindowPlacement.h"
#include "app/screens/SharedHooks.h"
#include "app/screens/StartupServices.h"
#include "app/screens/TarnoApp.h"
#include "app/screens/WindowActivation.h"
#include "ai/OllamaService.h"
#include "intel/WordClassLexicon.h"
#include "platform/Allocator.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "richtext/screens/WebEngineSetup.h"
#include "voice/GlobalShortcutMonitor.h"
#include "voice/NullShortcutMonitor.h"
#include "voice/PushToTalkPipeline.h"
#include "voice/VoiceInputService.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QWindow>

#include <cstdio>


using namespace tarno;

namespace {

// For the start-up benchmark: prints when the main window is first on screen.
class FirstExposeReporter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            std::fprintf(stderr, "tarno-bench: first-expose-epoch-ms=%lld\n",
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stderr);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

void reportFirstExposeIfAsked(QWidget& window)
{
    if (qEnvironmentVariableIsEmpty("TARNO_BENCH_STARTUP"))
        return;
    window.winId(); // creates the native window so its handle exists
    window.windowHandle()->installEventFilter(new FirstExposeReporter(&window));
}

} // namespace

int main(int argc, char** argv)
{
    platform::tuneAllocator();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("tarno: no display found (DISPLAY is not set); start it from a desktop session.\n", stderr);
        return 1;
    }

    richtext::prepareWebEngine();
    // Chat videos play through FFmpeg; the GStreamer backend crashes when its
    // plugins are missing.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarno"));
    QApplication::setApplicationVersion(QStringLiteral(TARNO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarno"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarno/tarno.svg")));
    QApplication::setQuitOnLastWindowClosed(false);

    platform::SingleInstance instance;
    if (!instance.claim()) {
        std::fputs("tarno is already running; its window was brought back.\n", stdout);
        return 0;
    }
    platform::TerminationSignals termination;
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &application,
                     [] { QApplication::quit(); });

    // Intel keywords need the word-class lexicon; reading it takes a worker
    // thread a tenth of a second, done before anyone opens the briefings.
    intel::WordClassLexicon::shared();

    platform::DefaultsStore& defaults = platform::DefaultsStore::standard();
    preferences::LocalizationManager::installQtTranslations(
        preferences::LocalizationManager::applyLaunchLanguage(defaults));
    preferences::UserPreferences& preferences = preferences::UserPreferences::shared();
    // Chat keeps its lists in files of their own: made now, it moves the
    // lists an older version kept in the defaults at this start, as the other
    // stores do, not only once the chat is first opened. Its load runs on its
    // own thread.
    chat::ChatManager::shared();
    app::wireSharedHooks();

    app::AppDelegate delegate;
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate, &app::AppDelegate::applicationWillTerminate);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &delegate, &app::AppDelegate::lastWindowClosed);
    QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &delegate, &app::AppDelegate::handleReopen);

    // The desktop-wide shortcut needs X11; elsewhere nothing watches the keys.
    std::unique_ptr<voice::ShortcutMonitor> shortcutMonitor;
    if (QGuiApplication::platformName() == u"xcb")
        shortcutMonitor = voice::GlobalShortcutMonitor::createForX11();
    else
        shortcutMonitor = std::make_unique<voice::NullShortcutMonitor>();
    app::ShortcutRegistrar shortcuts(
        [&preferences] {
            return app::ShortcutConfig{preferences.enableVoiceInput(), preferences.voiceInputShortcutKeyCode(),
                                       preferences.voiceInputShortcutModifiers()};
        },
        *shortcutMonitor);
    app::TarnoApp tarnoApp(preferences, defaults, shortcuts, app::makeStartupServices());
    voice::PushToTalkPipeline pushToTalk(
        preferences, voice::VoiceInputService::shared(), voice::WaveformWindowManager::shared(),
        ai::OllamaService::shared(),
        voice::PushToTalkPipeline::standardServices([&tarnoApp] { tarnoApp.showMicrophonePermissionWarning(); }));
    tarnoApp.setPushToTalk(&pushToTalk);

    delegate.applicationDidFinishLaunching();

    app::ContentView window(preferences);
    app::markAsMainWindow(window);
    window.resize(800, 600);
    // The size and place the user left it at, from the last launch. They are
    // kept in a file of their own: a window move is no settings change, and
    // the settings' observers (the shortcut registration) need not hear of it.
    platform::DefaultsStore windowState(platform::AppPaths::configDir() + QStringLiteral("/window-state.json"));
    app::MainWindowPlacement placement(window, windowState);
    placement.restore();
    QObject::connect(&application, &QApplication::aboutToQuit, &placement, [&placement, &windowState] {
        placement.save();
        windowState.flush();
    });
    QObject::connect(&window, &app::ContentView::contentAppeared, &tarnoApp, &app::TarnoApp::launchStartupTask);
    reportFirstExposeIfAsked(window);
    window.show();

    const int code = QApplication::exec();
    defaults.flush();
    return code;
}
