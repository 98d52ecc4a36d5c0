/*
 * Picks free file names, shrinks images to a bounding box and encodes them as PNG or JPEG, either
 * to a local file or into memory. The functions keep no state and do not call each other, so the
 * caller joins them: a bare name from the folder search, an image cut to size, then the write.
 * Failures come back as a result or an empty optional.
 */
#include "video/ImageExport.h"

#include "media/VideoProcessingError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <cmath>

namespace tarno::video {

QString uniqueFileURL(const QUrl& folder, const QString& base, const QString& extension)
{
    const QDir dir(folder.toLocalFile());
    QString candidate = base + QLatin1Char('.') + extension;
    // With clip.png and clip_1.png in the folder the answer is clip_2.png. Only the name is
    // returned and nothing is created, so it is not reserved for the caller.
    for (qint64 n = 1; QFileInfo::exists(dir.filePath(candidate)); ++n)
        candidate = base + QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + extension;
    return candidate;
}

QImage resizeImageToFit(const QImage& image, int maxWidth, int maxHeight)
{
    const double w = image.width();
    const double h = image.height();
    if (w <= 0 || h <= 0)
        return image;
    const double ratio = w / h;
    double fitW = 0;
    double fitH = 0;
    // The longer side is fitted first and the other side corrects it: 4000 × 3000 into 1000 × 500
    // gives 1000 × 750, which is too high, so it becomes 667 × 500.
    if (w > h) {
        fitW = maxWidth;
        fitH = maxWidth / ratio;
        if (fitH > maxHeight) {
            fitW = ratio * maxHeight;
            fitH = maxHeight;
        }
    } else {
        fitH = maxHeight;
        fitW = ratio * maxHeight;
        if (fitW > maxWidth) {
            fitW = maxWidth;
            fitH = maxWidth / ratio;
        }
    }
    if (w <= fitW && h <= fitH)
        return image;
    // A thin strip may round to nothing: 3000 × 1 into 200 × 200 has a fitted height of 0.07,
    // which is raised to 1 pixel.
    const QSize size(std::max(1, static_cast<int>(std::lround(fitW))), std::max(1, static_cast<int>(std::lround(fitH))));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Result<void> writeImageFile(const QImage& image, const QUrl& destination, bool jpeg, double quality)
{
    const Error failed = VideoProcessingError(VideoProcessingError::Case::fileSaveFailed).toError();
    if (image.isNull() || !destination.isLocalFile())
        return failed;
    QImageWriter writer(destination.toLocalFile(), jpeg ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
    if (jpeg)
        writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image))
        return failed;
    return {};
}

std::optional<QByteArray> imageRepresentationData(const QImage& image, bool jpeg)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
    if (jpeg)
        writer.setQuality(90);
    if (!writer.write(image))
        return std::nullopt;
    return data;
}

} // namespace tarno::video
