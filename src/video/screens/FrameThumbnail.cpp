/*
 * Builds a static picture with its title below. The constructor does all the work once: it scales
 * and clips the image into a pixmap, gives that to a fixed-size label with a soft shadow, and adds
 * a smaller caption. The source image is not kept, so another picture needs another widget.
 */
#include "video/screens/FrameThumbnail.h"

#include "platform/SystemColors.h"
#include "video/VideoItem.h"
#include "video/screens/VideoScreenStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tarno::video {

namespace {

// The result is as large as the scaled image, not the box: 1920 × 1080 in 200 × 150 gives 200 ×
// 112, so the corners are cut from the picture itself.
QPixmap roundedFit(const QImage& image, QSize box, double radius)
{
    const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap out(scaled.size());
    // A new pixmap's content is undefined; clearing it keeps the corners outside the clip
    // see-through.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(scaled.size())), radius, radius);
    p.setClipPath(clip);
    p.drawImage(0, 0, scaled);
    return out;
}

} // namespace

FrameThumbnail::FrameThumbnail(const QImage& image, const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frameThumbnail"));
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("frameThumbnailImage"));
    picture->setAccessibleName(title);
    picture->setFixedSize(kFrameTileSize);
    picture->setAlignment(Qt::AlignCenter);
    // A null image leaves the label empty but at its full size, so captions still line up.
    if (!image.isNull())
        picture->setPixmap(roundedFit(image, kFrameTileSize, 8));
    auto* shadow = new QGraphicsDropShadowEffect(picture);
    shadow->setColor(withOpacity(Qt::black, 0.1));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    picture->setGraphicsEffect(shadow);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    auto* caption = plainLabel(title, this);
    caption->setObjectName(QStringLiteral("frameThumbnailTitle"));
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    layout->addWidget(caption, 0, Qt::AlignHCenter);
}

} // namespace tarno::video
