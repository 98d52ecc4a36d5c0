#pragma once

#include "ai/AIServiceProfile.h"
#include "platform/Result.h"
#include "todo/AITodoOperation.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSslConfiguration;

namespace tarno::ai {
class AIHttpClient;
}

namespace tarno::todo {

// Sends one sentence with the current to-do listing and time to the
// provider of "todo_parsing" and reads the reply as a list of operations.
// Errors are the AI layer's values (ai::AIErrorCode). Results come back on
// the context's thread, and not at all once it is gone. GUI thread.
class AITodoAIService final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using Callback = std::function<void(Result<QList<AITodoOperation>>)>;

    explicit AITodoAIService(QObject* parent = nullptr);
    AITodoAIService(Clock clock, QObject* parent = nullptr);
    ~AITodoAIService() override;

    void setSslConfiguration(const QSslConfiguration& configuration);

    // An endpoint alone: the OpenAI-compatible form or Ollama's generate
    // form by its text, a bearer key when one is given.
    void parseUserInput(const QString& input, const QString& todoSummary, const QString& endpoint,
                        const QString& model, const std::optional<QString>& apiKey, double timeout,
                        QObject* context, Callback done);
    // A profile, by its effective endpoint; Claude, Gemini and Azure OpenAI
    // get their own request.
    void parseUserInput(const QString& input, const QString& todoSummary, const ai::AIServiceProfile& profile,
                        const QString& model, double timeout, QObject* context, Callback done);

    // The prompt's pieces for an instant, in the system's time zone.
    static QString systemPrompt(const QString& todoSummary, const QDateTime& instant);
    static QString userMessage(const QString& input);
    // "UTC+8:00", "UTC-3:30", "UTC+0:00"
    static QString zoneOffsetText(int offsetSeconds);
    // "2025-01-15T10:00:00.000+08:00", or "…Z" in UTC.
    static QString isoTimeText(const QDateTime& instant);
    // zh_CN full date with medium time.
    static QString localTimeText(const QDateTime& instant);
    // The reply text without its code fence, trimmed.
    static QString withoutFence(const QString& text);
    // The operations of a reply text; empty (with a warning) when it does
    // not decode.
    static QList<AITodoOperation> operationsFromText(const QString& text);

private:
    Clock m_clock;
    ai::AIHttpClient* m_http;
};

} // namespace tarno::todo
