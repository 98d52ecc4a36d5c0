/*
 * Draws one key frame tile as a button, with two text labels below the painted picture. The
 * constructor takes the point, derives the texts from it and crops its thumbnail, if there is one,
 * into the pixmap that painting uses. Entering or leaving with the mouse starts an animation,
 * whose steps change one hover value and request a repaint; the shadow and border are both
 * computed from that value. The label positions, the size hint and the painted tile share the same
 * margins, so these have to change together.
 */
#include "video/screens/KeyFrameThumbnailView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "video/screens/VideoScreenStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarno::video {

namespace {

// Room around the tile for the shadow, which reaches 4 pixels out when hovered. The grid's tile
// pitch counts this margin twice, as 10.
constexpr int kShadowMargin = 5;
constexpr double kRadius = 6;

// Linear blend per channel, alpha included: t = 0 gives a, t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

QString KeyFrameThumbnailView::intensityText(double intensity)
{
    return QString::asprintf("%.0f%%", intensity * 100);
}

KeyFrameThumbnailView::KeyFrameThumbnailView(SceneChangePoint point, QWidget* parent)
    : QAbstractButton(parent), m_point(std::move(point)), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("keyFrameTile"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const QString time = m_point.formattedTime();
    setToolTip(preferences::localizedFormat(u"点击跳转到 %@", {time}));
    setAccessibleName(time + QStringLiteral(" ") + intensityText(m_point.changeIntensity));
    setAccessibleDescription(toolTip());
    // The thumbnail is optional. Without one m_frame stays null and paintEvent draws the
    // placeholder until setFrame supplies a picture.
    if (m_point.thumbnailImage)
        setFrame(*m_point.thumbnailImage);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hover = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &KeyFrameThumbnailView::tapped);

    // The texts under the tile are labels of their own; clicks pass through.
    auto* layout = new QVBoxLayout(this);
    // The text starts 6 below the tile's bottom edge: the tile covers y = 5 to 85, so the margin
    // is 80 + 10 + 6 - 5 = 91.
    layout->setContentsMargins(0, tileSize.height() + 2 * kShadowMargin + 6 - kShadowMargin, 0, 0);
    layout->setSpacing(2);
    m_time = plainLabel(time, this);
    m_time->setObjectName(QStringLiteral("keyFrameTime"));
    QFont caption = m_time->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    m_time->setFont(caption);
    m_intensity = plainLabel(intensityText(m_point.changeIntensity), this);
    m_intensity->setObjectName(QStringLiteral("keyFrameIntensity"));
    QFont caption2 = m_intensity->font();
    caption2.setPointSizeF(caption2.pointSizeF() * 0.75);
    m_intensity->setFont(caption2);
    m_intensity->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    for (QLabel* label : {m_time, m_intensity}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

// Fills the whole tile by scaling until both sides cover it and cutting the middle out. A 1920 ×
// 1080 frame becomes 142 × 80, and 11 pixels are cut off at the left. A null image is ignored and
// the present frame stays.
void KeyFrameThumbnailView::setFrame(const QImage& frame)
{
    if (frame.isNull())
        return;
    const QImage scaled = frame.scaled(tileSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    m_frame = QPixmap::fromImage(scaled.copy((scaled.width() - tileSize.width()) / 2,
                                             (scaled.height() - tileSize.height()) / 2, tileSize.width(),
                                             tileSize.height()));
    update();
}

// Repeats the constructor's layout sums: 130 wide, and 91 plus both label heights and the 2
// between them high. The grid sizes its tiles by this, so a mismatch would cut off the texts.
QSize KeyFrameThumbnailView::sizeHint() const
{
    return {tileSize.width() + 2 * kShadowMargin, tileSize.height() + kShadowMargin + 6 +
                                                      m_time->sizeHint().height() + 2 +
                                                      m_intensity->sizeHint().height()};
}

void KeyFrameThumbnailView::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void KeyFrameThumbnailView::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void KeyFrameThumbnailView::setHovered(bool hovered)
{
    // Without this check a repeated call would restart the running fade.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    // Starting from the current value lets a fade that is reversed halfway turn back from there
    // instead of jumping to an end.
    m_animation->setStartValue(m_hover);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void KeyFrameThumbnailView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = QApplication::palette();
    const QRectF tile(QPointF((width() - tileSize.width()) / 2.0, kShadowMargin), QSizeF(tileSize));

    // The shadow: black at 10 % with radius 2, 20 % with radius 4 hovered.
    const double radius = 2 + 2 * m_hover;
    const double alpha = 0.10 + 0.10 * m_hover;
    p.setPen(Qt::NoPen);
    // Stacked translucent outlines imitate a blur, darkest next to the tile where they all
    // overlap. Each has alpha int(255 × 0.05) = 12, since alpha / radius is 0.05 at rest and
    // hovered alike; hovering deepens the shadow by adding rings, from two to four.
    for (int i = int(radius); i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, int(255 * alpha / radius)));
        p.drawRoundedRect(tile.adjusted(-i, -i, i, i), kRadius + i, kRadius + i);
    }

    QPainterPath clip;
    clip.addRoundedRect(tile, kRadius, kRadius);
    p.save();
    p.setClipPath(clip);
    if (!m_frame.isNull()) {
        p.drawPixmap(tile.topLeft(), m_frame);
    } else {
        p.fillRect(tile, withOpacity(secondaryColor(), 0.2));
        const QPixmap symbol =
            videoSymbolPixmap(QStringLiteral("photo"), withOpacity(secondaryColor(), 0.5), 22);
        p.drawPixmap(tile.center() - QPointF(11, 11), symbol);
    }
    // Ends the clip, so that the border's outer edge is smoothed by its own antialiasing only.
    p.restore();

    const QColor rest = withOpacity(secondaryColor(), 0.2);
    const QColor accent = pal.color(QPalette::Highlight);
    const double pen = 1 + m_hover;
    p.setPen(QPen(mix(rest, accent, m_hover), pen, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // The shadow's brush is still set here and would otherwise tint the picture.
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half its width keeps the border inside the
    // tile as it grows from 1 to 2.
    p.drawRoundedRect(tile.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), kRadius, kRadius);
}

} // namespace tarno::video
