#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;

namespace tarno::video {

// The local files of a drop, in order; other URLs are skipped. No type filter:
// what a file holds is the receiver's business.
QList<QUrl> collectDroppedFileURLs(const QMimeData* data);

// The name filter of every panel that chooses videos.
QString movieNameFilter();

} // namespace tarno::video
