#pragma once

#include "expense/ExpenseAIResults.h"
#include "expense/ExpenseRecords.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSslConfiguration;

namespace tarno::ai {
class AIHttpClient;
}

namespace tarno::expense {

// Error::code of a missing DashScope key; the other failures carry the AI
// layer's codes.
constexpr int kMissingAPIKey = 101;
Error missingAPIKeyError();

// Reads one receipt image with the DashScope vision model: one request in
// the OpenAI chat form with the image inline, no retry, no state. GUI thread.
class ReceiptVisionService final : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(Result<ExpenseParsingResult>)>;
    static constexpr double kTimeoutSeconds = 60.0;

    explicit ReceiptVisionService(QObject* parent = nullptr);
    ~ReceiptVisionService() override;

    void setSslConfiguration(const QSslConfiguration& configuration);

    static QString model();
    static QString systemPrompt(const QList<ExpenseCategory>& categories, const QDateTime& instant);
    static QString userText(const std::optional<QString>& userNote);

    // The endpoint comes from receiptVisionURL() of the standard defaults
    // unless set here.
    void setEndpoint(const QUrl& url);

    void recognizeReceipt(const QByteArray& imageData, const QString& apiKey,
                          const QList<ExpenseCategory>& categories, const std::optional<QString>& userNote,
                          QObject* context, Callback done);

private:
    ai::AIHttpClient* m_http;
    std::optional<QUrl> m_endpoint;
};

} // namespace tarno::expense
