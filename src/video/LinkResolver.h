#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tarno::video {

// One stream the link resolver offers.
struct MediaInfo
{
    QString type;
    QString url;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> bandwidth;
    std::optional<QString> quality;
};

// The resolver's reply.
struct VideoInfoResponse
{
    QList<MediaInfo> medias;
    std::optional<QString> thumbnail;
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<qint64> duration;

    // Strict: a required member missing, a wrong JSON type or an integer
    // with a fraction fails the whole reply; null counts as absent.
    static Result<VideoInfoResponse> decode(const QByteArray& body);
};

// The "url" of the widest "video" stream (then the highest bandwidth, then
// the earliest), or none.
std::optional<QString> selectVideoMediaURL(const VideoInfoResponse& response);

} // namespace tarno::video
