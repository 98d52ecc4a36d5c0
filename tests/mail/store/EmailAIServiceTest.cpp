/*
 * Checks the mail AI and the Lua rule writer from both sides. Reply readers are called directly
 * with sample strings, while whole operations run against a local fake HTTP server whose recorded
 * requests show the prompt, model and headers that were sent. The fixture saves a profile and a
 * scenario binding in preferences, an operation picks them up when it is called, and its result
 * returns through a callback that a helper waits for. Prompts are compared as whole strings, so
 * the constants below must match the services' text down to spaces and line feeds.
 */
#include "mail/store/EmailAIService.h"
#include "mail/store/EmailRuleAIService.h"

#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "chat/ChatAIService.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/LuaEngine.h"
#include "mail/store/MimeDecoding.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using ai::AIProtocolType;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

// The prompt pieces as the mail AI and the rule writer must send them.
const char* const kReplyOpen = "请为以下邮件生成一封礼貌、专业的自动回复。\n\n原邮件主题：";
const char* const kSender = "\n发件人：";
// Auto reply and summary put a line feed between this label and the body; tags and priority use
// kBodySameLine, which has none. Swapping the two breaks the prompt comparison.
const char* const kBodyNewLine = "\n邮件内容：\n";
// The label is expected even when the caller passes an empty template, because a fixed text then
// takes the template's place.
const char* const kTemplate = "\n\n回复模板（如果适用）：\n";
const char* const kReplyClose = "\n\n请生成一封简洁、专业的自动回复邮件正文。";
const char* const kTagsOpen = "分析以下邮件内容，为其生成3-5个标签。标签应该简洁、有意义，能够帮助分类和检索。\n\n邮件主题：";
const char* const kBodySameLine = "\n邮件内容：";
const char* const kTagsClose = "\n\n请只返回标签，用逗号分隔，不要其他解释。\n例如：工作,紧急,发票,待处理";
const char* const kPriorityOpen = "分析以下邮件，判断其优先级（low/normal/high/urgent）。\n\n邮件主题：";
const char* const kPriorityClose = "\n\n请只返回优先级（low/normal/high/urgent），不要其他解释。";
const char* const kSummaryOpen = "为以下邮件生成一个简洁的摘要（50-100字）。\n\n邮件主题：";
const char* const kSummaryClose = "\n\n请生成摘要，突出关键信息和行动项。";
const char* const kChineseOpen = "请将以下邮件正文改写为更正式、商务化的中文邮件格式。要求：\n1. 保持原意不变\n2. 使用得体的商务用语和礼貌措辞\n3. 结构清晰，段落分明\n4. 符合常见商务邮件规范\n5. 如果原文较短，请添加适当的商务礼貌用语（如\"顺祝商祺\"、\"此致敬礼\"等）\n6. 确保格式美观，段落分明\n\n原始正文：\n";
const char* const kChineseClose = "\n\n请直接返回改写后的正文，不要添加任何解释或说明。";
const char* const kEnglishOpen = "Please rewrite the following email body into a professional, native English email format. Requirements:\n1. Keep the original meaning unchanged\n2. Use appropriate business English expressions and polite language\n3. Include proper greeting (e.g., \"Dear\", \"Hello\") and closing (e.g., \"Best regards\", \"Sincerely\")\n4. Structure clearly with well-organized paragraphs\n5. Follow common English email conventions\n6. If the original text is short, add appropriate professional closing phrases\n\nOriginal text:\n";
const char* const kEnglishClose = "\n\nPlease return only the rewritten email body, without any explanations or notes.";
const char* const kToChineseOpen = "请将以下邮件正文翻译成中文，并改写为正式、商务化的中文邮件格式。要求：\n1. 准确翻译原意\n2. 使用得体的商务用语和礼貌措辞\n3. 结构清晰，段落分明\n4. 符合常见商务邮件规范\n5. 添加适当的商务礼貌用语（如\"顺祝商祺\"、\"此致敬礼\"等）\n6. 确保格式美观，段落分明\n\n原始正文：\n";
const char* const kToChineseClose = "\n\n请直接返回翻译并改写后的正文，不要添加任何解释或说明。";
const char* const kToEnglishOpen = "Please translate the following email body into English and rewrite it into a professional, native English email format. Requirements:\n1. Accurately translate the original meaning\n2. Use appropriate business English expressions and polite language\n3. Include proper greeting (e.g., \"Dear\", \"Hello\") and closing (e.g., \"Best regards\", \"Sincerely\")\n4. Structure clearly with well-organized paragraphs\n5. Follow common English email conventions\n\nOriginal text:\n";
const char* const kToEnglishClose = "\n\nPlease return only the translated and rewritten email body, without any explanations or notes.";
const char* const kLayoutOpen = "请优化以下邮件HTML的排版布局，使其更加美观易读。要求：\n\n1. **保持内容完整**：不要改变原文意思、不要删除任何信息\n2. **优化HTML结构**：\n   - 使用语义化标签（如 <h1>-<h6>、<p>、<ul>、<ol>、<blockquote> 等）\n   - 合理分段，每个段落用 <p> 标签包裹\n   - 列表内容用 <ul> 或 <ol> 标签\n   - 重要信息可用 <strong> 或 <em> 强调\n3. **移除冗余**：\n   - 删除多余的 <table> 布局标签（改用语义化标签）\n   - 移除内联样式（style属性），因为软件会自动应用美观的CSS\n   - 删除 &nbsp; 等HTML实体（用正常空格或段落间距）\n4. **格式美化**：\n   - 长段落合理断句\n   - 引用内容用 <blockquote>\n   - 代码用 <code> 或 <pre><code>\n   - 链接保留 <a> 标签\n5. **考虑现有样式**：\n";
// Style list expected in the layout prompt when optimizeHTMLLayout gets std::nullopt as its second
// argument. It follows kLayoutOpen directly, which already ends in a line feed.
const char* const kLayoutStyles = "软件内置浏览器会自动添加以下CSS样式：\n- 使用 -apple-system, PingFang SC 等系统字体\n- 基础字号 16px，行高 1.6\n- 主要文字颜色 #1d1d1f\n- 链接颜色 #007AFF\n- 标题使用 600 字重\n- 图片圆角 8px\n- 代码块背景色 #f5f5f7\n- 表格边框颜色 #e5e5e5";
const char* const kLayoutHtml = "\n\n原始HTML：\n";
// The layout prompt carries the mail twice: first the trimmed HTML, then after this label the same
// mail with its tags stripped.
const char* const kLayoutText = "\n\n纯文本内容（供参考）：\n";
const char* const kLayoutClose = "\n\n请直接返回优化后的HTML代码，只需要 <body> 标签内的内容，不要包含 <!DOCTYPE>、<html>、<head> 等标签。\n不要添加任何解释说明，直接返回HTML代码。";
const char* const kRuleOpen = "请根据以下描述生成一个 Lua 规则函数。\n\n用户需求：";
// The text of loadRuleTemplate() goes between this label and kRuleClose, so the full prompt for a
// new rule can't be written as one constant here.
const char* const kRuleTemplate = "\n\n现有规则模板参考：\n";
const char* const kRuleClose = "\n\n要求：\n1. 生成的代码必须是有效的 Lua 语法\n2. 函数应该接收 email 表作为参数\n3. 函数应该返回布尔值或表\n4. 如果需要修改现有规则，请提供完整的函数代码\n5. 只返回 Lua 代码，不要包含其他解释\n\n邮件对象结构：\n- email.subject: 主题\n- email.from.email: 发件人邮箱\n- email.from.name: 发件人名称\n- email.textBody: 纯文本正文\n- email.preview: 预览文本\n- email.hasAttachments: 是否有附件\n- email.tags: 标签列表\n\n请生成符合要求的 Lua 规则代码：";
const char* const kModifyOpen = "请根据以下修改要求更新 Lua 规则函数。\n\n规则名称：";
// The text after this label is whatever getRuleCode() returns for the name, which includes its
// placeholder line when no function is found.
const char* const kModifyCode = "\n\n现有规则代码：\n";
const char* const kModifyChange = "\n\n修改要求：";
const char* const kModifyClose = "\n\n要求：\n1. 保持函数名称和基本结构不变\n2. 只修改必要的部分\n3. 确保代码语法正确\n4. 只返回完整的函数代码，不要包含其他解释\n\n请生成修改后的 Lua 规则代码：";

