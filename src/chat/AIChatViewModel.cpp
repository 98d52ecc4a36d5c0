/*
 * Runs the chat page's state and turns typed text, with any images, into requests to the AI
 * service. A turn stores the user's message, waits for the keys, sends the recent history, writes
 * the reply to the chat manager and then settles the page's own state. That last step may start a
 * title or summary job for the session. The chat manager holds sessions and messages, while this
 * object keeps the current selection, draft, pending images and a count of running turns. Changes
 * of state emit their own signal first and the general stateChanged after it.
 */
#include "chat/AIChatViewModel.h"

#include "ai/AIEndpoint.h"
#include "ai/ImageParts.h"
#include "ai/AIScenario.h"
#include "ai/ModelParameterRules.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "chat/ChatAIService.h"
#include "chat/ChatManager.h"
#include "platform/Log.h"

#include <QFile>
#include <QPointer>

namespace tarno::chat {
namespace {

constexpr auto kAIChatViewModelLogType = u"AIChatViewModel";

// The model a request names: the one chosen on the page, else the scenario's.
QString requestModel(const QString& selected, const ai::ScenarioConfig& config)
{
    return selected.isEmpty() ? config.model : selected;
}

// The image files taken, in the picker's order, with their MIME types.
struct ImageFileType
{
    QStringView extension;
    QStringView mimeType;
};
constexpr ImageFileType kImageFileTypes[] = {
    {u"jpg", u"image/jpeg"}, {u"jpeg", u"image/jpeg"}, {u"png", u"image/png"},
    {u"gif", u"image/gif"},  {u"webp", u"image/webp"},
};

// Takes the suffix without its dot and ignores case: "JPG" gives image/jpeg, while "bmp" or an
// empty suffix gives nothing, which the caller treats as an unsupported file.
std::optional<QString> imageMimeType(const QString& suffix)
{
    const QString lower = suffix.toLower();
    for (const ImageFileType& type : kImageFileTypes) {
        if (lower == type.extension)
            return type.mimeType.toString();
    }
    return std::nullopt;
}

// The limit is divided down to whole megabytes for the text, so a limit that is not a multiple of
// 1024 * 1024 would be shown rounded down.
QString attachmentTooLargeText()
{
    return preferences::localizedFormat(u"图片过大，不能超过 %lld MB",
                                {AIChatViewModel::maxAttachmentBytes / (1024 * 1024)});
}

} // namespace

QString AIChatViewModel::fallbackModel()
{
    return QStringLiteral("qwen-flash");
}

// Besides filling the menu, this list decides whether a profile's model counts as the user's own,
// so adding a name here also changes what unlistedProfileModel() and defaultModel() return. It has
// to keep containing fallbackModel().
QStringList AIChatViewModel::defaultAvailableModels()
{
    return {QStringLiteral("qwen-flash"), QStringLiteral("qwen-max"), QStringLiteral("qwen-vl-plus"),
            QStringLiteral("qwen-vl-max")};
}

// Names are compared exactly and each is also in defaultAvailableModels(). A model named by the
// user's profile that is not listed here takes no images, whatever its server can do.
QStringList AIChatViewModel::attachmentModels()
{
    return {QStringLiteral("qwen-vl-plus"), QStringLiteral("qwen-vl-max")};
}

QStringList AIChatViewModel::imageFileExtensions()
{
    QStringList extensions;
    for (const ImageFileType& type : kImageFileTypes)
        extensions.append(type.extension.toString());
    return extensions;
}

QString AIChatViewModel::filePickerTitle()
{
    return QStringLiteral("选择图片");
}

QString AIChatViewModel::defaultTitlePrefix()
{
    return QStringLiteral("新对话");
}

AIChatViewModel::AIChatViewModel(QObject* parent)
    : AIChatViewModel(ChatManager::shared(), ChatAIService::shared(), preferences::UserPreferences::shared(), parent)
{
}

// modelsOffered() reads m_preferences while the members are still being initialised, so the class
// must declare m_preferences before m_availableModels. The body then depends on order too:
// defaultModel() needs the list, and the sampling rule needs the selected model.
AIChatViewModel::AIChatViewModel(ChatManager& chatManager, ChatAIService& chatService,
                                 preferences::UserPreferences& preferences, QObject* parent)
    : QObject(parent), m_chatManager(chatManager), m_chatService(chatService), m_preferences(preferences),
      m_availableModels(modelsOffered())
{
    m_selectedModel = defaultModel();
    refreshSamplingRule();
    // Just these two settings can change the chat's profile or the model it names. A change of
    // aiModel alone is not followed here; it is read the next time defaultModel() runs.
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"aiServiceProfiles" || key == u"aiScenarioBindings")
            refreshAvailableModels();
    });
}

