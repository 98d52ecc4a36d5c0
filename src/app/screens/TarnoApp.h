#pragma once

#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/Result.h"

#include <QObject>

#include <functional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::voice {
class PushToTalkPipeline;
}

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::app {

class ShortcutRegistrar;

// What the start-up sequence asks of the system; injected so tests can
// stand in for the microphone, the X11 session and the diarization service.
struct StartupServices
{
    // Reports the audio capture status: 0 undecided, 1 restricted, 2 denied,
    // 3 authorised. May answer on any thread.
    std::function<void(std::function<void(int)>)> microphoneStatus;
    // What watching and posting keys lack (our form of accessibility trust).
    std::function<platform::AccessibilityTrust::Missing()> inputAccess;
    // Starts the local speaker-diarization service; absent when none exists.
    std::function<void(std::function<void(Result<void>)>)> startDiarization;
    // Opens the desktop's sound settings for the permission alert.
    std::function<void()> openSoundSettings;
    // What the desktop made of the shortcut where it decides the key; absent
    // where nothing asks it.
    platform::DesktopShortcutStatus* desktopShortcut = nullptr;
};

// The start-up sequence that follows the main window's content appearing:
// clean-up, titles, the permission checks, the shortcut and the optional
// diarization service.
class TarnoApp final : public QObject
{
    Q_OBJECT

public:
    TarnoApp(preferences::UserPreferences& preferences, platform::DefaultsStore& defaults, ShortcutRegistrar& shortcuts,
             StartupServices services, QObject* parent = nullptr);

    void launchStartupTask();
    void runStartupSequence();
    void beginStartupChecks();
    void autoStartDiarizationIfNeeded();
    void checkMicrophonePermission();
    void checkAccessibilityPermission();
    // The start-up refusal's alert (informational) and the press's (warning).
    void showMicrophonePermissionAlert();
    void showMicrophonePermissionWarning();
    // The dictation the global shortcut runs; without one the keys do nothing.
    void setPushToTalk(voice::PushToTalkPipeline* pipeline) { m_pushToTalk = pipeline; }
    // `tarno --push-to-talk=press|release|toggle` from another process: the
    // same as the shortcut going down or up; toggle ends a dictation that
    // is running and starts one otherwise.
    void handlePushToTalkRequest(const QString& action);
    // Why that request would start no dictation now; none when it would.
    std::optional<QString> pushToTalkRefusal(const QString& action) const;

Q_SIGNALS:
    void microphoneAlertShown();

private:
    void shortcutPressed(bool control);
    void shortcutReleased(bool control);
    void presentMicrophoneAlert(bool warning);
    // The Wayland session's lines: the shortcut's way once the desktop has
    // answered, then the paste keys'.
    void logWaylandWays(platform::AccessibilityTrust::Missing missing);

    preferences::UserPreferences& m_preferences;
    platform::DefaultsStore& m_defaults;
    ShortcutRegistrar& m_shortcuts;
    StartupServices m_services;
    voice::PushToTalkPipeline* m_pushToTalk = nullptr;
    // Between a press and its release, from the shortcut or a request.
    bool m_pushToTalkDown = false;
};

} // namespace tarno::app