// Decodes a narrow literal as UTF-8, so the Chinese constants compare equal to QStringLiteral
// text. An empty literal gives an empty string, which the table cases with "" rely on.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds a mail whose subject and sender are fixed, because the expected prompts spell both out.
// Text and HTML are optional so that a case can tell an absent body (std::nullopt) from an empty
// one (QString()). The ids are new on each call, so two mails never stand for the same message.
EmailMessage message(std::optional<QString> text, std::optional<QString> html, const QString& preview = {})
{
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.accountId = QUuid::createUuid();
    m.subject = QStringLiteral("季度报告");
    m.from = EmailContact{QStringLiteral("王小明"), QStringLiteral("wang@example.com")};
    m.textBody = std::move(text);
    m.htmlBody = std::move(html);
    m.preview = preview;
    return m;
}

// Wraps a text in the smallest chat completion answer these tests need: the text sits at
// choices[0].message.content. Building it with QJsonDocument takes care of escaping quotes and
// line feeds in the text.
QByteArray openAIReply(const QString& text)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), text}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

// Holds one complete set of mail AI objects per test. Declaration order matters: preferences is
// built from store, and service from chat and preferences, so members must stay below the ones
// they are made from. Destruction then runs the other way round. The server comes last and is
// bound to the profile in SetUp, after the service already exists.
class MailAITest : public ::testing::Test
{
protected:
    QString home = test::TestEnv::home();
    platform::DefaultsStore store{home + QStringLiteral("/mail-ai-defaults.json")};
    preferences::UserPreferences preferences{store, home + QStringLiteral("/share")};
    chat::ChatAIService chat;
    EmailAIService service{chat, preferences};
    FakeHttpServer server;

