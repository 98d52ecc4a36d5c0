/*
 * Drives AIChatViewModel through whole chat turns against a local HTTP server, with the real
 * ChatManager, ChatAIService and preferences behind it. The fixture points a default profile at
 * the server, whose single route tells title, summary and chat requests apart by the wording of
 * the prompt. Tests set the chat's delay and status, run a turn, and then compare three views of
 * it: what the page shows, what the manager stored and what the server received. Turns and their
 * follow-up jobs are asynchronous, so tests wait for the finishing signals before they check
 * results.
 */
#include "chat/AIChatViewModel.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "preferences/UserPreferences.h"
#include "chat/ChatAIService.h"
#include "chat/ChatManager.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;
using namespace tarno;
using namespace tarno::chat;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::HttpRequest;

namespace {

// The smallest reply that the tests need: one choice holding one assistant message.
QByteArray openAIReply(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{
                                          {QStringLiteral("message"),
                                           QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                       {QStringLiteral("content"), text}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// Takes the last message, which is the prompt in title and summary requests. A body that is not
// JSON, or has no messages, gives an empty string; so does a message with an image, whose content
// is an array and not a string. Such a request therefore counts as chat.
QString promptOf(const HttpRequest& request)
{
    const QJsonArray messages =
        QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    return messages.isEmpty() ? QString()
                              : messages.last().toObject().value(QStringLiteral("content")).toString();
}

// Title and summary jobs use the same URL as the chat, so only the opening words of the prompt
// tell them apart. If the application's prompt changes, this text has to follow, or the job would
// be answered and counted as a chat turn.
bool isTitleRequest(const HttpRequest& r)
{
    return promptOf(r).startsWith(QStringLiteral("请为以下对话生成一个简洁的标题"));
}

bool isSummaryRequest(const HttpRequest& r)
{
    return promptOf(r).startsWith(QStringLiteral("请为以下对话生成一个简洁的总结"));
}

// Members are built in the order written: the store needs the directory's path, and the
// preferences and the manager need the store. The view model comes last, in SetUp, because it
// needs the finished profile.
class AIChatViewModelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    ChatManager manager{store};
    ChatAIService service;
    std::unique_ptr<AIChatViewModel> vm;
    FakeHttpServer server;
    test::LogCapture logs;
    // What the chat answers, and how late.
    std::shared_ptr<std::atomic<int>> chatReplyDelayMs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> chatStatus = std::make_shared<std::atomic<int>>(200);
    // What the provider answers a title request with.
    std::shared_ptr<QString> titleReply = std::make_shared<QString>(QStringLiteral("\"天气闲聊\"\n"));

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        // The route further down is this path plus /chat/completions, the part added by the
        // client.
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/openai/v1");
        profile.apiKey = QStringLiteral("sk-test");
        profile.defaultModel = QStringLiteral("gpt-x");
        profile.timeout = 10;
        profile.isDefault = true;
        preferences.setAiServiceProfiles({profile});
        // The manager loads its sessions asynchronously; starting earlier would let a test run
        // against sessions not yet read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isLoaded(); }, 5000));

        // The handler copies the shared pointers and not the values behind them, so a test that
        // assigns through one changes the following replies without installing a new route.
        auto delay = chatReplyDelayMs;
        auto status = chatStatus;
        auto title = titleReply;
        server.route(HttpMatch::exact("POST", QStringLiteral("/openai/v1/chat/completions")),
                     [delay, status, title](const HttpRequest& r) {
                         // Answered before the delay and the status are looked at, so these
                         // settings slow down or break only the chat itself.
                         if (isTitleRequest(r))
                             return HttpReply::json(200, openAIReply(*title));
                         if (isSummaryRequest(r))
                             return HttpReply::json(200, openAIReply(QStringLiteral(" 关于天气的对话 ")));
                         // The 29 characters are part of the sums in the title test. The text
                         // "boom" comes back in the error message as the provider's explanation.
                         HttpReply reply = *status == 200
                                               ? HttpReply::json(200, openAIReply(QString(29, u'答')))
                                               : HttpReply::text(*status, "boom");
                         reply.delay = std::chrono::milliseconds(delay->load());
                         return reply;
                     });
        vm = std::make_unique<AIChatViewModel>(manager, service, preferences);
    }

    // Chat requests are found by elimination and keep their order of arrival, so last() is the
    // latest turn even if a title or summary job was sent after it.
    QList<HttpRequest> chatRequests() const
    {
        QList<HttpRequest> out;
        for (const HttpRequest& r : server.requests()) {
            if (!isTitleRequest(r) && !isSummaryRequest(r))
                out.append(r);
        }
        return out;
    }
    qsizetype countOf(bool (*kind)(const HttpRequest&)) const
    {
        qsizetype n = 0;
        for (const HttpRequest& r : server.requests())
            n += kind(r) ? 1 : 0;
        return n;
    }

    // Sends the text and waits until the turn is over.
    bool turn(const QString& text)
    {
        // Must exist before sendMessage(), or an early signal would go uncounted.
        QSignalSpy finished(vm.get(), &AIChatViewModel::turnFinished);
        vm->setInputText(text);
        vm->sendMessage();
        // wait() sees only signals that arrive from now on, so the count covers one that was
        // already emitted. A turn that failed also returns true; callers look at the error
        // themselves.
        return finished.wait(10000) || finished.count() > 0;
    }

    // The bytes are no real image: the type is judged by the file name, as the refusal of the same
    // bytes without an extension shows.
    QString imageFile(const QString& name, const QByteArray& bytes = QByteArrayLiteral("\x89PNG-bytes"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // An ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(AIChatViewModelTest, AConversationGetsItsTitleAndSummary)
{
    // 70 + 29 characters: no title yet, and two messages: no summary.
    ASSERT_TRUE(turn(QString(70, u'问')));
    ASSERT_TRUE(vm->currentSessionId());
    const QUuid id = *vm->currentSessionId();
    // The question and its answer.
    EXPECT_EQ(vm->currentMessages().size(), 2);
    EXPECT_TRUE(vm->currentSession()->title.startsWith(u"新对话"));
    EXPECT_EQ(countOf(isTitleRequest), 0);
    EXPECT_EQ(countOf(isSummaryRequest), 0);

    // The next turn passes 100 characters and four messages: both jobs run.
    QSignalSpy titled(vm.get(), &AIChatViewModel::titleJobFinished);
    QSignalSpy summarised(vm.get(), &AIChatViewModel::summaryJobFinished);
    // Now 70 + 29 + 1 + 29 = 129 characters in four messages.
    ASSERT_TRUE(turn(QStringLiteral("好")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titled.count() == 1 && summarised.count() == 1; }, 10000));
    // The provider sent this title in quotes with a line break, and the summary below with spaces
    // around it; both are stored without them.
    EXPECT_EQ(manager.session(id)->title, u"天气闲聊");
    EXPECT_EQ(manager.session(id)->summary, u"关于天气的对话");
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [AIChatViewModel] 会话标题生成成功: 天气闲聊")));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [AIChatViewModel] 会话总结生成成功")));

    // Titled once; the summary is renewed after every reply.
    ASSERT_TRUE(turn(QStringLiteral("再见")));
    // The summary job ends after the turn itself, so the request counts are read only once its
    // signal has come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return summarised.count() == 2; }, 10000));
    EXPECT_EQ(countOf(isTitleRequest), 1);
    EXPECT_EQ(countOf(isSummaryRequest), 2);

    // The turn's request carried the whole history with the chat settings.
    const QJsonObject body = QJsonDocument::fromJson(chatRequests().last().body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"gpt-x") << "the profile's own model";
    // Three questions and two earlier answers: the third answer did not exist when the request was
    // sent.
    EXPECT_EQ(body.value(QStringLiteral("messages")).toArray().size(), 5);
    EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.7);
    EXPECT_EQ(chatRequests().last().header("Authorization"), "Bearer sk-test");
    EXPECT_FALSE(vm->isSending());
}

