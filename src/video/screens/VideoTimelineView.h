#pragma once

#include "video/VideoTypes.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarno::video {

class KeyFrameImages;
class TimelineArea;

// The ruler's label text, the tick's time truncated to whole seconds: "42s"
// below a minute, else "m:ss".
QString timelineRulerText(double seconds);
// The ruler's label times: n + 1 labels from 0 to duration, n =
// trunc(duration / 10) within 5…10. Empty for a duration that is not a
// positive finite number.
QList<double> timelineRulerTimes(double duration);

// The scene changes of one video on a timeline spanning the whole video:
// a ruler, one marker per point (a pop-up card with the key frame while the
// pointer rests on a marker that has one) and the list of points below.
// A click on a marker or a row emits seekToTime with the point's time.
// The markers are painted by the track, not widgets of their own: markers
// closer than a pixel share one line, and a marker shows its key frame as a
// head only where the head stands clear of the one before it.
class VideoTimelineView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int timelineHeight = 80;
    static constexpr int markerHeight = 60;
    static constexpr int thumbnailSize = 50;

    VideoTimelineView(double duration, QList<SceneChangePoint> changePoints, QWidget* parent = nullptr);
    ~VideoTimelineView() override;

    double duration() const { return m_duration; }
    const QList<SceneChangePoint>& changePoints() const { return m_changePoints; }
    // The point whose marker the pointer is over.
    const std::optional<SceneChangePoint>& hoveredPoint() const { return m_hoveredPoint; }
    // Where the markers are painted, and the rectangle of the marker of the
    // point at `index` of changePoints() in it (empty without a marker).
    QWidget* markerArea() const;
    QRect markerRect(qsizetype index) const;
    qsizetype markerCount() const;
    // Points without a key frame of their own take theirs from `images`.
    void setKeyFrameImages(KeyFrameImages* images);
    // The hover card while it shows.
    QWidget* hoverCard() const { return m_hoverCard; }

    // Takes a newer list of the same video's points in place: points added
    // after those shown get their markers and rows, the same points in
    // another order get their rows in that order. False for any other list,
    // which needs a timeline of its own (and for an empty timeline).
    bool update(const QList<SceneChangePoint>& changePoints);

Q_SIGNALS:
    void seekToTime(double seconds);

private:
    friend class TimelineArea;
    // `anchor`: the marker's top centre on the screen.
    void setHovered(const std::optional<SceneChangePoint>& point, QPoint anchor = {});
    void showHoverCard();
    std::optional<QImage> keyFrameOf(const SceneChangePoint& point) const;
    // The rows in the list's view that still lack their key frame get it.
    void fillRowFrames();
    // Rows are made as the list is scrolled towards them, a batch at a time.
    void makeRows(qsizetype upTo);
    void clearRows();
    void showCount();

    double m_duration;
    QList<SceneChangePoint> m_changePoints;
    std::optional<SceneChangePoint> m_hoveredPoint;
    QPoint m_hoverAnchor;
    QPointer<KeyFrameImages> m_images;
    TimelineArea* m_area = nullptr;
    QLabel* m_count = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    qsizetype m_rowsMade = 0;
    QPointer<QWidget> m_hoverCard;
};

} // namespace tarno::video
