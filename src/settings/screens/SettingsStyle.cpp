#include "settings/screens/SettingsStyle.h"

#include "platform/SymbolImage.h"
#include "preferences/L10n.h"

#include <QFrame>
#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace tarno::settings {
namespace {

class RoundedBox final : public QWidget
{
public:
    RoundedBox(const QColor& fill, int radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    int m_radius;
};

} // namespace

QPixmap settingsSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return symbolImage(QStringLiteral(":/tarno/settings/icons/") + name + QStringLiteral(".svg"), color, size,
                       devicePixelRatio);
}

QIcon settingsSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(QStringLiteral(":/tarno/settings/icons/") + name + QStringLiteral(".svg"), color, size);
}

QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(settingsSymbol(name, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setObjectName(name);
    return label;
}

QColor accentColor(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor secondaryColor(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.62);
    return c;
}

QColor tertiaryColor(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.42);
    return c;
}

QLabel* textLabel(const QString& text, QWidget* parent, int pointSize, QFont::Weight weight)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void addPageHeader(QBoxLayout* layout, const QString& symbol, const QString& titleKey, const QString& descriptionKey,
                   QWidget* parent)
{
    layout->addWidget(symbolLabel(symbol, accentColor(parent->palette()), 64, parent), 0, Qt::AlignHCenter);
    auto* title = textLabel(preferences::localized(titleKey), parent, 20, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("pageTitle"));
    layout->addWidget(title);
    if (!descriptionKey.isEmpty()) {
        auto* description = textLabel(preferences::localized(descriptionKey), parent);
        description->setAlignment(Qt::AlignCenter);
        setTextColor(description, secondaryColor(parent->palette()));
        layout->addWidget(description);
    }
}

QWidget* roundedBox(const QColor& fill, int radius, QWidget* parent)
{
    return new RoundedBox(fill, radius, parent);
}

void nameAfterText(QAbstractButton* button)
{
    button->setAccessibleName(button->text());
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace tarno::settings
