#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace tarno::chat {

// Plain text on at most a number of lines, the last one cut with an
// ellipsis when the text does not fit.
class ElidedLabel final : public QWidget
{
    Q_OBJECT
public:
    ElidedLabel(QString text, int maximumLines, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    int maximumLines() const { return m_maximumLines; }
    // The lines as drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList layoutLines(int width) const;

    QString m_text;
    int m_maximumLines;
    QColor m_color;
};

} // namespace tarno::chat
