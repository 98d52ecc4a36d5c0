/*
 * Turns one mail message or body into a single language-model prompt, sends it, and turns the
 * free-text reply into a value the caller can use. The public operations build their prompt with a
 * static helper and pass it to send(), which waits for the API keys, settles the configuration and
 * calls the chat service. Where the reply needs parsing or cleaning, the operation wraps the
 * caller's callback in a lambda that does so; errors go through that lambda unchanged. The prompt
 * and parsing helpers are static and use no service state, so they can be called without a model.
 * Wording and parser belong together: a prompt that asks for another reply format needs its parser
 * changed too.
 */
#include "mail/store/EmailAIService.h"

#include "ai/AIScenario.h"
#include "chat/ChatAIService.h"
#include "mail/store/MimeDecoding.h"
#include "platform/GuardedCallback.h"
#include "preferences/UserPreferences.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace tarno::mail {

namespace {

QString senderText(const EmailMessage& message)
{
    return message.from.displayString();
}

// The code is the same for both empty-input checks, so only the text tells a caller which one
// failed.
Error emptyInput(const QString& text)
{
    return Error{EmailAIService::emptyInputErrorCode, text};
}

const QString kFence = QStringLiteral("```");

} // namespace

EmailAIService::EmailAIService(chat::ChatAIService& chat, preferences::UserPreferences& preferences,
                               QObject* parent)
    : QObject(parent), m_chat(chat), m_preferences(preferences)
{
}

EmailAIService::~EmailAIService() = default;

// The instance is created on first use and never deleted, so it also stays valid while other
// static objects are destroyed at exit.
EmailAIService& EmailAIService::shared()
{
    // Its own chat service instance: that service keeps no conversation state.
    static auto* service = new EmailAIService(*new chat::ChatAIService, preferences::UserPreferences::shared());
    return *service;
}

QString EmailAIService::bodyText(const EmailMessage& message)
{
    // The optional may hold an empty string, so presence alone does not decide; an empty text part
    // beside a filled HTML part must fall through to the HTML.
    if (message.textBody && !message.textBody->isEmpty())
        return *message.textBody;
    if (message.htmlBody && !message.htmlBody->isEmpty())
        return stripHTMLTags(*message.htmlBody);
    return message.preview;
}

// An empty template is replaced by a request for a standard automatic reply, so the template
// section of the prompt is never blank.
QString EmailAIService::autoReplyPrompt(const EmailMessage& message, const QString& replyTemplate)
{
    return QStringLiteral("请为以下邮件生成一封礼貌、专业的自动回复。\n\n原邮件主题：") + message.subject +
           QStringLiteral("\n发件人：") + senderText(message) + QStringLiteral("\n邮件内容：\n") + bodyText(message) +
           QStringLiteral("\n\n回复模板（如果适用）：\n") +
           (replyTemplate.isEmpty() ? QStringLiteral("标准自动回复") : replyTemplate) +
           QStringLiteral("\n\n请生成一封简洁、专业的自动回复邮件正文。");
}

// Asks for comma-separated tags and nothing else because parseTags() splits the reply on commas
// and would take any explanation as part of a tag.
QString EmailAIService::tagsPrompt(const EmailMessage& message)
{
    return QStringLiteral("分析以下邮件内容，为其生成3-5个标签。标签应该简洁、有意义，能够帮助分类和检索。\n\n邮件主题：") +
           message.subject + QStringLiteral("\n发件人：") + senderText(message) + QStringLiteral("\n邮件内容：") +
           bodyText(message) +
           QStringLiteral("\n\n请只返回标签，用逗号分隔，不要其他解释。\n例如：工作,紧急,发票,待处理");
}

// The four English words are asked for literally inside the Chinese prompt, since parsePriority()
// searches the reply for them.
QString EmailAIService::priorityPrompt(const EmailMessage& message)
{
    return QStringLiteral("分析以下邮件，判断其优先级（low/normal/high/urgent）。\n\n邮件主题：") + message.subject +
           QStringLiteral("\n发件人：") + senderText(message) + QStringLiteral("\n邮件内容：") + bodyText(message) +
           QStringLiteral("\n\n请只返回优先级（low/normal/high/urgent），不要其他解释。");
}

QString EmailAIService::summaryPrompt(const EmailMessage& message)
{
    return QStringLiteral("为以下邮件生成一个简洁的摘要（50-100字）。\n\n邮件主题：") + message.subject +
           QStringLiteral("\n发件人：") + senderText(message) + QStringLiteral("\n邮件内容：\n") + bodyText(message) +
           QStringLiteral("\n\n请生成摘要，突出关键信息和行动项。");
}

