#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

namespace tarno::richtext {

// The only requests the KaTeX pages may make: their own page and resources,
// and the KaTeX mirrors. Everything else is blocked.
class WebRequestGuard final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool isAllowed(const QUrl& url);

    // Sees every request and the decision (tests use it to prove that nothing
    // left the machine); an empty function removes it.
    using Observer = std::function<void(const QUrl& url, bool allowed)>;
    static Observer setObserver(Observer observer);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

} // namespace tarno::richtext
