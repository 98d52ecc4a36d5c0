#pragma once

#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcutStatus.h"

#include <QUrl>

#include <functional>

namespace tarno::voice {
class VoiceInputHistory;
class WaveformWindowManager;
} // namespace tarno::voice

namespace tarno::settings {

// The system pieces the settings screens use; the composition root fills
// them in, tests their own. Missing ones do nothing.
struct SettingsHooks
{
    // The microphone's capture status, 0 to 3, possibly later.
    std::function<void(std::function<void(int status)> done)> microphoneStatus;
    // What keyboard watching and typing lack, if anything.
    std::function<platform::AccessibilityTrust::Missing()> accessibilityCheck;
    std::function<void()> openMicrophoneSettings;
    // Nothing grants accessibility on X11, so there is no pane to open.
    std::function<void()> openAccessibilitySettings;
    // Opens a web address (https only reach it).
    std::function<void(const QUrl&)> openLink;
    voice::WaveformWindowManager* waveformWindow = nullptr;
    voice::VoiceInputHistory* history = nullptr;
    // What the desktop made of the shortcut where it decides the key.
    platform::DesktopShortcutStatus* desktopShortcut = nullptr;

    static SettingsHooks& shared();
};

} // namespace tarno::settings