// The body stands between an instruction and a closing request to return only the rewritten text.
// That request matters because cleanPolishedBody() strips outer quotes but cannot remove an
// explanation. The caller must have trimmed the body and checked that it is not empty.
QString EmailAIService::polishPrompt(const QString& trimmedBody, EmailPolishStyle style)
{
    QString opening;
    QString closing;
    // There is no default branch, so a compiler with switch warnings on can point out a style
    // added to the enum but not here. A value outside the enum would leave both strings empty and
    // send the bare body.
    switch (style) {
    case EmailPolishStyle::chineseBusiness:
        opening = QStringLiteral(
            "请将以下邮件正文改写为更正式、商务化的中文邮件格式。要求：\n1. 保持原意不变\n2. 使用得体的商务用语和礼貌措辞\n"
            "3. 结构清晰，段落分明\n4. 符合常见商务邮件规范\n5. 如果原文较短，请添加适当的商务礼貌用语（如\"顺祝商祺\"、"
            "\"此致敬礼\"等）\n6. 确保格式美观，段落分明\n\n原始正文：\n");
        closing = QStringLiteral("\n\n请直接返回改写后的正文，不要添加任何解释或说明。");
        break;
    case EmailPolishStyle::englishBusiness:
        opening = QStringLiteral(
            "Please rewrite the following email body into a professional, native English email format. "
            "Requirements:\n1. Keep the original meaning unchanged\n2. Use appropriate business English expressions "
            "and polite language\n3. Include proper greeting (e.g., \"Dear\", \"Hello\") and closing (e.g., \"Best "
            "regards\", \"Sincerely\")\n4. Structure clearly with well-organized paragraphs\n5. Follow common "
            "English email conventions\n6. If the original text is short, add appropriate professional closing "
            "phrases\n\nOriginal text:\n");
        closing = QStringLiteral(
            "\n\nPlease return only the rewritten email body, without any explanations or notes.");
        break;
    case EmailPolishStyle::translateToChinese:
        opening = QStringLiteral(
            "请将以下邮件正文翻译成中文，并改写为正式、商务化的中文邮件格式。要求：\n1. 准确翻译原意\n"
            "2. 使用得体的商务用语和礼貌措辞\n3. 结构清晰，段落分明\n4. 符合常见商务邮件规范\n"
            "5. 添加适当的商务礼貌用语（如\"顺祝商祺\"、\"此致敬礼\"等）\n6. 确保格式美观，段落分明\n\n原始正文：\n");
        closing = QStringLiteral("\n\n请直接返回翻译并改写后的正文，不要添加任何解释或说明。");
        break;
    case EmailPolishStyle::translateToEnglish:
        opening = QStringLiteral(
            "Please translate the following email body into English and rewrite it into a professional, native "
            "English email format. Requirements:\n1. Accurately translate the original meaning\n2. Use appropriate "
            "business English expressions and polite language\n3. Include proper greeting (e.g., \"Dear\", "
            "\"Hello\") and closing (e.g., \"Best regards\", \"Sincerely\")\n4. Structure clearly with "
            "well-organized paragraphs\n5. Follow common English email conventions\n\nOriginal text:\n");
        closing = QStringLiteral(
            "\n\nPlease return only the translated and rewritten email body, without any explanations or notes.");
        break;
    }
    return opening + trimmedBody + closing;
}

// The mail goes in twice, as trimmed markup and as the plain text taken from it, which gives the
// model a reference for the wording that must survive. The built-in style list is used only when
// styleDescription is none; an empty string counts as a description and leaves that section blank.
QString EmailAIService::layoutPrompt(const QString& html, const std::optional<QString>& styleDescription)
{
    static const QString opening = QStringLiteral(
        "请优化以下邮件HTML的排版布局，使其更加美观易读。要求：\n\n1. **保持内容完整**：不要改变原文意思、不要删除任何信息\n"
        "2. **优化HTML结构**：\n   - 使用语义化标签（如 <h1>-<h6>、<p>、<ul>、<ol>、<blockquote> 等）\n"
        "   - 合理分段，每个段落用 <p> 标签包裹\n   - 列表内容用 <ul> 或 <ol> 标签\n"
        "   - 重要信息可用 <strong> 或 <em> 强调\n3. **移除冗余**：\n"
        "   - 删除多余的 <table> 布局标签（改用语义化标签）\n"
        "   - 移除内联样式（style属性），因为软件会自动应用美观的CSS\n"
        "   - 删除 &nbsp; 等HTML实体（用正常空格或段落间距）\n4. **格式美化**：\n   - 长段落合理断句\n"
        "   - 引用内容用 <blockquote>\n   - 代码用 <code> 或 <pre><code>\n   - 链接保留 <a> 标签\n"
        "5. **考虑现有样式**：\n");
    static const QString builtInStyles = QStringLiteral(
        "软件内置浏览器会自动添加以下CSS样式：\n- 使用 -apple-system, PingFang SC 等系统字体\n"
        "- 基础字号 16px，行高 1.6\n- 主要文字颜色 #1d1d1f\n- 链接颜色 #007AFF\n- 标题使用 600 字重\n"
        "- 图片圆角 8px\n- 代码块背景色 #f5f5f7\n- 表格边框颜色 #e5e5e5");
    return opening + styleDescription.value_or(builtInStyles) + QStringLiteral("\n\n原始HTML：\n") +
           html.trimmed() + QStringLiteral("\n\n纯文本内容（供参考）：\n") + stripHTMLTags(html) +
           QStringLiteral(
               "\n\n请直接返回优化后的HTML代码，只需要 <body> 标签内的内容，不要包含 <!DOCTYPE>、<html>、<head> 等标签。\n"
               "不要添加任何解释说明，直接返回HTML代码。");
}

