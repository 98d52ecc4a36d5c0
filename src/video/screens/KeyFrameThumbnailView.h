#pragma once

#include "video/VideoTypes.h"

#include <QAbstractButton>

class QLabel;
class QVariantAnimation;

namespace tarno::video {

// One key frame of the grid: the 120 × 80 frame (or a placeholder), its
// time and its change intensity. A click emits tapped; hovering draws the
// accent border and a deeper shadow.
class KeyFrameThumbnailView final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr QSize tileSize{120, 80};

    explicit KeyFrameThumbnailView(SceneChangePoint point, QWidget* parent = nullptr);

    const SceneChangePoint& point() const { return m_point; }
    // Whether it shows a key frame, its own or one set later.
    bool hasFrame() const { return !m_frame.isNull(); }
    void setFrame(const QImage& frame);
    QLabel* timeLabel() const { return m_time; }
    QLabel* intensityLabel() const { return m_intensity; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;

    // "46%" for 0.456.
    static QString intensityText(double intensity);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    SceneChangePoint m_point;
    QPixmap m_frame;
    bool m_hovered = false;
    // 0 at rest, 1 hovered; eased over 0.2 s.
    double m_hover = 0;
    QVariantAnimation* m_animation;
    QLabel* m_time = nullptr;
    QLabel* m_intensity = nullptr;
};

} // namespace tarno::video
