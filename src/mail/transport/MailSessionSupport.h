#pragma once

#include "mail/transport/MailChannel.h"
#include "mail/transport/MailSocket.h"
#include "platform/Result.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>
#include <optional>

namespace tarno::mail::detail {

// Shared by the IMAP and SMTP sessions.
void ignoreSigpipeOnce();
void sessionLog(QStringView emoji, QStringView tag, const QString& message);
inline Error sessionError(int code, const QString& text)
{
    return Error{code, text};
}

// The standard time-out of every connect, handshake, read and write, as
// the log states it.
constexpr int timeoutSeconds = static_cast<int>(MailSocket::standardTimeout.count());
QString timeoutSentence();
QString unrecognisedSentence();
// What the user reads for a connection that ended under libetpan; empty
// where libetpan's own code says it.
QString failureSentence(MailStreamFailure failure);

// The socket to a server, in TLS and checked when `tls`, each step given
// `timeout`; `refusal` says why there is none. `tag` is the session's log
// tag.
std::unique_ptr<MailSocket> openSocket(QStringView tag, const QString& host, quint16 port, bool tls,
                                       std::chrono::milliseconds timeout,
                                       std::optional<MailSocket::Refusal>& refusal);

} // namespace tarno::mail::detail