AIChatViewModel::~AIChatViewModel() = default;

// Setting the same id again emits nothing, as in the setters below, which keeps a listener that
// writes the value back from looping. Loading the session's model is left to openSession().
void AIChatViewModel::setCurrentSessionId(const std::optional<QUuid>& id)
{
    if (m_currentSessionId == id)
        return;
    m_currentSessionId = id;
    Q_EMIT currentSessionIdChanged();
    Q_EMIT stateChanged();
}

void AIChatViewModel::setInputText(const QString& text)
{
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged(text);
    Q_EMIT stateChanged();
}

void AIChatViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
    Q_EMIT stateChanged();
}

void AIChatViewModel::setSelectedModel(const QString& model)
{
    if (m_selectedModel == model)
        return;
    m_selectedModel = model;
    // Refreshed before the signals go out, so a listener that reads the sampling rule finds the
    // one for the new model.
    refreshSamplingRule();
    Q_EMIT selectedModelChanged(model);
    Q_EMIT stateChanged();
}

void AIChatViewModel::setPendingAttachments(const QList<ChatAttachment>& attachments)
{
    if (m_pendingAttachments == attachments)
        return;
    m_pendingAttachments = attachments;
    Q_EMIT pendingAttachmentsChanged();
    Q_EMIT stateChanged();
}

// An unknown id leaves the copy equal to the present list, and setPendingAttachments() then emits
// nothing.
void AIChatViewModel::removePendingAttachment(const QUuid& attachmentId)
{
    QList<ChatAttachment> list = m_pendingAttachments;
    list.removeIf([&](const ChatAttachment& a) { return a.id == attachmentId; });
    setPendingAttachments(list);
}

std::optional<ChatSession> AIChatViewModel::currentSession() const
{
    if (!m_currentSessionId)
        return std::nullopt;
    return m_chatManager.session(*m_currentSessionId);
}

QList<ChatMessage> AIChatViewModel::currentMessages() const
{
    if (!m_currentSessionId)
        return {};
    return m_chatManager.messagesOf(*m_currentSessionId);
}

void AIChatViewModel::createNewSession()
{
    // A model no longer on offer (the profile that named it has changed) is
    // not carried into a new session.
    const QString model = m_availableModels.contains(m_selectedModel) ? m_selectedModel : defaultModel();
    const ChatSession session = m_chatManager.createSession(std::nullopt, model);
    openSession(session.id, session.model);
}

// A session stored without a model opens with the default one. The choice is not written back to
// the session here; selectModel() does that.
void AIChatViewModel::selectSession(const ChatSession& session)
{
    openSession(session.id, session.model.isEmpty() ? defaultModel() : session.model);
}

void AIChatViewModel::openSession(const QUuid& sessionId, const QString& model)
{
    // Both change before either is announced, so the chat window builds the
    // session's rows once, with their model.
    const bool sessionChanged = m_currentSessionId != sessionId;
    // Both comparisons must be made before the members are assigned, or neither change would be
    // noticed.
    const bool modelChanged = m_selectedModel != model;
    m_currentSessionId = sessionId;
    m_selectedModel = model;
    refreshSamplingRule();
    if (sessionChanged) {
        Q_EMIT currentSessionIdChanged();
        Q_EMIT stateChanged();
    }
    if (modelChanged) {
        Q_EMIT selectedModelChanged(model);
        Q_EMIT stateChanged();
    }
    setErrorMessage(std::nullopt);
}

