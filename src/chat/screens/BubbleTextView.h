#pragma once

#include <QColor>
#include <QTextEdit>

namespace tarno::chat {

// Selectable plain text that is exactly as tall as its wrapped text and, unless
// told to fill the width, only as wide as its longest line. It never
// scrolls; its context menu copies the selection.
class BubbleTextView final : public QTextEdit
{
    Q_OBJECT
public:
    explicit BubbleTextView(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    void setTextColor(const QColor& color);
    // Space between the edge and the text: left/right, top/bottom.
    void setPadding(int horizontal, int vertical);
    // Takes all the width it is given instead of its text's width.
    void setFillsWidth(bool fills);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void contentChanged();

    bool m_fillsWidth = false;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    mutable int m_idealWidth = -1;
};

} // namespace tarno::chat
