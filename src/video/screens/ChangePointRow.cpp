/*
 * Builds a clickable row for one scene change and paints its parts: a cropped key frame with
 * rounded corners, a five-dot gauge and a faint background. The constructor copies the point and
 * lays out the child widgets once; afterwards only the frame picture changes, through setFrame. A
 * point without a picture starts with a placeholder that setFrame later replaces. The size hints
 * come from the layout, with the minimum height following the wrapped description.
 */
#include "video/screens/ChangePointRow.h"

#include "platform/SystemColors.h"
#include "video/screens/VideoScreenStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarno::video {

namespace {

constexpr QSize kThumbnail(60, 45);

// The five dots, 6 px each and 4 px apart.
class IntensityGauge final : public QWidget
{
public:
    IntensityGauge(int filled, QWidget* parent) : QWidget(parent), m_filled(filled)
    {
        // Five dots of 6 and four gaps of 4 make 46 px, which matches the step of 10 px used in
        // painting.
        setFixedSize(5 * 6 + 4 * 4, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 5; ++i) {
            p.setBrush(i < m_filled ? systemBlue() : withOpacity(secondaryColor(), 0.2));
            p.drawEllipse(QRectF(i * 10, 0, 6, 6));
        }
    }

private:
    int m_filled;
};

// Fills the whole size with the image, cropping what sticks out evenly on both sides, then draws a
// thin outline over the rounded edge.
QPixmap roundedFill(const QImage& image, QSize size, double radius)
{
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    p.setClipPath(clip);
    // A 1920×1080 frame for 60×45 scales to 80×45, and the x position (60 - 80) / 2 = -10 cuts 10
    // px from each side.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPointF((size.width() - scaled.width()) / 2.0, (size.height() - scaled.height()) / 2.0), scaled);
    p.setClipping(false);
    p.setPen(QPen(withOpacity(secondaryColor(), 0.2), 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel of inset keeps the 1 px outline wholly inside the pixmap.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    return out;
}

} // namespace

int changeIntensityDots(double intensity)
{
    if (!std::isfinite(intensity))
        return 0;
    // An intensity of 0.79 gives 3.95 and so 3 dots. The clamp runs on the double, before the
    // cast, because converting a value beyond the range of int is undefined.
    return static_cast<int>(std::clamp(std::trunc(intensity * 5), 0.0, 5.0));
}

ChangePointRow::ChangePointRow(const SceneChangePoint& point, QWidget* parent)
    : QAbstractButton(parent), m_point(point)
{
    setObjectName(QStringLiteral("changePointRow"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(point.formattedTime() + QStringLiteral(" ") + point.description);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);

    m_frame = new QLabel(this);
    m_frame->setFixedSize(kThumbnail);
    m_frame->setAlignment(Qt::AlignCenter);
    if (point.thumbnailImage && !point.thumbnailImage->isNull()) {
        // Needs m_frame, which is why the label is made first.
        setFrame(*point.thumbnailImage);
    } else {
        m_frame->setObjectName(QStringLiteral("changePointPlaceholder"));
        m_frame->setPixmap(videoSymbolPixmap(QStringLiteral("photo"), secondaryColor(), 18));
        m_frame->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                                   .arg(cssColor(withOpacity(secondaryColor(), 0.1))));
    }
    row->addWidget(m_frame);

    auto* time = plainLabel(point.formattedTime(), this);
    time->setObjectName(QStringLiteral("changePointTime"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF());
    time->setFont(mono);
    time->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(systemBlue())));
    time->setFixedWidth(80);
    row->addWidget(time);

    auto* gauge = new IntensityGauge(changeIntensityDots(point.changeIntensity), this);
    gauge->setObjectName(QStringLiteral("changePointGauge"));
    gauge->setAccessibleName(QString::number(changeIntensityDots(point.changeIntensity)));
    row->addWidget(gauge);

    auto* description = plainLabel(point.description, this);
    description->setObjectName(QStringLiteral("changePointDescription"));
    description->setWordWrap(true);
    description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(description, 1);

    auto* arrow = new QLabel(this);
    arrow->setPixmap(videoSymbolPixmap(QStringLiteral("arrow.right.circle"), secondaryColor(), 16));
    row->addWidget(arrow);

    // The children only show; every click lands on the row.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Replaces the button's drawing altogether, so pressed, checked and focused states look the same
// as the resting one.
void ChangePointRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(secondaryColor(), 0.05));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void ChangePointRow::setFrame(const QImage& frame)
{
    if (frame.isNull())
        return;
    // Drops the placeholder's name and grey background, which would otherwise show through the
    // transparent corners of the picture. A null image returns earlier and leaves whatever is
    // shown.
    m_frame->setObjectName(QString());
    m_frame->setStyleSheet(QString());
    m_frame->setPixmap(roundedFill(frame, kThumbnail, 4));
    m_hasFrame = true;
}

QSize ChangePointRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize ChangePointRow::minimumSizeHint() const
{
    // A long description wraps: the row asks for the height of its text
    // at the width it has.
    const QSize least = layout()->minimumSize();
    // Before the first layout the width may be smaller than the row can take, so the height is
    // measured for at least the minimum width. A narrower row wraps into more lines and asks for
    // more height.
    const int height = layout()->totalHeightForWidth(std::max(width(), least.width()));
    return {least.width(), std::max(least.height(), height)};
}


} // namespace tarno::video
