#pragma once

#include "mail/store/EmailAttachment.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// The content of one attachment in a raw message: the first MIME part whose
// file name (Content-Disposition "filename", else Content-Type "name"; RFC
// 2231 "filename*" and RFC 2047 words decoded; an attached message's name as
// listAttachments gives it) equals the attachment's, else
// the first whose Content-ID equals its contentId; its bytes with the
// transfer encoding undone. None when no part matches. Nested multiparts are
// followed to the decoders' depth limit. Safe on any thread.
// sameNameBefore: how many parts of the same file name come before this
// attachment in MIME order (two "report.pdf" are two parts).
std::optional<QByteArray> attachmentContent(const QByteArray& rawMessage, const EmailAttachment& attachment,
                                            int sameNameBefore = 0);

// How many of a message's attachments (in MIME order) before this one share
// its file name: the sameNameBefore of attachmentContent.
int sameNameBefore(const QList<EmailAttachment>& attachments, const EmailAttachment& attachment);

// The attachments of a raw message, in MIME order: every leaf part with a
// file name, an "attachment" disposition or, outside the text bodies, a
// Content-ID, and every attached message (message/rfc822, the default type
// inside a multipart/digest), which is one leaf named by its file name, else
// its subject + ".eml", never inline. Size is the decoded size; the ids are
// fresh. Safe on any thread.
QList<EmailAttachment> listAttachments(const QByteArray& rawMessage);

// A MIME parameter value of a header ("name", "filename", "charset"): RFC
// 2231 continuations and charset/percent encoding, else the plain value with
// RFC 2047 words decoded. None when the header has no such parameter.
std::optional<QString> mimeParameter(const QString& headerValue, const QString& parameter);
// A Content-Type's boundary, RFC 2231 forms included; a plain value is taken
// as written. None when it has none or an empty one.
std::optional<QString> mimeBoundary(const QString& contentType);
// A multipart's boundary: the Content-Type's, else, when it names none or
// an empty one, the one its body's first "--" line gives.
std::optional<QString> multipartBoundary(const QString& contentType, QStringView body);
std::optional<QString> multipartBoundary(const QString& contentType, QByteArrayView body);
// "smime.p7s" for an S/MIME signature's type, "smime.p7m" for an S/MIME
// message's (the x- forms included), none for any other.
std::optional<QString> smimeFileName(QStringView mediaType);

} // namespace tarno::mail