// Splits on the ASCII comma, trims each piece and drops the blank ones, keeping order and
// duplicates: "工作, 紧急,,发票" gives three tags. An empty reply gives an empty list, not an error.
QStringList EmailAIService::parseTags(const QString& reply)
{
    QStringList tags;
    for (const QString& piece : reply.split(u',')) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

// Looks for the words anywhere in the lower-cased reply, so "Priority: High." is still read as
// high. The order of the tests decides when several words occur: a reply that repeats
// "low/normal/high/urgent" gives urgent. A reply with none of the three tested words, an empty one
// included, gives normal.
EmailPriority EmailAIService::parsePriority(const QString& reply)
{
    const QString text = reply.toLower().trimmed();
    if (text.contains(u"urgent"))
        return EmailPriority::urgent;
    if (text.contains(u"high"))
        return EmailPriority::high;
    if (text.contains(u"low"))
        return EmailPriority::low;
    return EmailPriority::normal;
}

QString EmailAIService::cleanPolishedBody(const QString& reply)
{
    QString text = reply.trimmed();
    // Removes at most one pair of each kind, double quotes first. A text wrapped in double quotes
    // and then single ones inside loses both pairs; with the single quotes outside, the inner
    // double pair stays.
    for (const QChar quote : {QChar(u'"'), QChar(u'\'')}) {
        // A lone quote mark both starts and ends the text, so without the length test it would be
        // taken for a pair and removed.
        if (text.size() >= 2 && text.startsWith(quote) && text.endsWith(quote))
            text = text.mid(1, text.size() - 2);
    }
    return text.trimmed();
}

// Reduces a reply to what belongs inside the body element, in case the model added a code fence or
// a whole document despite the prompt. A fenced reply holding
// "<html><body><p>Hi</p></body></html>" comes out as "<p>Hi</p>".
QString EmailAIService::cleanLayoutReply(const QString& reply)
{
    QString text = reply.trimmed();
    const QString htmlFence = kFence + QStringLiteral("html");
    // The longer fence must be tested first: a reply starting with it also starts with the plain
    // fence, and removing only that would leave the word "html" at the top of the mail. Both
    // branches remove every fence in the text, not just the outer two, but only when the reply
    // begins with one.
    if (text.startsWith(htmlFence)) {
        text.remove(htmlFence);
        text.remove(kFence);
        text = text.trimmed();
    } else if (text.startsWith(kFence)) {
        text.remove(kFence);
        text = text.trimmed();
    }
    // The head is removed together with its content, while for html and body only the tags go and
    // what they enclose stays. The [^>]* parts let tags with attributes match too.
    static const QStringList patterns = {
        QStringLiteral("<!DOCTYPE[^>]*>"), QStringLiteral("<html[^>]*>"),       QStringLiteral("</html>"),
        QStringLiteral("<head[^>]*>.*?</head>"), QStringLiteral("<body[^>]*>"), QStringLiteral("</body>"),
    };
    for (const QString& pattern : patterns) {
        // The dot must match line breaks because a head element usually spans several lines; the
        // lazy .*? ends the match at the first closing head tag.
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::DotMatchesEverythingOption);
        if (re.isValid())
            text.remove(re);
    }
    return text.trimmed();
}

