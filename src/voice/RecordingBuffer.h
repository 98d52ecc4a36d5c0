#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

namespace tarno::voice {

// The captured blocks of one recording ("voiceInput.recordingDataQueue"):
// every block since the start, and those since the last segment mark. The
// capture thread appends; the GUI thread takes. A block goes into both
// lists in one step.
class RecordingBuffer final
{
public:
    void append(const QByteArray& block);
    QList<QByteArray> takeRecorded();
    QList<QByteArray> takeSegment();
    void clear();
    qsizetype recordedBlockCount() const;
    // Every block and byte appended since the last clear(), taken or not.
    qsizetype appendedBlocks() const;
    qint64 appendedBytes() const;

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_recorded;
    QList<QByteArray> m_segment;
    qsizetype m_appendedBlocks = 0;
    qint64 m_appendedBytes = 0;
};

} // namespace tarno::voice
