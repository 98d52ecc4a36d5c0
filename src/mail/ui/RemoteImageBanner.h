#pragma once

#include "mail/store/EmailMessage.h"

#include <QHash>
#include <QString>

namespace tarno::mail {

// Whether the detail pane asks about a message's remote images: it has
// some, they are not shown, and the user has decided nothing for the
// sender's address or domain (either way).
bool showsRemoteImageBanner(const EmailMessage& message, bool showImages, const QHash<QString, bool>& choices);

} // namespace tarno::mail
