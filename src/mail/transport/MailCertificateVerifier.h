#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct _mailstream;

namespace tarno::mail {

// Checks the certificate chain a mail server presented, since libetpan
// checks none: the chain must lead to a trusted anchor (the system's, plus
// any added below), name the host (DNS name or IP address) and allow server
// authentication. Safe on any thread.
class MailCertificateVerifier final
{
public:
    // None when the chain passes; else GnuTLS's reason.
    static std::optional<QString> verify(_mailstream* stream, const QString& host);
    // Further trust anchors (PEM), in addition to the system's; for the tests'
    // own certificate authority. Checks stay on.
    static void setExtraTrustedCertificates(const QByteArray& pem);
};

} // namespace tarno::mail
