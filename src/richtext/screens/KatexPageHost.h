#pragma once

#include "richtext/KatexCoordinator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarno::richtext {

class KatexWebPage;
class NonScrollingWebView;

// A widget filled by one KaTeX page in a web view that never scrolls; what
// the page reports goes to the coordinator.
class KatexPageHost : public QWidget
{
    Q_OBJECT
public:
    using Coordinator = KatexCoordinator;

    ~KatexPageHost() override;

    // Stops the page and cuts the report path.
    void tearDown();

    NonScrollingWebView* webView() const { return m_webView; }
    KatexWebPage* page() const;

protected:
    KatexPageHost(bool isTransparentBackground, QWidget* parent);

    bool isTransparentBackground() const { return m_isTransparentBackground; }
    // Shows a generated page; its scripts and fonts come from the local web resources.
    void loadPage(const QString& html);

    Coordinator m_coordinator;

private:
    bool m_isTransparentBackground;
    NonScrollingWebView* m_webView = nullptr;
    QPointer<KatexWebPage> m_page;
};

// Wires a KaTeX page to a coordinator.
void connectCoordinator(KatexWebPage* page, KatexCoordinator* coordinator, QObject* context);

} // namespace tarno::richtext
