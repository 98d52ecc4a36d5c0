#pragma once

#include "mail/store/EmailContact.h"
#include "mail/store/EmailMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace tarno::mail {

// Header records of the IMAP session turned into messages. Free functions
// without shared state, safe on any thread.

// A fresh message from the text values under "subject", "from", "to", "cc",
// "date", "message-id", "references" and "in-reply-to" (any other value
// counts as absent): RFC 2047 decoded, dated by its Date header or now
// (hasHeaderDate false), without a body; read and starred as the booleans
// "seen" and "flagged" say (serverFlagsAt set), else unread and unstarred.
EmailMessage parseMessageHeaders(const QVariantMap& headers, const QUuid& accountId, const QUuid& folderId,
                                 quint32 uid);
// RFC 822 dates in en_US_POSIX: "EEE, d MMM yyyy HH:mm:ss Z",
// "d MMM yyyy HH:mm:ss Z", then "EEE, d MMM yyyy HH:mm:ss zzz", the zone
// from the text; one trailing "(comment)" is ignored.
std::optional<QDateTime> parseEmailDate(QStringView text);
// "Name <address>" by the last '<'; anything else is a bare address.
EmailContact parseEmailAddress(QStringView text);
// Split at every ',', each piece kept, empty ones included.
QList<EmailContact> parseEmailAddressList(QStringView text);
// The "<id>" message identifiers of a References or In-Reply-To value, in
// order, each once; text between them (comments, phrases) is left out.
QList<QString> parseMessageIds(QStringView text);
// noreply, no-reply, donotreply, do-not-reply, mailer-daemon or postmaster
// anywhere, in any case.
bool isNoReplyAddress(QStringView address);

} // namespace tarno::mail
