#pragma once

#include "mail/store/EmailContact.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarno::mail {

// A reply body cut where the quoted earlier mail begins.
struct ReplyBodyParts
{
    QString userPart;   // trimmed
    QString quotedPart; // as written, from its marker or first quote line on
};

// Where the quote of a reply body begins: the first of the known markers
// (each starting with a blank line) that occurs anywhere, else the first
// line that starts with ">" or "|"; without either the whole body is the
// user's, untrimmed.
ReplyBodyParts splitReplyBody(const QString& body);

// The date of a quote header: zh_CN medium date and short time in the local
// zone ("2024年3月5日 14:05").
QString formatQuoteDate(const QDateTime& date);

// The reply lines of a quoted text body: each line after "> ".
QString quotedLines(const QString& text);

// The quoted body of a reply: the header line naming the date and the
// sender ("在 2024年3月5日 14:05，Alice <alice@example.com> 写道："), then
// `text` quoted line by line.
QString replyQuote(const QDateTime& date, const EmailContact& from, const QString& text);

// The readable text of an HTML body as the compose editor shows it, without
// the white space and line breaks that closing blocks leave at its end.
QString htmlShownText(const QString& html);

// The HTML to send beside a plain body that began as htmlShownText(html):
// unchanged while the body is; with the user's text in front or behind when
// the body only gained text before or after it; none when the shown text
// itself was edited, so that the mail carries the body as the user sees it.
std::optional<QString> htmlBodyToSend(const QString& body, const std::optional<QString>& html);

// Whether a subject or body speaks of an attachment ("附件", "attachment").
bool mentionsAttachment(const QString& subject, const QString& body);

// Reply-all recipients, each address once (first name kept, addresses
// compared without regard to case) and never the user's own: `to` is the
// plain reply's recipients, then the message's To; `cc` is the message's Cc
// less those already in `to`. When only the user's own address would be
// left in `to` (a note to oneself), `to` keeps the plain reply's first
// recipient.
struct ReplyAllRecipients
{
    QList<EmailContact> to;
    QList<EmailContact> cc;
};
ReplyAllRecipients replyAllRecipients(const QList<EmailContact>& primary,
                                      const QList<EmailContact>& messageTo,
                                      const QList<EmailContact>& messageCc, const QString& ownAddress);

// The position `characters` user-perceived characters into `text` (UTF-16),
// or its end when it is shorter.
qsizetype positionAfterCharacters(const QString& text, qsizetype characters);

} // namespace tarno::mail
