#pragma once

#include "settings/screens/PermissionStatusView.h"
#include "settings/screens/SettingsHooks.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarno::preferences {
class LocalizationManager;
class UserPreferences;
} // namespace tarno::preferences

namespace tarno::voice {
class ShortcutCaptureView;
}

namespace tarno::settings {

class PermissionAndToolbarTests;


// The "快速配置" tab: voice input, its shortcut, the recognition language,
// the waveform window's look, the diagnostics and the interface language.
class QuickSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    QuickSettingsTab(preferences::UserPreferences& preferences, preferences::LocalizationManager& localization,
                     SettingsHooks hooks, QWidget* parent = nullptr);

    QCheckBox* voiceInputToggle() const { return m_enable; }
    QWidget* voiceBlock() const { return m_block; }
    QComboBox* recognitionPicker() const { return m_recognition; }
    QComboBox* positionPicker() const { return m_position; }
    QComboBox* sizePicker() const { return m_size; }
    QComboBox* colorPicker() const { return m_color; }
    QComboBox* languagePicker() const { return m_language; }
    QWidget* autoDetectHint() const { return m_autoHint; }
    QLabel* shortFooter() const { return m_shortFooter; }
    QWidget* fnHint() const { return m_fnHint; }
    QWidget* controlHints() const { return m_controlHints; }
    QLabel* currentShortcutLine() const { return m_currentShortcut; }
    // Where the desktop decides the key: what it bound; hidden otherwise.
    QLabel* desktopShortcutNote() const { return m_desktopNote; }
    PermissionStatusView* permissionView() const { return m_permissions; }
    voice::ShortcutCaptureView* shortcutCapture() const { return m_capture; }
    PermissionAndToolbarTests& tests() const { return *m_tests; }
    QPushButton* microphoneTestButton() const { return m_micTest; }
    QPushButton* toolbarTestButton() const { return m_toolbarTest; }
    QPushButton* cleanupButton() const { return m_cleanup; }

    // The language picker's choice.
    void chooseInterfaceLanguage(const QString& code);

private:
    void refresh();
    void buildFooter();

    preferences::UserPreferences& m_preferences;
    preferences::LocalizationManager& m_localization;
    SettingsHooks m_hooks;
    PermissionAndToolbarTests* m_tests = nullptr;
    QCheckBox* m_enable = nullptr;
    QWidget* m_block = nullptr;
    voice::ShortcutCaptureView* m_capture = nullptr;
    QLabel* m_desktopNote = nullptr;
    QComboBox* m_recognition = nullptr;
    QWidget* m_autoHint = nullptr;
    QComboBox* m_position = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_color = nullptr;
    QPushButton* m_micTest = nullptr;
    QPushButton* m_toolbarTest = nullptr;
    QPushButton* m_cleanup = nullptr;
    QVBoxLayout* m_footerLayout = nullptr;
    QLabel* m_shortFooter = nullptr;
    QPointer<QWidget> m_longFooter;
    QPointer<PermissionStatusView> m_permissions;
    QPointer<QWidget> m_fnHint;
    QPointer<QWidget> m_controlHints;
    QPointer<QLabel> m_currentShortcut;
    QComboBox* m_language = nullptr;
};

} // namespace tarno::settings
