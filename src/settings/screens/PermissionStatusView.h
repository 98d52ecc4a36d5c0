#pragma once

#include "settings/screens/SettingsHooks.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarno::settings {

// The microphone and accessibility rows with their states and the way to
// grant each missing one. Reads both afresh each time it comes on screen.
class PermissionStatusView final : public QWidget
{
    Q_OBJECT

public:
    explicit PermissionStatusView(SettingsHooks hooks, QWidget* parent = nullptr);

    int microphoneStatus() const { return m_microphoneStatus; }
    bool accessibilityStatus() const { return m_accessibilityMissing == platform::AccessibilityTrust::Missing::none; }
    QLabel* microphoneText() const { return m_micText; }
    QLabel* accessibilityText() const { return m_axText; }
    QPushButton* requestButton() const { return m_request; }
    QPushButton* microphoneSettingsButton() const { return m_micSettings; }
    QPushButton* accessibilitySettingsButton() const { return m_axSettings; }

    void checkPermissions();
    void requestMicrophonePermission();
    void openMicrophoneSettings();
    void openAccessibilitySettings();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    SettingsHooks m_hooks;
    int m_microphoneStatus = 0;
    // Unknown until the first check: shown as not granted.
    platform::AccessibilityTrust::Missing m_accessibilityMissing = platform::AccessibilityTrust::Missing::display;
    bool m_accessibilityChecked = false;
    QLabel* m_micSymbol = nullptr;
    QLabel* m_micText = nullptr;
    QPushButton* m_request = nullptr;
    QPushButton* m_micSettings = nullptr;
    QLabel* m_axSymbol = nullptr;
    QLabel* m_axText = nullptr;
    QPushButton* m_axSettings = nullptr;
};

} // namespace tarno::settings