    void SetUp() override
    {
        // The server has to listen before its base URL is used for the profile. A fatal failure
        // here makes GoogleTest skip the test body, so no test runs against a server that never
        // started.
        ASSERT_TRUE(server.listen());
        bind(AIProtocolType::openAI, server.baseUrl().toString() + QStringLiteral("/v1"));
    }

    // Saves a profile and points the aiChat scenario at it. The profile and the binding disagree
    // on purpose: "default-model" against "mail-model" and 30 against 12, so a request naming
    // "mail-model" proves that the binding's override won. Calling this again, as the Claude test
    // does, moves the scenario to another profile.
    void bind(AIProtocolType type, const QString& endpoint)
    {
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(type);
        profile.endpoint = endpoint;
        profile.apiKey = QStringLiteral("sk-mail");
        profile.defaultModel = QStringLiteral("default-model");
        profile.timeout = 30;
        preferences.saveProfile(profile);
        ai::AIScenarioBinding binding;
        binding.scenario = ai::AIScenario::aiChat;
        // The binding refers to the profile by id alone, so the id must be the one of the profile
        // just saved.
        binding.profileId = profile.id;
        binding.modelOverride = QStringLiteral("mail-model");
        binding.timeoutOverride = 12;
        preferences.saveScenarioBinding(binding);
    }

    // Answers whatever request comes next, and those after it, with the same reply. With status
    // 200 the text is wrapped as a chat completion; with another status it becomes the raw body,
    // so reply("boom", 500) sends just the four letters and lets a test look for them in the error
    // message.
    void reply(const QString& text, int status = 200)
    {
        server.route(HttpMatch::any(), HttpReply::json(status, status == 200 ? openAIReply(text) : text.toUtf8()));
    }

