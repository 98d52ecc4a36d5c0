#pragma once

#include "richtext/KatexCoordinator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarno::richtext {

class KatexWebPage;
class NonScrollingWebView;

// A web view showing one formula typeset by KaTeX; what the page reports
// comes back through onRenderComplete.
class LatexWebView final : public QWidget
{
    Q_OBJECT
public:
    using Coordinator = KatexCoordinator;
    using RenderComplete = KatexCoordinator::RenderCompleteHandler;

    LatexWebView(QString latexCode, bool isTransparentBackground, bool isInline,
                 RenderComplete onRenderComplete, QWidget* parent = nullptr);
    ~LatexWebView() override;

    // Builds the page anew and loads it.
    void load();
    // Stops the page and cuts the report path.
    void tearDown();

    NonScrollingWebView* webView() const { return m_webView; }
    KatexWebPage* page() const;

private:
    QString m_latexCode;
    bool m_isTransparentBackground;
    bool m_isInline;
    RenderComplete m_onRenderComplete;
    Coordinator m_coordinator;
    NonScrollingWebView* m_webView = nullptr;
    QPointer<KatexWebPage> m_page;
};

// Wires a KaTeX page to a coordinator (shared with the rich-text view).
void connectCoordinator(KatexWebPage* page, KatexCoordinator* coordinator, QObject* context);

} // namespace tarno::richtext
