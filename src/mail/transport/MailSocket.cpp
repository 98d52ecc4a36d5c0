/*
 * Connects to a mail server over TCP, can wrap the connection in GnuTLS, and moves bytes under a
 * time-out. open tries the resolved addresses and returns a connected, blocking socket; startTls
 * then shakes hands, checks the certificate and only after that sets m_tls. read and write choose
 * between GnuTLS and plain socket calls by whether m_tls is set. close drops the TLS state and the
 * descriptor, after which a read reports broken.
 */
#include "mail/transport/MailSocket.h"

#include "mail/transport/MailCertificateVerifier.h"

#include <QHostAddress>

#include <gnutls/gnutls.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarno::mail {

// Frees the session before the credentials, because the session keeps only a pointer to them. The
// null checks allow for a setup that did not get as far as both.
struct MailSocket::Tls
{
    gnutls_session_t session = nullptr;
    gnutls_certificate_credentials_t credentials = nullptr;
    ~Tls()
    {
        if (session)
            gnutls_deinit(session);
        if (credentials)
            gnutls_certificate_free_credentials(credentials);
    }
};

namespace {

// Waits for the non-blocking connect of `fd`; 0 or the errno.
int finishConnect(int fd, std::chrono::milliseconds timeout)
{
    // POLLOUT is raised when the connect has ended, well or badly, so poll alone does not tell
    // success; SO_ERROR below holds the outcome, 0 for connected.
    pollfd p{fd, POLLOUT, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, int(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    // No event in time becomes ETIMEDOUT, which open treats differently from other errors.
    if (rc == 0)
        return ETIMEDOUT;
    if (rc < 0)
        return errno;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

// Bounds the blocking calls that no poll guards, such as the sends in write. 1500 ms becomes 1 s
// and 500000 µs; a zero time-out would mean no limit at all. A call that runs out fails with
// EAGAIN, which write reports as timedOut.
void setTimeouts(int fd, std::chrono::milliseconds timeout)
{
    timeval tv{};
    tv.tv_sec = timeout.count() / 1000;
    tv.tv_usec = (timeout.count() % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

QString gnutlsError(int rc)
{
    return QString::fromUtf8(gnutls_strerror(rc));
}

} // namespace

// Takes over `fd`: close, also run by the destructor, gives it back to the system.
MailSocket::MailSocket(int fd, std::chrono::milliseconds timeout) : m_fd(fd), m_timeout(timeout) {}

MailSocket::~MailSocket()
{
    close();
}

// Tries the addresses in the resolver's order and keeps the first that connects. `refusal` is
// written only when null is returned.
std::unique_ptr<MailSocket> MailSocket::open(const QString& host, quint16 port, std::chrono::milliseconds timeout,
                                             std::optional<Refusal>& refusal)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    // getaddrinfo returns codes of its own, not errno values, hence gai_strerror.
    if (const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &found); rc != 0) {
        refusal = Refusal{Failure::unreachable, QString(), QString::fromUtf8(gai_strerror(rc))};
        return nullptr;
    }
    // Stands only if the address list is empty; each failed attempt overwrites it.
    int lastError = ECONNREFUSED;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        // On a non-blocking socket EINPROGRESS is the normal answer and means wait; a connect that
        // succeeds at once leaves error at 0.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) < 0)
            error = errno == EINPROGRESS ? finishConnect(fd, timeout) : errno;
        if (error != 0) {
            ::close(fd);
            lastError = error;
            // A time-out ends the search, while other errors go on to the next address. Four
            // silent addresses at 30 s each thus cost 30 s, not two minutes.
            if (error == ETIMEDOUT)
                break;
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The socket was non-blocking only so that the connect could be timed. From here its calls
        // block, and these options end a silent one.
        setTimeouts(fd, timeout);
        // Without TCP_NODELAY a short command could be held back until earlier bytes are
        // acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::freeaddrinfo(found);
        // The constructor is private, so make_unique cannot call it.
        return std::unique_ptr<MailSocket>(new MailSocket(fd, timeout));
    }
    ::freeaddrinfo(found);
    refusal = Refusal{lastError == ETIMEDOUT ? Failure::timedOut : Failure::unreachable, QString(),
                      QString::fromUtf8(std::strerror(lastError))};
    return nullptr;
}

// Works on a local Tls that becomes m_tls only once the certificate has passed. A failed handshake
// or check closes the socket, so the caller cannot carry on in plain text after a refusal.
std::optional<MailSocket::Refusal> MailSocket::startTls(const QString& host)
{
    auto tls = std::make_unique<Tls>();
    // The credentials hold no trusted roots and GnuTLS is not told to verify, so a completed
    // handshake proves nothing about the server; MailCertificateVerifier below decides.
    gnutls_certificate_allocate_credentials(&tls->credentials);
    gnutls_init(&tls->session, GNUTLS_CLIENT);
    gnutls_set_default_priority(tls->session);
    gnutls_credentials_set(tls->session, GNUTLS_CRD_CERTIFICATE, tls->credentials);
    const QByteArray name = host.toUtf8();
    // SNI names hosts, never address literals.
    if (QHostAddress(host).isNull())
        gnutls_server_name_set(tls->session, GNUTLS_NAME_DNS, name.constData(), std::size_t(name.size()));
    // GnuTLS only borrows the descriptor; closing it stays with this class.
    gnutls_transport_set_int(tls->session, m_fd);
    gnutls_handshake_set_timeout(tls->session, unsigned(m_timeout.count()));
    int rc = 0;
    // Non-fatal results, such as a warning alert, mean call again. GNUTLS_E_AGAIN is left out
    // because on this blocking socket it means the receive or send time-out ran out.
    do {
        rc = gnutls_handshake(tls->session);
    } while (rc < 0 && !gnutls_error_is_fatal(rc) && rc != GNUTLS_E_AGAIN);
    if (rc < 0) {
        close();
        const bool late = rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_TIMEDOUT;
        return Refusal{late ? Failure::timedOut : Failure::handshake, QString(), gnutlsError(rc)};
    }
    unsigned count = 0;
    // The list belongs to the session, so each certificate is copied, in the order the server sent
    // them. If there is none, an empty chain goes to the verifier.
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(tls->session, &count);
    QByteArrayList chain;
    for (unsigned i = 0; peers && i < count; ++i)
        chain.append(QByteArray(reinterpret_cast<const char*>(peers[i].data), int(peers[i].size)));
    if (const auto rejection = MailCertificateVerifier::verify(chain, host)) {
        // Nothing more crosses a channel that is not the server's.
        close();
        return Refusal{Failure::certificate, rejection->reason, rejection->detail};
    }
    m_tls = std::move(tls);
    return std::nullopt;
}

// Returns as soon as some bytes are there, not when `size` is filled. `size` must be above zero: a
// plain recv of zero bytes returns 0, which would pass for a closed connection.
MailTransport::Io MailSocket::read(char* buffer, std::size_t size)
{
    // The deadline is the wait for bytes, not for one recv: after TLS 1.3's
    // session tickets GnuTLS asks to be called again with nothing read.
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    while (true) {
        if (m_fd < 0)
            return {Status::broken, 0};
        // Bytes GnuTLS has already decrypted are no longer in the socket, so poll would not see
        // them. If a 16384-byte record is read into a 4096-byte buffer, 12288 bytes wait here and
        // must be fetched without polling.
        if (!m_tls || gnutls_record_check_pending(m_tls->session) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {Status::timedOut, 0};
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left.count()));
            // The next round computes the time left from the fixed deadline, so signals do not
            // lengthen the wait.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return {Status::timedOut, 0};
            if (ready < 0)
                return {Status::broken, 0};
        }
        if (m_tls) {
            const ssize_t n = gnutls_record_recv(m_tls->session, buffer, size);
            if (n > 0)
                return {Status::ok, std::size_t(n)};
            // A peer that drops TCP without the TLS closing alert counts as closed too.
            if (n == 0 || n == GNUTLS_E_PREMATURE_TERMINATION)
                return {Status::closed, 0};
            if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN)
                continue;
            return {Status::broken, 0};
        }
        const ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n > 0)
            return {Status::ok, std::size_t(n)};
        if (n == 0)
            return {Status::closed, 0};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        return {errno == ECONNRESET ? Status::closed : Status::broken, 0};
    }
}

