#pragma once

#include "platform/Result.h"
#include "voice/AudioCapture.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <memory>
#include <vector>

namespace tarno::voice {

class PcmConverter;

// What one take of the buffer hands over: 16 kHz mono 16-bit PCM and how
// many captured frames it was made from.
struct RecordedPcm
{
    QByteArray pcm;
    qint64 sourceFrames = 0;
    // Captured frames that failed conversion and are missing from pcm, and
    // the first failure's message.
    qint64 lostFrames = 0;
    QString lostReason;
};

// The audio of one recording ("voiceInput.recordingDataQueue"), kept as
// 16 kHz mono 16-bit PCM: the capture thread hands in first-channel floats
// and they are converted on arrival, all through one resampler, so a
// recording holds a third of a 48 kHz capture's samples at half their size
// and its pieces join without a seam. Blocks that come before the format is
// known wait unconverted until setFormat(). It keeps every sample since the
// start, and those since the last segment mark. The capture thread
// appends; the GUI thread takes.
class RecordingBuffer final
{
public:
    RecordingBuffer();
    ~RecordingBuffer();

    void append(const float* samples, qsizetype frames);
    // The capture's format: converts what waited and everything after.
    // Fails when no converter can be made for it.
    Result<void> setFormat(const AudioInputFormat& format);
    // The capture has stopped: what the resampler still holds joins both
    // lists. Later appends are dropped until clear().
    void finish();
    RecordedPcm takeRecorded();
    RecordedPcm takeSegment();
    void clear();
    // Captured blocks whose samples the recorded list still holds.
    qsizetype recordedBlockCount() const;
    // Captured frames the recorded list holds.
    qint64 recordedSourceFrames() const;
    // Captured frames the segment list holds.
    qint64 segmentSourceFrames() const;
    // Every block and frame appended since the last clear(), taken or not.
    qsizetype appendedBlocks() const;
    qint64 appendedFrames() const;

private:
    void convertLocked(const float* samples, qsizetype frames);
    void keepLocked(const QByteArray& pcm, qint64 sourceFrames);
    void loseLocked(qint64 sourceFrames, const QString& reason);

    mutable QMutex m_mutex;
    std::shared_ptr<PcmConverter> m_converter;
    // Blocks before the format was known.
    QList<QByteArray> m_waiting;
    bool m_finished = false;
    RecordedPcm m_recorded;
    RecordedPcm m_segment;
    qsizetype m_recordedBlocks = 0;
    qsizetype m_appendedBlocks = 0;
    qint64 m_appendedFrames = 0;
};

} // namespace tarno::voice
