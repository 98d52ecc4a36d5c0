/*
 * Turns a drop's URLs or a panel's chosen paths into lists of local file URLs, and supplies the
 * name filter for choosing videos.
 */
#include "video/DroppedFiles.h"

#include <QMimeData>

namespace tarno::video {

QList<QUrl> collectDroppedFileURLs(const QMimeData* data)
{
    QList<QUrl> files;
    // A null drop, or one without URLs, gives an empty list rather than an error.
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    return files;
}

QList<QUrl> fileUrls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        if (!path.isEmpty())
            urls.append(QUrl::fromLocalFile(path));
    return urls;
}

QString movieNameFilter()
{
    return QStringLiteral("Movies (*.mp4 *.m4v *.mov *.qt *.avi *.mkv *.webm *.mpg *.mpeg *.wmv *.flv)");
}

} // namespace tarno::video
