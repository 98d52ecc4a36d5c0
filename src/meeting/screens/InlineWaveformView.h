#pragma once

#include <QList>
#include <QWidget>

#include <functional>

namespace tarno::meeting {

// Bars, their starting and limiting heights (fractions), width and gap.
struct InlineWaveformShape
{
    int barCount = 20;
    double initialHeight = 0.1;
    double minBarHeight = 0.1;
    double maxBarHeight = 1.0;
    int barWidth = 3;
    int barSpacing = 2;
    // The level that fills the meter is 1 / levelGain.
    double levelGain = 1.0;
};

// The level meter of the recording screens: bars 50 px high that follow
// the input level, highest in the middle, with a little noise per bar.
class InlineWaveformView final : public QWidget
{
    Q_OBJECT

public:
    // A number between -0.1 and 0.1 for each bar at each level.
    using Jitter = std::function<double()>;

    using Shape = InlineWaveformShape;

    explicit InlineWaveformView(Shape shape = {}, Jitter jitter = {}, QWidget* parent = nullptr);

    void setAudioLevel(float level);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    const QList<double>& barHeights() const { return m_barHeights; }

    // The height fraction of bar i for a level and a noise term.
    static double barHeight(const Shape& shape, int index, float level, double jitter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    Shape m_shape;
    Jitter m_jitter;
    QList<double> m_barHeights;
    float m_level = 0;
    bool m_active = false;
};

} // namespace tarno::meeting
