#pragma once

#include "platform/Result.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarno::video {

// The key frames a screen shows, decoded when first asked for rather than
// held by every point of a long run: a few asks at a time go to the media
// threads, the newest first, and the images come back fitted into
// `imageSize`. Only the last `capacity` images are kept. GUI thread only.
class KeyFrameImages final : public QObject
{
    Q_OBJECT

public:
    using Grab =
        std::function<void(const QUrl&, double seconds, QObject*, std::function<void(Result<QImage>)>)>;

    static constexpr QSize imageSize{200, 150};
    static constexpr int capacity = 48;

    explicit KeyFrameImages(Grab grab, QObject* parent = nullptr);

    // Another video (or none) drops every image and ask.
    void setVideo(const std::optional<QUrl>& video);
    // The frame at `seconds` when it is held; otherwise it is asked for and
    // imageReady follows once it is here.
    std::optional<QImage> image(double seconds);

Q_SIGNALS:
    void imageReady(double seconds);

private:
    void startNext();

    Grab m_grab;
    std::optional<QUrl> m_video;
    // Bumped with the video: answers to an older one are dropped.
    quint64 m_generation = 0;
    QHash<qint64, QImage> m_images;
    // Oldest use first.
    QList<qint64> m_used;
    // Newest ask last; a frame that failed is not asked for again.
    QList<qint64> m_asked;
    QList<qint64> m_failed;
    QList<qint64> m_running;
};

} // namespace tarno::video
