#pragma once

#include "platform/DesktopShortcutStatus.h"
#include "settings/screens/ShortcutCaptureSheetView.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::settings {



// The wizard's second page: the stored shortcut, once voice input is on, and
// the button that opens the capture sheet.
class ShortcutSetupStep final : public QWidget
{
    Q_OBJECT

public:
    // desktop: what the desktop made of the shortcut, where it decides the
    // key; may be null.
    ShortcutSetupStep(preferences::UserPreferences& preferences, platform::DesktopShortcutStatus* desktop,
                      QWidget* parent = nullptr);

    bool isCapturing() const { return m_isCapturing; }
    QPushButton* captureButton() const { return m_button; }
    QLabel* desktopShortcutNote() const { return m_desktopNote; }
    void openCaptureSheet();

private:
    void refresh();

    preferences::UserPreferences& m_preferences;
    platform::DesktopShortcutStatus* m_desktop = nullptr;
    QLabel* m_desktopNote = nullptr;
    QWidget* m_current = nullptr;
    QHBoxLayout* m_keys = nullptr;
    QPushButton* m_button = nullptr;
    QPointer<ShortcutCaptureSheetView> m_sheet;
    bool m_isCapturing = false;
};

} // namespace tarno::settings
