/*
 * Runs generated HTML in a web page that can report back to C++ and sends clicked links to the
 * external browser. A script injected into each document queues the page's reports until the web
 * channel is up, then hands them to RenderCompleteHandler, whose signal leaves as scriptMessage.
 * The pages share one in-memory profile, so a change to its settings affects them all. tearDown()
 * breaks the report path and is also run on destruction.
 */
#include "richtext/screens/KatexWebPage.h"

#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/WebRequestGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace tarno::richtext {
namespace {

// Warnings are logged by default; the debug lines for lesser console messages appear only when
// logging rules enable this category.
Q_LOGGING_CATEGORY(lcPageScript, "tarno.richtext.page", QtWarningMsg)

const QString& bridgeScript()
{
    // Built once and reused by later pages. The Qt channel library comes first because the bridge
    // after it needs QWebChannel to be defined. If two reports are posted before the channel
    // connects, both stay in the queue, and flush() then sends them in the order they were posted.
    // If the library can't be read, the typeof test fails and reports just stay queued.
    static const QString script = [] {
        QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString source;
        if (channel.open(QIODevice::ReadOnly))
            source = QString::fromUtf8(channel.readAll());
        // Reports posted before the channel is up wait for it.
        source += QStringLiteral(R"JS(
(function () {
  var queue = [];
  var target = null;
  function flush() { while (target && queue.length) { target.postMessage(queue.shift()); } }
  window.webkit = { messageHandlers: { renderComplete: {
    postMessage: function (body) { queue.push(body); flush(); }
  } } };
  if (typeof QWebChannel === 'function' && window.qt && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      target = channel.objects.renderComplete;
      flush();
    });
  }
})();
)JS");
        return source;
    }();
    return script;
}

} // namespace

// Called from JavaScript through the web channel, with the value the page passed to postMessage.
void RenderCompleteHandler::postMessage(const QVariant& body)
{
    Q_EMIT received(body);
}

QWebEngineProfile* KatexWebPage::sharedProfile()
{
    // The application owns the profile. QPointer turns null when it is destroyed, so a later call
    // makes a new one instead of returning a dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Off the record: nothing of these pages is written to disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setUrlRequestInterceptor(new WebRequestGuard(profile));
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings* settings = profile->settings();
        // Scripts must stay enabled: both the typesetting and the report bridge run as JavaScript.
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        // Keeps a page load from taking the keyboard focus away from another widget.
        settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    }
    return profile;
}

KatexWebPage::KatexWebPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent)
{
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("tarno-render-complete"));
    bridge.setSourceCode(bridgeScript());
    // Injected at document creation, so window.webkit exists before the page's own scripts run. It
    // has to be in the main world, since objects made in an isolated world are invisible to those
    // scripts.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    scripts().insert(bridge);

    m_channel = new QWebChannel(this);
    m_handler = new RenderCompleteHandler(this);
    // This name must match channel.objects.renderComplete in the bridge script, or queued reports
    // never find their target.
    m_channel->registerObject(QStringLiteral("renderComplete"), m_handler);
    setWebChannel(m_channel);
    connect(m_handler, &RenderCompleteHandler::received, this,
            [this](const QVariant& body) { Q_EMIT scriptMessage(QStringLiteral("renderComplete"), body); });

    // Links with target "_blank" ask for a window: they open in the browser
    // and no window is made.
    connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
        if (request.isUserInitiated())
            openExternalLink(request.requestedUrl());
    });
}

KatexWebPage::~KatexWebPage()
{
    tearDown();
}

void KatexWebPage::tearDown()
{
    triggerAction(QWebEnginePage::Stop);
    // The null check makes a second call harmless, as happens when an owner tears the page down
    // before the destructor does. The handler is deregistered before it is deleted, so the channel
    // holds no dead object.
    if (m_handler) {
        m_channel->deregisterObject(m_handler);
        m_handler->disconnect(this);
        delete m_handler;
        m_handler = nullptr;
    }
}

// Refuses clicked links in any frame and opens them outside. Other navigation, including the
// setHtml() load itself, has to be accepted or the page would stay blank.
bool KatexWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(isMainFrame)
    if (type == QWebEnginePage::NavigationTypeLinkClicked) {
        openExternalLink(url);
        return false;
    }
    return true;
}

void KatexWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                            int lineNumber, const QString& sourceID)
{
    Q_UNUSED(sourceID)
    if (level == ErrorMessageLevel)
        qCWarning(lcPageScript) << "page script:" << lineNumber << message;
    else
        qCDebug(lcPageScript) << "page script:" << lineNumber << message;
}

} // namespace tarno::richtext
