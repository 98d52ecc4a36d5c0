/*
 * Puts one KaTeX page into a web view and forwards what happens to it, meaning script messages,
 * failed loads and a dead render process, to a coordinator. The constructor builds the view and
 * the page, then wires them up. Subclasses supply HTML through loadPage(). tearDown() cuts the
 * wiring again, and the destructor runs it too.
 */
#include "richtext/screens/KatexPageHost.h"

#include "richtext/CDNManager.h"
#include "richtext/screens/KatexWebPage.h"
#include "richtext/screens/NonScrollingWebView.h"

#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>

namespace tarno::richtext {

// The connections belong to context, so they end when it is destroyed or when the page disconnects
// from it. The coordinator is held as a bare pointer and must outlive them.
void connectCoordinator(KatexWebPage* page, KatexCoordinator* coordinator, QObject* context)
{
    QObject::connect(page, &KatexWebPage::scriptMessage, context,
                     [coordinator](const QString& name, const QVariant& body) {
                         coordinator->didReceiveScriptMessage(name, body);
                     });
    QObject::connect(
        page, &QWebEnginePage::loadingChanged, context, [coordinator](const QWebEngineLoadingInfo& info) {
            // A load replaced by the next one is no failure.
            constexpr int aborted = -3;
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != aborted)
                coordinator->didFailNavigation(info.errorString());
        });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, context,
                     [coordinator](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                         if (status != QWebEnginePage::NormalTerminationStatus)
                             coordinator->webContentProcessDidTerminate();
                     });
}

KatexPageHost::KatexPageHost(bool isTransparentBackground, QWidget* parent)
    : QWidget(parent), m_isTransparentBackground(isTransparentBackground)
{
    // The layout has no margins, so the page fills the whole widget.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new NonScrollingWebView(this);
    m_page = new KatexWebPage(m_webView);
    m_webView->setPage(m_page);
    if (m_isTransparentBackground)
        m_page->setBackgroundColor(Qt::transparent);
    layout->addWidget(m_webView);
    connectCoordinator(m_page, &m_coordinator, this);
}

KatexPageHost::~KatexPageHost()
{
    tearDown();
}

void KatexPageHost::tearDown()
{
    // The handler is cleared first, so nothing that stopping the page sets off can reach the
    // owner. Repeated calls do no harm, but the connections cut here are not restored by a later
    // load.
    m_coordinator.renderCompleteHandler = nullptr;
    if (m_page) {
        m_page->disconnect(this);
        m_page->tearDown();
    }
}

KatexWebPage* KatexPageHost::page() const
{
    return m_page.data();
}

void KatexPageHost::loadPage(const QString& html)
{
    m_page->setHtml(html, CDNManager::localBaseUrl());
}

} // namespace tarno::richtext
