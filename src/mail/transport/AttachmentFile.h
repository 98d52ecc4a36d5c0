#pragma once

#include "mail/store/EmailMessage.h"
#include "platform/Result.h"
#include "mail/transport/EmailServiceError.h"

#include <QByteArray>
#include <QString>

namespace tarno::mail {

// The attachment's content in a folder of its own (the attachment's id)
// under `base`, created exclusively with mode 0600 under its safe base name;
// an earlier copy in that folder is replaced. Safe on worker threads.
tarno::Result<QString, EmailServiceError> writeAttachmentFile(const QString& base, const EmailAttachment& attachment,
                                                        const QByteArray& content);

} // namespace tarno::mail
