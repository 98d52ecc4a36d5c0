#pragma once

#include "settings/MeetingSettingsValues.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tarno::meeting {
class DiarizationServiceManager;
}

namespace tarno::settings {

// The "会议与录音" tab: automatic recording, the silence detector's three
// values, and the speaker-diarization service with its speaker counts.
// Every control writes its setting at once.
class MeetingRecordingSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    MeetingRecordingSettingsTab(preferences::UserPreferences& preferences,
                                meeting::DiarizationServiceManager& service, QWidget* parent = nullptr);

    QCheckBox* toggle(const QString& text) const;
    QSlider* slider(const QString& name) const;
    // The text at the trailing end of a slider's label line.
    QString valueText(const QString& name) const;
    QPushButton* clearButton(SpeakerBound bound) const
    {
        return bound == SpeakerBound::minimum ? m_clearMin : m_clearMax;
    }
    QPushButton* serviceButton() const { return m_serviceButton; }
    bool isStartingService() const { return m_isStartingService; }
    QString statusText() const;
    QColor statusColor() const { return m_statusColor; }
    // The model line's text, empty while it is hidden.
    QString modelText() const;
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // The footer's texts as shown, top to bottom.
    QStringList footerTexts() const;

private:
    void refresh();
    void startService();

    preferences::UserPreferences& m_preferences;
    meeting::DiarizationServiceManager& m_service;
    bool m_isStartingService = false;
    std::optional<QString> m_errorMessage;
    // The message is of a start that gave up on a slow service.
    bool m_notReadyError = false;
    bool m_refreshing = false;
    QColor m_statusColor;

    QList<QCheckBox*> m_toggles;
    QCheckBox* m_captureSystemAudio = nullptr;
    struct SliderLine
    {
        QString name;
        QSlider* slider;
        QLabel* value;
    };
    QList<SliderLine> m_sliders;
    QWidget* m_diarizationDetails = nullptr;
    QLabel* m_statusDot = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_modelLine = nullptr;
    QLabel* m_modelSymbol = nullptr;
    QLabel* m_model = nullptr;
    QPushButton* m_serviceButton = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_clearMin = nullptr;
    QPushButton* m_clearMax = nullptr;
    QLabel* m_autoStartNote = nullptr;
    QLabel* m_blackHoleNote = nullptr;
    QLabel* m_silenceNote = nullptr;
    QLabel* m_diarizationNote = nullptr;
};

} // namespace tarno::settings