// The selection is cleared before the session goes, so listeners to the manager's deletion don't
// find a current id that names a missing session.
void AIChatViewModel::deleteSession(const QUuid& sessionId)
{
    if (m_currentSessionId == sessionId)
        setCurrentSessionId(std::nullopt);
    m_chatManager.deleteSession(sessionId);
}

// Gives the model of the user's own profile when the built-in list lacks it. With a profile naming
// "my-model" the result is "my-model"; with "qwen-max" it is nothing, as the menu has that
// already.
std::optional<QString> AIChatViewModel::unlistedProfileModel() const
{
    const ai::ScenarioConfig config = m_preferences.getScenarioConfig(ai::AIScenario::aiChat);
    // The stand-in built from the older single-provider settings is no
    // profile of the user's.
    if (config.profile.endpointOnly || config.model.isEmpty() || defaultAvailableModels().contains(config.model))
        return std::nullopt;
    return config.model;
}

QStringList AIChatViewModel::modelsOffered() const
{
    QStringList models = defaultAvailableModels();
    // The first place is what defaultModel() looks at to recognise a profile's own model:
    // "my-model" gives my-model, qwen-flash, qwen-max and so on. Appending it instead would make
    // new sessions start with a built-in name.
    if (const auto model = unlistedProfileModel())
        models.prepend(*model);
    return models;
}

void AIChatViewModel::refreshAvailableModels()
{
    // The profile may have changed kind under the same model.
    refreshSamplingRule();
    const QStringList models = modelsOffered();
    if (models != m_availableModels) {
        m_availableModels = models;
        Q_EMIT availableModelsChanged();
        Q_EMIT stateChanged();
    }
    // An open session keeps its model; the next new one takes the new default.
    if (!m_currentSessionId)
        setSelectedModel(defaultModel());
}

// Tries the profile's own model, then the preferred one if it is on offer, then the fallback. With
// the built-in list and a preference of "qwen-max" the result is qwen-max; a preference for a name
// not offered gives qwen-flash.
QString AIChatViewModel::defaultModel() const
{
    // The chat's profile names a model of its own: the built-in names would
    // be refused by its server.
    if (!m_availableModels.isEmpty() && !defaultAvailableModels().contains(m_availableModels.first()))
        return m_availableModels.first();
    const QString preferred = m_preferences.aiModel();
    if (!preferred.isEmpty() && m_availableModels.contains(preferred))
        return preferred;
    return fallbackModel();
}

// m_takesSampling is a cached answer that depends on both the profile and the selected model, so
// code that changes either must call this again.
void AIChatViewModel::refreshSamplingRule()
{
    const ai::ScenarioConfig config = m_preferences.getScenarioConfig(ai::AIScenario::aiChat);
    m_takesSampling = ai::ModelParameterRules::effective(config.profile, requestModel(m_selectedModel, config)).sampling;
}

bool AIChatViewModel::supportsAttachments() const
{
    return attachmentModels().contains(m_selectedModel);
}

// Images waiting to be sent are dropped when the new model can't take them, so they don't go out
// with the next message. The session is updated even if the selection was already this model,
// which stores the model for a session that had none.
void AIChatViewModel::selectModel(const QString& model)
{
    setSelectedModel(model);
    if (!supportsAttachments())
        setPendingAttachments({});
    if (auto session = currentSession()) {
        session->model = model;
        m_chatManager.updateSessionModel(*session);
    }
}

