/*
 * Draws a row of rounded bars that follow an audio level. A new level, activation or showing the
 * widget leads to refresh, which recomputes the height fractions through barHeight and asks for a
 * repaint; paintEvent only turns the stored fractions into pixels and colours. While the meter is
 * inactive refresh does nothing, so the bars rest at their minimum after being switched off.
 */
#include "meeting/screens/InlineWaveformView.h"

#include "platform/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace tarno::meeting {

namespace {
constexpr int kHeight = 50;
constexpr int kPadding = 8;
} // namespace

// An empty jitter is replaced by random numbers from -0.1 up to, but not including, 0.1. Passing a
// function with fixed results makes the heights repeatable.
InlineWaveformView::InlineWaveformView(Shape shape, Jitter jitter, QWidget* parent)
    : QWidget(parent)
    , m_shape(shape)
    , m_jitter(jitter ? std::move(jitter)
                      : Jitter([] { return QRandomGenerator::global()->bounded(0.2) - 0.1; }))
    , m_barHeights(shape.barCount, shape.initialHeight)
{
    setAccessibleName(QStringLiteral("音频电平"));
    setFixedHeight(kHeight + 2 * kPadding);
}

// The weight falls from 1 at the middle bar to 0.5 at the edge. With 20 bars, a gain of 1, a level
// of 0.8 and no jitter, bar 10 gets 0.8 and bar 0 gets 0.4. The last clamp needs minBarHeight to
// be no larger than maxBarHeight.
double InlineWaveformView::barHeight(const Shape& shape, int index, float level, double jitter)
{
    const int half = shape.barCount / 2;
    const double clamped = std::clamp(double(level) * shape.levelGain, 0.0, 1.0);
    const double weight = half > 0 ? 1.0 - 0.5 * std::abs(index - half) / double(half) : 1.0;
    return std::clamp(clamped * weight + jitter, shape.minBarHeight, shape.maxBarHeight);
}

void InlineWaveformView::refresh()
{
    if (!m_active)
        return;
    for (int i = 0; i < m_barHeights.size(); ++i)
        m_barHeights[i] = barHeight(m_shape, i, m_level, m_jitter());
    update();
}

void InlineWaveformView::setAudioLevel(float level)
{
    // An unchanged level draws no new jitter, so the bars stand still.
    if (level == m_level)
        return;
    // Stored even while inactive, so that activation starts from the latest level.
    m_level = level;
    refresh();
}

void InlineWaveformView::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!active)
        std::fill(m_barHeights.begin(), m_barHeights.end(), m_shape.minBarHeight);
    refresh();
    // Needed when switching off, since refresh then returns before its own update.
    update();
}

void InlineWaveformView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

QSize InlineWaveformView::sizeHint() const
{
    // The default shape gives 20 * 3 + 19 * 2 = 98 pixels of bars, and a hint of 130 by 66.
    const int bars = m_shape.barCount * m_shape.barWidth + std::max(0, m_shape.barCount - 1) * m_shape.barSpacing;
    return {bars + 4 * kPadding, kHeight + 2 * kPadding};
}

void InlineWaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int barsWidth = m_shape.barCount * m_shape.barWidth + std::max(0, m_shape.barCount - 1) * m_shape.barSpacing;
    const QRectF panel((width() - barsWidth) / 2.0 - 2 * kPadding, 0, barsWidth + 4 * kPadding, height());
    QLinearGradient border(panel.topLeft(), panel.bottomRight());
    border.setColorAt(0, withOpacity(Qt::white, 0.3));
    border.setColorAt(1, withOpacity(Qt::white, 0.1));
    p.setPen(QPen(QBrush(border), 1));
    p.setBrush(withOpacity(palette().color(QPalette::Window).lighter(110), 0.8));
    // The half-pixel inset keeps the one-pixel border inside the panel's edge.
    p.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(Qt::NoPen);
    double x = (width() - barsWidth) / 2.0;
    const double centre = height() / 2.0;
    for (double fraction : m_barHeights) {
        const double h = std::clamp(fraction, m_shape.minBarHeight, m_shape.maxBarHeight) * kHeight;
        const QRectF bar(x, centre - h / 2, m_shape.barWidth, h);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        // The colour follows the bar's own height, not the level, so one level can show several
        // colours. Exactly 0.3 is already green and exactly 0.7 already red.
        if (fraction < 0.3) {
            fill.setColorAt(0, withOpacity(systemBlue(), 0.9));
            fill.setColorAt(0.5, withOpacity(systemCyan(), 0.7));
            fill.setColorAt(1, withOpacity(systemBlue(), 0.5));
        } else if (fraction < 0.7) {
            fill.setColorAt(0, withOpacity(systemGreen(), 0.9));
            fill.setColorAt(0.5, withOpacity(systemYellow(), 0.7));
            fill.setColorAt(1, withOpacity(systemGreen(), 0.5));
        } else {
            fill.setColorAt(0, withOpacity(systemRed(), 0.9));
            fill.setColorAt(0.5, withOpacity(systemOrange(), 0.8));
            fill.setColorAt(1, withOpacity(systemRed(), 0.6));
        }
        p.setBrush(fill);
        p.drawRoundedRect(bar, m_shape.barWidth / 2.0, m_shape.barWidth / 2.0);
        x += m_shape.barWidth + m_shape.barSpacing;
    }
}

} // namespace tarno::meeting
