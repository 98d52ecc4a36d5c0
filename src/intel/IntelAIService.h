#pragma once

#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceProfile.h"
#include "intel/IntelEntry.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QSslConfiguration;

namespace tarno::ai {
class AIHttpClient;
struct HttpOutcome;
}

namespace tarno::intel {

// What the intel chat answered: the text to show and, for an edit, the JSON
// text of the day's new list.
struct IntelChatReply
{
    QString reply;
    std::optional<QString> editJSON;
};

// Asks a language model for a day's briefing and answers the intel chat.
// Results come back on the context's thread, and not at all once it is
// gone; errors are the AI layer's values. Stateless apart from its HTTP
// client. GUI thread.
class IntelAIService final : public QObject
{
    Q_OBJECT

public:
    using EntriesCallback = std::function<void(Result<QList<IntelEntry>>)>;
    using ChatCallback = std::function<void(Result<IntelChatReply>)>;

    explicit IntelAIService(QObject* parent = nullptr);
    ~IntelAIService() override;

    // Tests add their CA; checks stay on.
    void setSslConfiguration(const QSslConfiguration& configuration);

    // For a resolved profile: Claude, Gemini and Azure OpenAI get their own
    // request; every other kind is addressed by its (effective) endpoint.
    void generateDailyIntel(const QDateTime& date, const ai::AIServiceProfile& profile, const QString& model,
                            double timeout, QObject* context, EntriesCallback done);
    // Addressed by endpoint text alone: the OpenAI-compatible chat body or
    // the Ollama generate body, a bearer key when one is given.
    void generateDailyIntel(const QDateTime& date, const QString& endpoint, const QString& model,
                            const std::optional<QString>& apiKey, double timeout, QObject* context,
                            EntriesCallback done);

    void chat(const QDateTime& date, const QString& message, const QStringList& summaries,
              const ai::AIServiceProfile& profile, const QString& model, double timeout, QObject* context,
              ChatCallback done);
    void chat(const QDateTime& date, const QString& message, const QStringList& summaries,
              const QString& endpoint, const QString& model, const std::optional<QString>& apiKey,
              double timeout, QObject* context, ChatCallback done);

    // "2026年12月15日星期二" in the user's time zone.
    static QString dayText(const QDateTime& date);
    static QString generationUserMessage(const QDateTime& date);
    static QString chatSystemPrompt(const QDateTime& date, const QStringList& summaries);
    static QString chatUserMessage(const QString& message);

    // The reply text of a generation, fences removed, read as entries dated
    // `date` and made at `now`.
    static Result<QList<IntelEntry>> parseGeneratedEntries(const QString& replyText, const QDateTime& date,
                                                           const QDateTime& now);
    // The JSON text a chat answer carries, or empty.
    static QString extractJSONCandidate(const QString& answer);
    // An edit when the candidate is an object with "intel_entries".
    static IntelChatReply classifyChatAnswer(const QString& answer);

private:
    struct Outgoing;

    Result<Outgoing> prepare(const ai::AIServiceProfile& profile, const QString& model, double timeout,
                             const QString& system, const QString& user) const;
    Result<Outgoing> prepare(const QString& endpoint, const QString& model, const std::optional<QString>& apiKey,
                             double timeout, const QString& system, const QString& user) const;
    void send(Result<Outgoing> outgoing, const QString& sendLog, QObject* context,
              std::function<void(Result<QString>)> done);

    void generate(const QDateTime& date, const std::function<Result<Outgoing>(const QString&, const QString&)>& make,
                  QObject* context, EntriesCallback done);
    void converse(const QDateTime& date, const QString& message, const QStringList& summaries,
                  const std::function<Result<Outgoing>(const QString&, const QString&)>& make, QObject* context,
                  ChatCallback done);

    ai::AIHttpClient* m_http;
};

} // namespace tarno::intel
