/*
 * Chooses once, in the constructor, how a run of Markdown is shown: as a KaTeX page if it holds an
 * inline or display formula, else as native text. The chosen renderer fills the layout, and the
 * choice also decides how this widget negotiates its height.
 */
#include "richtext/screens/RichTextView.h"

#include "richtext/MarkdownParser.h"
#include "richtext/RichTextPage.h"
#include "richtext/screens/RichTextNativeView.h"
#include "richtext/screens/RichTextWebView.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tarno::richtext {

RichTextView::RichTextView(QString text, bool isTransparentBackground, QWidget* parent)
    : QWidget(parent), m_text(std::move(text))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Parsed from m_text, because the parameter was already moved from in the initializer list.
    const QList<InlineFormatSegment> segments = MarkdownParser::parseInlineFormatting(m_text);
    // A display formula written inside a paragraph ("$$x$$" on its line, or
    // "$$" lines the paragraph took in) is typeset by the page as well.
    m_usesWebView = std::any_of(segments.begin(), segments.end(),
                                [](const InlineFormatSegment& s) {
                                    return s.type.kind() == InlineFormatType::Kind::inlineLatex;
                                }) ||
                    RichTextPage::hasDisplayFormula(m_text);
    if (m_usesWebView)
        m_renderer = new RichTextWebView(m_text, segments, isTransparentBackground, this);
    else
        m_renderer = new RichTextNativeView(m_text, segments, isTransparentBackground, this);
    layout->addWidget(m_renderer);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Native text gets taller as it gets narrower, so the layout must ask for a height per width.
    // The web view fixes its own height once its page has reported one.
    policy.setHeightForWidth(!m_usesWebView);
    setSizePolicy(policy);
}

} // namespace tarno::richtext
