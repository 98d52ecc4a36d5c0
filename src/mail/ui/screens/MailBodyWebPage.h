#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace tarno::mail {

class MailRequestGuard;

// The page of one mail body: the mail's scripts off, no request but its own
// page (and web images once allowed), no navigation but its own load; links
// go to the desktop's browser or mail program.
class MailBodyWebPage final : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit MailBodyWebPage(QObject* parent = nullptr);
    ~MailBodyWebPage() override;

    // Loads a built page; the previous one is dropped.
    void loadBody(const QString& pageHtml, bool showImages);
    QUrl bodyUrl() const { return m_bodyUrl; }
    bool hasBody() const { return !m_bodyUrl.isEmpty(); }
    bool imagesAllowed() const { return m_imagesAllowed; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void dropBody();

    MailRequestGuard* m_guard = nullptr;
    QUrl m_bodyUrl;
    bool m_navigationAccepted = false;
    bool m_imagesAllowed = false;
};

} // namespace tarno::mail
