#pragma once

#include "todo/AITodoItem.h"

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QMimeData;
class QToolButton;

namespace tarno::todo {

class AITodoViewModel;

// One item of a kanban column and the board's drag source: the drag holds
// the item's id (upper case) as text/plain. A drop on the card is the
// card's: it moves nothing and ends the dragging look.
//
// The card places its status button and labels itself, where a box layout
// would put them, and measures each text once per width: a layout would ask
// every wrapped label for several sizes, each a layout of its text, on every
// card of every board.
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

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where each part goes at one width, and the card's height there.
    struct Placement
    {
        int width = -1;
        QRect title;
        QRect description;
        QRect dueIcon;
        QRect dueText;
        int height = 0;
        // A word (or the due date) wider than the texts' room.
        bool overflows = false;
    };
    const Placement& placementFor(int width) const;
    void placeParts();
    void startDrag();
    void setDragging(bool dragging);

    AITodoItem m_todo;
    AITodoViewModel& m_viewModel;
    QToolButton* m_status = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_dueIcon = nullptr;
    QLabel* m_dueText = nullptr;
    // The last two widths asked for (the column's, with and without its
    // scroll bar).
    mutable Placement m_placements[2];
    // The widest word's room, measured once a text has overflowed: until
    // then every word fits the width the card has been given, and the
    // least width it reports is that of its margins.
    int m_minimumWidth = -1;
    QGraphicsOpacityEffect* m_fade = nullptr;
    bool m_dragging = false;
    QPoint m_pressAt;
    bool m_pressed = false;
    // Each drag's own reset; a later drag does not cancel an earlier one.
    QList<QPointer<QTimer>> m_resets;
};

} // namespace tarno::todo
