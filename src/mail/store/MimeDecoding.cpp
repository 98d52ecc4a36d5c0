/*
 * Turns a raw message into a text and an HTML body and decodes header text. The message becomes
 * text once, is cut at its first blank line, and multiparts are walked recursively, the first
 * plain and the first HTML part winning. Bytes that are not UTF-8 are read as ISO 8859-1, one
 * character per byte, so the transfer decoders can get them back and read them in the part's own
 * charset. Where a decoding fails, the input is kept in place of an error. Only the two compiled
 * patterns outlive a call.
 */
#include "mail/store/MimeDecoding.h"

#include "mail/store/AttachmentContent.h"
#include "mail/store/HtmlText.h"
#include "mail/store/MimeEntity.h"
#include "platform/Characters.h"
#include "platform/IcuRegex.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarno::mail {
namespace {

using platform::IcuRegex;

const IcuRegex& encodedWordPattern()
{
    static const IcuRegex pattern(uR"(=\?([^?]+)\?([bBqQ])\?([^?]+)\?=)");
    return pattern;
}

const IcuRegex& tagPattern()
{
    static const IcuRegex pattern(u"<[^>]+>");
    return pattern;
}

bool isSpaceOrTab(QChar c)
{
    // The category takes in other Unicode blanks such as the no-break space; line feeds and
    // carriage returns are outside it.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The header block and the body of a message: the text before the first
// blank line and the rest; none without a blank line.
std::optional<std::pair<QStringView, QStringView>> splitEntity(QStringView text)
{
    // Sees bare line feeds only, so parseEmailBody turns CR LF into LF first. "A: b\n\nHi" gives
    // "A: b" and "Hi".
    const qsizetype at = text.indexOf(u"\n\n");
    if (at < 0)
        return std::nullopt;
    return std::pair(text.left(at), text.mid(at + 2));
}

struct PartDescription
{
    // The whole Content-Type in lower case, parameters included, for comparing only.
    QString contentType;
    QString mediaType; // the type and subtype alone
    QString charset;
    std::optional<QString> transferEncoding;
};

// defaultType: a part without a Content-Type is text/plain, one inside a
// multipart/digest message/rfc822 (RFC 2046 5.1.5).
PartDescription describe(const MimeHeaderMap& headers, const QString& defaultType)
{
    PartDescription d;
    const auto type = headers.constFind(QStringLiteral("content-type"));
    // Lower-cased so that later comparisons can be plain. Values whose case may matter, such as a
    // boundary, are read from the original header.
    d.contentType = type == headers.constEnd() ? defaultType : type->toLower();
    d.mediaType = d.contentType.section(u';', 0, 0).trimmed();
    d.charset = QStringLiteral("utf-8");
    if (type != headers.constEnd()) {
        // A missing or empty charset leaves UTF-8, which reads plain ASCII as well.
        if (auto charset = mimeParameter(*type, QStringLiteral("charset")); charset && !charset->isEmpty())
            d.charset = *charset;
    }
    const auto encoding = headers.constFind(QStringLiteral("content-transfer-encoding"));
    // Lower case is needed here: decodeTransferEncoding compares with "base64" and
    // "quoted-printable" exactly.
    if (encoding != headers.constEnd())
        d.transferEncoding = encoding->toLower();
    return d;
}

// An S/MIME envelope (RFC 8551 3.3): its content can only be read with
// the recipient's key, which the program does not hold. Signed data says
// so in its smime-type; anything else of the type is taken as enveloped.
bool isEncryptedSmime(const PartDescription& part)
{
    if (part.mediaType != u"application/pkcs7-mime" && part.mediaType != u"application/x-pkcs7-mime")
        return false;
    // Read from the lower-cased type, so "Signed-Data" compares equal too. Without the parameter
    // the value is empty and the part counts as encrypted.
    const QString smimeType = mimeParameter(part.contentType, QStringLiteral("smime-type")).value_or(QString());
    return smimeType != u"signed-data" && smimeType != u"certs-only";
}

// An attached message is an attachment (listAttachments), never a body.
bool isAttachedMessage(const PartDescription& part)
{
    return part.mediaType == u"message/rfc822";
}

// Works on views of the message, so deep nesting copies nothing.
ParsedEmailBody parseMultipart(QStringView body, const MimeHeaderMap& headers, int depth)
{
    ParsedEmailBody result;
    // The outermost multipart has depth 1, so 32 levels are read and the 33rd gives an empty
    // result; this bounds the recursion.
    if (depth > kMaxMultipartDepth)
        return result;
    const auto type = headers.constFind(QStringLiteral("content-type"));
    if (type == headers.constEnd())
        return result;
    const auto boundary = multipartBoundary(*type, body);
    if (!boundary)
        return result;
    const QString delimiter = QStringLiteral("--") + *boundary;
    const QString partDefault = type->section(u';', 0, 0).trimmed().toLower() == u"multipart/digest"
                                    ? QStringLiteral("message/rfc822")
                                    : QStringLiteral("text/plain");

    for (QStringView piece : splitMultipartParts(body, QStringView(delimiter))) {
        // A part that starts with an empty line has no headers, so describe gives it partDefault:
        // plain text, or in a digest a message that is skipped below.
        const auto [block, partBody] = splitPartEntity(piece);
        const MimeHeaderMap partHeaders = parseHeaderBlock(block);
        const PartDescription part = describe(partHeaders, partDefault);
        if (isAttachedMessage(part))
            continue;
        if (part.contentType.contains(u"multipart/")) {
            const ParsedEmailBody inner = parseMultipart(partBody, partHeaders, depth + 1);
            // Inner bodies only fill what is still empty, which keeps the first in document order
            // across nesting levels.
            if (!result.textBody)
                result.textBody = inner.textBody;
            if (!result.htmlBody)
                result.htmlBody = inner.htmlBody;
            // Raised even when the inner HTML was not taken because an earlier one exists.
            if (inner.containsRemoteResources)
                result.containsRemoteResources = true;
            continue;
        }
        const bool html = part.contentType.contains(u"text/html");
        // HTML is skipped once there is an HTML body; anything else is skipped unless it is
        // text/plain and no text body exists yet. Deciding before the decoding means that
        // attachments of other types are never decoded here.
        if (html ? result.htmlBody.has_value()
                 : (!part.contentType.contains(u"text/plain") || result.textBody))
            continue;
        const QString decoded = decodeTransferEncoding(partBody.toString(), part.transferEncoding, part.charset);
        if (html) {
            result.htmlBody = decoded;
            if (htmlContainsRemoteResources(decoded))
                result.containsRemoteResources = true;
        } else {
            result.textBody = decoded;
        }
    }
    return result;
}

// The digit's value from 0 to 15 in either case, or -1, by which decodeQuotedPrintable knows that
// a '=' starts no escape.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Leaves out '=', since its place is checked by decodeBase64Strict.
bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

ParsedEmailBody parseEmailBody(const QByteArray& raw)
{
    // ISO 8859-1 keeps each byte as the character of the same number. A byte E9 in a windows-1251
    // part becomes U+00E9, is turned back into E9 by decodeTransferEncoding and only then read as
    // "й".
    std::optional<QString> utf8 = TextEncoding::utf8().decode(raw);
    QString text = utf8 ? std::move(*utf8) : TextEncoding::latin1().decode(raw).value_or(QString());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    ParsedEmailBody result;
    const auto entity = splitEntity(text);
    if (!entity) {
        // Without a blank line nothing is parsed as a header; the whole text is the body.
        result.textBody = text.trimmed();
        return result;
    }
    const MimeHeaderMap headers = parseHeaderBlock(entity->first);
    const PartDescription part = describe(headers, QStringLiteral("text/plain"));
    if (isAttachedMessage(part))
        return result;
    // Must come before the check for single files below, which would return nothing for a
    // multipart type.
    if (part.contentType.contains(u"multipart/"))
        return parseMultipart(entity->second, headers, 1);
    if (isEncryptedSmime(part)) {
        result.textBody = QString::fromUtf8(kEncryptedMessageNotice);
        return result;
    }
    // A message that is one file (a PDF, an S/MIME signed-data blob) has no
    // text to show: the file is its attachment.
    if (part.mediaType.contains(u'/') && !part.mediaType.startsWith(u"text/"))
        return result;

    const QString decoded =
        decodeTransferEncoding(entity->second.toString(), part.transferEncoding, part.charset);
    if (part.contentType.contains(u"text/html")) {
        result.htmlBody = decoded;
        result.containsRemoteResources = htmlContainsRemoteResources(decoded);
    } else {
        result.textBody = decoded;
    }
    return result;
}

ParsedEmailBody parseMultipartBody(const QString& body, const MimeHeaderMap& headers)
{
    // The headers need the key "content-type" in lower case, as parseHeaderBlock writes it;
    // without it the result is empty.
    return parseMultipart(body, headers, 1);
}

// Expects LF line ends, since trimmedSpaces would leave a CR in the value. Of a repeated header
// the last value stays, except for Content-Type.
MimeHeaderMap parseHeaderBlock(QStringView block)
{
    MimeHeaderMap headers;
    std::optional<QString> name;
    QString value;
    // A second Content-Type is ignored, as the common readers ignore it: the
    // first is the one the body was written for.
    const auto store = [&headers](const QString& key, const QString& text, bool repeated) {
        if (!repeated)
            headers.insert(key, text);
    };
    bool repeated = false;
    for (QStringView line : block.split(u'\n')) {
        if (name && !line.isEmpty() && (line.front() == u' ' || line.front() == u'\t')) {
            // Folded lines are joined without their indentation: "multipart/mixed;" followed by "
            // boundary=x" gives "multipart/mixed;boundary=x". Storing again replaces the shorter
            // value.
            value += trimmedSpaces(line);
            store(*name, value, repeated);
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        // A header is stored when the next one begins, because only then is its value known to be
        // complete.
        if (name)
            store(*name, value, repeated);
        name = line.left(colon).toString().toLower();
        value = trimmedSpaces(line.mid(colon + 1)).toString();
        // Has to follow the store above: only then does the map hold a Content-Type from the line
        // just before. The flag also keeps the continuation lines of the second one out.
        repeated = *name == u"content-type" && headers.contains(*name);
    }
    // The last header has no successor to store it.
    if (name)
        store(*name, value, repeated);
    return headers;
}

QString decodeTransferEncoding(const QString& body, const std::optional<QString>& transferEncoding,
                               QStringView charset)
{
    const QString trimmed = body.trimmed();
    if (transferEncoding == u"base64") {
        QString compact = trimmed;
        // The strict decoder refuses line breaks, but a Base64 body is normally wrapped into
        // lines.
        compact.remove(u'\r');
        compact.remove(u'\n');
        const auto bytes = encodeLatin1(compact);
        // A character above U+00FF has no single byte, so the text cannot be Base64 and is
        // returned undecoded.
        if (!bytes)
            return trimmed;
        const auto data = decodeBase64Strict(*bytes);
        if (!data)
            return trimmed;
        return encodingForCharset(charset).decode(*data).value_or(trimmed);
    }
    if (transferEncoding == u"quoted-printable") {
        // The body's last line may end in a soft break that the trimming
        // cut off from its line feed.
        const QStringView text = trimmed.endsWith(u'=') ? QStringView(trimmed).chopped(1) : QStringView(trimmed);
        return decodeQuotedPrintable(text, charset).value_or(trimmed);
    }
    // With no encoding, or one such as 7bit or 8bit, only the charset is applied. Text already
    // read as UTF-8 comes back unchanged if it holds characters above U+00FF, or if its re-encoded
    // bytes are not valid in the charset.
    const auto bytes = encodeLatin1(trimmed);
    if (!bytes)
        return trimmed;
    return encodingForCharset(charset).decode(*bytes).value_or(trimmed);
}

std::optional<QString> decodeQuotedPrintable(QStringView text, QStringView charset)
{
    QString soft = text.toString();
    // Soft breaks go first, so that an escape or word continued on the next line is whole when the
    // loop reads it.
    soft.remove(QStringLiteral("=\r\n"));
    soft.remove(QStringLiteral("=\n"));

    // Each character gives one byte: for text read as ISO 8859-1 that is the
    // byte that was read.
    QByteArray bytes;
    bytes.reserve(soft.size());
    const qsizetype n = soft.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = soft.at(i);
        // A '=' needs two characters after it. "=C3=A9" gives the bytes C3 and A9, "é" in UTF-8,
        // while "=4" at the end or "=ZZ" stays literal.
        if (c == u'=' && i + 2 < n) {
            const int hi = hexValue(soft.at(i + 1));
            const int lo = hexValue(soft.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                bytes.append(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        char32_t scalar = c.unicode();
        qsizetype width = 1;
        // A surrogate pair is one character and so gives one byte, not two.
        if (c.isHighSurrogate() && i + 1 < n && soft.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(c, soft.at(i + 1));
            width = 2;
        }
        bytes.append(static_cast<char>(scalar & 0xff));
        i += width;
    }
    return encodingForCharset(charset).decode(bytes);
}

TextEncoding encodingForCharset(QStringView charset)
{
    return TextEncoding::forCharset(charset);
}

QString decodeMIMEEncodedWords(const QString& text)
{
    const QList<IcuRegex::Match> matches = encodedWordPattern().allMatches(text);
    if (matches.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // False at the start, so blanks before the first encoded word are kept.
    bool previousDecoded = false;
    for (const IcuRegex::Match& m : matches) {
        std::optional<QString> decoded;
        const std::optional<QString> charset = m.captured(1, text);
        const std::optional<QString> kindGroup = m.captured(2, text);
        std::optional<QString> payloadGroup = m.captured(3, text);
        if (charset && kindGroup && payloadGroup) {
            const QString kind = kindGroup->toLower();
            QString payload = *payloadGroup;
            if (kind == u"b") {
                // The payload group can span a folded line, and the strict Base64 decoder refuses
                // line breaks.
                payload.remove(u'\r');
                payload.remove(u'\n');
                if (const auto bytes = encodeLatin1(payload)) {
                    if (const auto data = decodeBase64Strict(*bytes))
                        decoded = encodingForCharset(*charset).decode(*data);
                }
            } else {
                // In the Q encoding '_' stands for a space. Replacing it before the escapes are
                // decoded keeps a real underscore, written "=5F", intact.
                payload.replace(u'_', u' ');
                decoded = decodeQuotedPrintable(payload, *charset);
            }
        }
        const QStringView gap = QStringView(text).mid(from, m.whole.start - from);
        const bool blankGap = std::all_of(gap.begin(), gap.end(), [](QChar c) {
            return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
        });
        // The gap goes only between two decoded words: "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab".
        // If either word failed or other text lies between, it stays.
        if (!(decoded && previousDecoded && blankGap))
            out += gap;
        out += decoded ? *decoded : text.mid(m.whole.start, m.whole.length());
        previousDecoded = decoded.has_value();
        from = m.whole.end;
    }
    out += QStringView(text).mid(from);
    return out;
}

QString decodeHeaderBytes(QByteArrayView bytes, QStringView charset)
{
    // Plain ASCII returns here too, as it is valid UTF-8.
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    if (!charset.isEmpty()) {
        const QString lower = charset.toString().toLower();
        // A label that the registry does not know would read as UTF-8 again.
        if (lower != u"utf-8" && lower != u"us-ascii") {
            // A replacement character means that the charset did not fit. The bytes CF F0 are not
            // UTF-8; under windows-1251 they read "Пр", and without a charset "Ïð".
            if (auto text = encodingForCharset(charset).decode(bytes); text && !text->contains(QChar::ReplacementCharacter))
                return *text;
        }
    }
    return QString::fromLatin1(bytes);
}

bool htmlContainsRemoteResources(QStringView html)
{
    // Searches the whole text, not just attributes that load something, so an ordinary link or an
    // address in a sentence counts too.
    const QString lower = html.toString().toLower();
    return lower.contains(u"http://") || lower.contains(u"https://") || lower.contains(u"src=\"//") ||
           lower.contains(u"href=\"//");
}

QString stripHTMLTags(const QString& html)
{
    if (auto text = htmlToPlainText(html))
        return *text;
    // Reached only when htmlToPlainText gives nothing. It cuts the tags alone, so entities and the
    // text inside scripts remain.
    return tagPattern().replaceAll(html, u"");
}

QString plainTextFromHTML(const ParsedEmailBody& body)
{
    QString text;
    if (body.textBody)
        text = *body.textBody;
    else if (body.htmlBody)
        text = stripHTMLTags(*body.htmlBody);
    // Trimming first keeps leading blanks from using up the 200 characters.
    return firstCharacters(text.trimmed(), 200);
}

std::optional<QByteArray> decodeBase64Strict(QByteArrayView data)
{
    if (data.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '=') {
            // Padding may stand only in the last two places: "QQ==" decodes to "A", while "Q==="
            // has a '=' at index 1 and is refused.
            if (i < data.size() - 2)
                return std::nullopt;
            // Once this is above zero another letter is refused, as in "QQ=A".
            ++padding;
        } else if (padding > 0 || !isBase64Char(c)) {
            return std::nullopt;
        }
    }
    // fromBase64 by default skips characters it does not know, hence the checks above. Empty input
    // passes them and gives an empty array, not none.
    return QByteArray::fromBase64(QByteArray(data.data(), data.size()));
}


// The result is a view into the caller's text and must not outlive it; text of blanks alone gives
// an empty view.
QStringView trimmedSpaces(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace tarno::mail