    // Turns a callback operation into a plain return value. T is the result's value type and must
    // be named by the caller; Call receives a context object and the callback. The wait keeps the
    // event loop running, without which neither the fake server nor the client could make
    // progress.
    template <class T, class Call> Result<T> run(Call call)
    {
        std::optional<Result<T>> out;
        // Declared after out, so it is destroyed first: the callback writes to out by reference,
        // and its context must not outlive that variable.
        QObject context;
        call(&context, [&](Result<T> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        // After a timeout out is still empty. Returning an error with code -99 lets the caller's
        // own assertion fail with "no answer" instead of reading an empty optional.
        return out.value_or(Result<T>(Error{-99, QStringLiteral("no answer")}));
    }

    // Needs at least one recorded request, because last() may not be called on an empty list.
    // Tests therefore call it after an operation has finished.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }
    QString lastPrompt() const
    {
        // One message with the role "user" is the whole conversation, so a prompt split into a
        // system and a user message would fail here. EXPECT is used because the ASSERT macros
        // can't stand in a function that returns a value.
        const QJsonArray messages = lastBody().value(QStringLiteral("messages")).toArray();
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first()[QStringLiteral("role")].toString(), u"user");
        return messages.first()[QStringLiteral("content")].toString();
    }
};

// The source is chosen before tags are stripped. An absent or empty text moves on to the HTML, and
// an absent or empty HTML moves on to the preview. An HTML body that holds just an image is not
// empty, so it is chosen and yields an empty text although a preview exists.
TEST(EmailAIServiceReadersTest, BodyTextTakesTextThenHtmlThenPreview)
{
    const struct
    {
        const char* name;
        EmailMessage message;
        QString expected;
    } cases[] = {
        {"text body", message(QStringLiteral("正文"), QStringLiteral("<p>html</p>"), QStringLiteral("预览")), QStringLiteral("正文")},
        {"empty text with html", message(QString(), QStringLiteral("<p>段落</p>"), QStringLiteral("预览")), QStringLiteral("段落")},
        {"html without text", message(std::nullopt, QStringLiteral("<img src=x>"), QStringLiteral("预览")), QString()},
        {"both empty", message(QString(), QString(), QStringLiteral("预览")), QStringLiteral("预览")},
        {"nothing but preview", message(std::nullopt, std::nullopt, QStringLiteral("预览")), QStringLiteral("预览")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Trimming ignores blank edges that stripping tags may leave. The prompt test compares the
        // stripped text without trimming.
        EXPECT_EQ(EmailAIService::bodyText(c.message).trimmed(), c.expected);
    }
}

TEST(EmailAIServiceReadersTest, TagsAndPriority)
{
    // The reply is split at the ASCII comma, each piece is trimmed and empty pieces are dropped: "
    // 工作 , 发票,, 待处理\n" has four pieces and gives three tags.
    EXPECT_EQ(EmailAIService::parseTags(QStringLiteral(" 工作 , 发票,, 待处理\n")),
              (QStringList{QStringLiteral("工作"), QStringLiteral("发票"), QStringLiteral("待处理")}));
    // The full-width comma is not a separator, so this reply stays one tag.
    EXPECT_EQ(EmailAIService::parseTags(QStringLiteral("工作，紧急")), QStringList{QStringLiteral("工作，紧急")});
    EXPECT_TRUE(EmailAIService::parseTags(QString()).isEmpty());
    // Repeated tags are kept in their order; a caller that needs distinct tags has to remove them
    // itself.
    EXPECT_EQ(EmailAIService::parseTags(QStringLiteral("a,a")), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));

    // The priority word is looked for anywhere in the reply and in either case, not compared with
    // the whole reply. So "High." and "highest" both give high, and "not urgent, just low" gives
    // urgent. A reply with none of the words, such as "高" or an empty one, falls back to normal
    // rather than to an error.
    const struct
    {
        const char* reply;
        EmailPriority expected;
    } priorities[] = {
        {"URGENT", EmailPriority::urgent}, {"High.", EmailPriority::high},     {"low", EmailPriority::low},
        {"normal", EmailPriority::normal}, {"高", EmailPriority::normal},       {"", EmailPriority::normal},
        {"not urgent, just low", EmailPriority::urgent}, {"highest", EmailPriority::high},
    };
    for (const auto& c : priorities) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(EmailAIService::parsePriority(s(c.reply)), c.expected);
    }
}

TEST(EmailAIServiceReadersTest, PolishAndLayoutCleaning)
{
    // Quotes come off only as a matching pair around the trimmed text. An opening quote without
    // its partner stays, and so does a lone quote character, which can't be both ends of a pair.
    // Nested pairs are both removed together with the blanks inside them, so "' 两层 '" gives 两层.
    // Typographic quotes are left alone.
    const struct
    {
        const char* reply;
        const char* expected;
    } polish[] = {
        {"  \"您好\"  ", "您好"},
        {"\"开头引号", "\"开头引号"},
        {"'单引号'", "单引号"},
        {"\"' 两层 '\"", "两层"},
        {"“排版引号”", "“排版引号”"},
        {"\"", "\""},
    };
    for (const auto& c : polish) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(EmailAIService::cleanPolishedBody(s(c.reply)), s(c.expected));
    }

    // A code fence around the reply is removed with or without a language word, and a whole
    // document is cut down to what its body tag holds. The body tag is matched in upper case too
    // and may carry attributes. Backticks inside the markup are content: the last case must come
    // back unchanged.
    const struct
    {
        const char* reply;
        const char* expected;
    } layout[] = {
        {"```html\n<div>x</div>\n```", "<div>x</div>"},
        {"```\n<p>a</p>\n```", "<p>a</p>"},
        {"<!DOCTYPE html>\n<html lang=\"zh\"><head>\n<title>t</title>\n</head><body>\n<p>内</p>\n</body></html>",
         "<p>内</p>"},
        {"<BODY class=\"m\"><p>b</p></BODY>", "<p>b</p>"},
        {"<p>不动 ```</p>", "<p>不动 ```</p>"},
    };
    for (const auto& c : layout) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(EmailAIService::cleanLayoutReply(s(c.reply)), s(c.expected));
    }
}

