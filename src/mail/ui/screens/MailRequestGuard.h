#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

namespace tarno::mail {

// What one mail body page may fetch: its own page and data: addresses, and,
// once the user allows images, web images. Everything else is blocked.
class MailRequestGuard final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void setPage(const QUrl& pageUrl, bool allowImages);

    static bool isAllowed(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type, const QUrl& pageUrl,
                          bool allowImages);

    // Sees every decision (tests); an empty function removes it.
    using Observer = std::function<void(const QUrl& url, bool allowed)>;
    static Observer setObserver(Observer observer);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QUrl m_pageUrl;
    bool m_allowImages = false;
};

} // namespace tarno::mail
