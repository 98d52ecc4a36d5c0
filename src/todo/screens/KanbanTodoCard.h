#pragma once

#include "todo/AITodoItem.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QMimeData;
class QToolButton;

namespace tarno::todo {

class AITodoViewModel;

// One item of a kanban column and the board's drag source: the drag holds
// the item's id (upper case) as text/plain. A drop on the card is the
// card's: it moves nothing and ends the dragging look.
class KanbanTodoCard final : public QWidget
{
    Q_OBJECT

public:
    KanbanTodoCard(const AITodoItem& todo, AITodoViewModel& viewModel, QWidget* parent = nullptr);

    const AITodoItem& todo() const { return m_todo; }
    bool isDragging() const { return m_dragging; }
    QToolButton* statusButton() const { return m_status; }
    // "today.at.time" / "tomorrow.at.time" with the zh_CN short time, else
    // the zh_CN short date and time.
    static QString dueDateText(const QDateTime& date, const QDateTime& now);
    // The drag's payload.
    static QMimeData* makeDragData(const AITodoItem& todo);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startDrag();
    void setDragging(bool dragging);

    AITodoItem m_todo;
    AITodoViewModel& m_viewModel;
    QToolButton* m_status = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    bool m_dragging = false;
    QPoint m_pressAt;
    bool m_pressed = false;
    // Each drag's own reset; a later drag does not cancel an earlier one.
    QList<QPointer<QTimer>> m_resets;
};

} // namespace tarno::todo
