/*
 * Connects the voice input page to the shared history, settings, desktop shortcut status and model
 * downloader, so that the view itself needs no knowledge of the downloader.
 */
#include "voice/screens/VoiceScreens.h"

#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/VoiceInputView.h"

namespace tarno::voice {

QWidget* makeVoiceInputPage(OnboardingFactory makeOnboarding, QWidget* parent)
{
    SpeechModelHooks hooks;
    hooks.checkModelExists = [] { return speech::ModelDownloader::shared().checkModelExists(); };
    hooks.watchDownloading = [](QObject* context, std::function<void(bool)> changed) {
        // With context as the receiver, Qt drops the connection when that object is destroyed, and
        // changed is not called afterwards.
        QObject::connect(&speech::ModelDownloader::shared(), &speech::ModelDownloader::isDownloadingChanged,
                         context, [changed = std::move(changed)](bool downloading) { changed(downloading); });
    };
    hooks.makeOnboarding = std::move(makeOnboarding);
    return new VoiceInputView(VoiceInputHistory::shared(), preferences::UserPreferences::shared(),
                              platform::DesktopShortcutStatus::shared(), std::move(hooks), parent);
}

} // namespace tarno::voice
