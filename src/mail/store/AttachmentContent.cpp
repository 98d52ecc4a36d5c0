/*
 * Walks the MIME tree of a raw message, either to list its attachments or to pull out the bytes of
 * one. Both jobs run forEachLeaf with a visitor of their own: collect describes each leaf that
 * qualifies, find compares leaves with the wanted attachment. Both take names from leafFileName,
 * so a name given by a listing matches again on lookup. Nothing is kept between calls; the message
 * is parsed anew, and sameNameBefore turns a place in the list into the number of namesakes find
 * must pass over.
 */
#include "mail/store/AttachmentContent.h"

#include "mail/store/MimeDecoding.h"
#include "mail/store/MimeEntity.h"
#include "mail/store/TextEncoding.h"

#include <QList>
#include <QMap>

#include <algorithm>

namespace tarno::mail {
namespace {

// One entity split at its header block. The body is a copy, still transfer-encoded, so it does not
// depend on the buffer it came from.
struct RawPart
{
    MimeHeaderMap headers;
    QByteArray body;
};

QString headerText(const QByteArray& bytes)
{
    if (auto text = TextEncoding::utf8().decode(bytes))
        return *text;
    // Latin-1 has a character for each byte value, so this fallback cannot fail on raw 8-bit
    // headers that are not UTF-8.
    return QString::fromLatin1(bytes);
}

RawPart splitPart(const QByteArray& entity)
{
    const auto [block, body] = splitPartEntity(QByteArrayView(entity));
    QByteArray headerBytes = block.toByteArray();
    // The header parser is handed bare line feeds only, whichever of the two line ends the message
    // uses.
    headerBytes.replace("\r\n", "\n");
    RawPart part;
    part.headers = parseHeaderBlock(headerText(headerBytes));
    part.body = body.toByteArray();
    return part;
}

QList<QByteArray> splitMultipart(const QByteArray& body, const QByteArray& boundary)
{
    QList<QByteArray> parts;
    const QByteArray delimiter = "--" + boundary;
    // The split yields views into body; they are copied so that the parts stay valid on their own.
    for (QByteArrayView part : splitMultipartParts(QByteArrayView(body), QByteArrayView(delimiter)))
        parts.append(part.toByteArray());
    return parts;
}

// Expects the encoding trimmed and in lower case, as describeLeaf leaves it. Any other value, such
// as "7bit", "8bit" or none, returns the body unchanged.
QByteArray undoTransferEncoding(const QByteArray& body, const QString& encoding)
{
    // fromBase64 skips characters outside its alphabet by default, so the line breaks in the body
    // need no removal first.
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
            // A soft break at the very end, its line feed gone.
            if (i + 1 == body.size())
                continue;
            if (i + 1 < body.size() && body.at(i + 1) == '\n') {
                i += 1;
                continue;
            }
            // "=\r\n" is three bytes: two are skipped here and the third by the loop's own step.
            // Nothing is written, which joins the two lines.
            if (i + 2 < body.size() && body.at(i + 1) == '\r' && body.at(i + 2) == '\n') {
                i += 2;
                continue;
            }
            if (i + 2 < body.size()) {
                bool ok = false;
                // "=E9" becomes the single byte 0xE9. The result stays bytes, because the part's
                // charset plays no role at this level.
                const int value = QByteArray(body.constData() + i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out.append(static_cast<char>(value));
                    i += 2;
                    continue;
                }
            }
            // An "=" that starts neither a soft break nor a hex pair is kept as it stands: "a=zz"
            // comes out as "a=zz".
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
    // Starting at the first semicolon skips the header's main value, such as "text/plain". Without
    // a semicolon i is -1 and the list stays empty.
    qsizetype i = value.indexOf(u';');
    while (i >= 0 && i < value.size()) {
        ++i;
        while (i < value.size() && value.at(i).isSpace())
            ++i;
        // ";;" and a parameter without a value say nothing.
        const qsizetype next = value.indexOf(u';', i);
        const qsizetype equals = value.indexOf(u'=', i);
        if (equals < 0)
            break;
        if (next >= 0 && next < equals) {
            // i is left on the semicolon, which the increment at the top of the loop steps over.
            i = next;
            continue;
        }
        const QString name = value.mid(i, equals - i).trimmed().toLower();
        qsizetype p = equals + 1;
        while (p < value.size() && value.at(p).isSpace())
            ++p;
        QString v;
        if (p < value.size() && value.at(p) == u'"') {
            ++p;
            // Inside quotes a semicolon belongs to the value and a backslash takes the next
            // character literally: "a\"b;c" gives a"b;c. With no closing quote the value runs to
            // the end of the header.
            while (p < value.size() && value.at(p) != u'"') {
                if (value.at(p) == u'\\' && p + 1 < value.size())
                    ++p;
                v += value.at(p);
                ++p;
            }
            // The search starts at the closing quote, so text between it and the next semicolon is
            // dropped.
            i = value.indexOf(u';', p);
        } else {
            const qsizetype end = value.indexOf(u';', p);
            // After the last parameter end is -1: mid then takes the whole rest, and i = -1 ends
            // the loop.
            v = value.mid(p, end < 0 ? -1 : end - p).trimmed();
            i = end;
        }
        out.append({name, v});
    }
    return out;
}

// Returns bytes rather than text: a multi-byte character may be spread over several RFC 2231
// sections, so the charset can be applied only once they are joined.
QByteArray percentDecoded(const QString& text)
{
    return QByteArray::fromPercentEncoding(text.toLatin1());
}

// Lets "<id>" and "id" compare equal. The brackets go only as a pair; blanks are trimmed both
// outside and inside them.
QString stripAngles(QString id)
{
    id = id.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id.trimmed();
}

// State of one lookup. It refers to the caller's attachment, which must outlive it; byContentId
// holds the second-best match while the walk goes on, and sameNameToSkip is counted down by find.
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

// A part of a multipart, with the type its parent gives parts without a
// Content-Type of their own: message/rfc822 inside a digest (RFC 2046
// 5.1.5), text/plain elsewhere.
struct Leaf
{
    RawPart part;
    QString mediaType; // empty: none given and no default (the message itself)
    QString encoding;
};

Leaf describeLeaf(const QByteArray& entity, const QString& defaultType)
{
    Leaf leaf{splitPart(entity), {}, {}};
    const auto type = leaf.part.headers.constFind(QStringLiteral("content-type"));
    // The default applies only when the header is absent, not when it is there but empty.
    // "Text/HTML; charset=x" becomes "text/html", the form the later comparisons need.
    leaf.mediaType =
        type == leaf.part.headers.constEnd() ? defaultType : type->section(u';', 0, 0).trimmed().toLower();
    leaf.encoding =
        leaf.part.headers.value(QStringLiteral("content-transfer-encoding")).trimmed().toLower();
    return leaf;
}

bool isAttachedMessage(const Leaf& leaf)
{
    return leaf.mediaType == u"message/rfc822";
}

// An attached message without a file name is named after its subject, an
// S/MIME signature or envelope by the name S/MIME gives it.
std::optional<QString> leafFileName(const Leaf& leaf)
{
    if (auto name = partFileName(leaf.part.headers))
        return name;
    if (const auto smime = smimeFileName(leaf.mediaType))
        return smime;
    if (!isAttachedMessage(leaf))
        return std::nullopt;
    // The attached message may itself be transfer-encoded, so that is undone before its headers
    // can be split off and its subject read.
    const RawPart inner = splitPart(undoTransferEncoding(leaf.part.body, leaf.encoding));
    QString subject = decodeMIMEEncodedWords(inner.headers.value(QStringLiteral("subject"))).simplified();
    // A message without a subject still gets a name, "邮件.eml"; find never matches by name on an
    // empty one.
    if (subject.isEmpty())
        subject = QStringLiteral("邮件");
    return subject + QStringLiteral(".eml");
}

// Calls visit(leaf) for every part below the multiparts, in MIME order,
// until it returns true. An attached message is one leaf: what it holds is
// its own.
template <class Visit>
bool forEachLeaf(const QByteArray& entity, const QString& defaultType, int depth, Visit& visit)
{
    Leaf leaf = describeLeaf(entity, defaultType);
    if (!leaf.mediaType.startsWith(u"multipart/"))
        return visit(leaf);
    // Bounds the recursion for deeply nested input. The message itself is depth 0; a multipart at
    // the limit is dropped whole, without a visit.
    if (depth >= kMaxMultipartDepth)
        return false;
    const auto boundary =
        multipartBoundary(leaf.part.headers.value(QStringLiteral("content-type")), QByteArrayView(leaf.part.body));
    if (!boundary)
        return false;
    const QString childDefault =
        leaf.mediaType == u"multipart/digest" ? QStringLiteral("message/rfc822") : QStringLiteral("text/plain");
    for (const QByteArray& child : splitMultipart(leaf.part.body, boundary->toUtf8())) {
        // Passing true upwards ends the loops of all the enclosing multiparts too, so no later
        // sibling is visited.
        if (forEachLeaf(child, childDefault, depth + 1, visit))
            return true;
    }
    return false;
}

std::optional<QByteArray> find(const QByteArray& rawMessage, Search& search)
{
    std::optional<QByteArray> found;
    // A name match ends the walk at once, while a Content-ID match is only set aside, since a
    // later leaf may still match by name.
    auto visit = [&](const Leaf& leaf) {
        const auto name = leafFileName(leaf);
        if (name && *name == search.attachment.filename && !search.attachment.filename.isEmpty()) {
            // For the second of two "report.pdf" the count starts at 1: the first leaf lowers it
            // to 0 and the second is returned.
            if (search.sameNameToSkip == 0) {
                found = undoTransferEncoding(leaf.part.body, leaf.encoding);
                return true;
            }
            --search.sameNameToSkip;
            return false;
        }
        if (!search.byContentId && search.attachment.contentId) {
            const QString id = stripAngles(leaf.part.headers.value(QStringLiteral("content-id")));
            if (!id.isEmpty() && id == stripAngles(*search.attachment.contentId))
                search.byContentId = undoTransferEncoding(leaf.part.body, leaf.encoding);
        }
        return false;
    };
    // The empty default type leaves a message without a Content-Type untyped instead of calling it
    // text/plain.
    forEachLeaf(rawMessage, QString(), 0, visit);
    return found;
}

void collect(const QByteArray& rawMessage, QList<EmailAttachment>& out)
{
    auto visit = [&](const Leaf& leaf) {
        const MimeHeaderMap& headers = leaf.part.headers;
        const QString disposition =
            headers.value(QStringLiteral("content-disposition")).section(u';', 0, 0).trimmed().toLower();
        const auto name = leafFileName(leaf);
        const QString contentId = stripAngles(headers.value(QStringLiteral("content-id")));
        // An untyped leaf counts as text, so a bare message without a Content-Type is a body and
        // not an attachment.
        const bool isText =
            leaf.mediaType.isEmpty() || leaf.mediaType == u"text/plain" || leaf.mediaType == u"text/html";
        // The message's own text parts are bodies, not attachments.
        if (!name && disposition != u"attachment" && (isText || contentId.isEmpty()))
            return false;
        EmailAttachment a;
        a.id = QUuid::createUuid();
        // An unnamed inline image is listed under its Content-ID. find sees no name on such a leaf
        // and reaches it through the contentId set below.
        a.filename = name.value_or(contentId);
        a.mimeType = leaf.mediaType.isEmpty() ? QStringLiteral("application/octet-stream") : leaf.mediaType;
        // The body is decoded just to be measured, so the size equals the length of what
        // attachmentContent returns for this leaf.
        a.size = undoTransferEncoding(leaf.part.body, leaf.encoding).size();
        if (!contentId.isEmpty())
            a.contentId = contentId;
        // An attached message is a file to open, even when sent inline.
        a.isInline =
            !isAttachedMessage(leaf) && (disposition == u"inline" || (disposition.isEmpty() && !contentId.isEmpty()));
        out.append(a);
        return false;
    };
    forEachLeaf(rawMessage, QString(), 0, visit);
}

} // namespace

QList<EmailAttachment> listAttachments(const QByteArray& rawMessage)
{
    QList<EmailAttachment> out;
    collect(rawMessage, out);
    return out;
}

namespace {

// plainWords: RFC 2047 words in a plain value are decoded.
std::optional<QString> parameterValue(const QString& headerValue, const QString& parameter, bool plainWords)
{
    // parameters() gives names in lower case, so the key must be too.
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
            // For the key "filename", "filename*1*" leaves "1*": section 1, percent-encoded.
            // Without the last star the section is plain text.
            QString index = name.mid(key.size() + 1);
            const bool encoded = index.endsWith(u'*');
            if (encoded)
                index.chop(1);
            bool ok = false;
            const int n = index.toInt(&ok);
            // A name whose index is not a number from 0 to 999 is ignored. A repeated section
            // replaces the earlier one.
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
    // The single extended form wins over numbered sections, and those win over the plain value,
    // whatever their order in the header.
    if (extended) {
        const QStringList pieces = extended->split(u'\'');
        // "utf-8''%E2%82%AC.txt" splits into "utf-8", "" and the rest, and gives "€.txt".
        // Rejoining from the third piece keeps apostrophes that belong to the name.
        if (pieces.size() >= 3)
            return decodeExtended(pieces.at(0), percentDecoded(pieces.mid(2).join(u'\'')));
        return QString::fromLatin1(percentDecoded(*extended));
    }
    if (!sections.isEmpty()) {
        QString charset;
        QByteArray bytes;
        bool first = true;
        // QMap iterates by key, so sections join in numeric order even when the header lists them
        // otherwise.
        for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
            QString value = it->first;
            if (it->second) {
                // Only the first section can carry the charset'language' prefix; apostrophes in
                // later ones are part of the value.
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
        return plainWords ? decodeMIMEEncodedWords(*plain) : *plain;
    return std::nullopt;
}

} // namespace

std::optional<QString> mimeParameter(const QString& headerValue, const QString& parameter)
{
    return parameterValue(headerValue, parameter, true);
}

std::optional<QString> mimeBoundary(const QString& contentType)
{
    // Encoded-word decoding is off: the boundary has to equal the text of the delimiter lines, and
    // decoding could change it.
    auto boundary = parameterValue(contentType, QStringLiteral("boundary"), false);
    if (!boundary || boundary->isEmpty())
        return std::nullopt;
    return boundary;
}

std::optional<QString> multipartBoundary(const QString& contentType, QStringView body)
{
    if (auto boundary = mimeBoundary(contentType))
        return boundary;
    if (auto line = firstDelimiterLine(body))
        return line->toString();
    return std::nullopt;
}

std::optional<QString> multipartBoundary(const QString& contentType, QByteArrayView body)
{
    if (auto boundary = mimeBoundary(contentType))
        return boundary;
    if (auto line = firstDelimiterLine(body))
        return headerText(line->toByteArray());
    return std::nullopt;
}

// The comparison is case-sensitive, so the type must come in lower case and without parameters, as
// in Leaf::mediaType.
std::optional<QString> smimeFileName(QStringView mediaType)
{
    if (mediaType == u"application/pkcs7-signature" || mediaType == u"application/x-pkcs7-signature")
        return QStringLiteral("smime.p7s");
    if (mediaType == u"application/pkcs7-mime" || mediaType == u"application/x-pkcs7-mime")
        return QStringLiteral("smime.p7m");
    return std::nullopt;
}

std::optional<QByteArray> attachmentContent(const QByteArray& rawMessage, const EmailAttachment& attachment,
                                            int sameNameBefore)
{
    // A negative count is raised to 0, because find tests for exactly 0 while counting down and
    // would never get there from below.
    Search search{attachment, std::nullopt, std::max(sameNameBefore, 0)};
    if (auto found = find(rawMessage, search))
        return found;
    return search.byContentId;
}

int sameNameBefore(const QList<EmailAttachment>& attachments, const EmailAttachment& attachment)
{
    int seen = 0;
    for (const EmailAttachment& a : attachments) {
        // Compares ids, which listAttachments makes anew on each call, so the attachment must come
        // from this same list. For "report.pdf", "a.txt", "report.pdf" the last one gives 1.
        if (a.id == attachment.id)
            return seen;
        if (a.filename == attachment.filename)
            ++seen;
    }
    // An attachment that is not in the list counts as the first of its name.
    return 0;
}

} // namespace tarno::mail
