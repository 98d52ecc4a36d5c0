#include "mail/store/EmailRuleAIService.h"

#include "ai/AIScenario.h"
#include "chat/ChatAIService.h"
#include "mail/store/EmailRuleEngine.h"
#include "platform/GuardedCallback.h"
#include "preferences/UserPreferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

namespace tarno::mail {

EmailRuleAIService::EmailRuleAIService(chat::ChatAIService& chat, preferences::UserPreferences& preferences,
                                       const EmailRuleEngine& ruleEngine, QObject* parent)
    : QObject(parent), m_chat(chat), m_preferences(preferences), m_ruleEngine(ruleEngine)
{
}

EmailRuleAIService::~EmailRuleAIService() = default;

EmailRuleAIService& EmailRuleAIService::shared()
{
    static auto* service = new EmailRuleAIService(*new chat::ChatAIService, preferences::UserPreferences::shared(),
                                                  EmailRuleEngine::shared());
    return *service;
}

QString EmailRuleAIService::generatePrompt(const QString& description, const QString& templateText)
{
    return QStringLiteral("请根据以下描述生成一个 Lua 规则函数。\n\n用户需求：") + description +
           QStringLiteral("\n\n现有规则模板参考：\n") + templateText +
           QStringLiteral(
               "\n\n要求：\n1. 生成的代码必须是有效的 Lua 语法\n2. 函数应该接收 email 表作为参数\n3. 函数应该返回布尔值或表\n"
               "4. 如果需要修改现有规则，请提供完整的函数代码\n5. 只返回 Lua 代码，不要包含其他解释\n\n邮件对象结构：\n"
               "- email.subject: 主题\n- email.from.email: 发件人邮箱\n- email.from.name: 发件人名称\n"
               "- email.textBody: 纯文本正文\n- email.preview: 预览文本\n- email.hasAttachments: 是否有附件\n"
               "- email.tags: 标签列表\n\n请生成符合要求的 Lua 规则代码：");
}

QString EmailRuleAIService::modifyPrompt(const QString& ruleName, const QString& code, const QString& change)
{
    return QStringLiteral("请根据以下修改要求更新 Lua 规则函数。\n\n规则名称：") + ruleName +
           QStringLiteral("\n\n现有规则代码：\n") + code + QStringLiteral("\n\n修改要求：") + change +
           QStringLiteral("\n\n要求：\n1. 保持函数名称和基本结构不变\n2. 只修改必要的部分\n3. 确保代码语法正确\n"
                          "4. 只返回完整的函数代码，不要包含其他解释\n\n请生成修改后的 Lua 规则代码：");
}

QString EmailRuleAIService::getRuleCode(const QString& ruleName) const
{
    static const QString notFound = QStringLiteral("-- 未找到规则函数");
    QFile file(QDir(m_ruleEngine.rulesDirectory()).filePath(QStringLiteral("default_rules.lua")));
    if (!file.open(QIODevice::ReadOnly))
        return notFound;
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("function ") + ruleName);
    if (start < 0)
        return notFound;
    const QString endMark = QStringLiteral("\nend\n");
    const qsizetype end = text.indexOf(endMark, start);
    if (end < 0)
        return notFound;
    return text.mid(start, end + endMark.size() - start);
}

QString EmailRuleAIService::loadRuleTemplate()
{
    QFile file(QStringLiteral(":/tarno/mail/rule_template.lua"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("-- 未找到规则模板");
    return QString::fromUtf8(file.readAll());
}

QString EmailRuleAIService::extractLuaCode(const QString& reply)
{
    const QString opening = QStringLiteral("```lua");
    const QString closing = QStringLiteral("```");
    if (const qsizetype at = reply.indexOf(opening); at >= 0) {
        const QString after = reply.mid(at + opening.size());
        if (const qsizetype close = after.indexOf(closing); close >= 0)
            return after.left(close).trimmed();
    }
    if (const qsizetype start = reply.indexOf(QStringLiteral("function")); start >= 0) {
        const QString tail = reply.mid(start);
        if (const qsizetype end = tail.lastIndexOf(QStringLiteral("end")); end >= 0)
            return tail.left(end + 3).trimmed();
    }
    return reply.trimmed();
}

void EmailRuleAIService::send(const QString& prompt, QObject* context, CodeCallback done)
{
    auto deliver = platform::guarded<Result<QString>>(context, std::move(done));
    QPointer<EmailRuleAIService> self(this);
    m_preferences.whenApiKeysLoaded(this, [self, prompt, deliver] {
        if (!self)
            return;
        const ai::ScenarioConfig config = self->m_preferences.getScenarioConfig(ai::AIScenario::aiChat);
        const QJsonArray messages{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                              {QStringLiteral("content"), prompt}}};
        self->m_chat.sendChatRequest(messages, config.profile, config.model, config.timeout, &self->m_preferences,
                                     self, [deliver](Result<ai::AIReply> reply) {
                                         if (!reply)
                                             deliver(reply.error());
                                         else
                                             deliver(extractLuaCode(reply.value().content));
                                     });
    });
}

void EmailRuleAIService::generateRule(const QString& description, QObject* context, CodeCallback done)
{
    send(generatePrompt(description, loadRuleTemplate()), context, std::move(done));
}

void EmailRuleAIService::modifyRule(const QString& ruleName, const QString& change, QObject* context,
                                    CodeCallback done)
{
    send(modifyPrompt(ruleName, getRuleCode(ruleName), change), context, std::move(done));
}

} // namespace tarno::mail
