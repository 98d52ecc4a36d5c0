#pragma once

#include "voice/ShortcutCapture.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::voice {

// Shows the push-to-talk shortcut as key badges and records a new one when
// the user presses it; the recorded key code and modifiers go straight into
// the settings, and the shell re-registers the shortcut from there.
class ShortcutCaptureView final : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutCaptureView(preferences::UserPreferences& preferences, QWidget* parent = nullptr);
    // Shows the stored shortcut and hands a recording to write instead of
    // storing the key code and modifiers itself.
    ShortcutCaptureView(preferences::UserPreferences& preferences, ShortcutCapture::Writer write,
                        QWidget* parent = nullptr);

    ShortcutCapture& capture() { return m_capture; }
    QPushButton* captureButton() const { return m_button; }
    // The texts of the current-shortcut row: the badges, or "not set".
    QStringList shownShortcut() const;
    bool isHintShown() const;

private:
    void refreshShortcut();
    void refreshCapturing();

    preferences::UserPreferences& m_preferences;
    ShortcutCapture m_capture;
    QHBoxLayout* m_badges = nullptr;
    QPushButton* m_button = nullptr;
    QWidget* m_hint = nullptr;
};

} // namespace tarno::voice
