#pragma once

#include <QWidget>

namespace tarno::app {
class UserPreferences;
}

namespace tarno::voice {

class HighFrequencyWordExtractor;
class VoiceInputHistory;

// The voice input settings until the settings window exists: the global
// shortcut, the high-frequency words and the history records.
class VoiceSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    VoiceSettingsPage(app::UserPreferences& preferences, VoiceInputHistory& history,
                      HighFrequencyWordExtractor& extractor, QWidget* parent = nullptr);
};

} // namespace tarno::voice
