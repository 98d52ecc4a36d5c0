/*
 * Builds the page for one formula and loads it through KatexPageHost. Construction only stores the
 * inputs; nothing is shown or reported until load().
 */
#include "richtext/screens/LatexWebView.h"

#include "richtext/LatexPage.h"

namespace tarno::richtext {

LatexWebView::LatexWebView(QString latexCode, bool isTransparentBackground, bool isInline,
                           RenderComplete onRenderComplete, QWidget* parent)
    : KatexPageHost(isTransparentBackground, parent), m_latexCode(std::move(latexCode)), m_isInline(isInline),
      m_onRenderComplete(std::move(onRenderComplete))
{
}

void LatexWebView::load()
{
    if (!page())
        return;
    // Set before loading so that an early report already finds its receiver.
    m_coordinator.renderCompleteHandler = m_onRenderComplete;
    loadPage(LatexPage::buildHTML(m_latexCode, isTransparentBackground(), m_isInline));
}

} // namespace tarno::richtext
