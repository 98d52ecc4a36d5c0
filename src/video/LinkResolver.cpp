/*
 * Turns the resolver's JSON reply into a VideoInfoResponse and picks the stream address to use
 * from it. Decoding checks the document, then each media entry in reply order, then the members
 * beside the list, and returns at the first fault with an error naming the member. Selection works
 * on the decoded list alone, so it relies on decoding having made type and url present in each
 * entry. No state is kept between calls.
 */
#include "video/LinkResolver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace tarno::video {

namespace {

// Errors of the reply's decoding, with the member at fault.
constexpr int kDecodingErrorCode = 303;

Error decodingError(const QString& what)
{
    return Error{kDecodingErrorCode, QStringLiteral(u"无法解析响应: ") + what};
}

// A missing or null member is absent; anything else must have the type.
bool optionalText(const QJsonObject& o, const QString& key, std::optional<QString>& out)
{
    // QJsonObject::value gives Undefined for a missing key, so missing and null both succeed and
    // leave out as it was.
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool optionalInteger(const QJsonObject& o, const QString& key, std::optional<qint64>& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles, which hold each integer exactly only up to 2^53. So 1920.0
    // passes, 1920.5 fails, and the bound also keeps the cast within qint64.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        return false;
    out = static_cast<qint64>(d);
    return true;
}

bool requiredText(const QJsonObject& o, const QString& key, QString& out)
{
    const QJsonValue v = o.value(key);
    // A missing or null member is not a string either, so both fail here; an empty string passes.
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

} // namespace

Result<VideoInfoResponse> VideoInfoResponse::decode(const QByteArray& body)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError)
        return decodingError(parse.errorString());
    if (!document.isObject())
        return decodingError(QStringLiteral("not an object"));
    const QJsonObject root = document.object();
    // The list itself is required, but an empty one decodes well and leaves selection with nothing
    // to return.
    const QJsonValue medias = root.value(QStringLiteral("medias"));
    if (!medias.isArray())
        return decodingError(QStringLiteral("medias"));
    VideoInfoResponse response;
    for (const QJsonValue& entry : medias.toArray()) {
        if (!entry.isObject())
            return decodingError(QStringLiteral("medias"));
        const QJsonObject o = entry.toObject();
        MediaInfo media;
        if (!requiredText(o, QStringLiteral("type"), media.type))
            return decodingError(QStringLiteral("type"));
        if (!requiredText(o, QStringLiteral("url"), media.url))
            return decodingError(QStringLiteral("url"));
        if (!optionalInteger(o, QStringLiteral("width"), media.width))
            return decodingError(QStringLiteral("width"));
        if (!optionalInteger(o, QStringLiteral("height"), media.height))
            return decodingError(QStringLiteral("height"));
        if (!optionalInteger(o, QStringLiteral("bandwidth"), media.bandwidth))
            return decodingError(QStringLiteral("bandwidth"));
        if (!optionalText(o, QStringLiteral("quality"), media.quality))
            return decodingError(QStringLiteral("quality"));
        response.medias.append(std::move(media));
    }
    if (!optionalText(root, QStringLiteral("thumbnail"), response.thumbnail))
        return decodingError(QStringLiteral("thumbnail"));
    if (!optionalText(root, QStringLiteral("title"), response.title))
        return decodingError(QStringLiteral("title"));
    if (!optionalText(root, QStringLiteral("author"), response.author))
        return decodingError(QStringLiteral("author"));
    if (!optionalInteger(root, QStringLiteral("duration"), response.duration))
        return decodingError(QStringLiteral("duration"));
    return response;
}

std::optional<QString> selectVideoMediaURL(const VideoInfoResponse& response)
{
    QList<MediaInfo> videos;
    for (const MediaInfo& media : response.medias) {
        // The match is exact and case-sensitive.
        if (media.type == QStringLiteral("video"))
            videos.append(media);
    }
    if (videos.isEmpty())
        return std::nullopt;
    // Sorts widest first, with a missing width or bandwidth counted as 0. Given 1280, 1920 at
    // bandwidth 3000 and 1920 at 5000, the third comes first. Full ties keep the reply's order
    // because the sort is stable.
    std::stable_sort(videos.begin(), videos.end(), [](const MediaInfo& a, const MediaInfo& b) {
        const qint64 wa = a.width.value_or(0);
        const qint64 wb = b.width.value_or(0);
        if (wa != wb)
            return wa > wb;
        return a.bandwidth.value_or(0) > b.bandwidth.value_or(0);
    });
    return videos.first().url;
}

} // namespace tarno::video
