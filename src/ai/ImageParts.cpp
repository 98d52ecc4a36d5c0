#include "ai/ImageParts.h"

#include <QBuffer>

namespace tarno::ai {

std::optional<QString> imageMimeType(QByteArrayView bytes)
{
    if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArrayView("\xff\xd8\xff", 3)))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == QByteArrayView("WEBP"))
        return QStringLiteral("image/webp");
    return std::nullopt;
}

namespace {

QString dataURL(const QString& type, const QByteArray& bytes)
{
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

std::optional<QString> imageDataURL(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return dataURL(QStringLiteral("image/png"), png);
}

std::optional<QString> imageDataURL(const QByteArray& bytes)
{
    if (const auto type = imageMimeType(bytes))
        return dataURL(*type, bytes);
    return imageDataURL(QImage::fromData(bytes));
}

QJsonObject imageURLPart(const QString& url)
{
    return {{QStringLiteral("type"), QStringLiteral("image_url")},
            {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}};
}

QJsonObject textPart(const QString& text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

} // namespace tarno::ai
