#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace tarno::mail {

// Checks the certificate chain a mail server presented, before the
// session reads a byte inside the TLS session: the chain must lead to a trusted anchor (the system's, plus
// any added below), name the host (DNS name or IP address) and allow server
// authentication. Safe on any thread.
class MailCertificateVerifier final
{
public:
    // Why a chain was refused.
    struct Rejection
    {
        // For the user, in the program's words: "证书与主机名不符",
        // "证书颁发者未知", "证书已过期", … joined by "，".
        QString reason;
        // GnuTLS's own words, for the log.
        QString detail;
    };

    // None when the chain (DER, the server's own certificate first) passes.
    static std::optional<Rejection> verify(const QByteArrayList& chain, const QString& host);
    // Further trust anchors (PEM), in addition to the system's; for the tests'
    // own certificate authority. Checks stay on.
    static void setExtraTrustedCertificates(const QByteArray& pem);
    // Reads the trusted authorities now (about 10 ms for the system's),
    // so that the first connection does not wait for them.
    static void loadTrustedAuthorities();
};

} // namespace tarno::mail
