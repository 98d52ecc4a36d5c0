#pragma once

#include "mail/store/EmailContact.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// An address field as typed, split at every comma; empty pieces give no
// contact. Nothing is validated.
QList<EmailContact> parseContacts(QStringView text);
// One piece: trimmed; "Name <address>" by the last "<" and the first ">"
// after it (the address exactly as written, the name trimmed, no name when
// empty); otherwise the whole trimmed text is the address.
std::optional<EmailContact> parseContact(QStringView text);
// The addresses of the contacts joined with ", ", names dropped.
QString addressFieldText(const QList<EmailContact>& contacts);

} // namespace tarno::mail
