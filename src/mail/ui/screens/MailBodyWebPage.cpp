/*
 * Shows one mail body as a page served from memory under an address of its own. loadBody hands the
 * HTML to the scheme handler, tells the guard the address it got back, and loads it. The load then
 * has to pass acceptNavigationRequest and the guard, which both compare it with that address. The
 * address stays registered until the next load or the destructor drops it.
 */
#include "mail/ui/screens/MailBodyWebPage.h"

#include "mail/ui/screens/MailRequestGuard.h"
#include "mail/ui/screens/MailWebProfile.h"
#include "richtext/screens/ExternalLinks.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace tarno::mail {

MailBodyWebPage::MailBodyWebPage(QObject* parent) : QWebEnginePage(mailWebProfile(), parent)
{
    m_guard = new MailRequestGuard(this);
    setUrlRequestInterceptor(m_guard);
    setBackgroundColor(Qt::transparent);

    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    // target="_blank": the address goes to the desktop, no window is made.
    connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
        if (request.isUserInitiated())
            richtext::openExternalLink(request.requestedUrl());
    });
}

MailBodyWebPage::~MailBodyWebPage()
{
    // The load is stopped before its body is taken from the handler. The guard is a child, deleted
    // only after the web page part of this object, so it is detached while still alive.
    triggerAction(QWebEnginePage::Stop);
    setUrlRequestInterceptor(nullptr);
    dropBody();
}

void MailBodyWebPage::dropBody()
{
    if (!m_bodyUrl.isEmpty()) {
        if (MailBodySchemeHandler* handler = mailBodySchemeHandler())
            handler->removePage(m_bodyUrl);
    }
    m_bodyUrl.clear();
}

void MailBodyWebPage::loadBody(const QString& pageHtml, bool showImages)
{
    dropBody();
    m_imagesAllowed = showImages;
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages, showImages);
    m_bodyUrl = mailBodySchemeHandler()->addPage(pageHtml.toUtf8());
    // The guard and the flag must be set before load(): the guard refuses a main frame address
    // other than the one it was given, and a flag left true by the previous body would refuse this
    // navigation.
    m_guard->setPage(m_bodyUrl, showImages);
    m_navigationAccepted = false;
    load(m_bodyUrl);
}

bool MailBodyWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked) {
        richtext::openExternalLink(url);
        return false;
    }
    // Our own load of the page, once; no refresh, form, frame or redirect.
    if (isMainFrame && !m_navigationAccepted && url == m_bodyUrl
        && (type == NavigationTypeTyped || type == NavigationTypeOther)) {
        // A second navigation to the same address, such as a reload, finds the flag set and is
        // refused until loadBody clears it.
        m_navigationAccepted = true;
        return true;
    }
    return false;
}

void MailBodyWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // A mail's page says nothing worth logging.
}

} // namespace tarno::mail