void AIChatViewModel::sendMessage()
{
    const QString text = m_inputText.trimmed();
    if (text.isEmpty() && m_pendingAttachments.isEmpty()) {
        setErrorMessage(QStringLiteral("请输入消息内容"));
        return;
    }
    if (!m_currentSessionId)
        createNewSession();
    if (!m_currentSessionId) {
        setErrorMessage(QStringLiteral("无法创建会话"));
        return;
    }
    // Images without words are sent with a single space as text, so the message content is not
    // empty. The pending images stay in place until the turn finishes.
    startTurn(text.isEmpty() ? QStringLiteral(" ") : text, *m_currentSessionId, m_pendingAttachments, true);
}

// Sends the given text and attachments without the input checks of sendMessage(). Images pending
// on the page are left alone, but startTurn() still empties the input field.
void AIChatViewModel::sendToAI(const QString& text, const QUuid& sessionId,
                               const QList<ChatAttachment>& attachments)
{
    startTurn(text, sessionId, attachments, false);
}

void AIChatViewModel::startTurn(const QString& text, const QUuid& sessionId,
                                const QList<ChatAttachment>& attachments, bool takesPending)
{
    // Turns may overlap, so they are counted. Two overlapping turns take the count through 1, 2,
    // 1, 0, and isSendingChanged fires just at the first 1 and the final 0. Each turn counted here
    // is taken off in finishTurn().
    if (++m_turnsRunning == 1) {
        Q_EMIT isSendingChanged(true);
        Q_EMIT stateChanged();
    }
    setErrorMessage(std::nullopt);

    ChatMessage userMessage = ChatMessage::make(
        sessionId, ChatMessageRole::user, text,
        attachments.isEmpty() ? ChatMessageContentType::text : ChatMessageContentType::mixed, attachments);
    userMessage.isSending = true;
    // Must come before the history is read below: the request is built from the stored messages,
    // and the new question has to be the last of them.
    m_chatManager.addMessage(userMessage);
    setInputText(QString());

    const QList<ChatMessage> history = m_chatManager.messagesOf(sessionId);
    // Only the newest maxHistoryMessages go out. A shorter history makes the difference negative,
    // and the clamp to 0 then sends it whole.
    const QJsonArray apiMessages =
        ChatAIService::apiMessages(history.mid(std::max<qsizetype>(0, history.size() - maxHistoryMessages)));
    // Resolved once the keys are in: a turn sent right after launch would
    // otherwise go out without its key, and one behind a locked keyring is
    // unlocked for it.
    const QString selected = m_selectedModel;
    // The store is the context: the answer is kept even when the page that
    // asked is gone by the time it arrives.
    ChatManager* manager = &m_chatManager;
    ChatAIService* service = &m_chatService;
    preferences::UserPreferences* preferences = &m_preferences;
    // The page may be destroyed while the request runs, so the callbacks reach it through a
    // guarded pointer and use the manager, service and preferences directly. Those three must
    // outlive the request.
    const QPointer<AIChatViewModel> self(this);
    m_preferences.whenApiKeysUnlocked(manager, [manager, service, preferences, self, apiMessages, selected,
                                                userMessage, sessionId, takesPending, attachments] {
        // The profile is read now, with its key available, while the model was captured when the
        // turn began. Switching models during the wait therefore doesn't alter this turn, unless
        // nothing was selected and the scenario's model is used.
        const ai::ScenarioConfig config = preferences->getScenarioConfig(ai::AIScenario::aiChat);
        const QString model = requestModel(selected, config);

        // Stays empty for sendToAI(), which tells finishTurn() to leave the pending images as they
        // are.
        QList<QUuid> sent;
        if (takesPending) {
            for (const ChatAttachment& a : attachments)
                sent.append(a.id);
        }
        service->sendChatRequest(
            apiMessages, config.profile, model, config.timeout, preferences, manager,
            [manager, self, userMessage, sessionId, sent](Result<ai::AIReply> reply) {
                ChatMessage sentMessage = userMessage;
                sentMessage.isSending = false;
                std::optional<QString> error;
                if (reply) {
                    manager->updateMessage(sentMessage);
                    // The session can be deleted while the answer is on its way. Adding the answer
                    // then would leave a message without a session, so it is dropped, though the
                    // turn still ends as a success.
                    if (manager->session(sessionId)) {
                        ChatMessage answer =
                            ChatMessage::make(sessionId, ChatMessageRole::assistant, reply.value().content,
                                              ChatMessageContentType::text);
                        answer.thinking = reply.value().thinking;
                        manager->addMessage(answer);
                    } else {
                        logLine(u"⚠️", kAIChatViewModelLogType, QStringLiteral("会话已删除，丢弃回复"));
                    }
                } else {
                    // The failed message is kept in the store with its error, no longer marked as
                    // sending.
                    error = reply.error().message;
                    sentMessage.sendError = error;
                    manager->updateMessage(sentMessage);
                    logLine(u"❌", kAIChatViewModelLogType, QStringLiteral("发送消息失败: ") + *error);
                }
                // Without the page the stored messages are already complete; what falls away is
                // the page's error text, its turn count and the title and summary jobs.
                if (self)
                    self->finishTurn(sessionId, sent, error);
            });
    });
}

