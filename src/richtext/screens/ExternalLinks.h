#pragma once

#include <QUrl>

#include <functional>

namespace tarno::richtext {

// Hands a link to the desktop's default handler, only for http, https and
// mailto; anything else does nothing. Returns whether it was handed on.
bool openExternalLink(const QUrl& url);

// Replaces the desktop handler (tests record the links); an empty function
// restores it. Returns the previous one.
using ExternalLinkOpener = std::function<void(const QUrl&)>;
ExternalLinkOpener setExternalLinkOpener(ExternalLinkOpener opener);

} // namespace tarno::richtext
