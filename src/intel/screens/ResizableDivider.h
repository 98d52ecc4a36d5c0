#pragma once

#include <QWidget>

#include <functional>

namespace tarno::intel {

// An 8-px strip that resizes what sits below it: dragging up grows the bound
// height, down shrinks it, following the pointer from the height at drag
// start, clamped to at most the maximum, then at least the minimum.
class ResizableDivider : public QWidget
{
    Q_OBJECT
public:
    using Getter = std::function<double()>;
    using Setter = std::function<void(double)>;

    ResizableDivider(Getter height, Setter setHeight, Getter minHeight, Getter maxHeight, QWidget* parent = nullptr);

    // The height for a drag of `translation` (positive downwards).
    static double draggedHeight(double startHeight, double translation, double minHeight, double maxHeight);
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Getter m_height;
    Setter m_setHeight;
    Getter m_min;
    Getter m_max;
    bool m_pressed = false;
    bool m_dragging = false;
    double m_startHeight = 0;
    double m_startY = 0;
};

// The same handle between the chat messages and the input field, bound to
// the field's height.
class ResizableInputDivider final : public ResizableDivider
{
    Q_OBJECT
public:
    ResizableInputDivider(Getter height, Setter setHeight, double minHeight, double maxHeight,
                          QWidget* parent = nullptr);
};

} // namespace tarno::intel
