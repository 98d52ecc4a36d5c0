#pragma once

#include <QString>

namespace tarno::platform {

// One desktop notification from tarno over the session bus, sent without
// waiting; a failure is only logged. The body is plain text.
void postDesktopNotification(const QString& body, const QString& title = QStringLiteral("tarno"));

} // namespace tarno::platform
