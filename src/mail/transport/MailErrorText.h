#pragma once

#include <QString>

namespace tarno::preferences {
class L10n;
}

namespace tarno::mail {

// What a return code of libetpan's IMAP or SMTP engine means, as a sentence
// in the interface language. Users read these where a session failed; the
// code itself goes only to the log.
class MailErrorText final
{
public:
    enum class Engine
    {
        imap,
        smtp,
    };

    // In the tables of this process.
    static QString sentence(Engine engine, int code);
    static QString sentence(Engine engine, int code, const preferences::L10n& tables);
    // An SMTP code that says the connection itself failed (refused,
    // dropped, closed by the server, its TLS) rather than one command.
    static bool smtpConnectionLost(int code);
};

} // namespace tarno::mail
