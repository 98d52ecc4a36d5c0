#include "chat/ChatManager.h"
#include "preferences/L10n.h"
#include "preferences/LocalizationManager.h"
#include "app/CommandLine.h"
#include "app/ShortcutRegistrar.h"
#include "preferences/UserPreferences.h"
#include "app/screens/AppDelegate.h"
#include "app/screens/BackgroundWork.h"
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
#include "platform/DesktopNotification.h"
#include "platform/DesktopSession.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "richtext/screens/WebEngineSetup.h"
#include "voice/GlobalShortcutMonitor.h"
#include "voice/NullShortcutMonitor.h"
#include "voice/PortalShortcutMonitor.h"
#include "voice/PushToTalkPipeline.h"
#include "voice/TextInsertionService.h"
#include "voice/VoiceInputService.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QWindow>

#include <cstdio>
#include <optional>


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

// The launches that do their work without a window: help, version and the
// push-to-talk requests a desktop's key binding runs. Returns the exit code,
// or nothing for a normal start.
std::optional<int> runCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const app::LaunchRequest request = app::parseCommandLine(arguments);
    if (request.kind == app::LaunchRequest::Kind::run)
        return std::nullopt;
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarno"));
    const preferences::L10n& l10n = preferences::L10n::fixCurrent(platform::DefaultsStore::standard());
    switch (request.kind) {
    case app::LaunchRequest::Kind::help:
        std::fputs(l10n.text(u"cli.help").toUtf8().constData(), stdout);
        std::fputs("\n", stdout);
        return 0;
    case app::LaunchRequest::Kind::version:
        std::fputs("tarno " TARNO_VERSION "\n", stdout);
        return 0;
    case app::LaunchRequest::Kind::invalid:
        std::fputs((l10n.text(u"cli.invalid").replace(QStringLiteral("%@"), request.argument) + u'\n')
                       .toUtf8()
                       .constData(),
                   stderr);
        return 2;
    case app::LaunchRequest::Kind::pushToTalk: {
        QString refusal;
        if (platform::SingleInstance::sendRequest(platform::SingleInstance::defaultSocketPath(),
                                                  app::pushToTalkRequestLine(request.action), &refusal)) {
            if (refusal.isEmpty())
                return 0;
            // A key binding's caller sees why nothing was recorded.
            std::fputs((QStringLiteral("tarno: ") + refusal + u'\n').toUtf8().constData(), stderr);
            return 3;
        }
        std::fputs((l10n.text(u"cli.not.running") + u'\n').toUtf8().constData(), stderr);
        return 1;
    }
    case app::LaunchRequest::Kind::run:
        break;
    }
    return std::nullopt;
}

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
    if (const std::optional<int> code = runCommandLine(argc, argv))
        return *code;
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
    const QByteArray qtPlatform = platform::DesktopSession::preferredQtPlatform(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
        !qEnvironmentVariableIsEmpty("DISPLAY"), !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    if (!qtPlatform.isEmpty())
        qputenv("QT_QPA_PLATFORM", qtPlatform);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarno"));
    QApplication::setApplicationVersion(QStringLiteral(TARNO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarno"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarno/tarno.svg")));
    QApplication::setQuitOnLastWindowClosed(false);

    platform::SingleInstance instance;
    if (!instance.claim()) {
        std::fputs("tarno is already running; it was asked to bring its window to the front.\n", stdout);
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
    QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &delegate,
                     &app::AppDelegate::handleSecondLaunch);

    // The desktop-wide shortcut of an X11 session comes from the X server. On
    // Wayland the keys of other windows never reach us (not even through
    // XWayland): the desktop portal's global shortcuts give it where the
    // session has them, and the desktop's own key binding of `tarno
    // --push-to-talk=…` works everywhere.
    std::unique_ptr<voice::ShortcutMonitor> shortcutMonitor;
    const platform::DesktopSession& session = platform::DesktopSession::current();
    if (QGuiApplication::platformName() == u"xcb" &&
        session.shortcutWay() == platform::DesktopSession::ShortcutWay::x11Keys)
        shortcutMonitor = voice::GlobalShortcutMonitor::createForX11();
    else if (session.kind() == platform::DesktopSession::Kind::wayland)
        shortcutMonitor = voice::PortalShortcutMonitor::createForSession();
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
    // Compositors that focus the floating window whatever it asks get the
    // focus back from it before the paste keys.
    voice::TextInsertionService::shared().setFocusHandback(
        voice::TextInsertionService::qtFocusHandback([] { voice::WaveformWindowManager::shared().hide(); }));
    voice::TextInsertionService::shared().setUnseenPasteNotice([] {
        platform::postDesktopNotification(
            preferences::localized(u"已发送 Ctrl+V；文本也在剪贴板中，终端里请按 Ctrl+Shift+V 粘贴"));
    });
    QObject::connect(&instance, &platform::SingleInstance::pushToTalkRequested, &tarnoApp,
                     &app::TarnoApp::handlePushToTalkRequest);
    instance.setPushToTalkGate([&tarnoApp](const QString& action) { return tarnoApp.pushToTalkRefusal(action); });

    delegate.applicationDidFinishLaunching();
    // The mail's background passes go on whichever screen shows.
    app::startBackgroundWork(&application);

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