// Runs one table over the operations, pairing a call with the exact prompt it must send. The
// reply's content plays no part in the comparison; what counts is the request the server recorded.
TEST_F(MailAITest, EachOperationSendsItsPromptWithTheScenarioSettings)
{
    const EmailMessage textMail = message(QStringLiteral("请审阅附件。"), std::nullopt, QStringLiteral("预览"));
    // The text is present but empty, so the prompt must be built from the HTML.
    const EmailMessage htmlMail = message(QString(), QStringLiteral("<p>HTML 段落</p>"), QStringLiteral("预览"));
    const EmailMessage previewMail = message(std::nullopt, std::nullopt, QStringLiteral("只有预览"));
    const QString subject = QStringLiteral("季度报告");
    const QString from = QStringLiteral("王小明 <wang@example.com>");
    const QString html = QStringLiteral("  <div>旧<b>排版</b></div>\n");
    // Taken from the untrimmed HTML, as the prompt expects it, while the HTML part of the same
    // prompt is trimmed. The blanks around the div in html make that difference visible.
    const QString layoutPlain = stripHTMLTags(html);

    struct Case
    {
        const char* name;
        // Gives operations with different result types one shape, so that a single loop can run
        // them. Tags and priority are converted to a string result inside their cases.
        std::function<void(QObject*, std::function<void(Result<QString>)>)> call;
        QString prompt;
    };
    // The first three cases cover the template argument: std::nullopt uses the template from
    // preferences, a text is used as it stands, and an empty string is replaced by the fixed text
    // 标准自动回复. An empty string is thus not the same as no argument. The polish case for Chinese
    // also shows that the body is trimmed before it enters the prompt.
    const std::vector<Case> cases = {
        {"auto reply, stored default template",
         [&](QObject* c, auto done) { service.generateAutoReply(textMail, std::nullopt, c, done); },
         s(kReplyOpen) + subject + s(kSender) + from + s(kBodyNewLine) + QStringLiteral("请审阅附件。") +
             s(kTemplate) + QStringLiteral("感谢您的邮件。我会尽快回复。") + s(kReplyClose)},
        {"auto reply, template given",
         [&](QObject* c, auto done) { service.generateAutoReply(previewMail, QStringLiteral("我在休假"), c, done); },
         s(kReplyOpen) + subject + s(kSender) + from + s(kBodyNewLine) + QStringLiteral("只有预览") + s(kTemplate) +
             QStringLiteral("我在休假") + s(kReplyClose)},
        {"auto reply, empty template",
         [&](QObject* c, auto done) { service.generateAutoReply(textMail, QString(), c, done); },
         s(kReplyOpen) + subject + s(kSender) + from + s(kBodyNewLine) + QStringLiteral("请审阅附件。") +
             s(kTemplate) + QStringLiteral("标准自动回复") + s(kReplyClose)},
        {"tags of an html mail",
         [&](QObject* c, auto done) {
             // std::nullopt and nullptr mean that the caller brings no configuration or
             // preferences of its own, so the scenario binding saved in SetUp decides.
             service.generateTags(htmlMail, std::nullopt, nullptr, c, [done](Result<QStringList> r) {
                 done(r ? Result<QString>(r.value().join(u'|')) : Result<QString>(r.error()));
             });
         },
         s(kTagsOpen) + subject + s(kSender) + from + s(kBodySameLine) + stripHTMLTags(htmlMail.htmlBody.value()) +
             s(kTagsClose)},
        {"priority",
         [&](QObject* c, auto done) {
             service.detectPriority(textMail, std::nullopt, nullptr, c, [done](Result<EmailPriority> r) {
                 done(r ? Result<QString>(rawValue(r.value())) : Result<QString>(r.error()));
             });
         },
         s(kPriorityOpen) + subject + s(kSender) + from + s(kBodySameLine) + QStringLiteral("请审阅附件。") +
             s(kPriorityClose)},
        {"summary of a preview-only mail",
         [&](QObject* c, auto done) { service.generateSummary(previewMail, std::nullopt, nullptr, c, done); },
         s(kSummaryOpen) + subject + s(kSender) + from + s(kBodyNewLine) + QStringLiteral("只有预览") +
             s(kSummaryClose)},
        {"polish, chinese business",
         [&](QObject* c, auto done) { service.polishEmailBody(QStringLiteral("\n 明天开会 \n"), EmailPolishStyle::chineseBusiness, c, done); },
         s(kChineseOpen) + QStringLiteral("明天开会") + s(kChineseClose)},
        {"polish, english business",
         [&](QObject* c, auto done) { service.polishEmailBody(QStringLiteral("meeting"), EmailPolishStyle::englishBusiness, c, done); },
         s(kEnglishOpen) + QStringLiteral("meeting") + s(kEnglishClose)},
        {"polish, to chinese",
         [&](QObject* c, auto done) { service.polishEmailBody(QStringLiteral("hi"), EmailPolishStyle::translateToChinese, c, done); },
         s(kToChineseOpen) + QStringLiteral("hi") + s(kToChineseClose)},
        {"polish, to english",
         [&](QObject* c, auto done) { service.polishEmailBody(QStringLiteral("你好"), EmailPolishStyle::translateToEnglish, c, done); },
         s(kToEnglishOpen) + QStringLiteral("你好") + s(kToEnglishClose)},
        {"layout",
         [&](QObject* c, auto done) { service.optimizeHTMLLayout(html, std::nullopt, c, done); },
         s(kLayoutOpen) + s(kLayoutStyles) + s(kLayoutHtml) + html.trimmed() + s(kLayoutText) + layoutPlain +
             s(kLayoutClose)},
    };
    // One standing reply serves the whole table. "urgent" is a usable answer for each operation: a
    // tag, a priority, or plain text.
    reply(QStringLiteral("urgent"));
    // Set after the service was built, so the check below also shows that the temperature is read
    // when the request is made.
    preferences.setChatTemperature(0.4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests across cases, so the count is compared with the one before
        // the call. Exactly one more means the operation neither repeated nor split its request.
        const qsizetype before = server.requests().size();
        const auto result = run<QString>(c.call);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a successful result.
        ASSERT_TRUE(result) << result.error().message.toStdString();
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(server.requests().last().path(), u"/v1/chat/completions");
        EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-mail");
        EXPECT_EQ(lastPrompt(), c.prompt);
        EXPECT_EQ(lastBody().value(QStringLiteral("model")).toString(), u"mail-model");
        EXPECT_EQ(lastBody().value(QStringLiteral("temperature")).toDouble(), 0.4);
        // Only the presence of the limit is checked, so its value may change without touching this
        // test.
        EXPECT_TRUE(lastBody().contains(QStringLiteral("max_tokens")));
    }
}

