#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace tarno::diary {

// ":/tarno/diary/icons/<name>.svg"
QString diarySymbolPath(const QString& name);
// A label holding the symbol in one colour.
QLabel* diarySymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
// A plain-text label.
QLabel* diaryTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                       QWidget* parent);
QColor secondaryColor(const QWidget* widget);

// A disc filled with a diagonal gradient, the white symbol on it.
class GradientDisc final : public QWidget
{
    Q_OBJECT

public:
    GradientDisc(int diameter, int symbolSize, QWidget* parent = nullptr);
    void setLook(const QString& symbol, std::pair<QColor, QColor> gradient);
    void setScale(double scale);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    int m_symbolSize;
    double m_scale = 1.0;
    QString m_symbol;
    std::pair<QColor, QColor> m_gradient;
};

// A rounded box of one fill with an optional border.
class DiaryPanel : public QWidget
{
    Q_OBJECT

public:
    DiaryPanel(QColor fill, double radius, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setBorder(const QColor& color, double width);
    // A second, outer border drawn over the first.
    void setOverBorder(const QColor& color, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
    QColor m_border;
    double m_borderWidth = 0;
    QColor m_overBorder;
    double m_overBorderWidth = 0;
};

// The red error or green success line under an input: symbol and message.
class MessageLine final : public DiaryPanel
{
    Q_OBJECT

public:
    enum class Kind
    {
        error,
        success
    };
    MessageLine(Kind kind, QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);
    QString text() const;

private:
    QLabel* m_text;
};

} // namespace tarno::diary
