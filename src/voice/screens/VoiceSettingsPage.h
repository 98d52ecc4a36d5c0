#pragma once

#include <QWidget>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::voice {

class VoiceInputHistory;

// The voice input settings until the settings window exists: the global
// shortcut and the history records. (The high-frequency words sit in the AI
// and model tab.)
class VoiceSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    VoiceSettingsPage(preferences::UserPreferences& preferences, VoiceInputHistory& history,
                      QWidget* parent = nullptr);
};

} // namespace tarno::voice
