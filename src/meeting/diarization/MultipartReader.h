#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <optional>

namespace tarno::meeting::diarization {

// Reads a multipart/form-data body as it arrives, in pieces of any size:
// the part named "file" goes straight to the given device, so an hour of
// audio is never held in memory; other parts are kept as short texts.
class MultipartReader final
{
public:
    // The boundary of a "multipart/form-data; boundary=…" content type; none
    // for any other type.
    static std::optional<QByteArray> boundaryOf(const QByteArray& contentType);

    MultipartReader(QByteArray boundary, QIODevice& fileSink);

    // False once the body is malformed (see error()); later data is ignored.
    bool feed(const QByteArray& data);

    bool finished() const { return m_state == State::epilogue; }
    bool hasFile() const { return m_fileSeen; }
    QString fileName() const { return m_fileName; }
    // The text of a field other than "file", none when it was not sent.
    std::optional<QByteArray> field(const QByteArray& name) const;
    QString error() const { return m_error; }

private:
    enum class State
    {
        preamble,
        headers,
        content,
        afterDelimiter,
        epilogue,
        failed,
    };
    bool fail(const QString& why);
    bool beginPart(const QByteArray& headers);
    bool emitContent(const char* data, qsizetype size);

    QByteArray m_delimiter; // "\r\n--" + boundary
    QIODevice& m_sink;
    QByteArray m_buffer;
    State m_state = State::preamble;
    QByteArray m_partName;
    bool m_inFile = false;
    bool m_fileSeen = false;
    QString m_fileName;
    QHash<QByteArray, QByteArray> m_fields;
    QString m_error;
};

} // namespace tarno::meeting::diarization