// A title reply that is nothing but quotes (and spaces) names nothing: the
// session keeps its title, and the log says why.
TEST_F(AIChatViewModelTest, ATitleOfOnlyQuotesIsNotStored)
{
    *titleReply = QStringLiteral(" \"\" '' \n");
    ASSERT_TRUE(turn(QString(70, u'问')));
    const QUuid id = *vm->currentSessionId();
    // One turn is too short for a title, so this is still the default one.
    const QString before = manager.session(id)->title;
    QSignalSpy titled(vm.get(), &AIChatViewModel::titleJobFinished);
    ASSERT_TRUE(turn(QStringLiteral("好")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titled.count() == 1; }, 10000));
    // A job that fails still emits its signal; the second argument tells success from failure.
    EXPECT_FALSE(titled.first().at(1).toBool());
    EXPECT_EQ(manager.session(id)->title, before);
    EXPECT_TRUE(before.startsWith(u"新对话"));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [AIChatViewModel] 生成会话标题失败: 生成的标题为空")));
}

TEST_F(AIChatViewModelTest, AReplyForADeletedSessionLeavesNoOrphan)
{
    *chatReplyDelayMs = 300;
    vm->setInputText(QStringLiteral("你好"));
    QSignalSpy finished(vm.get(), &AIChatViewModel::turnFinished);
    vm->sendMessage();
    ASSERT_TRUE(vm->isSending());
    const QUuid id = *vm->currentSessionId();
    // Makes sure the request is really under way, so that the deletion falls between the question
    // and the delayed answer.
    ASSERT_TRUE(server.waitForRequests(1));
    vm->deleteSession(id);
    EXPECT_FALSE(vm->currentSessionId());
    // The turn has to end even though its session is gone, or the page would stay in the sending
    // state.
    ASSERT_TRUE(finished.wait(10000));
    // Looks for the key itself: an empty message list left under the deleted id would be an orphan
    // too.
    EXPECT_FALSE(manager.messages().contains(id));
    EXPECT_FALSE(manager.session(id));
    EXPECT_FALSE(vm->isSending());
    // Gives a title or summary job that was started by mistake the time to reach the server.
    QTest::qWait(50);
    EXPECT_EQ(countOf(isSummaryRequest) + countOf(isTitleRequest), 0);
}

