#pragma once

#include <QList>
#include <QWidget>

namespace tarno::todo {

class AITodoViewModel;
class QuadrantCell;

// The 2 × 2 grid of quadrants, important ones on top, urgent ones on the
// left; each cell exactly half the measured width and height. On a change
// only the boards whose items changed are made anew.
class AITodoQuadrantView final : public QWidget
{
    Q_OBJECT

public:
    explicit AITodoQuadrantView(AITodoViewModel& viewModel, QWidget* parent = nullptr);
    const QList<QuadrantCell*>& cells() const { return m_cells; }
    // Brings the cells up to date now (the view model's changes are
    // coalesced into one call).
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildSoon();
    void placeCells();

    AITodoViewModel& m_viewModel;
    QList<QuadrantCell*> m_cells;
    bool m_rebuildQueued = false;
};

} // namespace tarno::todo
