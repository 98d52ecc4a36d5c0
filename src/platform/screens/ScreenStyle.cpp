#include "platform/screens/ScreenStyle.h"

#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace tarno {
namespace {

QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}

} // namespace

QFont pixelFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont styleFont(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::title2:
        return pixelFont(17, weight);
    case TextStyle::title3:
        return pixelFont(15, weight);
    case TextStyle::headline:
        return pixelFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case TextStyle::body:
        return pixelFont(13, weight);
    case TextStyle::subheadline:
        return pixelFont(11, weight);
    case TextStyle::caption:
        return pixelFont(10, weight);
    case TextStyle::caption2:
        return pixelFont(9, weight);
    }
    return pixelFont(13, weight);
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

QColor textBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Base);
}

QColor separatorColor(const QWidget* widget)
{
    return withOpacity(primaryColor(widget), 0.15);
}

QLabel* symbolPathLabel(const QString& path, const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(symbolImage(path, color, size, ratio));
    label->setFixedSize(size, size);
    label->setObjectName(QStringLiteral("symbol:") + name);
    return label;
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

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setAccessibleName(text);
    return button;
}

} // namespace tarno
