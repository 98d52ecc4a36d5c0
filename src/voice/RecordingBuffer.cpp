#include "voice/RecordingBuffer.h"

namespace tarno::voice {

void RecordingBuffer::append(const QByteArray& block)
{
    const QMutexLocker lock(&m_mutex);
    m_recorded.append(block);
    m_segment.append(block);
    ++m_appendedBlocks;
    m_appendedBytes += block.size();
}

QList<QByteArray> RecordingBuffer::takeRecorded()
{
    const QMutexLocker lock(&m_mutex);
    return std::exchange(m_recorded, {});
}

QList<QByteArray> RecordingBuffer::takeSegment()
{
    const QMutexLocker lock(&m_mutex);
    return std::exchange(m_segment, {});
}

void RecordingBuffer::clear()
{
    const QMutexLocker lock(&m_mutex);
    m_recorded.clear();
    m_segment.clear();
    m_appendedBlocks = 0;
    m_appendedBytes = 0;
}

qsizetype RecordingBuffer::appendedBlocks() const
{
    const QMutexLocker lock(&m_mutex);
    return m_appendedBlocks;
}

qint64 RecordingBuffer::appendedBytes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_appendedBytes;
}

qsizetype RecordingBuffer::recordedBlockCount() const
{
    const QMutexLocker lock(&m_mutex);
    return m_recorded.size();
}

} // namespace tarno::voice
