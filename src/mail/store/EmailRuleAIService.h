#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tarno::chat {
class ChatAIService;
}
namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

class EmailRuleEngine;

// Has the language model write or change a Lua rule function and cuts the
// code out of its reply; writes no file. GUI thread.
class EmailRuleAIService final : public QObject
{
    Q_OBJECT

public:
    using CodeCallback = std::function<void(Result<QString>)>;

    // All three must outlive the service.
    EmailRuleAIService(chat::ChatAIService& chat, preferences::UserPreferences& preferences,
                       const EmailRuleEngine& ruleEngine, QObject* parent = nullptr);
    ~EmailRuleAIService() override;

    static EmailRuleAIService& shared();

    void generateRule(const QString& description, QObject* context, CodeCallback done);
    void modifyRule(const QString& ruleName, const QString& change, QObject* context, CodeCallback done);
    // From "function <name>" through the first "\nend\n" after it in
    // default_rules.lua, else "-- 未找到规则函数".
    QString getRuleCode(const QString& ruleName) const;

    static QString loadRuleTemplate();
    static QString extractLuaCode(const QString& reply);
    static QString generatePrompt(const QString& description, const QString& templateText);
    static QString modifyPrompt(const QString& ruleName, const QString& code, const QString& change);

private:
    void send(const QString& prompt, QObject* context, CodeCallback done);

    chat::ChatAIService& m_chat;
    preferences::UserPreferences& m_preferences;
    const EmailRuleEngine& m_ruleEngine;
};

} // namespace tarno::mail
