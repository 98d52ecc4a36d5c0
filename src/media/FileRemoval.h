#pragma once

#include <QString>
#include <QUrl>

namespace tarno::video {

// Deletes a file and ignores every failure, a missing file included.
void removeFileIgnoringError(const QUrl& fileUrl);
void removeFileIgnoringError(const QString& path);

} // namespace tarno::video