TEST_F(AIChatViewModelTest, AReplyIsKeptWhenThePageIsGone)
{
    *chatReplyDelayMs = 200;
    vm->setInputText(QStringLiteral("你好"));
    vm->sendMessage();
    const QUuid id = *vm->currentSessionId();
    ASSERT_TRUE(server.waitForRequests(1));
    // The manager and the service outlive the page, so the answer can still be stored by them.
    // Hence the checks below ask the manager.
    vm.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.messagesOf(id).size() == 2; }, 10000));
    EXPECT_FALSE(manager.messagesOf(id).first().isSending) << "the question is not left sending";
    EXPECT_EQ(manager.messagesOf(id).last().role, ChatMessageRole::assistant);
}

TEST_F(AIChatViewModelTest, AReplyLandsInTheSessionThatAskedAfterASwitch)
{
    *chatReplyDelayMs = 200;
    vm->createNewSession();
    // Remembered now because the current session changes before the answer comes.
    const QUuid asking = *vm->currentSessionId();
    vm->setInputText(QStringLiteral("问"));
    QSignalSpy finished(vm.get(), &AIChatViewModel::turnFinished);
    vm->sendMessage();
    // Becomes the current session while the first one is still waiting for its delayed answer.
    vm->createNewSession();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(manager.messagesOf(asking).size(), 2);
    EXPECT_TRUE(vm->currentMessages().isEmpty());
}

