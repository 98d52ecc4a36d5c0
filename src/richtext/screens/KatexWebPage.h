#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

class QWebChannel;
class QWebEngineProfile;

namespace tarno::richtext {

// What the page script sees as window.webkit.messageHandlers.renderComplete.
class RenderCompleteHandler final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QVariant& body);

Q_SIGNALS:
    void received(const QVariant& body);
};

// The page of a LaTeX or rich-text view: the "renderComplete" bridge, links
// to the desktop's browser, nothing else leaves it. Runs in the shared
// off-the-record profile whose requests WebRequestGuard checks.
class KatexWebPage final : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit KatexWebPage(QObject* parent = nullptr);
    ~KatexWebPage() override;

    static QWebEngineProfile* sharedProfile();

    // Stops loading and removes the bridge, so a late report reaches nothing.
    void tearDown();

Q_SIGNALS:
    void scriptMessage(const QString& name, const QVariant& body);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    QWebChannel* m_channel = nullptr;
    RenderCompleteHandler* m_handler = nullptr;
};

} // namespace tarno::richtext
