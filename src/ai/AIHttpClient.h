#pragma once

#include "ai/AIServiceAdapter.h"
#include "ai/ModelParameterRules.h"
#include "platform/HttpExchange.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <functional>

namespace tarno::platform {
class HttpClient;
}

namespace tarno::ai {

// What came back from one POST (see platform::HttpResult).
struct HttpOutcome : platform::HttpResult
{
    // For a failed transport: the time-out or Qt's error with its text, or
    // the invalid-response error when Qt reported none.
    Error transportError() const;
};

// POSTs JSON to language-model providers through the program's HTTP client:
// certificates verified, a time-out of our own over each attempt, no retries
// but the one for a parameter the model refuses (send()). Use it on the GUI
// thread.
class AIHttpClient final : public QObject
{
    Q_OBJECT

public:
    explicit AIHttpClient(QObject* parent = nullptr);
    ~AIHttpClient() override;

    // Replaces the TLS configuration (tests add their CA; checks stay on).
    void setSslConfiguration(const QSslConfiguration& configuration);

    // `done` runs once, queued to the thread of `context`, and not at all
    // once `context` is gone. The time-out is real time.
    void post(const QUrl& url, const HttpHeaderList& headers, const QByteArray& body,
              std::chrono::milliseconds timeout, QObject* context, std::function<void(HttpOutcome)> done);

    // POSTs a prepared model request as post() does. A 400 that names a
    // sampling or length parameter the model refuses is sent once more
    // without it (ModelParameterRules::easedBody), once for each of the two;
    // `done` gets the last reply.
    void send(const AIPreparedRequest& request, std::chrono::milliseconds timeout, QObject* context,
              std::function<void(HttpOutcome)> done);

    // The text a timed-out request reports.
    static QString timedOutText();

private:
    void sendEasing(AIPreparedRequest request, std::chrono::milliseconds timeout, QObject* context,
                    std::function<void(HttpOutcome)> done, ModelParameterRules::Eased eased);

    platform::HttpClient* m_http;
};

// Seconds as a request time-out; values that are no positive number give
// the request's own 60 s.
std::chrono::milliseconds requestTimeout(double seconds);

} // namespace tarno::ai