// Two servers with different replies show which configuration was used: 摘要 comes from the
// scenario's server, 另一个 from the caller's.
TEST_F(MailAITest, CallersConfigurationIsUsedOnlyWithItsPreferences)
{
    reply(QStringLiteral("摘要"));
    FakeHttpServer other;
    ASSERT_TRUE(other.listen());
    other.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral("另一个"))));
    ai::ScenarioConfig config;
    config.profile = ai::AIServiceProfile::withProtocol(AIProtocolType::openAI);
    config.profile.endpoint = other.baseUrl().toString() + QStringLiteral("/v1");
    config.model = QStringLiteral("caller-model");
    config.timeout = 5;
    const EmailMessage mail = message(QStringLiteral("x"), std::nullopt);

    // The configuration is passed with a null preferences pointer, so it is ignored and the call
    // goes to the bound scenario.
    auto summary = run<QString>([&](QObject* c, auto done) { service.generateSummary(mail, config, nullptr, c, done); });
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary.value(), u"摘要") << "a configuration without preferences is not used";
    EXPECT_TRUE(other.requests().isEmpty());

    // The second preferences object has its own defaults file, so it knows nothing of the profile
    // and binding saved by the fixture. The call can reach the other server only through config.
    platform::DefaultsStore otherStore{home + QStringLiteral("/other-defaults.json")};
    preferences::UserPreferences otherPreferences{otherStore, home + QStringLiteral("/share2")};
    summary = run<QString>([&](QObject* c, auto done) { service.generateSummary(mail, config, &otherPreferences, c, done); });
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary.value(), u"另一个");
    // A count of one also confirms that the first call left this server alone.
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(other.requests().last().body).object().value(QStringLiteral("model")).toString(),
              u"caller-model");
}

