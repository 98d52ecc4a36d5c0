#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace tarno::meeting {

// The meeting's microphone WAV, written while a recording stops: a 44-byte
// PCM header whose two sizes are 0 at creation and brought up to date each
// time the data reaches or passes a multiple of 1 MiB, and at close. The
// sizes stop at what 32 bits can describe. GUI thread.
class MeetingWavFile final
{
public:
    static constexpr quint32 headerSize = 44;
    static constexpr qint64 headerInterval = 1048576;
    // The most data a header can describe (its RIFF size is this + 36).
    static constexpr qint64 maxDataSize = 0xFFFFFFFFLL - 36;

    MeetingWavFile();
    ~MeetingWavFile();
    MeetingWavFile(const MeetingWavFile&) = delete;
    MeetingWavFile& operator=(const MeetingWavFile&) = delete;

    // The canonical header; dataSize 0 gives the two zero sizes of a new file.
    static QByteArray header(qint64 dataSize, quint32 sampleRate, quint16 channels, bool zeroSizes = false);
    // One complete file in one write, replacing any file there (0600).
    static Result<void> save(const QByteArray& pcm, double sampleRate, int channels, const QString& path);

    // A file whose writer died keeps the sizes of its last header update:
    // they are set from the file's length (whole samples only). The data's
    // size in bytes; an error when the file is no WAV of ours.
    static Result<qint64> repairHeader(const QString& path);

    // Creates path (removing an earlier file) with the empty header.
    void initialize(const QString& path);
    void append(const QByteArray& pcm);
    void updateHeader();
    void close();

    bool isOpen() const { return m_file != nullptr; }
    // The open file's path; empty when none is open.
    QString path() const { return m_path; }
    qint64 dataSize() const { return m_dataSize; }

private:
    std::unique_ptr<QFile> m_file;
    QString m_path;
    qint64 m_dataSize = 0;
    quint32 m_sampleRate = 16000;
    quint16 m_channels = 1;
};

} // namespace tarno::meeting
