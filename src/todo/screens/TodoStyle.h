#pragma once

#include "todo/AITodoPriority.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace tarno::todo {

// ":/tarno/todo/icons/<name>.svg"
QString todoSymbolPath(const QString& name);
QLabel* todoSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
// A plain-text label; pixelSize 0 keeps the font's size.
QLabel* todoTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent);
QIcon todoSymbolIcon(const QString& name, const QColor& color, int size);
QToolButton* todoSymbolButton(const QString& name, const QColor& color, int size, QWidget* parent);
void setSymbol(QToolButton* button, const QString& name, const QColor& color, int size);
QColor todoSecondaryColor(const QWidget* widget);

struct PriorityLook
{
    QString symbol;
    QColor color;
};
PriorityLook priorityLook(AITodoPriority priority);

// The id as a drag carries it: 36 characters, upper case.
QString dragIdText(const QUuid& id);

// A rounded box of one fill, with an optional border (solid or dashed).
class TodoPanel : public QWidget
{
    Q_OBJECT

public:
    TodoPanel(QColor fill, double radius, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setBorder(const QColor& color, double width, bool dashed = false);
    // The drop look: a plain wash of the colour and a rounded 2-wide stroke.
    void setHighlight(const QColor& color);
    bool isHighlighted() const { return m_highlight.isValid(); }
    const QColor& fill() const { return m_fill; }
    const QColor& borderColor() const { return m_border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
    QColor m_border;
    double m_borderWidth = 0;
    bool m_dashed = false;
    QColor m_highlight;
};

// The "新建分组" alert, window-modal and without a nested loop: "创建"
// calls create with the name as typed when it is not empty.
void openNewGroupDialog(QWidget* parent, std::function<void(const QString&)> create);

} // namespace tarno::todo
