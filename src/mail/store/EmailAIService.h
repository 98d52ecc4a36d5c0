#pragma once

#include "ai/ScenarioConfig.h"
#include "mail/store/EmailMessage.h"
#include "mail/store/EmailPriority.h"
#include "platform/Result.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarno::chat {
class ChatAIService;
}
namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

// The ways a body can be reworked, in the order the compose window lists them.
enum class EmailPolishStyle : quint8
{
    chineseBusiness = 0,
    englishBusiness = 1,
    translateToChinese = 2,
    translateToEnglish = 3,
};

// Language-model operations on single pieces of mail. Each builds one
// prompt, sends it as the only user message through the chat service with
// the AI-chat scenario's profile, model and time-out, and reads the reply.
// Keeps nothing between calls; results arrive on the context's thread and
// not at all once it is gone. GUI thread.
class EmailAIService final : public QObject
{
    Q_OBJECT

public:
    // The error code of the two empty-input checks (their domain is this service).
    static constexpr int emptyInputErrorCode = -1;

    template <class T> using Callback = std::function<void(Result<T>)>;

    // Both must outlive the service.
    EmailAIService(chat::ChatAIService& chat, preferences::UserPreferences& preferences,
                   QObject* parent = nullptr);
    ~EmailAIService() override;

    static EmailAIService& shared();

    void generateAutoReply(const EmailMessage& message, const std::optional<QString>& replyTemplate,
                           QObject* context, Callback<QString> done);
    // A configuration is used only together with a preferences object.
    void generateTags(const EmailMessage& message, const std::optional<ai::ScenarioConfig>& config,
                      preferences::UserPreferences* preferences, QObject* context, Callback<QStringList> done);
    void detectPriority(const EmailMessage& message, const std::optional<ai::ScenarioConfig>& config,
                        preferences::UserPreferences* preferences, QObject* context,
                        Callback<EmailPriority> done);
    void generateSummary(const EmailMessage& message, const std::optional<ai::ScenarioConfig>& config,
                         preferences::UserPreferences* preferences, QObject* context, Callback<QString> done);
    void polishEmailBody(const QString& body, EmailPolishStyle style, QObject* context, Callback<QString> done);
    void optimizeHTMLLayout(const QString& html, const std::optional<QString>& styleDescription, QObject* context,
                            Callback<QString> done);

    // The text body when not empty, else the HTML's text when there is HTML
    // (even when that is empty), else the preview.
    static QString bodyText(const EmailMessage& message);
    static QString autoReplyPrompt(const EmailMessage& message, const QString& replyTemplate);
    static QString tagsPrompt(const EmailMessage& message);
    static QString priorityPrompt(const EmailMessage& message);
    static QString summaryPrompt(const EmailMessage& message);
    static QString polishPrompt(const QString& trimmedBody, EmailPolishStyle style);
    static QString layoutPrompt(const QString& html, const std::optional<QString>& styleDescription);

    static QStringList parseTags(const QString& reply);
    static EmailPriority parsePriority(const QString& reply);
    static QString cleanPolishedBody(const QString& reply);
    static QString cleanLayoutReply(const QString& reply);

private:
    // Sends the prompt with config and preferences once the keys have loaded.
    void send(const QString& prompt, const std::optional<ai::ScenarioConfig>& config,
              preferences::UserPreferences* preferences, QObject* context, Callback<QString> done);

    chat::ChatAIService& m_chat;
    preferences::UserPreferences& m_preferences;
};

} // namespace tarno::mail