void EmailAIService::send(const QString& prompt, const std::optional<ai::ScenarioConfig>& config,
                          preferences::UserPreferences* preferences, QObject* context, Callback<QString> done)
{
    // The two arguments count only as a pair. If either is missing, both are ignored: a
    // preferences object without a configuration is not used, and m_preferences takes its place.
    preferences::UserPreferences* settings = (config && preferences) ? preferences : &m_preferences;
    const std::optional<ai::ScenarioConfig> given = (config && preferences) ? config : std::nullopt;
    // Wrapped before anything asynchronous starts, so success and failure below both go through
    // the same guarded callback.
    auto deliver = platform::guarded<Result<QString>>(context, std::move(done));
    QPointer<EmailAIService> self(this);
    QPointer<preferences::UserPreferences> guardSettings(settings);
    // The callback may run after this call has returned, so it captures the prompt and
    // configuration by value and holds the two objects through QPointer. If either object is gone
    // by then, the request is dropped and done is not called.
    settings->whenApiKeysLoaded(this, [self, guardSettings, given, prompt, deliver] {
        if (!self || !guardSettings)
            return;
        // The default scenario is read here and not before the wait, so a settings change made
        // while the keys were loading still counts.
        const ai::ScenarioConfig resolved =
            given ? *given : guardSettings->getScenarioConfig(ai::AIScenario::aiChat);
        const QJsonArray messages{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                              {QStringLiteral("content"), prompt}}};
        self->m_chat.sendChatRequest(messages, resolved.profile, resolved.model, resolved.timeout,
                                     guardSettings.data(), self, [deliver](Result<ai::AIReply> reply) {
                                         if (!reply) {
                                             deliver(reply.error());
                                             return;
                                         }
                                         deliver(reply.value().content);
                                     });
    });
}

// A template of none means the one from the preferences, while an empty string is passed on and
// becomes the standard wording in autoReplyPrompt().
void EmailAIService::generateAutoReply(const EmailMessage& message, const std::optional<QString>& replyTemplate,
                                       QObject* context, Callback<QString> done)
{
    const QString text = replyTemplate.value_or(m_preferences.emailAutoReplyTemplate());
    send(autoReplyPrompt(message, text), std::nullopt, nullptr, context,
         std::move(done));
}

void EmailAIService::generateTags(const EmailMessage& message, const std::optional<ai::ScenarioConfig>& config,
                                  preferences::UserPreferences* preferences, QObject* context,
                                  Callback<QStringList> done)
{
    send(tagsPrompt(message), config, preferences, context,
         [done = std::move(done)](Result<QString> reply) {
             if (!reply) {
                 done(reply.error());
                 return;
             }
             done(parseTags(reply.value()));
         });
}

void EmailAIService::detectPriority(const EmailMessage& message, const std::optional<ai::ScenarioConfig>& config,
                                    preferences::UserPreferences* preferences, QObject* context,
                                    Callback<EmailPriority> done)
{
    send(priorityPrompt(message), config, preferences, context,
         [done = std::move(done)](Result<QString> reply) {
             // A failed request is reported as an error and not as normal priority, so the caller
             // can tell "not determined" from the normal that parsePriority() falls back to.
             if (!reply) {
                 done(reply.error());
                 return;
             }
             done(parsePriority(reply.value()));
         });
}

void EmailAIService::generateSummary(const EmailMessage& message, const std::optional<ai::ScenarioConfig>& config,
                                     preferences::UserPreferences* preferences, QObject* context,
                                     Callback<QString> done)
{
    // The reply needs no parsing, so the caller gets the model's text as it came, surrounding
    // white space included.
    send(summaryPrompt(message), config, preferences, context, std::move(done));
}

void EmailAIService::polishEmailBody(const QString& body, EmailPolishStyle style, QObject* context,
                                     Callback<QString> done)
{
    const QString trimmed = body.trimmed();
    // A body of white space alone counts as empty and never reaches the model. The error takes the
    // same guarded route as a real answer, so callers need no special case for it.
    if (trimmed.isEmpty()) {
        platform::guarded<Result<QString>>(context, std::move(done))(emptyInput(QStringLiteral("正文内容为空")));
        return;
    }
    send(polishPrompt(trimmed, style), std::nullopt, nullptr, context,
         [done = std::move(done)](Result<QString> reply) {
             if (!reply) {
                 done(reply.error());
                 return;
             }
             done(cleanPolishedBody(reply.value()));
         });
}

void EmailAIService::optimizeHTMLLayout(const QString& html, const std::optional<QString>& styleDescription,
                                        QObject* context, Callback<QString> done)
{
    // Only the check uses the trimmed text; layoutPrompt() does its own trimming. Markup without
    // any visible text still passes and is sent.
    if (html.trimmed().isEmpty()) {
        platform::guarded<Result<QString>>(context, std::move(done))(emptyInput(QStringLiteral("邮件正文为空")));
        return;
    }
    send(layoutPrompt(html, styleDescription), std::nullopt, nullptr, context,
         [done = std::move(done)](Result<QString> reply) {
             if (!reply) {
                 done(reply.error());
                 return;
             }
             done(cleanLayoutReply(reply.value()));
         });
}

} // namespace tarno::mail
