/*
 * Paints a round avatar from a picture or, without one, from initials on a colour, and fetches the
 * picture for a widget. Each time the widget is shown it starts a lookup tied to a fresh context
 * object; hiding it or showing it again deletes that object. The answer is stored and triggers a
 * repaint through the shared paintAvatar().
 */
#include "mail/ui/screens/EmailAvatarView.h"

#include "mail/store/AvatarService.h"
#include "mail/ui/AvatarLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tarno::mail {

AvatarFetch defaultAvatarFetch()
{
    // The shared service is reached when a lookup runs, not when this function is made.
    return [](const QString& email, int size, QObject* context, std::function<void(std::optional<QImage>)> done) {
        AvatarService::shared().fetchAvatar(email, size, context, std::move(done));
    };
}

void paintAvatar(QPainter& painter, const QRectF& square, const QString& email, const std::optional<QImage>& image)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Black at 10 %, 1 px down, a little blur.
    painter.setPen(Qt::NoPen);
    for (int ring = 2; ring >= 1; --ring) {
        // The wider ring comes first and fainter: ring 2 reaches 1 px beyond the circle at alpha
        // 13, ring 1 half a pixel at alpha 26.
        painter.setBrush(QColor(0, 0, 0, 13 * (3 - ring)));
        painter.drawEllipse(square.translated(0, 1).adjusted(-ring * 0.5, -ring * 0.5, ring * 0.5, ring * 0.5));
    }
    QPainterPath circle;
    circle.addEllipse(square);
    painter.setClipPath(circle);
    if (image && !image->isNull()) {
        // Fill the square keeping the aspect ratio; the circle cuts the rest.
        const QSizeF scaled = QSizeF(image->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter.drawImage(target, *image);
    } else {
        painter.fillRect(square, avatarColor(email));
        QFont font = painter.font();
        // A 32 px avatar gets 13 px letters (12.8 rounded). The lower bound is there because a
        // pixel size must be greater than zero.
        font.setPixelSize(qMax(1, qRound(square.width() * 0.4)));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, avatarInitials(email));
    }
    painter.restore();
}

EmailAvatarView::EmailAvatarView(const QString& email, double size, AvatarFetch fetch, QWidget* parent)
    : QWidget(parent), m_email(email), m_size(size), m_fetch(fetch ? std::move(fetch) : defaultAvatarFetch())
{
    // The extra 2 px leave a margin for the shadow; paintEvent() centres the circle in it, half a
    // pixel high because the shadow falls downwards.
    const int side = qCeil(size) + 2;
    setFixedSize(side, side);
    setAccessibleName(initials());
}

void EmailAvatarView::setEmail(const QString& email)
{
    if (m_email == email)
        return;
    m_email = email;
    setAccessibleName(initials());
    update();
}

QString EmailAvatarView::initials() const
{
    return avatarInitials(m_email);
}

void EmailAvatarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2 - 0.5, m_size, m_size);
    paintAvatar(painter, square, m_email, m_image);
}

void EmailAvatarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event can arrive without a hide event before it, for instance when a minimised window
    // is restored, so the earlier context may still exist. Being a child of the view, the new one
    // also ends with it.
    delete m_showing;
    m_showing = new QObject(this);
    m_fetch(m_email, int(m_size), m_showing, [this](std::optional<QImage> image) {
        // An empty answer replaces an earlier picture too, and the initials return.
        m_image = std::move(image);
        update();
    });
}

void EmailAvatarView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The picture itself is kept, so the next showing can draw it while it asks again.
    delete m_showing;
    m_showing = nullptr;
}

} // namespace tarno::mail
