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
// The Message-ID is kept without its white space; the server's stand-ins
// for missing addresses (isServerStandIn) are no addresses.
EmailMessage parseMessageHeaders(const QVariantMap& headers, const QUuid& accountId, const QUuid& folderId,
                                 quint32 uid);
// RFC 5322 dates with the obsolete forms of its section 4.3: comments and
// folding white space anywhere, an optional day name, two- and
// three-digit years, missing seconds, the old zone names (military letters
// and unknown names as -0000); what that does not read is tried with the
// patterns "EEE, d MMM yyyy HH:mm:ss Z", "d MMM yyyy HH:mm:ss Z" and
// "EEE, d MMM yyyy HH:mm:ss zzz" of en_US_POSIX. None when nothing reads it.
std::optional<QDateTime> parseEmailDate(QStringView text);
// "Name <address>" by the last '<'; anything else is a bare address.
EmailContact parseEmailAddress(QStringView text);
// Split at every ',', each piece kept, empty ones included.
QList<EmailContact> parseEmailAddressList(QStringView text);
// The "<id>" message identifiers of a References or In-Reply-To value, in
// order, each once; text between them (comments, phrases) is left out.
QList<QString> parseMessageIds(QStringView text);
// The placeholder an IMAP server puts in an envelope where the header had
// no address (a missing mailbox or domain, an empty group's name).
bool isServerStandIn(QStringView address);
// noreply, no-reply, donotreply, do-not-reply, mailer-daemon or postmaster
// anywhere, in any case.
bool isNoReplyAddress(QStringView address);

} // namespace tarno::mail
