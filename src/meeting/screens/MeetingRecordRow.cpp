#include "meeting/screens/MeetingRecordRow.h"

#include "platform/screens/LabelElider.h"

#include "meeting/TextExcerpt.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SystemColors.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarno::meeting {

using preferences::localizedFormat;

namespace {
// More than two lines of the widest row hold.
constexpr qsizetype kPreviewCharacters = 400;

// The hover's spring: response 0.2 s, damping fraction 0.8, no blend. Its
// displacement settles within 0.3 s.
constexpr int kSpringMs = 300;

qreal hoverSpring(qreal progress)
{
    if (progress >= 1.0)
        return 1.0;
    constexpr qreal response = 0.2;
    constexpr qreal damping = 0.8;
    const qreal omega = 2 * std::numbers::pi / response;
    const qreal decay = damping * omega;
    const qreal damped = omega * std::sqrt(1 - damping * damping);
    const qreal t = progress * kSpringMs / 1000.0;
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

// Draws the row, children included, scaled about its centre and over its
// shadow by the hover's amount: 1.01 and black at 5 % (radius 4, 2 down)
// when hovered, as it stands and without a shadow otherwise.
class HoverLiftEffect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setAmount(qreal amount)
    {
        m_amount = amount;
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(-8, -8, 8, 10); }

    void draw(QPainter* painter) override
    {
        if (m_amount <= 0) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull()) {
            drawSource(painter);
            return;
        }
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        const qreal scale = MeetingRecordRow::hoverScale(m_amount);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = bounds.center();
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        // A soft edge of a few widening, fainter outlines around the row.
        const QColor shadow = MeetingRecordRow::hoverShadowColor(m_amount);
        const QRectF body = bounds.translated(0, 2);
        painter->setPen(Qt::NoPen);
        for (int ring = 4; ring >= 1; --ring) {
            QColor c = shadow;
            c.setAlphaF(shadow.alphaF() * (5 - ring) / 10.0);
            painter->setBrush(c);
            painter->drawRoundedRect(body.adjusted(-ring, -ring, ring, ring), 12 + ring, 12 + ring);
        }
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_amount = 0;
};
} // namespace

MeetingRecordRow::MeetingRecordRow(const MeetingRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
{
    const QString title = record.title.isEmpty() ? QStringLiteral("未命名会议") : record.title;
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    auto* lift = new HoverLiftEffect(this);
    setGraphicsEffect(lift);
    m_hoverAnimation = new QVariantAnimation(this);
    QEasingCurve spring;
    spring.setCustomType(hoverSpring);
    m_hoverAnimation->setEasingCurve(spring);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this, lift](const QVariant& value) {
        m_hoverAmount = value.toReal();
        lift->setAmount(m_hoverAmount);
        update();
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    auto* icons = new QVBoxLayout;
    icons->setSpacing(6);
    auto* badge = new QLabel(this);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(cssColor(withOpacity(systemBlue(), 0.1))));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 8, 8, 8);
    badgeLayout->addWidget(symbolLabel(QStringLiteral("calendar.badge.clock"), systemBlue(), 20, badge));
    icons->addWidget(badge, 0, Qt::AlignHCenter);
    if (!record.actionItems.isEmpty()) {
        QLabel* count = plainLabel(localizedFormat(u"%lld", {qint64(record.actionItems.size())}),
                                   pixelFont(10, QFont::Bold), Qt::white, this);
        count->setObjectName(QStringLiteral("actionCount"));
        count->setAccessibleName(count->text());
        count->setContentsMargins(6, 3, 6, 3);
        count->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(cssColor(systemRed())));
        auto* glow = new QGraphicsDropShadowEffect(count);
        glow->setColor(withOpacity(systemRed(), 0.3));
        glow->setBlurRadius(4);
        glow->setOffset(0, 1);
        count->setGraphicsEffect(glow);
        icons->addWidget(count, 0, Qt::AlignHCenter);
    }
    icons->addStretch();
    row->addLayout(icons);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    QLabel* titleLabel = plainLabel(title, pixelFont(15, QFont::DemiBold), primaryColor(this), this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setAccessibleName(title);
    text->addWidget(titleLabel);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    const QFont caption = styleFont(TextStyle::caption);
    facts->addWidget(symbolTextLabel(QStringLiteral("clock"), record.formattedDate(), caption, secondaryColor(this), this));
    facts->addWidget(symbolTextLabel(QStringLiteral("timer"), record.formattedDuration(), caption, secondaryColor(this), this));
    if (!record.correctedText.isEmpty())
        facts->addWidget(symbolTextLabel(QStringLiteral("text.alignleft"),
                                         localizedFormat(u"%lld字", {qint64(displayCharacterCount(record.correctedText))}),
                                         caption, secondaryColor(this), this));
    facts->addStretch();
    text->addLayout(facts);
    const QString& transcript = !record.correctedText.isEmpty() ? record.correctedText : record.originalText;
    // Two lines show: an hour's transcript is not laid out to show them.
    const QString preview = leadingCharacters(transcript, kPreviewCharacters);
    if (!preview.isEmpty()) {
        QLabel* p = plainLabel(preview, styleFont(TextStyle::subheadline), secondaryColor(this), this);
        p->setObjectName(QStringLiteral("preview"));
        p->setWordWrap(true);
        // Two whole lines from the top; a centred longer text would lose half
        // of its first and last lines.
        p->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        p->setMaximumHeight(textLinesHeight(p->font(), 2));
        p->setAccessibleName(preview);
        text->addWidget(p);
    }
    if (!record.actionItems.isEmpty())
        text->addWidget(symbolTextLabel(QStringLiteral("checkmark.circle"),
                                        localizedFormat(u"%lld项待办", {qint64(record.actionItems.size())}), caption,
                                        systemOrange(), this));
    row->addLayout(text, 1);
}

qreal MeetingRecordRow::hoverScale(qreal amount)
{
    return 1.0 + 0.01 * amount;
}

QColor MeetingRecordRow::hoverShadowColor(qreal amount)
{
    return QColor::fromRgbF(0, 0, 0, std::clamp(0.05 * amount, 0.0, 1.0));
}

void MeetingRecordRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // From wherever the last change has got to, so a quick leave turns back
    // smoothly.
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->setDuration(std::max(1, platform::TimeScale::scaled(kSpringMs)));
    m_hoverAnimation->start();
}

void MeetingRecordRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void MeetingRecordRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void MeetingRecordRow::paintEvent(QPaintEvent*)
{
    const qreal amount = std::clamp(m_hoverAmount, 0.0, 1.0);
    if (amount <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(secondaryColor(this), 0.2 * amount), 1));
    p.setBrush(withOpacity(secondaryColor(this), 0.1 * amount));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace tarno::meeting
