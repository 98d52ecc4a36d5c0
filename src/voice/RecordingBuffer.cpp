/*
 * Converts captured audio as it arrives and adds the result to two independent lists, one for the
 * whole recording and one for the current segment. append() holds raw blocks back until
 * setFormat() supplies the converter; finish() drains that converter and shuts the buffer to new
 * audio until clear(). One mutex guards the state, and the methods ending in Locked expect their
 * caller to hold it.
 */
#include "voice/RecordingBuffer.h"

#include "voice/PcmConverter.h"

namespace tarno::voice {

RecordingBuffer::RecordingBuffer() = default;

RecordingBuffer::~RecordingBuffer() = default;

void RecordingBuffer::append(const float* samples, qsizetype frames)
{
    if (frames <= 0)
        return;
    const QMutexLocker lock(&m_mutex);
    if (m_finished)
        return;
    // Counted before conversion, so blocks that wait or fail to convert are included.
    ++m_appendedBlocks;
    ++m_recordedBlocks;
    m_appendedFrames += frames;
    if (!m_converter) {
        // Copied, so the caller's samples need to stay valid just for this call; 480 frames take
        // 1920 bytes.
        m_waiting.append(QByteArray(reinterpret_cast<const char*>(samples), frames * qsizetype(sizeof(float))));
        return;
    }
    convertLocked(samples, frames);
}

Result<void> RecordingBuffer::setFormat(const AudioInputFormat& format)
{
    // Made before the lock is taken, so append() is not held up meanwhile. On failure the buffer
    // stays as it was.
    Result<std::shared_ptr<PcmConverter>> made = PcmConverter::create(format, 16000.0, 1);
    if (!made)
        return made.error();
    const QMutexLocker lock(&m_mutex);
    m_converter = made.value();
    // Done under the same lock as the assignment, so no newer block reaches the resampler ahead of
    // these.
    for (const QByteArray& block : std::exchange(m_waiting, {}))
        convertLocked(reinterpret_cast<const float*>(block.constData()), block.size() / qsizetype(sizeof(float)));
    return {};
}

void RecordingBuffer::convertLocked(const float* samples, qsizetype frames)
{
    Result<QByteArray> pcm = m_converter->feed(samples, frames);
    if (pcm)
        keepLocked(pcm.value(), frames);
    else
        // Told at the next take: the capture thread does not log per block.
        loseLocked(frames, pcm.error().message);
}

void RecordingBuffer::loseLocked(qint64 sourceFrames, const QString& reason)
{
    for (RecordedPcm* list : {&m_recorded, &m_segment}) {
        list->lostFrames += sourceFrames;
        if (list->lostReason.isEmpty())
            list->lostReason = reason;
    }
}

void RecordingBuffer::keepLocked(const QByteArray& pcm, qint64 sourceFrames)
{
    m_recorded.pcm.append(pcm);
    m_recorded.sourceFrames += sourceFrames;
    m_segment.pcm.append(pcm);
    m_segment.sourceFrames += sourceFrames;
}

void RecordingBuffer::finish()
{
    const QMutexLocker lock(&m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    if (!m_converter)
        return;
    Result<QByteArray> tail = m_converter->flush();
    // Zero frames here and below: the frames behind the tail were counted when they were fed.
    if (!tail)
        loseLocked(0, tail.error().message);
    else if (!tail.value().isEmpty())
        keepLocked(tail.value(), 0);
}

RecordedPcm RecordingBuffer::takeRecorded()
{
    const QMutexLocker lock(&m_mutex);
    m_recordedBlocks = 0;
    return std::exchange(m_recorded, {});
}

// Leaves the recorded list and its block count alone, so the same audio can still be taken there.
RecordedPcm RecordingBuffer::takeSegment()
{
    const QMutexLocker lock(&m_mutex);
    return std::exchange(m_segment, {});
}

void RecordingBuffer::clear()
{
    const QMutexLocker lock(&m_mutex);
    m_converter.reset();
    m_waiting.clear();
    m_finished = false;
    m_recorded = {};
    m_segment = {};
    m_recordedBlocks = 0;
    m_appendedBlocks = 0;
    m_appendedFrames = 0;
}

qsizetype RecordingBuffer::appendedBlocks() const
{
    const QMutexLocker lock(&m_mutex);
    return m_appendedBlocks;
}

qint64 RecordingBuffer::appendedFrames() const
{
    const QMutexLocker lock(&m_mutex);
    return m_appendedFrames;
}

qint64 RecordingBuffer::recordedSourceFrames() const
{
    const QMutexLocker lock(&m_mutex);
    return m_recorded.sourceFrames;
}

qint64 RecordingBuffer::segmentSourceFrames() const
{
    const QMutexLocker lock(&m_mutex);
    return m_segment.sourceFrames;
}

qsizetype RecordingBuffer::recordedBlockCount() const
{
    const QMutexLocker lock(&m_mutex);
    return m_recordedBlocks;
}

} // namespace tarno::voice
