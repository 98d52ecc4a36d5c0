#include "meeting/SilenceDetector.h"

#include "platform/Log.h"

#include <QElapsedTimer>

namespace tarno::meeting {
namespace {
constexpr auto kSilenceDetectorType = u"SilenceDetector";
// How far past the minimum a silence is still reported.
constexpr double kReportBand = 0.2;

SilenceDetector::Clock steadyClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return static_cast<double>(timer->nsecsElapsed()) / 1e9; };
}
} // namespace

SilenceDetector::SilenceDetector(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : steadyClock())
{
}

void SilenceDetector::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : steadyClock();
}

void SilenceDetector::reset()
{
    m_history.clear();
    m_silenceStartTime.reset();
    m_speechPeakLevel = 0;
    m_hasDetectedSpeech = false;
    m_pauseLogged = false;
    m_pauseWritten = false;
    m_lastPauseWritten.reset();
    m_pausesNotWritten = 0;
    if (m_isSilent) {
        m_isSilent = false;
        Q_EMIT isSilentChanged(false);
    }
    m_currentSilenceDuration = 0;
    Q_EMIT currentSilenceDurationChanged(0);
}

std::pair<bool, double> SilenceDetector::processAudioLevel(float level)
{
    const double now = m_clock();
    m_history.append(level);
    if (m_history.size() > windowSize)
        m_history.removeFirst();
    float sum = 0;
    for (float l : std::as_const(m_history))
        sum += l;
    const float average = sum / static_cast<float>(m_history.size());

    if (m_speechPeakLevel < level) {
        m_speechPeakLevel = level;
        m_hasDetectedSpeech = true;
    }
    const bool absolute = average < silenceThreshold;
    const bool relative = m_hasDetectedSpeech && 2 * silenceThreshold < m_speechPeakLevel &&
                          average < m_speechPeakLevel * relativeThreshold;
    const bool silentNow = absolute || relative;

    if (silentNow) {
        if (!m_isSilent) {
            m_silenceStartTime = now;
            m_isSilent = true;
            m_pauseLogged = false;
            m_pauseWritten = false;
            Q_EMIT isSilentChanged(true);
            // Written only if the silence turns out to be a pause.
            m_startReason = QStringLiteral("(") +
                            (absolute ? QStringLiteral("绝对阈值") : QStringLiteral("相对下降")) +
                            QStringLiteral("), 当前电平=") + QString::asprintf("%.4f", static_cast<double>(average)) +
                            QStringLiteral(", 峰值=") +
                            QString::asprintf("%.4f", static_cast<double>(m_speechPeakLevel));
        }
        if (m_silenceStartTime) {
            const double duration = now - *m_silenceStartTime;
            m_currentSilenceDuration = duration;
            Q_EMIT currentSilenceDurationChanged(duration);
            if (minimumSilenceDuration <= duration && duration - minimumSilenceDuration < kReportBand) {
                // Every level inside the band is reported; the log says it once per pause,
                // and of a run of pauses once per interval.
                if (!m_pauseLogged) {
                    if (!m_lastPauseWritten || now - *m_lastPauseWritten >= logInterval) {
                        QString line = QStringLiteral("检测到有效静音段,持续时长: ") +
                                       QString::asprintf("%.2f", duration) + QStringLiteral("秒 ") + m_startReason;
                        if (m_pausesNotWritten > 0)
                            line += QStringLiteral(", 此前另有 ") + QString::number(m_pausesNotWritten) +
                                    QStringLiteral(" 次停顿");
                        logLine(u"🔇", kSilenceDetectorType, line);
                        m_lastPauseWritten = now;
                        m_pausesNotWritten = 0;
                        m_pauseWritten = true;
                    } else {
                        ++m_pausesNotWritten;
                    }
                }
                m_pauseLogged = true;
                if (m_onSilenceDetected)
                    m_onSilenceDetected(duration);
            }
        }
    } else {
        if (m_isSilent) {
            if (std::exchange(m_pauseWritten, false))
                logLine(u"🔊", kSilenceDetectorType, u"检测到语音恢复");
            if (m_onSpeechDetected)
                m_onSpeechDetected();
            m_speechPeakLevel = 0;
            m_hasDetectedSpeech = false;
        }
        if (m_isSilent) {
            m_isSilent = false;
            Q_EMIT isSilentChanged(false);
        }
        m_silenceStartTime.reset();
        m_currentSilenceDuration = 0;
        Q_EMIT currentSilenceDurationChanged(0);
    }
    return {silentNow, m_currentSilenceDuration};
}

} // namespace tarno::meeting