TEST_F(AIChatViewModelTest, AttachmentsAddedDuringATurnStayForTheNext)
{
    // The profile's model takes no attachments, so one that does is chosen first.
    vm->selectModel(QStringLiteral("qwen-vl-max"));
    vm->addAttachment(QUrl::fromLocalFile(imageFile(QStringLiteral("a.png"), "first")));
    ASSERT_EQ(vm->pendingAttachments().size(), 1);
    const ChatAttachment first = vm->pendingAttachments().first();
    EXPECT_EQ(first.mimeType, u"image/png");
    EXPECT_EQ(first.fileName, u"a.png");
    EXPECT_EQ(first.base64Data, QString::fromLatin1(QByteArray("first").toBase64()));
    // The five bytes of "first", counted before the Base64 encoding makes them longer.
    EXPECT_EQ(first.fileSize, 5);

    *chatReplyDelayMs = 300;
    QSignalSpy finished(vm.get(), &AIChatViewModel::turnFinished);
    vm->sendMessage(); // no text: the image alone
    // Added after the message was put together but before its answer: it must neither go out with
    // this turn nor be cleared when the turn ends. The upper-case extension has to be recognised
    // as well.
    vm->addAttachment(QUrl::fromLocalFile(imageFile(QStringLiteral("b.JPG"), "second")));
    ASSERT_TRUE(finished.wait(10000));

    ASSERT_EQ(vm->pendingAttachments().size(), 1);
    EXPECT_EQ(vm->pendingAttachments().first().fileName, u"b.JPG");
    EXPECT_EQ(vm->pendingAttachments().first().mimeType, u"image/jpeg");

    const ChatMessage sent = vm->currentMessages().first();
    // With no text typed, a single space takes its place, and it is what fills the text part of
    // the request below.
    EXPECT_EQ(sent.content, u" ");
    EXPECT_EQ(sent.contentType, ChatMessageContentType::mixed);
    EXPECT_EQ(sent.attachments, QList<ChatAttachment>{first});
    EXPECT_FALSE(sent.isSending);
    const QJsonArray parts = QJsonDocument::fromJson(chatRequests().last().body)
                                 .object()
                                 .value(QStringLiteral("messages"))
                                 .toArray()
                                 .last()
                                 .toObject()
                                 .value(QStringLiteral("content"))
                                 .toArray();
    ASSERT_EQ(parts.size(), 2) << "the text part of the space, then the image";
    EXPECT_EQ(parts.at(1)
                  .toObject()
                  .value(QStringLiteral("image_url"))
                  .toObject()
                  .value(QStringLiteral("url"))
                  .toString(),
              QStringLiteral("data:image/png;base64,") + *first.base64Data);

    vm->selectSession(*vm->currentSession());
    EXPECT_EQ(vm->pendingAttachments().size(), 1) << "choosing a session keeps them";
    // The choice is also written to the open session, as the last check shows, so it is not only a
    // setting of the page.
    vm->selectModel(QStringLiteral("qwen-max"));
    EXPECT_TRUE(vm->pendingAttachments().isEmpty()) << "a model without attachments drops them";
    EXPECT_EQ(vm->currentSession()->model, u"qwen-max");
}