// Loops because one call may take only part of the data: with GnuTLS's usual record limit of
// 16384, 40000 bytes go out as 16384, 16384 and 7232. On failure `bytes` tells how many were
// accepted before it.
MailTransport::Io MailSocket::write(const char* data, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        if (m_fd < 0)
            return {Status::broken, sent};
        ssize_t n = 0;
        if (m_tls) {
            n = gnutls_record_send(m_tls->session, data + sent, size - sent);
            // GnuTLS wants an interrupted send repeated with the same arguments; `sent` has not
            // moved, so they are the same.
            if (n == GNUTLS_E_INTERRUPTED)
                continue;
            if (n == GNUTLS_E_AGAIN)
                return {Status::timedOut, sent};
            if (n < 0)
                return {Status::broken, sent};
        } else {
            n = ::send(m_fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return {errno == EAGAIN || errno == EWOULDBLOCK ? Status::timedOut
                        : errno == EPIPE || errno == ECONNRESET ? Status::closed
                                                                 : Status::broken,
                        sent};
        }
        sent += std::size_t(n);
    }
    return {Status::ok, sent};
}

// May be called repeatedly: the destructor calls it again after startTls has closed, and the -1
// keeps a reused descriptor number from being closed.
void MailSocket::close()
{
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace tarno::mail
