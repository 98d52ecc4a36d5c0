#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarno::test {

// A language-model provider on 127.0.0.1 that is as strict as the real one:
// each request is checked against the provider's published API (method,
// path, key header, body keys and their types, message roles, image parts
// and their media types) and refused in the provider's own error shape
// when anything is off, so a request the program builds wrongly fails here
// as it would at the provider. A model the server does not serve gets the
// provider's "model not found" answer; a parameter the API takes but the
// model refuses (per the provider's model guides: OpenAI's reasoning models,
// Claude's newest) gets the provider's 400 naming that parameter.
class StrictProviderServer final
{
public:
    enum class Dialect
    {
        // POST <prefix>/chat/completions (OpenAI, Azure's /openai/v1,
        // DashScope's compatible mode, Vash.IM, Ollama's compatible path).
        openAIChat,
        // POST /v1/messages with x-api-key and anthropic-version.
        claudeMessages,
        // POST /v1beta/models/<model>:generateContent with x-goog-api-key.
        geminiGenerateContent,
        // POST /api/generate, or the OpenAI form at /v1/chat/completions.
        ollama,
    };

    struct Rules
    {
        Dialect dialect = Dialect::openAIChat;
        // The path before "/chat/completions" ("/v1", "/openai/v1",
        // "/compatible-mode/v1"), or before "/models/…" for Gemini.
        QString pathPrefix = QStringLiteral("/v1");
        // "Authorization" (sent as "Bearer <key>"), "api-key", "x-api-key",
        // "x-goog-api-key"; empty: no key is expected.
        QByteArray keyHeader = QByteArrayLiteral("Authorization");
        QByteArray key;
        QStringList models;
        // Body keys the provider takes beyond its reference's common ones.
        QStringList extraBodyKeys;
        // The text every accepted request is answered with.
        QString answer = QStringLiteral("好的");
    };

    explicit StrictProviderServer(Rules rules);
    ~StrictProviderServer();

    bool listen();
    QUrl baseUrl() const;
    FakeHttpServer& http() { return m_http; }

    // What was wrong with each refused request, in order; empty when every
    // request was accepted.
    QStringList violations() const;
    int acceptedCount() const;
    QList<HttpRequest> requests() const { return m_http.requests(); }

    // The problems of one request, empty when the provider would take it.
    static QStringList check(const Rules& rules, const HttpRequest& request, bool* modelUnknown = nullptr);

private:
    struct State;

    FakeHttpServer m_http;
    std::shared_ptr<State> m_state;
};

} // namespace tarno::test
