/*
 * Draws one meeting as a list row: a badge with the action-item count on the left, and title,
 * facts and a short text preview on the right. The content is laid out once in the constructor
 * from a copy of the record. Hovering is the part that changes: enter and leave events switch a
 * spring animation, whose amount drives both the lift effect and the background drawn in
 * paintEvent().
 */
#include "meeting/screens/MeetingRecordRow.h"

#include "platform/screens/LabelElider.h"
#include "platform/screens/LiftEffect.h"
#include "platform/screens/StateAnimation.h"

#include "meeting/TextExcerpt.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarno::meeting {

using preferences::localizedFormat;

namespace {
// More than two lines of the widest row hold.
constexpr qsizetype kPreviewCharacters = 400;

// Filled, outlined, 1.01 and a faint shadow (black at 5 %, radius 4, 2 down)
// while hovered, eased by a spring of response 0.2 s and damping 0.8.
const LiftEffect::Look kRest{1.0, QColor(0, 0, 0, 0), 4, 2};
const LiftEffect::Look kHovered{1.01, QColor::fromRgbF(0, 0, 0, 0.05f), 4, 2};
constexpr double kSpringResponse = 0.2;
constexpr double kSpringDamping = 0.8;
} // namespace

MeetingRecordRow::MeetingRecordRow(const MeetingRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_record(record)
{
    const QString title = record.title.isEmpty() ? QStringLiteral("未命名会议") : record.title;
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    auto* lift = new LiftEffect(kRest, kHovered, 12, this);
    setGraphicsEffect(lift);
    m_hover = new StateAnimation(Motion::spring(kSpringResponse, kSpringDamping), this);
    // One amount feeds two consumers: the effect gets it directly, and update() is needed because
    // paintEvent() reads it again for the fill and outline.
    connect(m_hover, &StateAnimation::amountChanged, this, [this, lift](qreal amount) {
        lift->setAmount(amount);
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
    // A radius of 18 is half of the fixed 36, which makes the badge a circle. The margins of 8
    // leave 36 - 16 = 20 for the symbol, exactly its size, so these numbers have to change
    // together.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(cssColor(withOpacity(systemBlue(), 0.1))));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 8, 8, 8);
    badgeLayout->addWidget(symbolLabel(QStringLiteral("calendar.badge.clock"), systemBlue(), 20, badge));
    icons->addWidget(badge, 0, Qt::AlignHCenter);
    // The count badge is created only when there are items, so a row never shows a zero.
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
    // The raw transcript stands in while there is no corrected text. The character count above
    // does not do this and appears for corrected text only.
    const QString& transcript = !record.correctedText.isEmpty() ? record.correctedText : record.originalText;
    // Two lines show: an hour's transcript is not laid out to show them.
    const QString preview = leadingCharacters(transcript, kPreviewCharacters);
    // With no text at all the label is left out, and the row is shorter instead of showing an
    // empty gap.
    if (!preview.isEmpty()) {
        QLabel* p = plainLabel(preview, styleFont(TextStyle::subheadline), secondaryColor(this), this);
        p->setObjectName(QStringLiteral("preview"));
        p->setWordWrap(true);
        // Two whole lines from the top; a centred longer text would lose half
        // of its first and last lines.
        p->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The height limit, not the text length, cuts the preview to two lines. It is computed
        // from the label's own font, so it follows a change of text style.
        p->setMaximumHeight(textLinesHeight(p->font(), 2));
        p->setAccessibleName(preview);
        text->addWidget(p);
    }
    if (!record.actionItems.isEmpty())
        text->addWidget(symbolTextLabel(QStringLiteral("checkmark.circle"),
                                        localizedFormat(u"%lld项待办", {qint64(record.actionItems.size())}), caption,
                                        systemOrange(), this));
    // The stretch factor gives the text column all the spare width, while the icons keep their
    // own.
    row->addLayout(text, 1);
}

qreal MeetingRecordRow::hoverAmount() const
{
    return m_hover->amount();
}

// Gives the scale for any amount without needing a hovered row, from the same two looks the effect
// uses, so both agree.
qreal MeetingRecordRow::hoverScale(qreal amount)
{
    return LiftEffect::lookAt(kRest, kHovered, amount).scale;
}

QColor MeetingRecordRow::hoverShadowColor(qreal amount)
{
    return LiftEffect::lookAt(kRest, kHovered, amount).shadow;
}

// Changes only the target; the animation moves the amount there over time. hoverAmount() can
// therefore still be near 0 right after hovering starts.
void MeetingRecordRow::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_hover->setOn(hovered);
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

// Paints the row's own background, which lies beneath the child labels. Both opacities grow with
// the amount: at 0.5 the outline has 0.1 and the fill 0.05.
void MeetingRecordRow::paintEvent(QPaintEvent*)
{
    // A spring with damping below 1 overshoots its target, so the amount can pass 1 or drop below
    // 0. Clamping keeps the opacities between 0 and their full values.
    const qreal amount = std::clamp(m_hover->amount(), 0.0, 1.0);
    if (amount <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(secondaryColor(this), 0.2 * amount), 1));
    p.setBrush(withOpacity(secondaryColor(this), 0.1 * amount));
    // A pen of width 1 is centred on the path, so moving the rectangle in by 0.5 keeps the whole
    // outline inside the widget. The radius of 12 matches the one given to the lift effect.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace tarno::meeting
