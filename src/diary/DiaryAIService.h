#pragma once

#include "ai/AIServiceProfile.h"
#include "diary/DiaryAnalysisResult.h"
#include "platform/Result.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSslConfiguration;

namespace tarno::ai {
class AIHttpClient;
}

namespace tarno::diary {

// Asks a language model for a diary text's title, summary, mood and mood
// note: one request, no retry, no state between calls. Results come back on
// the context's thread, and not at all once it is gone. GUI thread.
class DiaryAIService final : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(Result<DiaryAnalysisResult>)>;

    explicit DiaryAIService(QObject* parent = nullptr);
    ~DiaryAIService() override;

    void setSslConfiguration(const QSslConfiguration& configuration);

    static QString systemPrompt();
    static QString userMessage(const QString& content);

    // The request goes to the profile's provider (see ai::prepareFeatureRequest).
    void analyzeDiary(const QString& content, const ai::AIServiceProfile& profile, const QString& model,
                      double timeout, QObject* context, Callback done);
    // An endpoint alone, with a bearer key when one is given.
    void analyzeDiary(const QString& content, const QString& endpoint, const QString& model,
                      const std::optional<QString>& apiKey, double timeout, QObject* context, Callback done);

private:
    ai::AIHttpClient* m_http;
};

} // namespace tarno::diary
