#pragma once

#include "voice/screens/ResultAlert.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarno::voice {

class HighFrequencyWordExtractor;
class VoiceInputHistory;

// Runs the high-frequency-word extraction over the whole history, shows its
// progress and the ten most frequent words, and clears the result; each
// action ends with an alert.
class HighFrequencyWordExtractionView final : public QWidget
{
    Q_OBJECT

public:
    HighFrequencyWordExtractionView(HighFrequencyWordExtractor& extractor, VoiceInputHistory& history,
                                    QWidget* parent = nullptr);

    void extractFromHistory();
    void clearWords();

    QString extractionMessage() const { return m_alert.message(); }
    bool isAlertShown() const { return m_alert.isShown(); }
    QPushButton* extractButton() const { return m_extract; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* countLabel() const { return m_count; }
    QLabel* previewLabel() const { return m_preview; }
    QLabel* progressLabel() const { return m_progress; }

Q_SIGNALS:
    // After an action set its message and opened the alert.
    void alertShown(const QString& message);

private:
    void refresh();
    void showAlert(const QString& message);

    HighFrequencyWordExtractor& m_extractor;
    VoiceInputHistory& m_history;
    QLabel* m_count = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progress = nullptr;
    QWidget* m_buttonRow = nullptr;
    QPushButton* m_extract = nullptr;
    QPushButton* m_clear = nullptr;
    QWidget* m_previewBlock = nullptr;
    QLabel* m_preview = nullptr;
    ResultAlert m_alert;
};

} // namespace tarno::voice
