#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarno::video {

// "base.ext", else "base_1.ext", "base_2.ext", … : the first name no file or
// folder in `folder` uses at the moment of the call.
QString uniqueFileURL(const QUrl& folder, const QString& base, const QString& extension);

// The image scaled down smoothly to fit maxWidth × maxHeight (the fitted size
// rounded to whole pixels); the same image when it already fits.
QImage resizeImageToFit(const QImage& image, int maxWidth, int maxHeight);

// Writes PNG, or JPEG at quality × 100; fails with fileSaveFailed.
Result<void> writeImageFile(const QImage& image, const QUrl& destination, bool jpeg, double quality);

// PNG, or JPEG at quality 90; none when the image does not encode.
std::optional<QByteArray> imageRepresentationData(const QImage& image, bool jpeg);

} // namespace tarno::video
