#include "settings/screens/SettingsHooks.h"

#include <QDesktopServices>

namespace tarno::settings {

SettingsHooks& SettingsHooks::shared()
{
    static SettingsHooks hooks{{}, {}, {}, {}, [](const QUrl& url) { QDesktopServices::openUrl(url); }, nullptr, nullptr};
    return hooks;
}

} // namespace tarno::settings
