#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarno::ai {

// The media type of encoded image bytes, told by their signature: PNG,
// JPEG, WebP or GIF; none for anything else.
std::optional<QString> imageMimeType(QByteArrayView bytes);

// "data:<type>;base64,<payload>" for encoded image bytes, labelled with
// their own type. Images in other formats that can still be decoded are
// sent as PNG; none for bytes that are no image.
std::optional<QString> imageDataURL(const QByteArray& bytes);
// The same for a decoded image, as PNG; none for a null image.
std::optional<QString> imageDataURL(const QImage& image);

// An OpenAI-style content part that carries an image (a data URL or an
// address); AIServiceAdapter turns it into each provider's own form.
QJsonObject imageURLPart(const QString& url);
QJsonObject textPart(const QString& text);

} // namespace tarno::ai
