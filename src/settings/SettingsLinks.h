#pragma once

#include <QString>
#include <QUrl>

namespace tarno::settings {

// The maker's website, shown in the About view.
QString makerWebsiteURL();
// The product's support page, a setting of the build.
QString supportPageURL();
// Opens only https addresses; false for anything else.
bool isOpenableLink(const QUrl& url);

} // namespace tarno::settings
