#pragma once

#include "richtext/screens/KatexPageHost.h"

#include <QString>

namespace tarno::richtext {

// A web view showing one formula typeset by KaTeX; what the page reports
// comes back through onRenderComplete.
class LatexWebView final : public KatexPageHost
{
    Q_OBJECT
public:
    using RenderComplete = KatexCoordinator::RenderCompleteHandler;

    LatexWebView(QString latexCode, bool isTransparentBackground, bool isInline,
                 RenderComplete onRenderComplete, QWidget* parent = nullptr);

    // Builds the page anew and loads it.
    void load();

private:
    QString m_latexCode;
    bool m_isInline;
    RenderComplete m_onRenderComplete;
};

} // namespace tarno::richtext
