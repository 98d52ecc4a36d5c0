/*
 * Fills the set of callbacks and pointers through which TarnoApp reaches the platform and the
 * diarization service, so the start-up sequence need not call them directly.
 */
#include "app/screens/StartupServices.h"

#include "meeting/DiarizationServiceManager.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SoundSettings.h"

namespace tarno::app {

StartupServices makeStartupServices()
{
    StartupServices services;
    // The status travels as a plain int. TarnoApp reads 0 as undetermined, 1 as restricted, 2 as
    // denied and 3 as granted, so the enum's values must keep to these numbers.
    services.microphoneStatus = [](std::function<void(int)> done) {
        platform::MicrophoneAccess::checkOnce(
            [done = std::move(done)](platform::MicrophoneStatus status) { done(static_cast<int>(status)); });
    };
    services.inputAccess = [] { return platform::AccessibilityTrust::checkSession(); };
    services.openSoundSettings = [] { platform::openSoundSettings(); };
    services.desktopShortcut = &platform::DesktopShortcutStatus::shared();
    services.startDiarization = [](std::function<void(Result<void>)> done) {
        meeting::DiarizationServiceManager::shared().startService(
            nullptr, [done = std::move(done)](const Result<void>& result) { done(result); });
    };
    return services;
}

} // namespace tarno::app
