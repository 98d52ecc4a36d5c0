#pragma once

#include "mail/transport/MailResponseGuard.h"
#include "mail/transport/MailTransport.h"

#include <memory>
#include <string>

struct _mailstream;

namespace tarno::mail {

// Why a connection ended under libetpan.
enum class MailStreamFailure
{
    none,
    // The server closed it.
    closed,
    // A read or write waited out the session's time-out.
    timedOut,
    // The socket or its TLS failed.
    broken,
    // What the server sent could not be parsed safely (MailResponseGuard).
    unrecognised,
};

// A transport seen by libetpan as a stream of its own: the end of the
// connection is an error at once (libetpan takes a 0-byte read as progress
// and spins), and every byte passes the response guard first. After a
// failure, every read and write fails at once, so that libetpan's LOGOUT or
// QUIT on the way out does not wait on a dead server.
class MailChannel final : public std::enable_shared_from_this<MailChannel>
{
public:
    static std::shared_ptr<MailChannel> create(std::unique_ptr<MailTransport> transport,
                                               MailResponseGuard::Protocol protocol);

    // A libetpan stream over the channel, owned by whoever libetpan hands it
    // to; it keeps the channel alive.
    _mailstream* openStream();
    MailTransport& transport() { return *m_transport; }
    MailStreamFailure failure() const { return m_failure; }
    // Ends the connection for `why`; the first reason is kept.
    void fail(MailStreamFailure why);
    // A new protocol layer starts on the same transport (STARTTLS).
    void restartGuard() { m_guard.reset(); }

    long read(void* buffer, std::size_t size);
    long write(const void* data, std::size_t size);

private:
    MailChannel(std::unique_ptr<MailTransport> transport, MailResponseGuard::Protocol protocol);

    std::unique_ptr<MailTransport> m_transport;
    MailResponseGuard m_guard;
    std::string m_pending;
    std::size_t m_pendingAt = 0;
    MailStreamFailure m_failure = MailStreamFailure::none;
};

} // namespace tarno::mail
