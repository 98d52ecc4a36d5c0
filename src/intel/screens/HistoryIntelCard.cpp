#include "intel/screens/HistoryIntelCard.h"

#include "platform/screens/FlowLayout.h"
#include "intel/screens/IntelStyle.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::intel {
namespace {

// A plain-text label cut to a number of lines.
QLabel* linesLabel(const QString& text, const QFont& font, const QColor& color, int lines, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

HistoryIntelCard::HistoryIntelCard(const IntelEntry& entry, std::function<void()> tap, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_tap(std::move(tap))
{
    setObjectName(QStringLiteral("historyIntelCard"));
    setAccessibleName(entry.summary);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(plainLabel(intelDateText(entry.date), styleFont(TextStyle::caption),
                                       secondaryColor(this), this));
    column->addWidget(linesLabel(entry.summary, styleFont(TextStyle::headline), primaryColor(this), 2, this));
    column->addWidget(
        linesLabel(entry.body, styleFont(TextStyle::subheadline), secondaryColor(this), 3, this));
    if (!entry.sources.isEmpty()) {
        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(6, chips);
        const ShownSources shown = shownSources(entry.sources, 3);
        m_chips = shown.chips;
        for (const QString& source : shown.chips)
            flow->addWidget(sourceChip(source, chips));
        if (!shown.more.isEmpty()) {
            m_more = plainLabel(shown.more, styleFont(TextStyle::caption2), secondaryColor(this),
                                      chips);
            flow->addWidget(m_more);
        }
        column->addWidget(chips);
    }
    column->addStretch(1);
}

void HistoryIntelCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QString HistoryIntelCard::moreText() const
{
    return m_more ? m_more->text() : QString();
}

void HistoryIntelCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = m_selected ? 2 : 1;
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, m_selected ? chat::withOpacity(accentColor(this), 0.15)
                                      : chat::controlBackground(this));
    QPen pen(m_selected ? accentColor(this) : separatorColor(this), line);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawPath(path);
}

void HistoryIntelCard::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void HistoryIntelCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The tap may rebuild the grid that owns this card: run it afterwards.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_tap)
        QTimer::singleShot(0, this, [tap = m_tap] { tap(); });
}

AdaptiveColumns adaptiveColumns(int width, int minimum, int maximum, int spacing)
{
    const int count = std::max(1, (width + spacing) / (minimum + spacing));
    const int cell = (width - (count - 1) * spacing) / count;
    return {count, std::clamp(cell, std::min(minimum, std::max(width, 0)), maximum)};
}

} // namespace tarno::intel
