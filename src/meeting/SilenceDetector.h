#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>

namespace tarno::meeting {

// Turns a stream of audio levels into pauses and speech resumption: silent
// when the recent average is below silenceThreshold, or, once a speech
// peak above twice that threshold was heard, below relativeThreshold of
// that peak. A pause is reported on each update whose silence has lasted
// from minimumSilenceDuration up to 0.2 s beyond it. The clock is in
// seconds and injectable, so the detector can run on audio time. The log
// follows the pauses, not every flicker of the level: a pause and the
// speech after it are logged at most once per logInterval, with the pauses
// left out counted in the next line. GUI thread.
class SilenceDetector final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    explicit SilenceDetector(Clock clock = {}, QObject* parent = nullptr);

    float silenceThreshold = 0.01f;
    float relativeThreshold = 0.3f;
    double minimumSilenceDuration = 1.5;
    int windowSize = 10;
    static constexpr double logInterval = 30.0;

    void setClock(Clock clock);
    void setOnSilenceDetected(std::function<void(double duration)> callback)
    {
        m_onSilenceDetected = std::move(callback);
    }
    void setOnSpeechDetected(std::function<void()> callback) { m_onSpeechDetected = std::move(callback); }

    bool isSilent() const { return m_isSilent; }
    double currentSilenceDuration() const { return m_currentSilenceDuration; }
    float speechPeakLevel() const { return m_speechPeakLevel; }
    const QList<float>& audioLevelHistory() const { return m_history; }

    void reset();
    // Whether this update is silent, and the silence's duration after it.
    std::pair<bool, double> processAudioLevel(float level);

Q_SIGNALS:
    void isSilentChanged(bool silent);
    void currentSilenceDurationChanged(double seconds);

private:
    Clock m_clock;
    QList<float> m_history;
    std::optional<double> m_silenceStartTime;
    float m_speechPeakLevel = 0;
    bool m_hasDetectedSpeech = false;
    bool m_isSilent = false;
    // This pause's "检测到有效静音段" line is out.
    bool m_pauseLogged = false;
    // This pause was written to the log, so its end is too.
    bool m_pauseWritten = false;
    // What the silence's start looked like, for the pause's line.
    QString m_startReason;
    std::optional<double> m_lastPauseWritten;
    int m_pausesNotWritten = 0;
    double m_currentSilenceDuration = 0;
    std::function<void(double)> m_onSilenceDetected;
    std::function<void()> m_onSpeechDetected;
};

} // namespace tarno::meeting
