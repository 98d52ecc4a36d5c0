#pragma once

#include "settings/screens/SettingsHooks.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tarno::settings {

// The quick tab's diagnostics: the microphone test with its alerts and the
// three-second preview of the waveform window.
class PermissionAndToolbarTests final : public QObject
{
    Q_OBJECT

public:
    // Alerts open over alertParent.
    PermissionAndToolbarTests(SettingsHooks hooks, QWidget* alertParent);

    void testMicrophonePermission();
    void handleMicrophoneAccessResult(bool granted);
    // Shows the window, and hides it 3 s later unless a dictation has shown
    // its own window meanwhile.
    void testShowToolbar();
    void cleanup();

    void showPermissionAlreadyGrantedAlert();
    void showPermissionGrantedAlert();
    void showPermissionDeniedAlert();
    // The alert last opened, while it is open.
    QMessageBox* alert() const { return m_alert; }

private:
    QMessageBox* openAlert(bool warning, const QString& titleKey, const QString& descriptionKey,
                           const QStringList& buttonKeys);

    SettingsHooks m_hooks;
    QPointer<QWidget> m_alertParent;
    QPointer<QMessageBox> m_alert;
};

} // namespace tarno::settings
