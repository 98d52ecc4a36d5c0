#pragma once

#include <QColor>
#include <QWidget>

namespace tarno {

// A container filled with one colour inside a rounded rectangle, with an
// optional border of the same shape.
class RoundedPanel final : public QWidget
{
    Q_OBJECT
public:
    RoundedPanel(QColor fill, double radius, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setBorder(const QColor& color, double width);
    double radius() const { return m_radius; }
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
    QColor m_border;
    double m_borderWidth = 0;
};

} // namespace tarno
