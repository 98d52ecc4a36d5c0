#pragma once

#include <QString>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::mail {

// The mail proxy keys as the sessions read them: raw from the defaults
// store, where a key never written reads as false, empty or 0.
struct MailProxySettings
{
    bool enabled = false;
    QString host = QStringLiteral("localhost");
    qint64 port = 7856;
    QString type = QStringLiteral("socks5");

    // "emailProxyEnabled", "emailProxyHost", "emailProxyPort",
    // "emailProxyType"; absent host, port (or 0) and type take the values
    // above. Any thread.
    static MailProxySettings read(const platform::DefaultsStore& defaults);
};

// Writes the proxy variables of the process environment. Every write goes
// through one lock (setenv from two threads at once is undefined) and only
// when the value differs. The variables are never removed.
class MailProxyEnvironment final
{
public:
    enum class Variables
    {
        imap, // all_proxy and ALL_PROXY, or the four http ones
        smtp, // the lower-case ones only
    };

    // The URL set, empty for a type that sets nothing.
    static QString apply(const MailProxySettings& settings, Variables which);
};

} // namespace tarno::mail
