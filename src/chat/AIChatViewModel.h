#pragma once

#include "chat/ChatAttachment.h"
#include "chat/ChatMessage.h"
#include "chat/ChatSession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::chat {

class ChatAIService;
class ChatManager;

// The state and actions of the AI chat page: the open session, the text
// being typed, the turn in flight, the error line, the chosen model and the
// images waiting for the next message. One instance per page, shared by the
// session list, the chat window and the input area. No action throws; every
// failure ends in errorMessage() or a log line. GUI thread only.
class AIChatViewModel final : public QObject
{
    Q_OBJECT

public:
    static QString fallbackModel(); // "qwen-flash"
    // The built-in models, in order. availableModels() puts the chat
    // profile's own model first when it is none of these.
    static QStringList defaultAvailableModels();
    // The models that take attachments.
    static QStringList attachmentModels();
    // The newest messages of a session that go into a request.
    static constexpr int maxHistoryMessages = 20;
    // Characters of user and assistant text before a session gets a title.
    static constexpr int titleThreshold = 100;
    // User and assistant messages before a session gets a summary.
    static constexpr int summaryThreshold = 3;
    // The largest image file taken as an attachment.
    static constexpr qint64 maxAttachmentBytes = 10 * 1024 * 1024;
    // Lower case, without the dot: jpg, jpeg, png, gif, webp.
    static QStringList imageFileExtensions();
    // "选择图片", the file picker's title.
    static QString filePickerTitle();
    // The prefix a default session title starts with, "新对话".
    static QString defaultTitlePrefix();

    // Over ChatManager::shared(), ChatAIService::shared() and
    // UserPreferences::shared().
    explicit AIChatViewModel(QObject* parent = nullptr);
    // The three must outlive this object.
    AIChatViewModel(ChatManager& chatManager, ChatAIService& chatService, preferences::UserPreferences& preferences,
                    QObject* parent = nullptr);
    ~AIChatViewModel() override;

    ChatManager& chatManager() const { return m_chatManager; }
    preferences::UserPreferences& preferences() const { return m_preferences; }

    std::optional<QUuid> currentSessionId() const { return m_currentSessionId; }
    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    // A chat turn is in flight.
    bool isSending() const { return m_turnsRunning > 0; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString selectedModel() const { return m_selectedModel; }
    QStringList availableModels() const { return m_availableModels; }
    QList<ChatAttachment> pendingAttachments() const { return m_pendingAttachments; }
    // Removes every pending attachment with this id.
    void removePendingAttachment(const QUuid& attachmentId);

    // The open session as the store has it; none when there is none.
    std::optional<ChatSession> currentSession() const;
    // Its messages, oldest first.
    QList<ChatMessage> currentMessages() const;

    // A session with the selected model (the default one when the selected
    // is no longer on offer) and the default title, made current.
    void createNewSession();
    void selectSession(const ChatSession& session);
    // Closes the session first when it is open.
    void deleteSession(const QUuid& sessionId);
    // The chat profile's model when it is none of the built-in ones; else
    // aiModel of the preferences when it is one of availableModels(); else
    // fallbackModel().
    QString defaultModel() const;
    bool supportsAttachments() const;
    // Whether a request with the selected model carries the temperature and
    // Top P: reasoning models take neither, and the request leaves them out.
    // Known before selectedModelChanged() is emitted.
    bool takesSamplingParameters() const { return m_takesSampling; }
    // Also stored in the open session; pending attachments go when the new
    // model takes none.
    void selectModel(const QString& model);

    // Sends inputText() and the pending attachments as a new turn; returns at
    // once. Attachments added while the turn runs stay for the next one.
    void sendMessage();
    // One turn into the session: the user message is stored at once, the
    // answer when it arrives. A reply for a session deleted meanwhile is
    // dropped.
    void sendToAI(const QString& text, const QUuid& sessionId, const QList<ChatAttachment>& attachments);

    // False, with the error line set, when the selected model takes no
    // attachments; otherwise asks the screen for a file (filePickerRequested)
    // and returns true. The screen then calls addAttachment.
    bool attachFile();
    // Reads an image file (at most maxAttachmentBytes) into a pending
    // attachment; opens a session first when none is open.
    void addAttachment(const QUrl& fileUrl);

    // Background jobs after a reply; failures are logged only.
    void generateTitle(const QUuid& sessionId);
    void generateSummary(const QUuid& sessionId);

Q_SIGNALS:
    void currentSessionIdChanged();
    void inputTextChanged(const QString& text);
    void isSendingChanged(bool sending);
    void errorMessageChanged();
    void selectedModelChanged(const QString& model);
    void availableModelsChanged();
    void pendingAttachmentsChanged();
    // After any of the signals above.
    void stateChanged();
    // attachFile() wants the image file picker shown.
    void filePickerRequested();
    // A turn ended; its answer (or error) is in the store by now.
    void turnFinished(const QUuid& sessionId, bool succeeded);
    // A title or summary job ended, stored or not.
    void titleJobFinished(const QUuid& sessionId, bool succeeded);
    void summaryJobFinished(const QUuid& sessionId, bool succeeded);

private:
    // The model the chat scenario resolves to, when a profile of the user's
    // names one outside defaultAvailableModels().
    std::optional<QString> unlistedProfileModel() const;
    QStringList modelsOffered() const;
    void refreshAvailableModels();
    // Asks the scenario's profile once per change of model or profile, not
    // at every look.
    void refreshSamplingRule();
    void setCurrentSessionId(const std::optional<QUuid>& id);
    void setErrorMessage(const std::optional<QString>& message);
    void setSelectedModel(const QString& model);
    void setPendingAttachments(const QList<ChatAttachment>& attachments);
    // Makes the session current with the model; clears the error line.
    void openSession(const QUuid& sessionId, const QString& model);
    void startTurn(const QString& text, const QUuid& sessionId, const QList<ChatAttachment>& attachments,
                   bool takesPending);
    // error: none when the answer arrived.
    void finishTurn(const QUuid& sessionId, const QList<QUuid>& sentAttachments,
                    const std::optional<QString>& error);

    ChatManager& m_chatManager;
    ChatAIService& m_chatService;
    preferences::UserPreferences& m_preferences;

    std::optional<QUuid> m_currentSessionId;
    QString m_inputText;
    int m_turnsRunning = 0;
    std::optional<QString> m_errorMessage;
    QString m_selectedModel;
    bool m_takesSampling = true;
    QStringList m_availableModels;
    QList<ChatAttachment> m_pendingAttachments;
};

} // namespace tarno::chat
