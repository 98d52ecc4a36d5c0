/*
 * Cuts a multipart body into parts with a state machine that survives any split of the input.
 * feed() appends each piece to one buffer and loops: it skips the preamble, then goes round
 * delimiter, headers and content until the closing delimiter. Each state consumes what it has
 * understood and returns true when it needs more bytes. beginPart() decides where the content that
 * follows goes, and emitContent() sends it there, to the device or to a field. The first failure
 * is final, and its message stays in m_error.
 */
#include "meeting/diarization/MultipartReader.h"

#include <QList>

namespace tarno::meeting::diarization {
namespace {

// These caps bound what is held in memory while a terminator has yet to arrive, and how long a
// text field may grow.
constexpr qsizetype kMaxHeaders = 8 * 1024;
constexpr qsizetype kMaxField = 1024;
constexpr qsizetype kMaxPreamble = 8 * 1024;

// The value of `key="…"` (or unquoted) in a header's parameters.
std::optional<QByteArray> parameter(const QByteArray& header, const QByteArray& key)
{
    // Piece 0 is the header's main value, so the search starts at 1. The name found is lowered
    // before comparing, so key must be passed in lower case; the value keeps its case.
    const QList<QByteArray> pieces = header.split(';');
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i].trimmed();
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0 || piece.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray value = piece.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> MultipartReader::boundaryOf(const QByteArray& contentType)
{
    if (contentType.split(';').first().trimmed().toLower() != "multipart/form-data")
        return std::nullopt;
    std::optional<QByteArray> boundary = parameter(contentType, "boundary");
    // A boundary has 1 to 70 characters by the MIME standard; an empty one would make any line
    // starting with two hyphens a delimiter.
    if (!boundary || boundary->isEmpty() || boundary->size() > 70)
        return std::nullopt;
    return boundary;
}

MultipartReader::MultipartReader(QByteArray boundary, QIODevice& fileSink)
    : m_delimiter("\r\n--" + boundary), m_sink(fileSink)
{
    // The first delimiter may start the body without a line end before it.
    m_buffer = "\r\n";
}

std::optional<QByteArray> MultipartReader::field(const QByteArray& name) const
{
    const auto it = m_fields.constFind(name);
    if (it == m_fields.constEnd())
        return std::nullopt;
    return *it;
}

// Returns false so that callers can record the error and give up in one statement.
bool MultipartReader::fail(const QString& why)
{
    m_state = State::failed;
    m_error = why;
    m_buffer.clear();
    return false;
}

bool MultipartReader::beginPart(const QByteArray& headers)
{
    std::optional<QByteArray> name;
    // Header lines end in CR LF: the split takes the LF and trimmed() the CR.
    for (const QByteArray& line : headers.split('\n')) {
        const QByteArray text = line.trimmed();
        const qsizetype colon = text.indexOf(':');
        if (colon < 0 || text.left(colon).trimmed().toLower() != "content-disposition")
            continue;
        const QByteArray value = text.mid(colon + 1).trimmed();
        if (value.split(';').first().trimmed().toLower() != "form-data")
            return fail(QStringLiteral("表单部分的 Content-Disposition 不是 form-data"));
        name = parameter(value, "name");
        if (std::optional<QByteArray> file = parameter(value, "filename"))
            m_fileName = QString::fromUtf8(*file);
    }
    if (!name)
        return fail(QStringLiteral("表单部分缺少名称 (Content-Disposition name)"));
    m_partName = *name;
    m_inFile = m_partName == "file";
    if (m_inFile) {
        // A second file would be appended to the first in the same device.
        if (m_fileSeen)
            return fail(QStringLiteral("表单中有多个 file 部分"));
        m_fileSeen = true;
    } else if (m_fields.contains(m_partName)) {
        return fail(QStringLiteral("表单字段重复: ") + QString::fromUtf8(m_partName));
    } else {
        // Registers the field before any content comes, so one sent empty is still reported as
        // present, and a repeat is noticed even then.
        m_fields.insert(m_partName, {});
    }
    return true;
}

bool MultipartReader::emitContent(const char* data, qsizetype size)
{
    if (size == 0)
        return true;
    if (m_inFile) {
        if (m_sink.write(data, size) != size)
            return fail(QStringLiteral("无法保存上传的音频: ") + m_sink.errorString());
        return true;
    }
    QByteArray& value = m_fields[m_partName];
    // Checked before appending: 1000 stored bytes take 24 more, but not 25.
    if (value.size() + size > kMaxField)
        return fail(QStringLiteral("表单字段过长: ") + QString::fromUtf8(m_partName));
    value.append(data, size);
    return true;
}

bool MultipartReader::feed(const QByteArray& data)
{
    if (m_state == State::failed)
        return false;
    if (m_state == State::epilogue)
        return true;
    m_buffer.append(data);
    for (;;) {
        switch (m_state) {
        case State::preamble: {
            const qsizetype at = m_buffer.indexOf(m_delimiter);
            if (at < 0) {
                if (m_buffer.size() > kMaxPreamble)
                    return fail(QStringLiteral("请求体中找不到 multipart 分隔符"));
                return true;
            }
            m_buffer.remove(0, at + m_delimiter.size());
            m_state = State::afterDelimiter;
            break;
        }
        case State::afterDelimiter:
            // The two bytes after a delimiter tell the closing one ("--") from one that opens a
            // part (CR LF), so both must be there first.
            if (m_buffer.size() < 2)
                return true;
            if (m_buffer.startsWith("--")) {
                m_state = State::epilogue;
                m_buffer.clear();
                return true;
            }
            if (!m_buffer.startsWith("\r\n"))
                return fail(QStringLiteral("multipart 分隔符后的格式无效"));
            m_buffer.remove(0, 2);
            m_state = State::headers;
            break;
        case State::headers: {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHeaders)
                    return fail(QStringLiteral("表单部分的头过长"));
                return true;
            }
            if (!beginPart(m_buffer.left(end)))
                return false;
            // The 4 is the blank line's CR LF CR LF, which belongs to neither headers nor content.
            m_buffer.remove(0, end + 4);
            m_state = State::content;
            break;
        }
        case State::content: {
            const qsizetype at = m_buffer.indexOf(m_delimiter);
            if (at < 0) {
                // Keep what could be the start of a delimiter.
                const qsizetype safe = m_buffer.size() - (m_delimiter.size() - 1);
                if (safe > 0) {
                    if (!emitContent(m_buffer.constData(), safe))
                        return false;
                    m_buffer.remove(0, safe);
                }
                return true;
            }
            if (!emitContent(m_buffer.constData(), at))
                return false;
            m_buffer.remove(0, at + m_delimiter.size());
            m_state = State::afterDelimiter;
            break;
        }
        case State::epilogue:
        case State::failed:
            return m_state == State::epilogue;
        }
    }
}

} // namespace tarno::meeting::diarization
