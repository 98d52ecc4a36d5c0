#pragma once

#include "meeting/MeetingSoftwareDetector.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tarno::meeting {

class SystemAudioCaptureService;

// The content of the meeting-detected window: which application runs, the
// system-audio switch and the two buttons (Ctrl+Return starts, Ctrl+Escape
// dismisses).
class MeetingDetectionAlertView final : public QWidget
{
    Q_OBJECT

public:
    MeetingDetectionAlertView(const MeetingSoftware& meeting, SystemAudioCaptureService& systemAudio,
                              std::function<void(bool captureSystemAudio)> onStartRecording,
                              std::function<void()> onDismiss, QWidget* parent = nullptr);

    QCheckBox* systemAudioSwitch() const { return m_systemAudio; }
    QWidget* warningRow() const { return m_warning; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* symbol() const { return m_symbol; }

private:
    void updateWarning();

    SystemAudioCaptureService& m_service;
    QLabel* m_symbol = nullptr;
    QCheckBox* m_systemAudio = nullptr;
    QWidget* m_warning = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Owns the one meeting-detected window: a fixed 400 × 300 titled, closable
// window that stays on top, centred, raised and activated. Closing it by its
// title bar runs neither action. Given the detector, it dismisses the window
// (running the dismiss action) once the application it names has exited.
class MeetingDetectionWindowManager final : public QObject
{
    Q_OBJECT

public:
    MeetingDetectionWindowManager(SystemAudioCaptureService& systemAudio, MeetingSoftwareDetector* detector,
                                  QObject* parent = nullptr);
    ~MeetingDetectionWindowManager() override;

    void show(const MeetingSoftware& meeting, std::function<void(bool)> start, std::function<void()> dismiss);
    QWidget* alertWindow() const { return m_window.data(); }

private:
    void closeWindow();

    SystemAudioCaptureService& m_systemAudio;
    QPointer<QWidget> m_window;
    // The application the open window names, and its dismissal.
    std::optional<QString> m_shownBundleId;
    std::function<void()> m_dismiss;
};

} // namespace tarno::meeting
