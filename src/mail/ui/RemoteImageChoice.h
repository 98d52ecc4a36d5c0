#pragma once

#include <QHash>
#include <QString>

namespace tarno::mail {

// Whether a message's remote images are shown: the remembered choice for
// the lower-cased sender address, else for its domain, else the general
// setting.
bool remoteImageChoice(const QString& senderAddress, const QHash<QString, bool>& remembered, bool showImagesSetting);

} // namespace tarno::mail
