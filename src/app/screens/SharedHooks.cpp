/*
 * Connects separate modules by filling their hook objects with lambdas and pointers from a place
 * that includes both sides. wireSharedHooks() installs the onboarding factory, then the AI
 * sources, then the settings hooks. The installed lambdas look up the shared managers when they
 * are called, so they report the state of that moment and not that of start-up.
 */
#include "app/screens/SharedHooks.h"

#include "ai/OllamaService.h"
#include "ai/screens/AIModelSettingsTab.h"
#include "app/screens/FeatureScreens.h"
#include "correction/CommonMistakeManager.h"
#include "correction/screens/CommonMistakeManagementView.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SoundSettings.h"
#include "settings/screens/SettingsHooks.h"
#include "speech/screens/ModelFileInfoView.h"
#include "voice/HighFrequencyWordExtractor.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/HighFrequencyWordExtractionView.h"
#include "voice/screens/WaveformWindowManager.h"

namespace tarno::app {
namespace {

// What the AI client and its settings tab read of the correction dictionary,
// the frequent words and the speech model.
void wireAIContext()
{
    // The lambdas are matched by position: first the wrong and correct word pairs, then the
    // optional prompt text.
    ai::OllamaService::shared().setContextSources({
        [] {
            QList<ai::MistakePair> pairs;
            for (const auto& mistake : correction::CommonMistakeManager::shared().mistakes())
                pairs.append({mistake.wrong, mistake.correct});
            return pairs;
        },
        []() -> std::optional<QString> {
            const auto& words = voice::HighFrequencyWordExtractor::shared();
            // Returning nullopt tells the client that there are no words to add, which an empty
            // prompt text would not make clear.
            if (words.highFrequencyWords().isEmpty())
                return std::nullopt;
            return words.promptText();
        },
    });
    // Matched by position again: dictionary page, number of dictionary entries, frequent-word
    // page, model file page. The page lambdas create a new widget under the given parent on each
    // call.
    ai::AIModelSettingsTab::sharedHooks() = {
        [](QWidget* parent) -> QWidget* { return new correction::CommonMistakeManagementView(parent); },
        [] { return static_cast<int>(correction::CommonMistakeManager::shared().mistakes().size()); },
        [](QWidget* parent) -> QWidget* {
            return new voice::HighFrequencyWordExtractionView(voice::HighFrequencyWordExtractor::shared(),
                                                              voice::VoiceInputHistory::shared(), parent);
        },
        [](QWidget* parent) -> QWidget* { return new speech::ModelFileInfoView(parent); },
    };
}

// What the settings screens read of the system.
void wireSettings()
{
    settings::SettingsHooks& hooks = settings::SettingsHooks::shared();
    // The hook's callback takes an int, so the status enum is cast on the way. done is moved into
    // the inner lambda because it must still exist if the answer comes after this lambda has
    // returned.
    hooks.microphoneStatus = [](std::function<void(int)> done) {
        platform::MicrophoneAccess::checkOnce(
            [done = std::move(done)](platform::MicrophoneStatus status) { done(static_cast<int>(status)); });
    };
    hooks.accessibilityCheck = [] { return platform::AccessibilityTrust::checkSession(); };
    hooks.desktopShortcut = &platform::DesktopShortcutStatus::shared();
    hooks.openMicrophoneSettings = [] { platform::openSoundSettings(); };
    hooks.waveformWindow = &voice::WaveformWindowManager::shared();
    hooks.history = &voice::VoiceInputHistory::shared();
}

} // namespace

void wireSharedHooks()
{
    // The speech model's status row opens the first-run wizard to download the model.
    speech::ModelFileInfoView::setOnboardingFactory(&makeOnboardingView);
    wireAIContext();
    wireSettings();
}

} // namespace tarno::app
