/*
 * Removes a local file if it can; a non-local URL or an empty path does nothing.
 */
#include "media/FileRemoval.h"

#include <QFile>

namespace tarno::video {

void removeFileIgnoringError(const QUrl& fileUrl)
{
    if (fileUrl.isLocalFile())
        removeFileIgnoringError(fileUrl.toLocalFile());
}

void removeFileIgnoringError(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace tarno::video
