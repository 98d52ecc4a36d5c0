#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tarno::video {

// Holds one row of the batch list and plays its coming and going: the row
// fades in while it moves in from the leading edge, and a row that leaves
// the list fades out while it moves off toward that edge.
class BatchRowHolder final : public QWidget
{
    Q_OBJECT

public:
    // The length of both moves before the time scale.
    static constexpr int kTransitionMs = 350;

    // Takes the row over.
    explicit BatchRowHolder(QWidget* row, QWidget* parent = nullptr);

    QWidget* row() const { return m_row; }
    // Plays the arrival from the leading edge.
    void arrive();
    // A picture of the row that plays the departure over parent at the row's
    // place there, then deletes itself; the row itself may go at once.
    void depart(QWidget* parent);
    // How far the row stands off its place: 0 in place, 1 a whole width
    // toward the leading edge and transparent.
    qreal offset() const { return m_offset; }
    bool isMoving() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setOffset(qreal offset);
    void placeRow();

    QWidget* m_row;
    qreal m_offset = 0;
    QVariantAnimation* m_animation = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
};

} // namespace tarno::video
