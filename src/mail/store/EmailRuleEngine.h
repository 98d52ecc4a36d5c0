#pragma once

#include "mail/store/EmailMessage.h"
#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tarno::mail {

class LuaEngine;

// The hook through which user rule scripts ("*.lua" in the rules folder) see
// new mail before it is stored. Without a script interpreter no rule is ever
// loaded and every message passes unchanged. GUI thread only.
class EmailRuleEngine final : public QObject
{
    Q_OBJECT

public:
    // Creates the folder and starts one load of the rules.
    EmailRuleEngine(QString rulesDirectory, LuaEngine& lua, QObject* parent = nullptr);

    // The program's engine over AppPaths::applicationSupport() + "/tarno/Rules".
    static EmailRuleEngine& shared();
    static QString defaultRulesDirectory();
    // The name of the function a rule file defines.
    static QString ruleFunctionName() { return QStringLiteral("process_email"); }

    QString rulesDirectory() const { return m_rulesDirectory; }
    QString defaultRulesFile() const;
    bool rulesLoaded() const { return m_rulesLoaded; }

    void loadRules();
    // Copies the "rule_template" resource to "default_rules.lua".
    void createDefaultRulesFile();
    void loadCustomRuleFiles();
    // Never fails: without loaded rules, or when a rule fails, the message
    // comes back as it was. That no rules are loaded is logged once, until
    // the next loadRules().
    EmailMessage processEmail(const EmailMessage& message);
    // Writes a rule file (a plain file name, no folders) and reloads.
    Result<void> saveRuleFile(const QString& fileName, const QString& content);
    // The names ending in ".lua", in listing order.
    QStringList listRuleFiles() const;

    // A rule function's result applied to a copy of the message.
    static EmailMessage applyRuleResult(const QVariantMap& result, const EmailMessage& message);
    // The table a rule function gets.
    static QVariantMap emailToTable(const EmailMessage& message);

private:
    LuaEngine& m_lua;
    bool m_rulesLoaded = false;
    bool m_skipReported = false;
    QString m_rulesDirectory;
};

} // namespace tarno::mail