TEST_F(AIChatViewModelTest, AttachmentChecks)
{
    // Refused because of the model alone, before a file picker is asked for; the spy below counts
    // the one accepted request.
    EXPECT_FALSE(vm->attachFile());
    EXPECT_EQ(vm->errorMessage(), u"当前模型不支持附件");
    vm->selectModel(QStringLiteral("qwen-vl-plus"));
    QSignalSpy picker(vm.get(), &AIChatViewModel::filePickerRequested);
    EXPECT_TRUE(vm->attachFile());
    EXPECT_EQ(picker.count(), 1);

    const QString big = dir.filePath(QStringLiteral("big.png"));
    {
        // resize() sets the length without writing megabytes of content. The inner block closes
        // the file before the view model reads it.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(AIChatViewModel::maxAttachmentBytes + 1));
    }
    const QString atLimit = dir.filePath(QStringLiteral("limit.webp"));
    {
        QFile file(atLimit);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exactly the limit is still accepted; the file above is one byte over it.
        ASSERT_TRUE(file.resize(AIChatViewModel::maxAttachmentBytes));
    }
    // An error of nullopt stands for a file that must be accepted.
    const struct
    {
        const char* name;
        QUrl url;
        std::optional<QString> error;
    } cases[] = {
        {"HEIC", QUrl::fromLocalFile(imageFile(QStringLiteral("photo.heic"))),
         QStringLiteral("不支持的文件类型，仅支持图片")},
        {"no extension", QUrl::fromLocalFile(imageFile(QStringLiteral("photo"))),
         QStringLiteral("不支持的文件类型，仅支持图片")},
        {"missing file", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))),
         QStringLiteral("无法读取文件")},
        {"not a local file", QUrl(QStringLiteral("http://127.0.0.1/a.png")), QStringLiteral("无法读取文件")},
        {"over the limit", QUrl::fromLocalFile(big), QStringLiteral("图片过大，不能超过 10 MB")},
        {"at the limit", QUrl::fromLocalFile(atLimit), std::nullopt},
        {"GIF", QUrl::fromLocalFile(imageFile(QStringLiteral("a.gif"))), std::nullopt},
    };
    qsizetype expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->addAttachment(c.url);
        // For the accepted files this also proves that the error of the file before them has been
        // cleared.
        EXPECT_EQ(vm->errorMessage(), c.error);
        expected += c.error ? 0 : 1;
        // A refused file adds nothing and removes nothing. Five are refused and two accepted, so
        // two are pending at the end and one after the removal.
        EXPECT_EQ(vm->pendingAttachments().size(), expected);
    }
    EXPECT_TRUE(vm->currentSessionId()) << "a session is opened for the attachment";
    const QUuid last = vm->pendingAttachments().last().id;
    vm->removePendingAttachment(last);
    EXPECT_EQ(vm->pendingAttachments().size(), 1);
}

TEST_F(AIChatViewModelTest, FailedAndEmptySends)
{
    // Spaces and line breaks count as no text, and the check comes before a session is created, so
    // nothing is left behind.
    vm->setInputText(QStringLiteral(" \n "));
    vm->sendMessage();
    EXPECT_EQ(vm->errorMessage(), u"请输入消息内容");
    EXPECT_FALSE(vm->currentSessionId());
    EXPECT_TRUE(manager.sessions().isEmpty());

    *chatStatus = 500;
    ASSERT_TRUE(turn(QStringLiteral("你好")));
    // The page's message carries a prefix; the same text without it is stored with the failed
    // message below.
    EXPECT_EQ(vm->errorMessage(), u"发送失败: 请求失败 (状态码: 500): 服务器错误。服务商说明: boom");
    ASSERT_EQ(vm->currentMessages().size(), 1) << "no answer is stored";
    const ChatMessage failed = vm->currentMessages().first();
    EXPECT_FALSE(failed.isSending);
    EXPECT_EQ(failed.sendError, u"请求失败 (状态码: 500): 服务器错误。服务商说明: boom");
    // The input is emptied although the send failed; the text lives on in the stored message.
    EXPECT_EQ(vm->inputText(), u"");
    EXPECT_FALSE(vm->isSending());
    EXPECT_TRUE(
        logs.contains(QStringLiteral("❌ [AIChatViewModel] 发送消息失败: 请求失败 (状态码: 500): 服务器错误。服务商说明: boom")));

    // The failed message still goes with the next turn.
    *chatStatus = 200;
    ASSERT_TRUE(turn(QStringLiteral("再试")));
    EXPECT_FALSE(vm->errorMessage());
    // The failed question and the new one, with no answer between them.
    EXPECT_EQ(QJsonDocument::fromJson(chatRequests().last().body)
                  .object()
                  .value(QStringLiteral("messages"))
                  .toArray()
                  .size(),
              2);
}

