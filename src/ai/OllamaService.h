#pragma once

#include "ai/AIScenario.h"
#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceProfile.h"
#include "ai/ScenarioConfig.h"
#include "platform/Result.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSslConfiguration;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

class AIHttpClient;

// One entry of the user's correction dictionary as the prompt shows it.
struct MistakePair
{
    QString wrong;
    QString correct;
};

// The general language-model client: text optimisation, its test, image
// description and comparison, meeting summaries. Callers pass the profile,
// model and time-out a scenario resolves to (ScenarioConfig); the request
// takes the form the adapter gives that profile (AIAddressing::endpointText:
// the endpoint text chooses between the OpenAI-compatible chat form and
// Ollama's generate form, Claude, Gemini and Azure OpenAI keep their own).
// The overloads that take an endpoint alone address it as a custom profile.
// Use it on the GUI thread; results come back on the thread of the context
// object given.
class OllamaService final : public QObject
{
    Q_OBJECT

public:
    using TextCallback = std::function<void(Result<QString>)>;
    struct TestOutcome
    {
        QString text;
        double seconds = 0;
    };
    using TestCallback = std::function<void(Result<TestOutcome>)>;

    // What text optimisation reads of other parts of the program; the
    // composition root wires them. Unset sources add nothing.
    struct ContextSources
    {
        // The dictionary's entries in stored order (the first 20 are used).
        std::function<QList<MistakePair>()> mistakes;
        // The frequent-word prompt text, or none while there are no words.
        std::function<std::optional<QString>()> frequentWordPrompt;
    };

    // The meeting summary resolves its scenario through preferences, which
    // must outlive this object.
    explicit OllamaService(preferences::UserPreferences& preferences, QObject* parent = nullptr);
    ~OllamaService() override;

    // The program's instance over UserPreferences::shared().
    static OllamaService& shared();

    void setContextSources(ContextSources sources);
    void setSslConfiguration(const QSslConfiguration& configuration);

    static QString sampleText();
    static QString summaryPrompt();
    static QString comparisonPrompt();

    // The reply text, trimmed, read from the given places (by default an
    // OpenAI-compatible, DashScope native or Ollama reply), or the
    // invalid-response error; each step is logged.
    static Result<QString> extractReplyText(const QJsonValue& reply, ReplyPaths paths = anyTextReplyShape);
    // An endpoint alone as a request target: a custom profile with the key.
    static ScenarioConfig endpointTarget(const QString& endpoint, const QString& model,
                                         const std::optional<QString>& apiKey, double timeout);
    // The Markdown summary of a reply: its JSON when it is the asked-for
    // object, else what the text heuristics find.
    static QString meetingSummaryFromReply(const QString& reply);

    void optimizeText(const QString& text, const ScenarioConfig& target, const QString& systemPrompt,
                      bool useMistakes, bool useFrequentWords, QObject* context, TextCallback done);
    void optimizeText(const QString& text, const QString& endpoint, const QString& model,
                      const std::optional<QString>& apiKey, double timeout, const QString& systemPrompt,
                      bool useMistakes, bool useFrequentWords, QObject* context, TextCallback done);
    // Optimises sampleText() with the profile's own model and time-out.
    void testOptimization(const AIServiceProfile& profile, const QString& systemPrompt, QObject* context,
                          TestCallback done);
    void analyzeImage(const QImage& image, const QString& prompt, const ScenarioConfig& target,
                      QObject* context, TextCallback done);
    void analyzeImage(const QImage& image, const QString& prompt, const QString& endpoint,
                      const QString& model, const std::optional<QString>& apiKey, double timeout,
                      QObject* context, TextCallback done);
    void compareImages(const QImage& first, const QImage& second, const ScenarioConfig& target,
                       QObject* context, TextCallback done);
    void compareImages(const QImage& first, const QImage& second, const QString& endpoint,
                       const QString& model, const std::optional<QString>& apiKey, double timeout,
                       QObject* context, TextCallback done);
    // Resolves the scenario; timeout, when given, replaces the resolved one.
    void generateMeetingSummary(const QString& transcript, AIScenario scenario, std::optional<double> timeout,
                                QObject* context, TextCallback done);
    void requestMeetingSummary(const QString& transcript, const ScenarioConfig& target, QObject* context,
                               TextCallback done);
    void requestMeetingSummary(const QString& transcript, const QString& endpoint, const QString& model,
                               const std::optional<QString>& apiKey, double timeout, QObject* context,
                               TextCallback done);

private:
    using JsonCallback = std::function<void(Result<QJsonValue>)>;

    // POSTs the request; a status other than 200 is a request failure, the
    // reply must be JSON.
    void exchange(const AIPreparedRequest& request, double timeout, QObject* context, JsonCallback done);
    void describeImages(const QList<QImage>& images, const QString& prompt, const ScenarioConfig& target,
                        bool comparing, QObject* context, TextCallback done);

    preferences::UserPreferences& m_preferences;
    AIHttpClient* m_http;
    ContextSources m_sources;
};

} // namespace tarno::ai
