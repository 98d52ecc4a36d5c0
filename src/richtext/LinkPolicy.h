#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tarno::richtext {

// A link's string as a URL, or nothing when it does not parse.
std::optional<QUrl> linkURL(const QString& link);
// An http or https address with a host.
bool isWebAddress(const QUrl& url);
// Only these leave the program, to the desktop's default handler.
bool isExternallyOpenable(const QUrl& url);

} // namespace tarno::richtext
