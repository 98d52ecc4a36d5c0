#pragma once

#include <QString>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::mail {

// The mail settings of the defaults store that have no screen: text keys
// with their defaults.
struct MailTextSetting
{
    const char* key;
    const char* defaultValue;

    // The stored text, or the default when the key holds no text.
    QString read(const platform::DefaultsStore& defaults) const;
};

namespace mailSettings {
// The avatar services' HTTPS base addresses.
inline constexpr MailTextSetting gravatarBaseURL{"emailGravatarBaseURL", "https://www.gravatar.com"};
inline constexpr MailTextSetting logoBaseURL{"emailLogoBaseURL", "https://logo.clearbit.com"};
} // namespace mailSettings

} // namespace tarno::mail
