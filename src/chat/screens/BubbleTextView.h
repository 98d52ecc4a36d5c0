#pragma once

#include "richtext/screens/AutoHeightTextBrowser.h"

namespace tarno::chat {

// Selectable plain text that is exactly as tall as its wrapped text and, unless
// told to fill the width, only as wide as its longest line. It never
// scrolls; its context menu copies the selection.
class BubbleTextView final : public richtext::AutoHeightTextBrowser
{
    Q_OBJECT
public:
    explicit BubbleTextView(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    // Takes all the width it is given instead of its text's width.
    void setFillsWidth(bool fills);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void contentChanged() override;

private:
    bool m_fillsWidth = false;
    mutable int m_idealWidth = -1;
};

} // namespace tarno::chat
