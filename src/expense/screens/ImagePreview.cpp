/*
 * Draws an encoded picture as a small tile with a delete button. The constructor keeps the bytes
 * and leaves decoding to the event loop. Until that succeeds m_image stays null, and paintEvent
 * goes by that to choose between placeholder and picture. A click on delete only runs the callback
 * given at construction; the tile does not remove or hide itself.
 */
#include "expense/screens/ImagePreview.h"

#include "expense/screens/ExpenseStyle.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace tarno::expense {

ImagePreview::ImagePreview(const QByteArray& imageData, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_data(imageData)
{
    setObjectName(QStringLiteral("imagePreview"));
    setAccessibleName(preferences::localized(u"票据图片"));
    setFixedSize(100, 100);
    m_spinner = new BusyIndicator(20, this);
    m_spinner->setGeometry(40, 40, 20, 20);
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("imagePreviewDelete"));
    m_delete->setAccessibleName(preferences::localized(u"删除"));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIcon(symbolImageIcon(expenseSymbolPath(QStringLiteral("xmark.circle.fill")), Qt::white, 18));
    m_delete->setIconSize(QSize(18, 18));
    m_delete->setFixedSize(20, 20);
    m_delete->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; }")
                                .arg(cssColor(withOpacity(Qt::black, 0.5))));
    // An empty callback is accepted: the click then does nothing.
    connect(m_delete, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    // Decoded after the strip is on screen; bytes that do not decode keep
    // the placeholder.
    QTimer::singleShot(0, this, [this] {
        // The timer is bound to this widget, so a tile destroyed before the event loop turns is
        // never touched.
        QImage image;
        if (image.loadFromData(m_data)) {
            m_image = std::move(image);
            m_spinner->hide();
            update();
        }
    });
}

QSize ImagePreview::sizeHint() const
{
    return {100, 100};
}

void ImagePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // With a width of 100 and a button 20 wide, x is 100 - 4 - 20 = 76.
    m_delete->move(width() - 4 - m_delete->width(), 4);
}

void ImagePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor secondary = expenseSecondaryColor(this);
    if (m_image.isNull()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, withOpacity(secondary, 0.2));
        return;
    }
    // A 400 by 200 picture becomes 100 by 50 and is drawn at (0, 25). Smaller pictures are
    // enlarged the same way.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(),
                        fitted.height());
    QPainterPath path;
    path.addRoundedRect(target, 8, 8);
    p.setClipPath(path);
    p.drawImage(target, m_image);
    p.setClipping(false);
    p.setPen(QPen(withOpacity(secondary, 0.3), 1));
    QPainterPath border;
    // The half pixel inset keeps the 1 wide pen inside the picture's edge instead of straddling
    // it.
    border.addRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.drawPath(border);
}

} // namespace tarno::expense
