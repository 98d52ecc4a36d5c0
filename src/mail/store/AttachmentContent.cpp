#include "mail/store/AttachmentContent.h"

#include "mail/store/MimeDecoding.h"
#include "mail/store/TextEncoding.h"

#include <QList>
#include <QMap>

#include <algorithm>

namespace tarno::mail {
namespace {

struct RawPart
{
    MimeHeaderMap headers;
    QByteArray body;
};

QString headerText(const QByteArray& bytes)
{
    if (auto text = TextEncoding::utf8().decode(bytes))
        return *text;
    return QString::fromLatin1(bytes);
}

// Headers and body of an entity; its header block ends at the first empty
// line (LF or CR LF).
RawPart splitPart(const QByteArray& entity)
{
    RawPart part;
    qsizetype bodyStart = -1;
    qsizetype headerEnd = -1;
    for (qsizetype lineStart = 0; lineStart <= entity.size();) {
        qsizetype lineEnd = entity.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = entity.size();
        const qsizetype contentEnd =
            lineEnd > lineStart && entity.at(lineEnd - 1) == '\r' ? lineEnd - 1 : lineEnd;
        if (contentEnd == lineStart) {
            headerEnd = lineStart;
            bodyStart = qMin(lineEnd + 1, entity.size());
            break;
        }
        lineStart = lineEnd + 1;
    }
    if (headerEnd < 0)
        return part;
    QByteArray block = entity.left(headerEnd);
    block.replace("\r\n", "\n");
    part.headers = parseHeaderBlock(headerText(block));
    part.body = entity.mid(bodyStart);
    return part;
}

// The entities between "--boundary" lines, without the line break before
// each delimiter.
QList<QByteArray> splitMultipart(const QByteArray& body, const QByteArray& boundary)
{
    QList<QByteArray> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype partStart = -1;
    for (qsizetype lineStart = 0; lineStart < body.size();) {
        qsizetype lineEnd = body.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = body.size();
        const QByteArrayView line(body.constData() + lineStart, lineEnd - lineStart);
        if (line.startsWith(delimiter)) {
            const QByteArrayView rest = line.sliced(delimiter.size()).trimmed();
            if (rest.isEmpty() || rest == "--") {
                if (partStart >= 0) {
                    qsizetype end = lineStart;
                    if (end > partStart && body.at(end - 1) == '\n')
                        --end;
                    if (end > partStart && body.at(end - 1) == '\r')
                        --end;
                    parts.append(body.mid(partStart, end - partStart));
                }
                if (rest == "--")
                    return parts;
                partStart = lineEnd + 1;
            }
        }
        lineStart = lineEnd + 1;
    }
    if (partStart >= 0 && partStart < body.size())
        parts.append(body.mid(partStart));
    return parts;
}

QByteArray undoTransferEncoding(const QByteArray& body, const QString& encoding)
{
    if (encoding == u"base64")
        return QByteArray::fromBase64(body);
    if (encoding == u"quoted-printable") {
        QByteArray out;
        out.reserve(body.size());
        for (qsizetype i = 0; i < body.size(); ++i) {
            const char c = body.at(i);
            if (c != '=') {
                out.append(c);
                continue;
            }
            if (i + 1 < body.size() && body.at(i + 1) == '\n') {
                i += 1;
                continue;
            }
            if (i + 2 < body.size() && body.at(i + 1) == '\r' && body.at(i + 2) == '\n') {
                i += 2;
                continue;
            }
            if (i + 2 < body.size()) {
                bool ok = false;
                const int value = QByteArray(body.constData() + i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out.append(static_cast<char>(value));
                    i += 2;
                    continue;
                }
            }
            out.append(c);
        }
        return out;
    }
    return body;
}

// Header parameters in order: name (lower-cased) to raw value, quotes removed.
QList<std::pair<QString, QString>> parameters(const QString& value)
{
    QList<std::pair<QString, QString>> out;
    qsizetype i = value.indexOf(u';');
    while (i >= 0 && i < value.size()) {
        ++i;
        while (i < value.size() && value.at(i).isSpace())
            ++i;
        const qsizetype equals = value.indexOf(u'=', i);
        if (equals < 0)
            break;
        const QString name = value.mid(i, equals - i).trimmed().toLower();
        qsizetype p = equals + 1;
        while (p < value.size() && value.at(p).isSpace())
            ++p;
        QString v;
        if (p < value.size() && value.at(p) == u'"') {
            ++p;
            while (p < value.size() && value.at(p) != u'"') {
                if (value.at(p) == u'\\' && p + 1 < value.size())
                    ++p;
                v += value.at(p);
                ++p;
            }
            i = value.indexOf(u';', p);
        } else {
            const qsizetype end = value.indexOf(u';', p);
            v = value.mid(p, end < 0 ? -1 : end - p).trimmed();
            i = end;
        }
        out.append({name, v});
    }
    return out;
}

QByteArray percentDecoded(const QString& text)
{
    return QByteArray::fromPercentEncoding(text.toLatin1());
}

QString stripAngles(QString id)
{
    id = id.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id.trimmed();
}

struct Search
{
    const EmailAttachment& attachment;
    std::optional<QByteArray> byContentId;
    int sameNameToSkip = 0;
};

std::optional<QString> partFileName(const MimeHeaderMap& headers)
{
    if (auto name =
            mimeParameter(headers.value(QStringLiteral("content-disposition")), QStringLiteral("filename")))
        return name;
    return mimeParameter(headers.value(QStringLiteral("content-type")), QStringLiteral("name"));
}

std::optional<QByteArray> find(const QByteArray& entity, Search& search, int depth)
{
    const RawPart part = splitPart(entity);
    const QString contentType = part.headers.value(QStringLiteral("content-type")).toLower();
    if (contentType.contains(u"multipart/")) {
        if (depth >= kMaxMultipartDepth)
            return std::nullopt;
        const auto boundary =
            mimeParameter(part.headers.value(QStringLiteral("content-type")), QStringLiteral("boundary"));
        if (!boundary || boundary->isEmpty())
            return std::nullopt;
        for (const QByteArray& child : splitMultipart(part.body, boundary->toUtf8())) {
            if (auto found = find(child, search, depth + 1))
                return found;
        }
        return std::nullopt;
    }
    const QString encoding =
        part.headers.value(QStringLiteral("content-transfer-encoding")).trimmed().toLower();
    const auto name = partFileName(part.headers);
    if (name && *name == search.attachment.filename && !search.attachment.filename.isEmpty()) {
        if (search.sameNameToSkip == 0)
            return undoTransferEncoding(part.body, encoding);
        --search.sameNameToSkip;
        return std::nullopt;
    }
    if (!search.byContentId && search.attachment.contentId) {
        const QString id = stripAngles(part.headers.value(QStringLiteral("content-id")));
        if (!id.isEmpty() && id == stripAngles(*search.attachment.contentId))
            search.byContentId = undoTransferEncoding(part.body, encoding);
    }
    return std::nullopt;
}

void collect(const QByteArray& entity, QList<EmailAttachment>& out, int depth)
{
    const RawPart part = splitPart(entity);
    const QString contentTypeHeader = part.headers.value(QStringLiteral("content-type"));
    const QString contentType = contentTypeHeader.section(u';', 0, 0).trimmed().toLower();
    if (contentType.startsWith(u"multipart/")) {
        if (depth >= kMaxMultipartDepth)
            return;
        const auto boundary = mimeParameter(contentTypeHeader, QStringLiteral("boundary"));
        if (!boundary || boundary->isEmpty())
            return;
        for (const QByteArray& child : splitMultipart(part.body, boundary->toUtf8()))
            collect(child, out, depth + 1);
        return;
    }
    const QString disposition =
        part.headers.value(QStringLiteral("content-disposition")).section(u';', 0, 0).trimmed().toLower();
    const auto name = partFileName(part.headers);
    const QString contentId = stripAngles(part.headers.value(QStringLiteral("content-id")));
    const bool isText = contentType.isEmpty() || contentType == u"text/plain" || contentType == u"text/html";
    // The message's own text parts are bodies, not attachments.
    if (!name && disposition != u"attachment" && (isText || contentId.isEmpty()))
        return;
    const QString encoding =
        part.headers.value(QStringLiteral("content-transfer-encoding")).trimmed().toLower();
    EmailAttachment a;
    a.id = QUuid::createUuid();
    a.filename = name.value_or(contentId);
    a.mimeType = contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType;
    a.size = undoTransferEncoding(part.body, encoding).size();
    if (!contentId.isEmpty())
        a.contentId = contentId;
    a.isInline = disposition == u"inline" || (disposition.isEmpty() && !contentId.isEmpty());
    out.append(a);
}

} // namespace

QList<EmailAttachment> listAttachments(const QByteArray& rawMessage)
{
    QList<EmailAttachment> out;
    collect(rawMessage, out, 0);
    return out;
}

std::optional<QString> mimeParameter(const QString& headerValue, const QString& parameter)
{
    const QString key = parameter.toLower();
    std::optional<QString> plain;
    std::optional<QString> extended;
    QMap<int, std::pair<QString, bool>> sections; // index -> (value, encoded)
    for (const auto& [name, value] : parameters(headerValue)) {
        if (name == key) {
            plain = value;
        } else if (name == key + u'*') {
            extended = value;
        } else if (name.startsWith(key + u'*')) {
            QString index = name.mid(key.size() + 1);
            const bool encoded = index.endsWith(u'*');
            if (encoded)
                index.chop(1);
            bool ok = false;
            const int n = index.toInt(&ok);
            if (ok && n >= 0 && n < 1000)
                sections.insert(n, {value, encoded});
        }
    }
    // RFC 2231: charset'language'percent-encoded bytes.
    const auto decodeExtended = [](const QString& charset, const QByteArray& bytes) {
        return encodingForCharset(charset.isEmpty() ? QStringLiteral("us-ascii") : charset)
            .decode(bytes)
            .value_or(QString::fromLatin1(bytes));
    };
    if (extended) {
        const QStringList pieces = extended->split(u'\'');
        if (pieces.size() >= 3)
            return decodeExtended(pieces.at(0), percentDecoded(pieces.mid(2).join(u'\'')));
        return QString::fromLatin1(percentDecoded(*extended));
    }
    if (!sections.isEmpty()) {
        QString charset;
        QByteArray bytes;
        bool first = true;
        for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
            QString value = it->first;
            if (it->second) {
                if (first) {
                    const QStringList pieces = value.split(u'\'');
                    if (pieces.size() >= 3) {
                        charset = pieces.at(0);
                        value = pieces.mid(2).join(u'\'');
                    }
                }
                bytes += percentDecoded(value);
            } else {
                bytes += value.toUtf8();
            }
            first = false;
        }
        return decodeExtended(charset.isEmpty() ? QStringLiteral("utf-8") : charset, bytes);
    }
    if (plain)
        return decodeMIMEEncodedWords(*plain);
    return std::nullopt;
}

std::optional<QByteArray> attachmentContent(const QByteArray& rawMessage, const EmailAttachment& attachment,
                                            int sameNameBefore)
{
    Search search{attachment, std::nullopt, std::max(sameNameBefore, 0)};
    if (auto found = find(rawMessage, search, 0))
        return found;
    return search.byContentId;
}

int sameNameBefore(const QList<EmailAttachment>& attachments, const EmailAttachment& attachment)
{
    int seen = 0;
    for (const EmailAttachment& a : attachments) {
        if (a.id == attachment.id)
            return seen;
        if (a.filename == attachment.filename)
            ++seen;
    }
    return 0;
}

} // namespace tarno::mail
