/*
 * Paints the capsule that shows how a dictation is going, and animates it. The manager's signals
 * tell the view of new states and levels; while ticking and painting it reads the state, failure
 * message and preferences back from the manager, which must therefore outlive it. A 16 ms timer,
 * started on showing, recomputes the idle bars or the spinner angle and requests a repaint, and
 * paintEvent picks the painter for the state. The free functions supply measures, one of which the
 * manager uses to size the window.
 */
#include "voice/screens/WaveformView.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/TimeScale.h"
#include "voice/screens/VoiceStyle.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QAccessible>
#include <QConicalGradient>
#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace tarno::voice {
namespace {

// Each view shifts these by up to 0.15 either way, which keeps the targets between 0.2 and 0.9 of
// the maximum height.
constexpr std::array<double, 5> kIdleTargets{0.35, 0.55, 0.75, 0.55, 0.35};
constexpr std::array<double, 5> kStartBars{0.3, 0.5, 0.7, 0.5, 0.3};
constexpr int kAppearMs = 400;
constexpr int kSpinnerTurnMs = 1200;
// Compared with real elapsed time: unlike the animations, it is not stretched by the time scale.
constexpr int kLevelFreshMs = 200;

bool isDarkScheme(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor toColor(WaveformRgb rgb, double alpha = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue),
                            static_cast<float>(alpha));
}

// Eases from 0 to 1 in one period and back in the next. With 500 ms and a period of 400, cycles is
// 1.25, phase 0.25 and the eased value about 0.15; cycle 1 runs back, so the result is about 0.85.
double pingPong(double elapsedMs, double periodMs)
{
    const double cycles = elapsedMs / periodMs;
    const double phase = cycles - std::floor(cycles);
    const bool back = static_cast<long long>(std::floor(cycles)) % 2 == 1;
    const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(phase);
    return back ? 1.0 - eased : eased;
}

} // namespace

// The values are positional and must follow the field order of WaveformMeasures. Compact takes the
// return after the switch and is the one style without a label. In each style the bar radius is
// half the bar width, which rounds the ends fully.
WaveformMeasures waveformMeasures(WaveformWindowStyle style)
{
    const QSizeF capsule = waveformWindowSize(style);
    const double corner = waveformWindowCornerRadius(style);
    switch (style) {
    case WaveformWindowStyle::normal:
        return {capsule, corner, 10, 7, 3.5, 4.0, 2.0, 18, 20, 24, true};
    case WaveformWindowStyle::large:
        return {capsule, corner, 12, 8, 4.0, 4.5, 2.25, 24, 24, 28, true};
    case WaveformWindowStyle::compact:
        break;
    }
    return {capsule, corner, 8, 6, 3.0, 3.5, 1.75, 16, 18, 22, false};
}

namespace {

constexpr int kFailureInset = 12;
constexpr int kFailureSymbol = 16;
constexpr int kFailureSpacing = 8;

// Shared by measuring and painting, so the text wraps in the window as it was measured.
QFont failureFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

// Wraps the message in the width left by insets, symbol and gap, then adds them back. With
// maxWidth 460 the text gets 460 - 24 - 16 - 8 = 412. A text measuring 200 by 15 gives 248 by 40,
// since the symbol's 16 is the greater height.
QSize failureMessageSize(const QString& message, const QFont& font, int maxWidth)
{
    const QFontMetrics metrics(failureFont(font));
    const int textRoom = maxWidth - 2 * kFailureInset - kFailureSymbol - kFailureSpacing;
    const QRect text = metrics.boundingRect(QRect(0, 0, textRoom, 10000), Qt::TextWordWrap, message);
    return {text.width() + 2 * kFailureInset + kFailureSymbol + kFailureSpacing,
            std::max(text.height(), kFailureSymbol) + 2 * kFailureInset};
}

// Clamps the level, then gives the centre bar the widest swing. Level 0.5 yields 0.4, 0.55, 0.65,
// 0.55, 0.4; level 0 still leaves bars of 0.2 to 0.3.
std::array<double, 5> barsForLevel(float level)
{
    const double l = std::clamp(static_cast<double>(level), 0.0, 1.0);
    const double inner = 0.3 + 0.5 * l;
    const double outer = 0.2 + 0.4 * l;
    return {outer, inner, 0.3 + 0.7 * l, inner, outer};
}

WaveformView::WaveformView(WaveformWindowManager& manager, QWidget* parent) : QWidget(parent), m_manager(manager)
{
    for (size_t i = 0; i < m_idleTargets.size(); ++i)
        m_idleTargets[i] = kIdleTargets[i] + QRandomGenerator::global()->bounded(0.3) - 0.15;
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, &WaveformView::tick);
    connect(&m_manager, &WaveformWindowManager::stateChanged, this, &WaveformView::onStateChanged);
    connect(&m_manager, &WaveformWindowManager::audioLevelChanged, this, &WaveformView::onLevel);
    // The manager sets the recording state before it builds the view, so that signal is missed;
    // this call picks the state up.
    onStateChanged(m_manager.state());
}

