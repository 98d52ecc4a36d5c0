#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// Transport security of one connection; the raw value is also the form the
// IMAP and SMTP sessions take.
enum class EmailEncryption
{
    none,     // plain
    ssl,      // TLS from the first byte
    startTLS, // plain, upgraded with STARTTLS
};

QString rawValue(EmailEncryption encryption);
// Exact and case-sensitive; anything else is no encryption.
std::optional<EmailEncryption> emailEncryptionFromRaw(QStringView raw);

} // namespace tarno::mail
