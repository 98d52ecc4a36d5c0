#include "chat/screens/ChatStyle.h"

#include "platform/SymbolImage.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace tarno::chat {
namespace {

QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}

QString symbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/chat/icons/") + name + QStringLiteral(".svg");
}

} // namespace

QFont chatFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont chatFont(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::title3:
        return chatFont(15, weight);
    case TextStyle::headline:
        return chatFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case TextStyle::body:
        return chatFont(13, weight);
    case TextStyle::subheadline:
        return chatFont(11, weight);
    case TextStyle::caption:
        return chatFont(10, weight);
    case TextStyle::caption2:
        return chatFont(9, weight);
    }
    return chatFont(13, weight);
}

QColor primaryColor(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::WindowText);
}

QColor secondaryColor(const QWidget* widget)
{
    return withOpacity(primaryColor(widget), 0.55);
}

QColor tertiaryColor(const QWidget* widget)
{
    return withOpacity(primaryColor(widget), 0.35);
}

QColor accentColor(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Highlight);
}

QColor controlBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Base);
}

QColor textBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Base);
}

QColor separatorColor(const QWidget* widget)
{
    return withOpacity(primaryColor(widget), 0.15);
}

QPixmap chatSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return symbolImage(symbolPath(name), color, size, devicePixelRatio);
}

QIcon chatSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(symbolPath(name), color, size);
}

bool hasChatSymbol(const QString& name)
{
    return QFile::exists(symbolPath(name));
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(label, color);
    return label;
}

QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(chatSymbolPixmap(name, color, size, ratio));
    label->setFixedSize(size, size);
    label->setObjectName(QStringLiteral("symbol:") + name);
    return label;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, separatorColor(parent));
    line->setPalette(palette);
    return line;
}

} // namespace tarno::chat
