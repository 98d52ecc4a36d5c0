#pragma once

#include "mail/ui/EmailViewModel.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QString>
#include <QStringView>
#include <QThreadPool>

// Small helpers shared by the files of EmailViewModel.
namespace tarno::mail::detail {

// The view model's own log type.
inline const QString kEmailViewModelType = QStringLiteral("EmailViewModel");

inline void say(QStringView emoji, const QString& text)
{
    logLine(emoji, kEmailViewModelType, text);
}

inline QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline void finish(const EmailViewModel::Done& done)
{
    if (done)
        done();
}

// Whether the attachment's content is in a file here already.
inline bool hasFile(const EmailAttachment& attachment)
{
    return attachment.localPath && QFileInfo(*attachment.localPath).isFile();
}

// Runs `steps` over an IMAP session of its own on a worker and hands the
// result to `done` on the context's thread, unless the context is gone. The
// session is closed on the worker whatever happens to the context.
template <class T>
void runOnSession(QObject* context, EmailService& service, const EmailAccount& account,
                  const QString& operation,
                  std::function<EmailService::Result<T>(LibEtPanIMAPSession&)> steps,
                  std::function<void(EmailService::Result<T>)> done)
{
    using Result = EmailService::Result<T>;
    auto deliver = platform::guarded<Result>(context, std::move(done));
    service.createIMAPSession(account, context,
                              [operation, steps = std::move(steps),
                               deliver](EmailService::Result<EmailService::IMAPSessionPtr> opened) {
                                  if (!opened) {
                                      deliver(opened.error());
                                      return;
                                  }
                                  EmailService::IMAPSessionPtr session = opened.value();
                                  QThreadPool::globalInstance()->start([session, operation, steps, deliver] {
                                      Result result = steps(*session);
                                      logLine(u"🔌", u"EmailService",
                                              QStringLiteral("断开 IMAP 连接 (%1)").arg(operation));
                                      // Logging out only waits for the server's goodbye: the
                                      // answer goes out first.
                                      deliver(std::move(result));
                                      session->disconnect();
                                  });
                              });
}

} // namespace tarno::mail::detail
