/*
 * Slides a batch row sideways while it fades, and mirrors the row's size hints so that a layout
 * treats the holder like the row itself. Both moves take their animation from one helper. An
 * arrival moves the real row: each animated value goes through setOffset, which stores it, places
 * the row and sets the opacity. A departure animates a still picture owned by another widget, so
 * it needs neither the row nor the holder once it has started.
 */
#include "video/screens/BatchRowHolder.h"

#include "platform/TimeScale.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVariantAnimation>

#include <algorithm>

namespace tarno::video {

namespace {

QVariantAnimation* transition(QObject* parent, qreal from, qreal to)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The floor of 1 ms keeps the duration above zero when the scaled length comes out as 0.
    animation->setDuration(std::max(1, platform::TimeScale::scaled(BatchRowHolder::kTransitionMs)));
    return animation;
}

} // namespace

BatchRowHolder::BatchRowHolder(QWidget* row, QWidget* parent) : QWidget(parent), m_row(row)
{
    m_row->setParent(this);
    m_row->show();
    setSizePolicy(m_row->sizePolicy());
}

bool BatchRowHolder::hasHeightForWidth() const
{
    return m_row->hasHeightForWidth();
}

int BatchRowHolder::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // The row wraps inside the margins, so they come off the width first and go back onto the
    // height afterwards.
    return m_row->heightForWidth(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize BatchRowHolder::sizeHint() const
{
    const QMargins m = contentsMargins();
    return m_row->sizeHint().grownBy(m);
}

QSize BatchRowHolder::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return m_row->minimumSizeHint().grownBy(m);
}

void BatchRowHolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRow();
}

void BatchRowHolder::placeRow()
{
    // With no margins and a width of 400, an offset of 0.25 puts the row at x = -100.
    m_row->setGeometry(contentsRect().translated(-qRound(m_offset * width()), 0));
}

void BatchRowHolder::setOffset(qreal offset)
{
    m_offset = offset;
    placeRow();
    if (m_fade)
        m_fade->setOpacity(std::clamp(1.0 - offset, 0.0, 1.0));
}

bool BatchRowHolder::isMoving() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void BatchRowHolder::arrive()
{
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_fade);
    }
    // Deleting an earlier run drops its connections, so its finished handler cannot remove the
    // effect in the middle of the new move.
    delete m_animation;
    m_animation = transition(this, 1.0, 0.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        setOffset(0);
        // A row at rest draws without the effect's extra pass.
        setGraphicsEffect(nullptr);
        // The widget owns its effect and deletes it on removal, so the pointer must be cleared
        // before setOffset tests it again.
        m_fade = nullptr;
    });
    // Moves the row out before the start, so it is not painted in place first.
    setOffset(1.0);
    m_animation->start();
}

void BatchRowHolder::depart(QWidget* parent)
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return;
    auto* picture = new QLabel(parent);
    picture->setObjectName(QStringLiteral("departingVideoRow"));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setPixmap(m_row->grab());
    // mapTo needs parent to be an ancestor of this holder.
    const QPoint at = mapTo(parent, QPoint(0, 0));
    picture->setGeometry(QRect(at, size()));
    auto* fade = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(fade);
    picture->show();
    picture->raise();
    QVariantAnimation* animation = transition(picture, 0.0, 1.0);
    const int width = this->width();
    // Captures the picture and plain values, not this, so the holder may be deleted while the
    // picture still moves.
    connect(animation, &QVariantAnimation::valueChanged, picture, [picture, fade, at, width](const QVariant& v) {
        const qreal offset = v.toReal();
        picture->move(at.x() - qRound(offset * width), at.y());
        fade->setOpacity(std::clamp(1.0 - offset, 0.0, 1.0));
    });
    connect(animation, &QVariantAnimation::finished, picture, &QObject::deleteLater);
    animation->start();
}

} // namespace tarno::video
