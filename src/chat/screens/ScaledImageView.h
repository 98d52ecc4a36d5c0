#pragma once

#include <QImage>
#include <QWidget>

namespace tarno::chat {

// An image scaled to fit its space with its aspect ratio kept, or to fill it
// when asked, clipped to a rounded rectangle.
class ScaledImageView final : public QWidget
{
    Q_OBJECT
public:
    enum class Mode
    {
        fit,
        fill,
    };
    ScaledImageView(QImage image, QSize maximum, double radius, Mode mode = Mode::fit,
                    QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    // Where the image is drawn within the view.
    QRectF imageRect() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return m_mode == Mode::fit; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize fittedSize(QSize bounds) const;

    QImage m_image;
    QSize m_maximum;
    double m_radius;
    Mode m_mode;
};

} // namespace tarno::chat
