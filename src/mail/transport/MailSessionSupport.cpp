/*
 * Opens a server connection, plain or in TLS, and puts failures into words. A refusal while
 * connecting is logged and handed back to the caller; a stream that ends later is mapped to a
 * sentence for the user.
 */
#include "mail/transport/MailSessionSupport.h"

#include "platform/Log.h"
#include "preferences/L10n.h"

#include <csignal>
#include <mutex>

namespace tarno::mail::detail {

void ignoreSigpipeOnce()
{
    // MailSocket passes MSG_NOSIGNAL only on plain sends; its TLS writes go through GnuTLS and
    // rely on this. Concurrent callers wait in call_once until the signal is ignored.
    static std::once_flag once;
    // A server that closes mid-write must fail the write, not end the process.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void sessionLog(QStringView emoji, QStringView tag, const QString& message)
{
    logLine(emoji, tag, message);
}

QString timeoutSentence()
{
    // The 30 is part of the text, not taken from timeoutSeconds, so the two must change together.
    return preferences::localized(u"服务器没有回应（30 秒）：请检查端口和加密方式");
}

QString unrecognisedSentence()
{
    return preferences::localized(u"服务器的回应无法识别，连接已断开");
}

QString failureSentence(MailStreamFailure failure)
{
    switch (failure) {
    case MailStreamFailure::timedOut:
        return timeoutSentence();
    case MailStreamFailure::unrecognised:
        return unrecognisedSentence();
    case MailStreamFailure::closed:
        // Whatever libetpan made of the answer it was cut off in.
        return preferences::localized(u"连接被服务器关闭");
    case MailStreamFailure::none:
    case MailStreamFailure::broken:
        break;
    }
    return QString();
}

std::unique_ptr<MailSocket> openSocket(QStringView tag, const QString& host, quint16 port, bool tls,
                                       std::chrono::milliseconds timeout,
                                       std::optional<MailSocket::Refusal>& refusal)
{
    // `refusal` must arrive empty: open sets it only on failure, so an old value would discard a
    // good plain socket below.
    auto socket = MailSocket::open(host, port, timeout, refusal);
    if (socket && tls)
        refusal = socket->startTls(host);
    if (!refusal)
        return socket;
    const QString what = refusal->failure == MailSocket::Failure::certificate ? QStringLiteral("证书验证失败: ")
                         : refusal->failure == MailSocket::Failure::handshake ? QStringLiteral("TLS 握手失败: ")
                         : refusal->failure == MailSocket::Failure::timedOut  ? QStringLiteral("连接超时: ")
                                                                              : QStringLiteral("无法连接: ");
    sessionLog(u"❌", tag, what + refusal->detail);
    // The socket, if there was one, is closed here by its destructor.
    return nullptr;
}

} // namespace tarno::mail::detail
