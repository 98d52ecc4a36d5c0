/*
 * Lets libetpan read and write through a MailTransport by way of a custom low-level stream driver.
 * The driver's functions find the channel through a holder stored in the stream, and forward to
 * it. On the way in, bytes go from the transport through the response guard into a pending buffer,
 * from which read() serves libetpan; on the way out they go straight to the transport. The first
 * failure is recorded and closes the transport.
 */
#include "mail/transport/MailChannel.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstring>

namespace tarno::mail {

namespace {

// libetpan carries a single untyped pointer per stream, so the shared reference sits in a heap
// object that lowFree() deletes.
struct Holder
{
    std::shared_ptr<MailChannel> channel;
};

MailChannel& channelOf(mailstream_low* low)
{
    return *static_cast<Holder*>(low->data)->channel;
}

ssize_t lowRead(mailstream_low* low, void* buffer, size_t size)
{
    return channelOf(low).read(buffer, size);
}

ssize_t lowWrite(mailstream_low* low, const void* data, size_t size)
{
    return channelOf(low).write(data, size);
}

// Only the transport ends here. The holder and the channel remain, so failure() can still be asked
// until the last reference goes.
int lowClose(mailstream_low* low)
{
    channelOf(low).transport().close();
    return 0;
}

int lowFd(mailstream_low* low)
{
    return channelOf(low).transport().fd();
}

// Deleting the holder may drop the last reference and destroy the channel with its transport. The
// stream struct itself comes from libetpan's malloc, hence free().
void lowFree(mailstream_low* low)
{
    delete static_cast<Holder*>(low->data);
    free(low);
}

void lowCancel(mailstream_low*) {}

struct mailstream_cancel* lowGetCancel(mailstream_low*)
{
    return nullptr;
}

carray* lowCertificates(mailstream_low*)
{
    // Checked by MailSocket before libetpan saw a byte.
    return nullptr;
}

// Fills the three idle slots of the driver; -1 reports that libetpan's own idle support is not
// available on this stream.
int lowIdle(mailstream_low*)
{
    return -1;
}

// Filled by position, so the order must match libetpan's struct.
mailstream_low_driver driver = {
    lowRead, lowWrite, lowClose, lowFd, lowFree, lowCancel, lowGetCancel, lowCertificates, lowIdle, lowIdle,
    lowIdle,
};

} // namespace

std::shared_ptr<MailChannel> MailChannel::create(std::unique_ptr<MailTransport> transport,
                                                 MailResponseGuard::Protocol protocol)
{
    // The constructor is private, which rules out make_shared; openStream() needs the channel to
    // be owned by a shared_ptr.
    return std::shared_ptr<MailChannel>(new MailChannel(std::move(transport), protocol));
}

MailChannel::MailChannel(std::unique_ptr<MailTransport> transport, MailResponseGuard::Protocol protocol)
    : m_transport(std::move(transport)), m_guard(protocol)
{
}

_mailstream* MailChannel::openStream()
{
    auto* holder = new Holder{shared_from_this()};
    mailstream_low* low = mailstream_low_new(holder, &driver);
    if (!low) {
        delete holder;
        return nullptr;
    }
    mailstream* stream = mailstream_new(low, 8192);
    // From here the low stream owns the holder: freeing it runs lowFree(), so deleting the holder
    // as well would free it twice.
    if (!stream)
        mailstream_low_free(low);
    return stream;
}

void MailChannel::fail(MailStreamFailure why)
{
    if (m_failure != MailStreamFailure::none)
        return;
    m_failure = why;
    m_transport->close();
}

long MailChannel::read(void* buffer, std::size_t size)
{
    char chunk[16384];
    // The guard holds back an unfinished line, so a successful transport read may yield nothing
    // yet: "* OK he" leaves the buffer empty and the loop reads on until the line end arrives.
    while (m_pendingAt >= m_pending.size()) {
        if (m_failure != MailStreamFailure::none)
            return -1;
        m_pending.clear();
        m_pendingAt = 0;
        const MailTransport::Io io = m_transport->read(chunk, sizeof chunk);
        switch (io.status) {
        case MailTransport::Status::ok:
            break;
        case MailTransport::Status::closed:
            fail(MailStreamFailure::closed);
            return -1;
        case MailTransport::Status::timedOut:
            fail(MailStreamFailure::timedOut);
            return -1;
        case MailTransport::Status::broken:
            fail(MailStreamFailure::broken);
            return -1;
        }
        if (m_guard.feed(chunk, io.bytes, m_pending) != MailResponseGuard::Verdict::ok) {
            // What was complete before the fault is still handed on; the
            // next read fails.
            m_failure = MailStreamFailure::unrecognised;
            m_transport->close();
        }
    }
    // With 100 bytes pending and a size of 40, three calls return 40, 40 and 20 before the
    // transport is read again.
    const std::size_t n = std::min(size, m_pending.size() - m_pendingAt);
    std::memcpy(buffer, m_pending.data() + m_pendingAt, n);
    m_pendingAt += n;
    return long(n);
}

long MailChannel::write(const void* data, std::size_t size)
{
    if (m_failure != MailStreamFailure::none)
        return -1;
    const MailTransport::Io io = m_transport->write(static_cast<const char*>(data), size);
    switch (io.status) {
    case MailTransport::Status::ok:
        return long(io.bytes);
    case MailTransport::Status::timedOut:
        fail(MailStreamFailure::timedOut);
        break;
    case MailTransport::Status::closed:
        fail(MailStreamFailure::closed);
        break;
    case MailTransport::Status::broken:
        fail(MailStreamFailure::broken);
        break;
    }
    return -1;
}

} // namespace tarno::mail
