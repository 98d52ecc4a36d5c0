#pragma once

#include "preferences/WaveformWindowOptions.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>

namespace tarno::voice {

class WaveformWindowManager;
enum class WaveformWindowState;

// The measures of the capsule for one window style.
struct WaveformMeasures
{
    QSizeF capsule;
    double cornerRadius;
    double insetX;
    double insetY;
    double barSpacing;
    double barWidth;
    double barCornerRadius;
    double maxBarHeight;
    double ringDiameter;
    double haloDiameter;
    bool showsLabel;
};
WaveformMeasures waveformMeasures(WaveformWindowStyle style);

// The window's size for a failure message wrapped within maxWidth.
QSize failureMessageSize(const QString& message, const QFont& font, int maxWidth);

// Bar heights (fractions of the maximum) for a recording level.
std::array<double, 5> barsForLevel(float level);

// The content of the waveform window: level bars while recording, a spinner
// while transcribing or optimising, an icon and label for the end states.
class WaveformView final : public QWidget
{
    Q_OBJECT

public:
    explicit WaveformView(WaveformWindowManager& manager, QWidget* parent = nullptr);

    // The words of an end state ("AI已优化", "AI优化失败", "AI未启用");
    // empty for the others.
    static QString outcomeText(WaveformWindowState state);

    std::array<double, 5> bars() const { return m_bars; }
    double rotationAngle() const { return m_rotation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onStateChanged(WaveformWindowState state);
    void onLevel(float level);
    void tick();
    void paintBars(QPainter& p, const WaveformMeasures& m, const QColor& accent);
    void paintSpinner(QPainter& p, const WaveformMeasures& m, const QColor& accent);
    void paintEndState(QPainter& p, const WaveformMeasures& m, WaveformWindowState state);
    void paintFailure(QPainter& p, const QSizeF& capsule);

    WaveformWindowManager& m_manager;
    std::array<double, 5> m_bars{0.3, 0.5, 0.7, 0.5, 0.3};
    std::array<double, 5> m_idleTargets{};
    double m_rotation = 0;
    QTimer m_frame;
    QElapsedTimer m_appear;     // since the window appeared
    QElapsedTimer m_stateSince; // since the content last changed
    QElapsedTimer m_lastLevel;  // since the last level arrived
};

} // namespace tarno::voice