void AIChatViewModel::finishTurn(const QUuid& sessionId, const QList<QUuid>& sentAttachments,
                                 const std::optional<QString>& error)
{
    if (error) {
        setErrorMessage(QStringLiteral("发送失败: ") + *error);
    } else if (const auto session = m_chatManager.session(sessionId)) {
        // System messages count towards neither threshold, so the jobs start on what the user and
        // the assistant have written.
        qsizetype spoken = 0;
        qsizetype characters = 0;
        for (const ChatMessage& m : m_chatManager.messagesOf(sessionId)) {
            if (m.role == ChatMessageRole::system)
                continue;
            ++spoken;
            characters += ai::characterCount(m.content);
        }
        // A title is generated only while the session still has a default one, so a name given by
        // the user or an earlier job is kept. The summary has no such condition and is made again
        // after each successful turn once the threshold is reached.
        if (session->title.startsWith(defaultTitlePrefix()) && characters >= titleThreshold)
            generateTitle(sessionId);
        if (spoken >= summaryThreshold)
            generateSummary(sessionId);
    }

    // Removes by id rather than clearing the list, so an image added while the answer was awaited
    // stays for the next message. This also happens after a failed turn, whose stored message
    // holds the images.
    if (!sentAttachments.isEmpty()) {
        QList<ChatAttachment> list = m_pendingAttachments;
        list.removeIf([&](const ChatAttachment& a) { return sentAttachments.contains(a.id); });
        setPendingAttachments(list);
    }
    // Comes after the error and attachments are settled, so whoever reacts to the end of sending
    // sees their final state.
    if (--m_turnsRunning == 0) {
        Q_EMIT isSendingChanged(false);
        Q_EMIT stateChanged();
    }
    Q_EMIT turnFinished(sessionId, !error.has_value());
}

bool AIChatViewModel::attachFile()
{
    if (!supportsAttachments()) {
        setErrorMessage(QStringLiteral("当前模型不支持附件"));
        return false;
    }
    Q_EMIT filePickerRequested();
    return true;
}