// Starts the clocks at the moment of showing, so the pop-in doesn't lose the time between
// construction and display.
void WaveformView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_appear.start();
    m_stateSince.start();
    m_frame.start();
}

QString WaveformView::outcomeText(WaveformWindowState state)
{
    switch (state) {
    case WaveformWindowState::aiCorrected:
        return preferences::localized(u"AI已优化");
    case WaveformWindowState::aiCorrectionFailed:
        return preferences::localized(u"AI优化失败");
    case WaveformWindowState::aiCorrectionDisabled:
        return preferences::localized(u"AI未启用");
    default:
        return {};
    }
}

void WaveformView::onStateChanged(WaveformWindowState state)
{
    // A new content starts its own motion: the spinner turns again from 0.
    m_stateSince.start();
    m_rotation = 0;
    // What is painted is also told to screen readers: the outcome's words,
    // or the failure's message.
    const QString spoken =
        state == WaveformWindowState::recognitionFailed ? m_manager.failureMessage() : outcomeText(state);
    // Moving between states without words, such as recording to transcribing, leaves the name
    // empty and announces nothing.
    if (spoken != accessibleName()) {
        setAccessibleName(spoken);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

// The manager's state setters send a level of 0 after the change; the check keeps those zeros from
// the bars and from m_lastLevel.
void WaveformView::onLevel(float level)
{
    if (m_manager.state() != WaveformWindowState::recording)
        return;
    m_bars = barsForLevel(level);
    m_lastLevel.start();
    update();
}

// Derives the motion from elapsed time, not from a count of frames, so late timer events don't
// slow it. Dividing by the scale stretches it: a factor of 2 makes a spinner turn last 2400 ms.
void WaveformView::tick()
{
    const double scale = platform::TimeScale::factor();
    const double since = static_cast<double>(m_stateSince.elapsed()) / scale;
    switch (m_manager.state()) {
    case WaveformWindowState::recording:
        // Idle motion takes over when no level has come yet or the last is older than 200 ms.
        // isValid() comes first because elapsed() means nothing on a timer that was never started.
        if (!m_lastLevel.isValid() || m_lastLevel.elapsed() > kLevelFreshMs) {
            const double shown = static_cast<double>(m_appear.elapsed()) / scale;
            for (size_t i = 0; i < m_bars.size(); ++i) {
                const double delay = 80.0 * static_cast<double>(i);
                if (shown < delay)
                    continue;
                // Periods run from 400 to 600 ms, so the bars drift out of step instead of moving
                // as a block.
                const double t = pingPong(shown - delay, 400.0 + 50.0 * static_cast<double>(i));
                m_bars[i] = kStartBars[i] + (m_idleTargets[i] - kStartBars[i]) * t;
            }
        }
        break;
    case WaveformWindowState::transcribing:
    case WaveformWindowState::aiCorrecting:
        // At 1500 ms the remainder is 300, a quarter of a turn, so 90 degrees.
        m_rotation = std::fmod(since, kSpinnerTurnMs) / kSpinnerTurnMs * 360.0;
        break;
    default:
        break;
    }
    // Also needed in the end states, whose pop-in may still be running.
    update();
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const preferences::UserPreferences& prefs = m_manager.preferences();
    const WaveformMeasures m = waveformMeasures(prefs.waveformWindowStyle());
    const WaveformColorSet set = colors(prefs.waveformWindowColorStyle(),
                                        isDarkScheme(palette()) ? WaveformColorScheme::dark : WaveformColorScheme::light);

    // Pop-in: scale 0.8 → 1 with a little overshoot, fade 0 → 1.
    const double appear =
        std::min(1.0, static_cast<double>(m_appear.isValid() ? m_appear.elapsed() : kAppearMs) /
                          (kAppearMs * platform::TimeScale::factor()));
    const double scale = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(appear);
    // Opacity is full at two thirds of the pop-in, about 267 ms at a time scale of 1.
    p.setOpacity(std::min(1.0, appear * 1.5));
    const QPointF centre = QRectF(rect()).center();
    // Moves the origin to the centre, scales, then steps back half a capsule. In this order the
    // capsule grows about its centre, and the painters below can use coordinates from its top left
    // corner.
    p.translate(centre);
    p.scale(scale, scale);
    // A failure's message widens the capsule to the window.
    const bool failed = m_manager.state() == WaveformWindowState::recognitionFailed;
    const QSizeF capsuleSize = failed ? QSizeF(size()) : m.capsule;
    p.translate(-capsuleSize.width() / 2, -capsuleSize.height() / 2);

    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(QPointF(0, 0), capsuleSize), m.cornerRadius, m.cornerRadius);
    if (set.useMaterial) {
        // A frosted layer stands in for the translucent material.
        p.fillPath(capsule, QColor(isDarkScheme(palette()) ? QColor(40, 40, 40, 150) : QColor(245, 245, 245, 150)));
    }
    p.fillPath(capsule, toColor(set.background, set.backgroundOpacity));

    switch (m_manager.state()) {
    case WaveformWindowState::recording:
        paintBars(p, m, toColor(set.foreground));
        break;
    case WaveformWindowState::transcribing:
    case WaveformWindowState::aiCorrecting:
        paintSpinner(p, m, toColor(set.foreground));
        break;
    case WaveformWindowState::recognitionFailed:
        paintFailure(p, capsuleSize);
        break;
    default:
        paintEndState(p, m, m_manager.state());
        break;
    }
}

void WaveformView::paintFailure(QPainter& p, const QSizeF& capsule)
{
    const QRectF box(kFailureInset, kFailureInset, kFailureSymbol, kFailureSymbol);
    p.setPen(Qt::NoPen);
    p.setBrush(systemRed());
    p.drawEllipse(box);
    QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(mark);
    p.drawLine(QPointF(box.center().x(), box.top() + 4), QPointF(box.center().x(), box.top() + 9));
    p.drawPoint(QPointF(box.center().x(), box.top() + 12));

    p.setFont(failureFont(font()));
    p.setPen(isDarkScheme(palette()) ? QColor(Qt::white) : QColor(29, 29, 31));
    const double left = kFailureInset + kFailureSymbol + kFailureSpacing;
    // Mirrors the insets of failureMessageSize: a window 248 wide leaves 248 - 36 - 12 = 200 for
    // the text, the width measured there.
    p.drawText(QRectF(left, kFailureInset, capsule.width() - left - kFailureInset, capsule.height() - 2 * kFailureInset),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_manager.failureMessage());
}

// Centres the row of bars. In the normal style it is 5 * 4 + 4 * 3.5 = 34 wide; the 5 and 4 assume
// the five entries of m_bars.
void WaveformView::paintBars(QPainter& p, const WaveformMeasures& m, const QColor& accent)
{
    const double total = 5 * m.barWidth + 4 * m.barSpacing;
    double x = (m.capsule.width() - total) / 2;
    const double mid = m.capsule.height() / 2;
    for (double fraction : m_bars) {
        // In the normal style a fraction of 0.7 gives 12.6, half above the middle and half below.
        const double h = fraction * m.maxBarHeight;
        const QRectF bar(x, mid - h / 2, m.barWidth, h);
        QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
        for (const auto& [at, alpha] : {std::pair{0.0, 0.9}, {0.5, 0.7}, {1.0, 0.5}})
            gradient.setColorAt(at, withAlpha(accent, alpha));
        QPainterPath shadow;
        shadow.addRoundedRect(bar.adjusted(-1, -1, 1, 1), m.barCornerRadius + 1, m.barCornerRadius + 1);
        p.fillPath(shadow, withAlpha(accent, 0.3));
        QPainterPath path;
        path.addRoundedRect(bar, m.barCornerRadius, m.barCornerRadius);
        p.fillPath(path, gradient);
        x += m.barWidth + m.barSpacing;
    }
}

void WaveformView::paintSpinner(QPainter& p, const WaveformMeasures& m, const QColor& accent)
{
    const QPointF c(m.capsule.width() / 2, m.capsule.height() / 2);
    const double r = m.ringDiameter / 2;
    const QRectF ring(c.x() - r, c.y() - r, 2 * r, 2 * r);

    p.setPen(QPen(withAlpha(accent, 0.25), 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);

    // Only the arc turns; restoring afterwards keeps the halo still.
    p.save();
    p.translate(c);
    p.rotate(m_rotation);
    p.translate(-c);
    // A conical gradient runs anticlockwise from its angle, here the top, while the arc runs
    // clockwise. So the arc is faintest where it starts, near 0.15, and reaches 0.85 at its far
    // end, which leads as the angle grows.
    QConicalGradient gradient(c, 90);
    const std::array<double, 5> alphas{1.0, 0.85, 0.6, 0.35, 0.15};
    for (size_t i = 0; i < alphas.size(); ++i)
        gradient.setColorAt(static_cast<double>(i) / 4.0, withAlpha(accent, alphas[i]));
    p.setPen(QPen(QBrush(gradient), 2.6, Qt::SolidLine, Qt::RoundCap));
    // Three quarters of the circle, clockwise from the top.
    p.drawArc(ring, 90 * 16, -270 * 16);
    p.restore();

    const double hr = m.haloDiameter / 2;
    p.setPen(QPen(withAlpha(accent, 0.4), 1.2, Qt::SolidLine, Qt::FlatCap));
    // Arc angles count sixteenths of a degree, and a negative span runs clockwise: 0.35 of a
    // circle is 126 degrees from the top.
    p.drawArc(QRectF(c.x() - hr, c.y() - hr, 2 * hr, 2 * hr), 90 * 16, static_cast<int>(-0.35 * 360 * 16));
}

// Centres a symbol and, where the style allows, its label as one group. paintEvent sends just the
// three outcome states here; any other value is drawn as aiCorrectionDisabled, with that state's
// label.
void WaveformView::paintEndState(QPainter& p, const WaveformMeasures& m, WaveformWindowState state)
{
    QColor symbolColour;
    QString label;
    bool primaryLabel = false;
    switch (state) {
    case WaveformWindowState::aiCorrected:
        symbolColour = systemGreen();
        primaryLabel = true;
        break;
    case WaveformWindowState::aiCorrectionFailed:
        symbolColour = systemOrange();
        break;
    default:
        symbolColour = QColor(142, 142, 147);
        break;
    }
    label = outcomeText(state == WaveformWindowState::aiCorrected || state == WaveformWindowState::aiCorrectionFailed
                            ? state
                            : WaveformWindowState::aiCorrectionDisabled);
    const bool dark = isDarkScheme(palette());
    QFont font = p.font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const double labelWidth = m.showsLabel ? QFontMetricsF(font).horizontalAdvance(label) : 0;
    const double symbol = 16;
    const double spacing = m.showsLabel ? 8 : 0;
    // For a label 60 wide the group is 16 + 8 + 60 = 84. In compact, spacing and label are both 0,
    // which puts the symbol alone in the middle.
    const double x0 = (m.capsule.width() - symbol - spacing - labelWidth) / 2;
    const QRectF box(x0, (m.capsule.height() - symbol) / 2, symbol, symbol);

    p.setPen(Qt::NoPen);
    p.setBrush(symbolColour);
    QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (state == WaveformWindowState::aiCorrected) {
        p.drawEllipse(box);
        p.setPen(mark);
        p.drawPolyline(QPolygonF{box.topLeft() + QPointF(4.2, 8.4), box.topLeft() + QPointF(7, 11.2),
                                 box.topLeft() + QPointF(12, 5.4)});
    } else if (state == WaveformWindowState::aiCorrectionFailed) {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top() + 1);
        triangle.lineTo(box.right(), box.bottom() - 1);
        triangle.lineTo(box.left(), box.bottom() - 1);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.setPen(mark);
        p.drawLine(QPointF(box.center().x(), box.top() + 6), QPointF(box.center().x(), box.top() + 10));
        p.drawPoint(QPointF(box.center().x(), box.top() + 12.8));
    } else {
        // Sparkles struck through.
        QPainterPath star;
        const QPointF c = box.center();
        // Alternating radii of 7 and 2.2 every 45 degrees give a star with four points; the minus
        // before cos puts the first at the top, as y grows downwards.
        for (int i = 0; i < 8; ++i) {
            const double a = M_PI / 4 * i;
            const double rad = i % 2 == 0 ? 7.0 : 2.2;
            const QPointF pt(c.x() + rad * std::sin(a), c.y() - rad * std::cos(a));
            i == 0 ? star.moveTo(pt) : star.lineTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
        p.setPen(QPen(symbolColour, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() - QPointF(1, 1));
    }
    if (m.showsLabel) {
        QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
        if (!primaryLabel)
            text.setAlphaF(0.6f);
        p.setPen(text);
        p.setFont(font);
        // One pixel more than measured, so that rounding doesn't clip the last glyph.
        p.drawText(QRectF(box.right() + spacing, 0, labelWidth + 1, m.capsule.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}

} // namespace tarno::voice
