#pragma once

#include "platform/Result.h"

#include <QString>
#include <QStringView>

struct mailstream_ssl_context;

namespace tarno::mail::detail {

// Shared by the IMAP and SMTP sessions.
void ignoreSigpipeOnce();
void sessionLog(QStringView emoji, QStringView tag, const QString& message);
// Sets SNI for a host name (never for an address literal); `data` is the
// host's UTF-8 bytes as a QByteArray*.
void setServerName(mailstream_ssl_context* context, void* data);
inline Error sessionError(int code, const QString& text)
{
    return Error{code, text};
}

} // namespace tarno::mail::detail
