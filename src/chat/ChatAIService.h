#pragma once

#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceProfile.h"
#include "chat/ChatAttachment.h"
#include "chat/ChatMessage.h"
#include "platform/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QSslConfiguration;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {
class AIHttpClient;
}

namespace tarno::chat {

// Turns chat messages into one language-model request for a profile's
// provider kind, sends it and reads the answer and its reasoning text; also
// asks for a session's title and summary. Failures are the AI layer's error
// values (ai::AIErrorCode) with their texts. Stateless apart from its HTTP
// client; results come back on the thread of the context object given, and
// not at all once it is gone. GUI thread.
class ChatAIService final : public QObject
{
    Q_OBJECT

public:
    using ReplyCallback = std::function<void(Result<ai::AIReply>)>;
    using TextCallback = std::function<void(Result<QString>)>;

    // One request as it goes out, with its time-out.
    struct PreparedRequest : ai::AIPreparedRequest
    {
        std::chrono::milliseconds timeout{0};
    };

    explicit ChatAIService(QObject* parent = nullptr);
    ~ChatAIService() override;

    // The program's instance, made on first use.
    static ChatAIService& shared();

    // Replaces the TLS configuration (tests add their CA; checks stay on).
    void setSslConfiguration(const QSslConfiguration& configuration);

    // A string when the message is text alone (" " when empty), else an
    // array of OpenAI-style parts: text, image_url, audio_url, video_url.
    static QJsonValue contentParts(const QString& text, const QList<ChatAttachment>& attachments);
    // {"role", "content"}.
    static QJsonObject apiMessage(const ChatMessage& message);
    static QJsonArray apiMessages(const QList<ChatMessage>& messages);
    // The parts of DashScope's own API: {"text"}, {"image"}, {"audio"},
    // {"video": [url]} (ai::dashScopeMessage).
    static QJsonObject convertMessageForDashScope(const QJsonObject& message);
    static QJsonValue convertContentPartForDashScope(const QJsonValue& part);
    // DashScope profiles only: "enable_search" and, for a default model of
    // the qwen3 family, "thinking"; none without preferences.
    static std::optional<QJsonObject> extraParameters(const ai::AIServiceProfile& profile,
                                                      const preferences::UserPreferences* preferences);

    // URL, headers, body and time-out of a chat turn. The model defaults to
    // the profile's, the time-out to the profile's; without preferences no
    // sampling values and no switches are sent.
    static Result<PreparedRequest> prepareChatRequest(const QJsonArray& messages,
                                                      const ai::AIServiceProfile& profile,
                                                      const std::optional<QString>& model,
                                                      std::optional<double> timeout,
                                                      const preferences::UserPreferences* preferences);
    // One POST; the reply's answer text (trimmed) and reasoning text.
    void sendChatRequest(const QJsonArray& messages, const ai::AIServiceProfile& profile,
                         const std::optional<QString>& model, std::optional<double> timeout,
                         const preferences::UserPreferences* preferences, QObject* context, ReplyCallback done);

    // The conversation as the title and summary prompts quote it: the last
    // ten user and assistant messages, "用户: " or "助手: " and the trimmed
    // text, each followed by a blank line. None without such messages.
    static std::optional<QString> conversationText(const QList<ChatMessage>& messages);
    // Trimmed, without quotes and line breaks, at most 30 characters.
    static QString cleanedTitle(const QString& reply);

    // Requests to an endpoint alone (a custom profile): the OpenAI-compatible
    // chat form or the Ollama generate form, chosen from the endpoint text; a
    // bearer key.
    void generateTitle(const QList<ChatMessage>& messages, const QString& endpoint, const QString& model,
                       const std::optional<QString>& apiKey, double timeout, QObject* context,
                       TextCallback done);
    void generateSummary(const QList<ChatMessage>& messages, const QString& endpoint, const QString& model,
                         const std::optional<QString>& apiKey, double timeout, QObject* context,
                         TextCallback done);
    // The same for a profile, addressed by endpoint text
    // (ai::AIAddressing::endpointText): Claude, Gemini and Azure OpenAI,
    // whose APIs take neither plain form, get their own request.
    void generateTitle(const QList<ChatMessage>& messages, const ai::AIServiceProfile& profile,
                       const QString& model, double timeout, QObject* context, TextCallback done);
    void generateSummary(const QList<ChatMessage>& messages, const ai::AIServiceProfile& profile,
                         const QString& model, double timeout, QObject* context, TextCallback done);

private:
    struct TextJob;

    void generateText(const TextJob& job, const QList<ChatMessage>& messages,
                      const ai::AIServiceProfile& profile, const QString& model, double timeout,
                      QObject* context, TextCallback done);

    ai::AIHttpClient* m_http;
};

} // namespace tarno::chat