TEST_F(AIChatViewModelTest, ARequestCarriesTheNewestTwentyMessages)
{
    vm->createNewSession();
    const QUuid id = *vm->currentSessionId();
    // Stores the numbers 0 to 28, with the even ones from the user, directly through the manager
    // and without any request.
    for (int i = 0; i < 29; ++i)
        manager.addMessage(ChatMessage::make(id, i % 2 ? ChatMessageRole::assistant : ChatMessageRole::user,
                                             QString::number(i), ChatMessageContentType::text));
    ASSERT_TRUE(turn(QStringLiteral("最新")));
    const QJsonArray sent = QJsonDocument::fromJson(chatRequests().last().body)
                                .object()
                                .value(QStringLiteral("messages"))
                                .toArray();
    // The new question makes 30 messages, of which the last twenty go out: the first ten, 0 to 9,
    // are left behind and "10" leads.
    ASSERT_EQ(sent.size(), 20);
    EXPECT_EQ(sent.first().toObject().value(QStringLiteral("content")).toString(), u"10");
    EXPECT_EQ(sent.last().toObject().value(QStringLiteral("content")).toString(), u"最新");
    // The limit applies to the request only: all 30 messages are kept, and the answer makes 31.
    EXPECT_EQ(manager.messagesOf(id).size(), 31);
}

TEST_F(AIChatViewModelTest, ModelsFollowThePreferenceOnlyWhenListed)
{
    // A profile whose model is one of the built-in ones adds nothing.
    ai::AIServiceProfile profile = preferences.aiServiceProfiles().first();
    profile.defaultModel = QStringLiteral("qwen-vl-max");
    preferences.setAiServiceProfiles({profile});
    // A page of its own, so that the choice made at construction is tested and not how an open
    // page reacts to a change.
    AIChatViewModel listed(manager, service, preferences);
    EXPECT_EQ(listed.availableModels(), AIChatViewModel::defaultAvailableModels());
    EXPECT_EQ(listed.selectedModel(), u"qwen-flash") << "the preference's own default is not listed";

    preferences.setAiModel(QStringLiteral("qwen-max"));
    AIChatViewModel other(manager, service, preferences);
    EXPECT_EQ(other.selectedModel(), u"qwen-max");
    other.createNewSession();
    EXPECT_EQ(other.currentSession()->model, u"qwen-max");
    EXPECT_TRUE(other.currentSession()->title.startsWith(u"新对话 "));

    // Only this copy loses its model, so the session handed to selectSession() differs from the
    // stored one.
    ChatSession blank = *other.currentSession();
    blank.model.clear();
    // Moves the selection away from qwen-max first; without this the fallback could not be told
    // from no change at all.
    other.selectModel(QStringLiteral("qwen-vl-plus"));
    other.selectSession(blank);
    EXPECT_EQ(other.selectedModel(), u"qwen-max") << "an empty session model falls back to the default";
}

TEST_F(AIChatViewModelTest, AProfileModelOutsideTheListIsOfferedFirstAndSent)
{
    // A listed preference competes with the profile's gpt-x, which is not in the built-in list.
    preferences.setAiModel(QStringLiteral("qwen-max"));
    AIChatViewModel page(manager, service, preferences);
    QStringList expected = AIChatViewModel::defaultAvailableModels();
    expected.prepend(QStringLiteral("gpt-x"));
    EXPECT_EQ(page.availableModels(), expected);
    EXPECT_EQ(page.selectedModel(), u"gpt-x") << "over the listed preference, which the server would refuse";

    QSignalSpy finished(&page, &AIChatViewModel::turnFinished);
    page.setInputText(QStringLiteral("你好"));
    page.sendMessage();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(page.currentSession()->model, u"gpt-x");
    EXPECT_EQ(QJsonDocument::fromJson(chatRequests().last().body).object().value(QStringLiteral("model")).toString(),
              u"gpt-x");

    // Another profile while a session is open: the list follows, the session
    // keeps its model; the next new session takes the new one.
    ai::AIServiceProfile local = preferences.aiServiceProfiles().first();
    local.defaultModel = QStringLiteral("llama3.2:3b");
    preferences.setAiServiceProfiles({local});
    EXPECT_EQ(page.availableModels().first(), u"llama3.2:3b");
    // The profile's model and the four built-in ones: gpt-x has been replaced and has not stayed
    // behind as a further entry.
    EXPECT_EQ(page.availableModels().size(), 5);
    EXPECT_EQ(page.selectedModel(), u"gpt-x");
    // An open session keeps its own model, so it has to go before the next one can show which
    // model is on offer.
    page.deleteSession(*page.currentSessionId());
    page.createNewSession();
    EXPECT_EQ(page.currentSession()->model, u"llama3.2:3b") << "the model on offer, not the one gone";

    // A binding's override names the model the profile's server knows.
    page.deleteSession(*page.currentSessionId());
    // The override wins over the profile's llama3.2:3b. No session is open at this point, so the
    // selection follows at once, unlike after the profile change above.
    preferences.saveScenarioBinding({ai::AIScenario::aiChat, local.id, QStringLiteral("mistral-small"), std::nullopt});
    EXPECT_EQ(page.availableModels().first(), u"mistral-small");
    EXPECT_EQ(page.selectedModel(), u"mistral-small");
    page.createNewSession();
    EXPECT_EQ(page.currentSession()->model, u"mistral-small");
}

