#pragma once

#include <QObject>

class QVariantAnimation;

namespace tarno {

// How a state change eases from one look to the other: a spring (response
// in seconds, damping fraction) or an ease-in-out curve of a fixed length.
struct Motion
{
    enum class Kind { spring, easeInOut };
    Kind kind = Kind::spring;
    double response = 0.2;
    double damping = 0.8;
    // Seconds, for easeInOut.
    double duration = 0.2;

    static Motion spring(double response, double damping) { return {Kind::spring, response, damping, 0}; }
    static Motion easeInOut(double seconds) { return {Kind::easeInOut, 0, 0, seconds}; }
    // Milliseconds until the change has settled, before the time scale.
    int settleMs() const;
    // Where the change stands at progress 0..1 of settleMs: 0 at the start,
    // 1 at the end; a spring may pass 1 on the way.
    double at(double progress) const;
};

// A look that follows an on/off state (hovered, a drag over): its amount
// goes from 0 (off) to 1 (on) with the motion, under the program's time
// scale, and turns back smoothly from wherever it stands.
class StateAnimation final : public QObject
{
    Q_OBJECT

public:
    StateAnimation(Motion motion, QObject* parent);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    qreal amount() const { return m_amount; }
    bool isRunning() const;

Q_SIGNALS:
    void amountChanged(qreal amount);

private:
    Motion m_motion;
    bool m_on = false;
    qreal m_amount = 0;
    qreal m_from = 0;
    qreal m_to = 0;
    QVariantAnimation* m_animation;
};

} // namespace tarno
