/*
 * Makes the small visual parts the diary screens share: symbol and text labels, a gradient disc, a
 * rounded panel and a message line built on that panel. Labels and disc find their symbols through
 * the same path function, so one name gives one picture in both. The painted widgets hold their
 * look in members: a setter stores the value and calls update(), and paintEvent later draws from
 * what is stored.
 */
#include "diary/screens/DiaryStyle.h"

#include "platform/SymbolImage.h"
#include "platform/screens/MessageLabels.h"
#include "platform/SystemColors.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tarno::diary {

QString diarySymbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/diary/icons/") + name + QStringLiteral(".svg");
}

QLabel* diarySymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolImage(diarySymbolPath(name), color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    return label;
}

QLabel* diaryTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                       QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    // An invalid QColor() means no colour of its own: the label keeps the palette it would have
    // anyway.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QColor secondaryColor(const QWidget* widget)
{
    QColor c = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    c.setAlphaF(0.6f);
    return c;
}

GradientDisc::GradientDisc(int diameter, int symbolSize, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_symbolSize(symbolSize)
{
    // Leaves room for setScale to grow the disc: a diameter of 44 gives int(50.6) + 2 = 52, so
    // scales up to about 1.18 fit and a larger one is cut at the widget's edge.
    setFixedSize(int(diameter * 1.15) + 2, int(diameter * 1.15) + 2);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientDisc::setLook(const QString& symbol, std::pair<QColor, QColor> gradient)
{
    m_symbol = symbol;
    m_gradient = std::move(gradient);
    update();
}

void GradientDisc::setScale(double scale)
{
    m_scale = scale;
    update();
}

QSize GradientDisc::sizeHint() const
{
    return size();
}

void GradientDisc::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = m_diameter * m_scale;
    const QRectF disc((width() - d) / 2, (height() - d) / 2, d, d);
    QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
    gradient.setColorAt(0, m_gradient.first);
    gradient.setColorAt(1, m_gradient.second);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(disc);
    const double s = m_symbolSize * m_scale;
    const QPixmap symbol = symbolImage(diarySymbolPath(m_symbol), Qt::white, int(s), devicePixelRatioF());
    p.drawPixmap(QRectF(disc.center().x() - s / 2, disc.center().y() - s / 2, s, s), symbol, symbol.rect());
}

DiaryPanel::DiaryPanel(QColor fill, double radius, QWidget* parent)
    : QWidget(parent), m_fill(std::move(fill)), m_radius(radius)
{
}

void DiaryPanel::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void DiaryPanel::setBorder(const QColor& color, double width)
{
    m_border = color;
    m_borderWidth = width;
    update();
}

void DiaryPanel::setOverBorder(const QColor& color, double width)
{
    m_overBorder = color;
    m_overBorderWidth = width;
    update();
}

void DiaryPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(r, m_radius, m_radius);
    p.setBrush(Qt::NoBrush);
    // The over-border comes second in the list and so paints over the first; a zero width or an
    // invalid colour, as in a panel with no border set, skips the stroke.
    for (const auto& [color, width] : {std::pair{m_border, m_borderWidth}, std::pair{m_overBorder, m_overBorderWidth}}) {
        if (width <= 0 || !color.isValid())
            continue;
        p.setPen(QPen(color, width));
        // A pen is centred on its path, so moving in by half the width keeps the stroke inside the
        // widget: a width of 3 gives 1.5 and covers 0 to 3 from the edge.
        const double inset = width / 2;
        p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    }
}

MessageLine::MessageLine(Kind kind, QWidget* parent)
    : DiaryPanel(withOpacity(kind == Kind::error ? systemRed() : systemGreen(), 0.1), 8, parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(0);
    QWidget* content =
        kind == Kind::error ? errorMessageLabel(QString(), this) : successMessageLabel(QString(), this);
    // setMessage and text() work through this label, so the names looked up here have to match
    // those set by the label makers.
    m_text = content->findChild<QLabel*>(kind == Kind::error ? QStringLiteral("errorMessageText")
                                                              : QStringLiteral("successMessageText"));
    layout->addWidget(content, 1);
    setVisible(false);
}

void MessageLine::setMessage(const std::optional<QString>& message)
{
    m_text->setText(message.value_or(QString()));
    m_text->setAccessibleName(message.value_or(QString()));
    // Whether a message exists decides, not its length: an empty string still shows the line, and
    // only nullopt hides it.
    setVisible(message.has_value());
}

QString MessageLine::text() const
{
    // Asks about visibility relative to the parent, so a set message is returned even while the
    // window itself is not on screen.
    return isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

} // namespace tarno::diary
