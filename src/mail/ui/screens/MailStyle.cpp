#include "mail/ui/screens/MailStyle.h"

#include "platform/SymbolImage.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmapCache>
#include <QPushButton>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

QPalette paletteOf(const QWidget* widget)
{
    return widget ? widget->palette() : QApplication::palette();
}

QString symbolPath(const QString& name)
{
    return u":/tarno/mail/icons/"_s + name + u".svg"_s;
}

} // namespace

QFont mailFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont mailFont(MailTextStyle style, QFont::Weight weight)
{
    switch (style) {
    case MailTextStyle::title2:
        return mailFont(17, weight);
    case MailTextStyle::title3:
        return mailFont(15, weight);
    case MailTextStyle::headline:
        return mailFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case MailTextStyle::body:
        return mailFont(13, weight);
    case MailTextStyle::subheadline:
        return mailFont(11, weight);
    case MailTextStyle::caption:
        return mailFont(10, weight);
    case MailTextStyle::caption2:
        return mailFont(9, weight);
    }
    return mailFont(13, weight);
}

QColor mailPrimaryColor(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::WindowText);
}

QColor mailSecondaryColor(const QWidget* widget)
{
    return withOpacity(mailPrimaryColor(widget), 0.55);
}

QColor mailTertiaryColor(const QWidget* widget)
{
    return withOpacity(mailPrimaryColor(widget), 0.35);
}

QColor mailAccentColor(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Highlight);
}

QColor mailControlBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Base);
}

QPixmap mailSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // Rows paint the same few symbols over and over: render each once.
    const QString key = u"tarno-mail:"_s + name + u':' + color.name(QColor::HexArgb) + u':' + QString::number(size)
                        + u':' + QString::number(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = symbolImage(symbolPath(name), color, size, devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon mailSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(symbolPath(name), color, size);
}

bool hasMailSymbol(const QString& name)
{
    return QFile::exists(symbolPath(name));
}

void setMailLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QLabel* mailPlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setMailLabelColor(label, color);
    return label;
}

QLabel* mailSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    label->setPixmap(mailSymbolPixmap(name, color, size, ratio));
    label->setFixedSize(size, size);
    label->setObjectName(u"symbol:"_s + name);
    return label;
}

QPushButton* mailPlainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setAccessibleName(text);
    return button;
}

QWidget* mailDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, withOpacity(mailPrimaryColor(parent), 0.15));
    line->setPalette(palette);
    return line;
}

} // namespace tarno::mail
