#pragma once

#include "mail/transport/MailTransport.h"

#include <QByteArrayList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tarno::mail {

// A TCP connection to a mail server, with TLS (GnuTLS) from the first byte
// or started later (STARTTLS). The peer's chain and host name are checked
// in startTls, before the caller reads one byte inside it. Every connect,
// handshake, read and write gives up after the time-out.
class MailSocket final : public MailTransport
{
public:
    enum class Failure
    {
        // No address, or the server refused.
        unreachable,
        timedOut,
        // The TLS handshake failed.
        handshake,
        // The handshake worked; the certificate did not pass.
        certificate,
    };
    struct Refusal
    {
        Failure failure;
        // For the user, where the failure has words of its own (a
        // certificate's reason).
        QString reason;
        // For the log.
        QString detail;
    };

    ~MailSocket() override;
    MailSocket(const MailSocket&) = delete;
    MailSocket& operator=(const MailSocket&) = delete;

    // Each connect, handshake, read and write gives up after this, unless
    // the session was given another time-out.
    static constexpr std::chrono::seconds standardTimeout{30};

    static std::unique_ptr<MailSocket> open(const QString& host, quint16 port, std::chrono::milliseconds timeout,
                                            std::optional<Refusal>& refusal);
    std::optional<Refusal> startTls(const QString& host);

    Io read(char* buffer, std::size_t size) override;
    Io write(const char* data, std::size_t size) override;
    void close() override;
    int fd() const override { return m_fd; }

private:
    MailSocket(int fd, std::chrono::milliseconds timeout);

    int m_fd = -1;
    std::chrono::milliseconds m_timeout;
    struct Tls;
    std::unique_ptr<Tls> m_tls;
};

} // namespace tarno::mail
