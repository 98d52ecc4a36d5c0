#pragma once

#include "todo/AITodoPriority.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace tarno::todo {

// ":/tarno/todo/icons/<name>.svg"
QString todoSymbolPath(const QString& name);
QLabel* todoSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
// A plain-text label; pixelSize 0 keeps the font's size.
QLabel* todoTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent);
QIcon todoSymbolIcon(const QString& name, const QColor& color, int size);
QToolButton* todoSymbolButton(const QString& name, const QColor& color, int size, QWidget* parent);
// The same look for a button that never shows a text, without a style sheet.
QToolButton* todoIconButton(const QString& name, const QColor& color, int size, QWidget* parent);
// A count on a rounded wash of fill, 6 by 2 pixels of room about the text.
QLabel* todoBadge(const QString& text, int pixelSize, const QColor& color, const QColor& fill, QWidget* parent);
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

// A tool button that draws its icon alone: no frame, background or hover
// panel, and no room about the icon. Painted by hand rather than by a style
// sheet, as each style sheet costs its widget a polish of its own.
class TodoPlainButton final : public QToolButton
{
    Q_OBJECT

public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The "新建分组" alert, window-modal and without a nested loop: "创建"
// calls create with the name as typed when it is not empty.
void openNewGroupDialog(QWidget* parent, std::function<void(const QString&)> create);

} // namespace tarno::todo