TEST_F(MailAITest, ClaudeProfileGetsAnthropicsForm)
{
    // The service already exists here, and the new binding still takes effect for its next call.
    bind(AIProtocolType::claude, server.baseUrl().toString() + QStringLiteral("/v1"));
    // Only this method and path are routed, so a request in the chat completion form would get no
    // usable answer. The path is the profile's endpoint followed by /messages, and the reply's
    // text is in content[0].text.
    server.route(HttpMatch::exact("POST", QStringLiteral("/v1/messages")),
                 HttpReply::json(200, R"({"content":[{"type":"text","text":"work, 发票"}]})"));
    const auto tags = run<QStringList>([&](QObject* c, auto done) {
        service.generateTags(message(QStringLiteral("x"), std::nullopt), std::nullopt, nullptr, c, done);
    });
    ASSERT_TRUE(tags) << tags.error().message.toStdString();
    EXPECT_EQ(tags.value(), (QStringList{QStringLiteral("work"), QStringLiteral("发票")}));
    EXPECT_EQ(server.requests().last().header("x-api-key"), "sk-mail");
    EXPECT_EQ(lastBody().value(QStringLiteral("model")).toString(), u"mail-model");
    const QJsonArray messages = lastBody().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first()[QStringLiteral("role")].toString(), u"user");
}

// A failure arrives through the same callback as a success. Input that is blank after trimming
// also ends there, but without a request.
TEST_F(MailAITest, FailuresReachTheCallerAndEmptyInputSendsNothing)
{
    reply(QStringLiteral("boom"), 500);
    const auto failed = run<EmailPriority>([&](QObject* c, auto done) {
        service.detectPriority(message(QStringLiteral("x"), std::nullopt), std::nullopt, nullptr, c, done);
    });
    ASSERT_FALSE(failed);
    // The message must carry both the status and the server's own text, so a user can see what the
    // provider said.
    EXPECT_TRUE(failed.error().message.contains(u"500")) << failed.error().message.toStdString();
    EXPECT_TRUE(failed.error().message.contains(u"boom")) << failed.error().message.toStdString();

    // Taken after the failed call, whose request is already counted; both blank inputs below must
    // leave it unchanged.
    const qsizetype before = server.requests().size();
    const auto polish = run<QString>([&](QObject* c, auto done) {
        service.polishEmailBody(QStringLiteral(" \n\t "), EmailPolishStyle::chineseBusiness, c, done);
    });
    ASSERT_FALSE(polish);
    EXPECT_EQ(polish.error().code, EmailAIService::emptyInputErrorCode);
    EXPECT_EQ(polish.error().message, u"正文内容为空");
    const auto layout = run<QString>([&](QObject* c, auto done) { service.optimizeHTMLLayout(QStringLiteral("\n "), std::nullopt, c, done); });
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().code, -1);
    EXPECT_EQ(layout.error().message, u"邮件正文为空");
    EXPECT_EQ(server.requests().size(), before);
}

