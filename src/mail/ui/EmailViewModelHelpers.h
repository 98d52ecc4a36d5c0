#pragma once

#include "mail/ui/EmailViewModel.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QString>
#include <QStringView>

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

} // namespace tarno::mail::detail
