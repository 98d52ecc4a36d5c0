#include "voice/screens/KeyBadge.h"

#include "voice/screens/VoiceStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace tarno::voice {

KeyBadge::KeyBadge(const QString& symbol, QWidget* parent, int size, int insetX, int insetY, int radius)
    : QLabel(symbol, parent), m_radius(radius)
{
    setObjectName(QStringLiteral("keyBadge"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFont(voiceFont(font(), size, QFont::Medium));
    setContentsMargins(insetX, insetY, insetX, insetY);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyBadge::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void KeyBadge::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_fill.isValid() ? m_fill : quaternaryFill(palette()));
    }
    QLabel::paintEvent(event);
}

} // namespace tarno::voice
