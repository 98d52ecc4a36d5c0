#pragma once

#include "video/VideoTypes.h"

#include <QWidget>

namespace tarno::video {

// "1.2 MB": kilobytes, megabytes or gigabytes in SI units.
QString fileSizeText(qint64 bytes);
// "44100 Hz · 2 声道", or "44100 Hz · 未知" without a channel count.
QString audioTrackText(const AudioTrackInfo& track);

// The technical facts of a video: duration, resolution, frame rate, file
// size and one row per audio track.
class VideoInfoCard final : public QWidget
{
    Q_OBJECT

public:
    explicit VideoInfoCard(const VideoInfo& videoInfo, QWidget* parent = nullptr);
};

} // namespace tarno::video
