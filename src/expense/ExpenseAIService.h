#pragma once

#include "ai/AIServiceProfile.h"
#include "expense/ExpenseAIResults.h"
#include "expense/ExpenseRecords.h"
#include "platform/Result.h"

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

namespace tarno::expense {

// The parts both expense prompts share.
struct ExpensePrompt final
{
    // "- 餐饮 (支出)" lines, joined by line feeds.
    static QString categoryLines(const QList<ExpenseCategory>& categories);
    // zh_CN full date and medium time in the current zone.
    static QString localTimeText(const QDateTime& instant);
    // 2025-01-15T12:00:00.000+08:00, or ...Z at offset zero.
    static QString isoTimeText(const QDateTime& instant);
    // The intro, the category list, the two time lines, then the rules.
    static QString systemPrompt(const QString& intro, const QList<ExpenseCategory>& categories,
                                const QDateTime& instant, const QString& rules);
};

// Asks a language model for the fields of one bookkeeping sentence: one
// request, no retry, no state between calls. Results come back on the
// context's thread, and not at all once it is gone. GUI thread.
class ExpenseAIService final : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(Result<ExpenseParsingResult>)>;

    explicit ExpenseAIService(QObject* parent = nullptr);
    ~ExpenseAIService() override;

    void setSslConfiguration(const QSslConfiguration& configuration);

    static QString systemPrompt(const QList<ExpenseCategory>& categories, const QDateTime& instant);
    static QString userMessage(const QString& text);

    // The request goes to the profile's provider (see ai::prepareFeatureRequest).
    void parseExpenseText(const QString& text, const QList<ExpenseCategory>& categories,
                          const ai::AIServiceProfile& profile, const QString& model, double timeout,
                          QObject* context, Callback done);
    // An endpoint alone, with a bearer key when one is given.
    void parseExpenseText(const QString& text, const QList<ExpenseCategory>& categories, const QString& endpoint,
                          const QString& model, const std::optional<QString>& apiKey, double timeout,
                          QObject* context, Callback done);

private:
    ai::AIHttpClient* m_http;
};

} // namespace tarno::expense
