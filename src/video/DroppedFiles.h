#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace tarno::video {

// The local files of a drop, in order; other URLs are skipped. No type filter:
// what a file holds is the receiver's business.
QList<QUrl> collectDroppedFileURLs(const QMimeData* data);

// The file URLs of a panel's chosen paths (Qt's own panel reports paths
// only), in order.
QList<QUrl> fileUrls(const QStringList& paths);

// The name filter of every panel that chooses videos.
QString movieNameFilter();

} // namespace tarno::video
