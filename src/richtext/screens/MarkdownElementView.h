/*
 * Declares the widget for a single markdown block, which takes its element and background mode at
 * construction and has no setters, so showing something else means making a new view.
 */
#pragma once

#include "richtext/MarkdownElement.h"

#include <QWidget>

namespace tarno::richtext {

// The on-screen form of one parsed block; the host stacks one per element.
class MarkdownElementView final : public QWidget
{
    Q_OBJECT
public:
    MarkdownElementView(MarkdownElement element, bool isTransparentBackground, QWidget* parent = nullptr);

    const MarkdownElement& element() const { return m_element; }
    bool isTransparentBackground() const { return m_isTransparentBackground; }

private:
    // The builders add to the layout the constructor installs, and it runs one of them, once.
    void buildHeading();
    void buildParagraph();
    void buildCodeBlock();
    void buildList();
    void buildCheckboxList();
    void buildBlockquote();
    void buildHorizontalRule();
    void buildLatexBlock();
    void buildImage();
    void buildTable();
    void buildLink();

    MarkdownElement m_element;
    bool m_isTransparentBackground;
};

} // namespace tarno::richtext