// Whether the page offers the temperature and Top P: the chat profile's kind
// and the selected model decide, as they decide what the request carries.
TEST_F(AIChatViewModelTest, SamplingParametersFollowTheSelectedModel)
{
    using ai::AIProtocolType;
    struct Case
    {
        AIProtocolType kind;
        const char* model;
        bool sampling;
    };
    // The pairs show that neither the kind nor a simple name prefix is enough: gpt-5-chat-latest
    // takes the parameters and gpt-5 does not, and o3 takes them under dashScope although o3-mini
    // does not under openAI.
    const std::vector<Case> cases = {
        {AIProtocolType::openAI, "gpt-5", false},
        {AIProtocolType::openAI, "gpt-5-chat-latest", true},
        {AIProtocolType::openAI, "o3-mini", false},
        {AIProtocolType::openAI, "gpt-4.1", true},
        {AIProtocolType::azureOpenAI, "gpt-5-mini", false},
        {AIProtocolType::claude, "claude-opus-4-7", false},
        {AIProtocolType::claude, "claude-sonnet-5", false},
        {AIProtocolType::claude, "claude-sonnet-4-5", true},
        {AIProtocolType::dashScope, "o3", true},
    };
    const ai::AIServiceProfile base = preferences.aiServiceProfiles().first();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ai::AIServiceProfile profile = base;
        profile.protocolType = c.kind;
        profile.defaultModel = QString::fromLatin1(c.model);
        preferences.setAiServiceProfiles({profile});
        // Without an open session the selection follows each new profile. If it did not, the flag
        // would be about another model, so this check stops the test.
        ASSERT_EQ(vm->selectedModel(), profile.defaultModel);
        EXPECT_EQ(vm->takesSamplingParameters(), c.sampling);
    }

    // Picking another model on the page switches the flag, and the request
    // carries the temperature exactly when the flag says so.
    ai::AIServiceProfile profile = base;
    // Starts again from base, so the kind is openAI once more and not the dashScope of the last
    // case.
    profile.defaultModel = QStringLiteral("gpt-5");
    preferences.setAiServiceProfiles({profile});
    vm->createNewSession();
    QSignalSpy changed(vm.get(), &AIChatViewModel::selectedModelChanged);
    // Going back to gpt-5 at the end shows that the parameters are dropped again after a model
    // that took them.
    for (const auto& [model, sampling] : {std::pair{"gpt-5", false}, std::pair{"qwen-max", true},
                                          std::pair{"gpt-5", false}}) {
        SCOPED_TRACE(model);
        vm->selectModel(QString::fromLatin1(model));
        EXPECT_EQ(vm->takesSamplingParameters(), sampling);
        ASSERT_TRUE(turn(QStringLiteral("你好")));
        // The turns share one session, so title and summary jobs may run in between;
        // chatRequests() keeps their bodies out of this check.
        const QJsonObject body = QJsonDocument::fromJson(chatRequests().last().body).object();
        EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QString::fromLatin1(model));
        // Tests for the key and not for its value: a parameter that the model does not take must
        // be missing from the request altogether.
        EXPECT_EQ(body.contains(QStringLiteral("temperature")), sampling) << body.keys().join(u',').toStdString();
        EXPECT_EQ(body.contains(QStringLiteral("top_p")), sampling);
    }
    EXPECT_FALSE(changed.isEmpty()) << "the page hears of each switch";
}

} // namespace
