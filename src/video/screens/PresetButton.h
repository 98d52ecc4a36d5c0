#pragma once

#include <QPushButton>

#include <functional>

namespace tarno::video {

// A quick choice for a numeric parameter: pressing it runs the action, and
// it shows itself selected while the parameter is within 0.01 of its value.
class PresetButton final : public QPushButton
{
    Q_OBJECT

public:
    PresetButton(const QString& title, double value, double currentValue, std::function<void()> action,
                 QWidget* parent = nullptr);

    double value() const { return m_value; }
    bool isSelected() const { return m_selected; }
    void setCurrentValue(double currentValue);

    // |currentValue − value| < 0.01.
    static bool matches(double currentValue, double value);

private:
    void applyLook();

    double m_value;
    bool m_selected = false;
    std::function<void()> m_action;
};

} // namespace tarno::video
