/*
 * Paints a text on a limited number of lines and reports the height those lines need. Painting,
 * heightForWidth() and shownLines() all take their lines from layoutLines(), so the measured
 * height and the drawn text agree for a given width. Nothing is cached: a new text or font only
 * asks for fresh geometry and a repaint, and the lines are laid out again on demand.
 */
#include "chat/screens/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace tarno::chat {

ElidedLabel::ElidedLabel(QString text, int maximumLines, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_maximumLines(std::max(1, maximumLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_color = palette().color(QPalette::WindowText);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

QStringList ElidedLabel::layoutLines(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    // Line breaks inside the text count as spaces: the label is a summary.
    QString text = m_text;
    // One character replaces one character, and the layout is built on this same copy, so the line
    // offsets below index it correctly.
    text.replace(u'\n', u' ');
    const QFontMetrics metrics(font());
    QTextLayout layout(text, font());
    layout.beginLayout();
    while (lines.size() < m_maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what wraps onto it, so
        // the ellipsis appears exactly when that rest is too wide. With a maximum of 1, the whole
        // text is elided at once.
        if (lines.size() == m_maximumLines - 1) {
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    return layoutLines(width());
}

int ElidedLabel::heightForWidth(int width) const
{
    // An empty text yields no lines but still claims the height of one.
    const int lines = std::max<qsizetype>(1, layoutLines(width).size());
    return lines * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(QString(m_text).replace(u'\n', u' ')) + 2;
    // A natural width of 900 gives a hint of 400 wide, with the height of the lines wrapped at
    // 400.
    const int width = std::min(natural, 400);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {20, QFontMetrics(font()).lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    const QFontMetrics metrics(font());
    // drawText() places the baseline at y, so the first line starts one ascent below the top edge.
    int y = metrics.ascent();
    for (const QString& line : layoutLines(width())) {
        p.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

} // namespace tarno::chat
