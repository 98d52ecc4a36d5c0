#include "mail/transport/MailSessionSupport.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QHostAddress>

#include <libetpan/libetpan.h>

#include <csignal>
#include <mutex>

namespace tarno::mail::detail {

void ignoreSigpipeOnce()
{
    static std::once_flag once;
    // A server that closes mid-write must fail the write, not end the process.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void sessionLog(QStringView emoji, QStringView tag, const QString& message)
{
    logLine(emoji, tag, message);
}

void setServerName(mailstream_ssl_context* context, void* data)
{
    auto* host = static_cast<QByteArray*>(data);
    if (!host || host->isEmpty() || !QHostAddress(QString::fromUtf8(*host)).isNull())
        return;
    mailstream_ssl_set_server_name(context, host->data());
}

} // namespace tarno::mail::detail
