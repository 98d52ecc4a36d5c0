#pragma once

#include "video/VideoTypes.h"

#include <QAbstractButton>

class QLabel;

namespace tarno::video {

// How many of the five gauge dots are filled: trunc(intensity × 5) within
// 0…5; a value that is not a finite number fills none.
int changeIntensityDots(double intensity);

// One scene-change point as a clickable row: key frame, time, the five-dot
// gauge, description and an arrow. A click anywhere on it emits clicked().
class ChangePointRow final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ChangePointRow(const SceneChangePoint& point, QWidget* parent = nullptr);

    const SceneChangePoint& point() const { return m_point; }
    // Whether it shows a key frame, its own or one set later.
    bool hasFrame() const { return m_hasFrame; }
    void setFrame(const QImage& frame);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SceneChangePoint m_point;
    QLabel* m_frame;
    bool m_hasFrame = false;
};

} // namespace tarno::video