// Extraction tries a lua fence with a closing fence first, and otherwise takes the text from
// "function" to the last "end". A fence without the word lua gets no special treatment, so the
// second case keeps its closing backticks. The search for "end" ignores word limits: in "sends" it
// stops after "send". Without a function, or without an "end", the trimmed reply comes back whole.
TEST(EmailRuleAIServiceReadersTest, ExtractLuaCode)
{
    const struct
    {
        const char* reply;
        const char* expected;
    } cases[] = {
        {"说明\n```lua\nfunction a(email)\n  return true\nend\n```\n以上是代码", "function a(email)\n  return true\nend"},
        {"```\nfunction b() return 1 end\n```\nthe end", "function b() return 1 end\n```\nthe end"},
        {"```lua\nfunction c()\nend\n后面没有结束", "function c()\nend"},
        {"function d() end -- sends", "function d() end -- send"},
        {"  没有代码  ", "没有代码"},
        {"", ""},
        {"function e() 没有结尾", "function e() 没有结尾"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(EmailRuleAIService::extractLuaCode(s(c.reply)), s(c.expected));
    }
}

TEST_F(MailAITest, RuleServiceFindsCodeAndSendsItsPrompts)
{
    const QString rules = home + QStringLiteral("/rules-ai");
    // The folder must exist before the test can create the rule file in it. No file is there yet,
    // which the first lookup needs.
    ASSERT_TRUE(QDir().mkpath(rules));
    LuaEngine lua;
    EmailRuleEngine engine(rules, lua);
    EmailRuleAIService ruleService(chat, preferences, engine);

    EXPECT_EQ(ruleService.getRuleCode(QStringLiteral("x")), u"-- 未找到规则函数") << "no file";
    QFile file(QDir(rules).filePath(QStringLiteral("default_rules.lua")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two names share a beginning, and the last function has no line feed after its "end". Both
    // matter for the lookups below.
    file.write("-- rules\nfunction spamFilter(email)\n  return false\nend\n\nfunction spam(email)\n  return 1\nend");
    file.close();

    // The lookup matches "function" plus the name as a prefix and takes the first hit. So "spam"
    // and "spamF" both return spamFilter, which stands first in the file. The result runs through
    // the "end" line and includes its line feed.
    const struct
    {
        const char* name;
        const char* expected;
    } lookups[] = {
        {"spamFilter", "function spamFilter(email)\n  return false\nend\n"},
        {"spam", "function spamFilter(email)\n  return false\nend\n"},
        {"missing", "-- 未找到规则函数"},
        {"spamF", "function spamFilter(email)\n  return false\nend\n"},
    };
    for (const auto& c : lookups) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruleService.getRuleCode(s(c.name)), s(c.expected));
    }
    // Opening with WriteOnly empties the file, so only this function is left in it. Its "end" is
    // the last text in the file, without a line feed, and the lookup therefore returns the
    // placeholder.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("function last(email)\n  return 1\nend");
    file.close();
    EXPECT_EQ(ruleService.getRuleCode(QStringLiteral("last")), u"-- 未找到规则函数") << "no line feed after end";

    reply(QStringLiteral("```lua\nfunction last(email)\n  return 2\nend\n```"));
    // The function was not found, yet the request is still sent, with the placeholder as the
    // existing code. The returned value is the code taken out of the reply's lua fence.
    const auto modified = run<QString>([&](QObject* c, auto done) {
        ruleService.modifyRule(QStringLiteral("last"), QStringLiteral("返回 2"), c, done);
    });
    ASSERT_TRUE(modified);
    EXPECT_EQ(modified.value(), u"function last(email)\n  return 2\nend");
    EXPECT_EQ(lastPrompt(), s(kModifyOpen) + QStringLiteral("last") + s(kModifyCode) +
                                QStringLiteral("-- 未找到规则函数") + s(kModifyChange) + QStringLiteral("返回 2") +
                                s(kModifyClose));
    EXPECT_EQ(lastBody().value(QStringLiteral("model")).toString(), u"mail-model");

    const auto generated = run<QString>([&](QObject* c, auto done) {
        ruleService.generateRule(QStringLiteral("标记发票"), c, done);
    });
    ASSERT_TRUE(generated);
    EXPECT_EQ(lastPrompt(), s(kRuleOpen) + QStringLiteral("标记发票") + s(kRuleTemplate) +
                                EmailRuleAIService::loadRuleTemplate() + s(kRuleClose));
    // Guards the comparison above, which would also hold if the template were empty on both sides.
    EXPECT_TRUE(EmailRuleAIService::loadRuleTemplate().contains(u"function")) << "the engine's template resource";
    // Neither modifying nor generating a rule stores anything: the code is only handed back, and
    // saving it is up to the caller.
    EXPECT_TRUE(QDir(rules).entryList(QDir::Files) == QStringList{QStringLiteral("default_rules.lua")})
        << "nothing written";
}

} // namespace
