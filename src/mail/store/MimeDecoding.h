#pragma once

#include "mail/store/EmailAttachment.h"
#include "mail/store/TextEncoding.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// The decoders of incoming mail. Free functions without state, safe on any
// thread. They work on text: a raw message becomes text once (UTF-8, else
// ISO 8859-1) and each part's charset is applied by re-encoding.

// A raw message split into its bodies.
struct ParsedEmailBody
{
    std::optional<QString> textBody; // the first text/plain part
    std::optional<QString> htmlBody; // the first text/html part
    bool containsRemoteResources = false;
    // Left empty by the decoders; the transport's body fetch lists them
    // (listAttachments).
    QList<EmailAttachment> attachments;
};

// Lower-cased header names to unfolded values.
using MimeHeaderMap = QHash<QString, QString>;

// The text body of an S/MIME encrypted message.
inline constexpr char kEncryptedMessageNotice[] = "此邮件已加密，无法显示其内容。";

// Multiparts nested deeper than this are ignored.
inline constexpr int kMaxMultipartDepth = 32;

ParsedEmailBody parseEmailBody(const QByteArray& raw);
ParsedEmailBody parseMultipartBody(const QString& body, const MimeHeaderMap& headers);
MimeHeaderMap parseHeaderBlock(QStringView block);
// Never fails: what cannot be decoded comes back trimmed as it was.
QString decodeTransferEncoding(const QString& body, const std::optional<QString>& transferEncoding,
                               QStringView charset);
// None when the bytes are not valid in the charset.
std::optional<QString> decodeQuotedPrintable(QStringView text, QStringView charset);
TextEncoding encodingForCharset(QStringView charset);
// RFC 2047 encoded words replaced by their text; white space between two
// adjacent decoded words goes (RFC 2047 6.2). A word that does not decode
// stays as it is.
QString decodeMIMEEncodedWords(const QString& text);
// Header text from raw bytes that are not encoded words: UTF-8 where they
// are valid UTF-8, else the charset given (the message's), else ISO
// 8859-1, which reads any bytes, so nothing is ever lost.
QString decodeHeaderBytes(QByteArrayView bytes, QStringView charset);
bool htmlContainsRemoteResources(QStringView html);
// The HTML's text: scripts and styles dropped, blocks ending in line breaks,
// entities decoded.
QString stripHTMLTags(const QString& html);
// The text body (even when empty), else the HTML's text, trimmed and cut to
// 200 characters.
QString plainTextFromHTML(const ParsedEmailBody& body);

// Strict Base64 (padding required, no characters outside the alphabet).
std::optional<QByteArray> decodeBase64Strict(QByteArrayView data);
// Trims spaces and tabs (not line breaks).
QStringView trimmedSpaces(QStringView text);

} // namespace tarno::mail