void AIChatViewModel::addAttachment(const QUrl& fileUrl)
{
    // An image chosen before any message opens a session first, and that session remains even if
    // the file is refused below.
    if (!m_currentSessionId)
        createNewSession();
    if (!m_currentSessionId) {
        setErrorMessage(QStringLiteral("无法创建会话"));
        return;
    }
    QFile file(fileUrl.toLocalFile());
    if (!fileUrl.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
        setErrorMessage(QStringLiteral("无法读取文件"));
        return;
    }
    // Checked before reading, so a very large file is turned away without being loaded into
    // memory.
    if (file.size() > maxAttachmentBytes) {
        setErrorMessage(attachmentTooLargeText());
        return;
    }
    // One byte more than allowed tells a file that grew since.
    const QByteArray bytes = file.read(maxAttachmentBytes + 1);
    // A failed read returns short or empty data, not an exception, so the error state has to be
    // asked for before the bytes are used.
    if (file.error() != QFileDevice::NoError) {
        setErrorMessage(QStringLiteral("无法读取文件"));
        return;
    }
    if (bytes.size() > maxAttachmentBytes) {
        setErrorMessage(attachmentTooLargeText());
        return;
    }
    const QString fileName = fileUrl.fileName();
    // Only the part after the last dot counts: "trip.2.PNG" gives "PNG", and a name without a dot
    // gives an empty suffix and is refused, even if its bytes are an image.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const auto mime = imageMimeType(dot >= 0 ? fileName.mid(dot + 1) : QString());
    if (!mime) {
        setErrorMessage(QStringLiteral("不支持的文件类型，仅支持图片"));
        return;
    }
    ChatAttachment attachment = ChatAttachment::make(ChatMessageContentType::image);
    attachment.base64Data = QString::fromLatin1(bytes.toBase64());
    attachment.fileName = fileName;
    // The bytes say what the image is; a file named .jpg may hold a PNG.
    attachment.mimeType = ai::imageMimeType(bytes).value_or(*mime);
    // The size of the file itself, not of the base64 text, which is about a third longer.
    attachment.fileSize = bytes.size();
    QList<ChatAttachment> list = m_pendingAttachments;
    list.append(attachment);
    setPendingAttachments(list);
    setErrorMessage(std::nullopt);
}

void AIChatViewModel::generateTitle(const QUuid& sessionId)
{
    const QList<ChatMessage> messages = m_chatManager.messagesOf(sessionId);
    if (messages.isEmpty())
        return;
    const ai::ScenarioConfig config = m_preferences.getScenarioConfig(ai::AIScenario::aiChat);
    const QString model = requestModel(m_selectedModel, config);
    // This object is the context here, unlike in startTurn(), where the manager is: the callback
    // uses members directly, so it must not run once the page is gone.
    m_chatService.generateTitle(
        messages, config.profile, model, config.timeout, this, [this, sessionId](Result<QString> title) {
            // A reply of nothing but quotes and spaces names nothing: the
            // session keeps its title.
            const bool named = title && !title.value().trimmed().isEmpty();
            if (named) {
                m_chatManager.updateSessionTitle(sessionId, title.value());
                logLine(u"✅", kAIChatViewModelLogType, QStringLiteral("会话标题生成成功: ") + title.value());
            } else {
                logLine(u"❌", kAIChatViewModelLogType,
                        QStringLiteral("生成会话标题失败: ") +
                            (title ? QStringLiteral("生成的标题为空") : title.error().message));
            }
            // Emitted for success and failure alike, with the flag telling them apart. A session
            // without messages returns earlier and emits nothing.
            Q_EMIT titleJobFinished(sessionId, named);
        });
}

// Works like generateTitle(), with the whole stored conversation and the model selected at this
// moment. A failure is only logged and signalled; the previous summary stays and the page shows no
// error.
void AIChatViewModel::generateSummary(const QUuid& sessionId)
{
    const QList<ChatMessage> messages = m_chatManager.messagesOf(sessionId);
    if (messages.isEmpty())
        return;
    const ai::ScenarioConfig config = m_preferences.getScenarioConfig(ai::AIScenario::aiChat);
    const QString model = requestModel(m_selectedModel, config);
    m_chatService.generateSummary(
        messages, config.profile, model, config.timeout, this, [this, sessionId](Result<QString> summary) {
            if (summary) {
                m_chatManager.updateSessionSummary(sessionId, summary.value());
                logLine(u"✅", kAIChatViewModelLogType, QStringLiteral("会话总结生成成功"));
            } else {
                logLine(u"❌", kAIChatViewModelLogType, QStringLiteral("生成会话总结失败: ") + summary.error().message);
            }
            Q_EMIT summaryJobFinished(sessionId, summary.ok());
        });
}

} // namespace tarno::chat
