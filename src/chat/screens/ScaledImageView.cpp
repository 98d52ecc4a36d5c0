/*
 * Draws an image inside a rounded clip, either whole or covering a fixed frame. The mode is chosen
 * at construction and decides the size rules there, the target rectangle in imageRect() and the
 * source area in paintEvent(). In fit mode the size hint, the height for a width and the drawn
 * rectangle all come from fittedSize().
 */
#include "chat/screens/ScaledImageView.h"

#include <QPainter>
#include <QPainterPath>

namespace tarno::chat {

ScaledImageView::ScaledImageView(QImage image, QSize maximum, double radius, Mode mode, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_maximum(maximum), m_radius(radius), m_mode(mode)
{
    if (mode == Mode::fill) {
        setFixedSize(maximum);
    } else {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The view may not outgrow the fitted image: an 800x400 image with a maximum of 300x300 is
        // capped at 300x150. A null image caps it at 0x0.
        setMaximumSize(fittedSize(maximum));
    }
}

QSize ScaledImageView::fittedSize(QSize bounds) const
{
    if (m_image.isNull() || bounds.isEmpty())
        return QSize(0, 0);
    // This also enlarges: a 100x50 image in bounds of 400x400 becomes 400x200.
    return m_image.size().scaled(bounds, Qt::KeepAspectRatio);
}

QSize ScaledImageView::sizeHint() const
{
    return m_mode == Mode::fill ? m_maximum : fittedSize(m_maximum);
}

int ScaledImageView::heightForWidth(int width) const
{
    return fittedSize(QSize(std::min(width, m_maximum.width()), m_maximum.height())).height();
}

QRectF ScaledImageView::imageRect() const
{
    if (m_mode == Mode::fill)
        return QRectF(rect());
    const QSizeF size(fittedSize(this->size()));
    // Centres the image in any spare space: 300x150 in a 300x200 view starts at y = 25.
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void ScaledImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target = imageRect();
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    p.setClipPath(clip);
    if (m_mode == Mode::fill) {
        // Fill: the image covers the frame and its overflow is cut off.
        const QSizeF covered = QSizeF(m_image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
        // Maps the visible middle part back to image pixels. For a 400x200 image in a 100x100
        // frame, covered is 200x100, so the source starts at x = 100 and is 200x200, cutting 100
        // pixels from each side.
        const QRectF source((covered.width() - target.width()) / 2 * m_image.width() / covered.width(),
                            (covered.height() - target.height()) / 2 * m_image.height() / covered.height(),
                            target.width() * m_image.width() / covered.width(),
                            target.height() * m_image.height() / covered.height());
        p.drawImage(target, m_image, source);
    } else {
        p.drawImage(target, m_image);
    }
}

} // namespace tarno::chat
