#include "mail/store/EmailRuleEngine.h"

#include "mail/store/EmailRowCoding.h"
#include "mail/store/LuaEngine.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace tarno::mail {
namespace {

constexpr QStringView kEmailRuleEngineLogType = u"EmailRuleEngine";
const QString kTemplateResource = QStringLiteral(":/tarno/mail/rule_template.lua");

// The extension after the last dot; a name like ".lua" has none.
QString pathExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

QStringList directoryEntries(const QString& directory)
{
    QDir dir(directory);
    if (!dir.exists())
        return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Unsorted);
}

QVariantMap contactTable(const EmailContact& contact)
{
    return {{QStringLiteral("name"), contact.name.value_or(QString())},
            {QStringLiteral("email"), contact.email}};
}

QVariantList contactTables(const QList<EmailContact>& contacts)
{
    QVariantList list;
    for (const EmailContact& c : contacts)
        list.append(contactTable(c));
    return list;
}

void appendTag(QList<QString>& tags, const QString& tag)
{
    if (!tags.contains(tag))
        tags.append(tag);
}

} // namespace

EmailRuleEngine::EmailRuleEngine(QString rulesDirectory, LuaEngine& lua, QObject* parent)
    : QObject(parent), m_lua(lua), m_rulesDirectory(std::move(rulesDirectory))
{
    QDir().mkpath(m_rulesDirectory);
    QTimer::singleShot(0, this, &EmailRuleEngine::loadRules);
}

EmailRuleEngine& EmailRuleEngine::shared()
{
    static auto* engine = new EmailRuleEngine(defaultRulesDirectory(), LuaEngine::shared());
    return *engine;
}

QString EmailRuleEngine::defaultRulesDirectory()
{
    return platform::AppPaths::applicationSupport() + QStringLiteral("/tarno/Rules");
}

QString EmailRuleEngine::defaultRulesFile() const
{
    return m_rulesDirectory + QStringLiteral("/default_rules.lua");
}

void EmailRuleEngine::loadRules()
{
    m_skipReported = false;
    if (!m_lua.isInitialized()) {
        logLine(u"⚠️", kEmailRuleEngineLogType, u"Lua 引擎未初始化，跳过规则加载");
        return;
    }
    if (!QFileInfo::exists(defaultRulesFile()))
        createDefaultRulesFile();
    const auto loaded = m_lua.loadFile(defaultRulesFile());
    if (!loaded) {
        logLine(u"❌", kEmailRuleEngineLogType, QStringLiteral("加载规则脚本失败: ") + loaded.error().errorDescription());
        m_rulesLoaded = false;
    } else {
        m_rulesLoaded = true;
    }
    loadCustomRuleFiles();
}

void EmailRuleEngine::createDefaultRulesFile()
{
    QFile resource(kTemplateResource);
    if (!resource.exists()) {
        logLine(u"⚠️", kEmailRuleEngineLogType, u"未找到规则模板文件");
        return;
    }
    if (!resource.open(QIODevice::ReadOnly)) {
        logLine(u"❌", kEmailRuleEngineLogType, QStringLiteral("创建默认规则文件失败: ") + resource.errorString());
        return;
    }
    const QByteArray content = resource.readAll();
    QSaveFile file(defaultRulesFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        logLine(u"❌", kEmailRuleEngineLogType, QStringLiteral("创建默认规则文件失败: ") + file.errorString());
        return;
    }
    logLine(u"✅", kEmailRuleEngineLogType, u"已创建默认规则文件");
}

void EmailRuleEngine::loadCustomRuleFiles()
{
    const QString defaultName = QFileInfo(defaultRulesFile()).fileName();
    for (const QString& name : directoryEntries(m_rulesDirectory)) {
        if (pathExtension(name) != u"lua" || name == defaultName)
            continue;
        const auto loaded = m_lua.loadFile(m_rulesDirectory + u'/' + name);
        if (!loaded)
            logLine(u"⚠️", kEmailRuleEngineLogType,
                    QStringLiteral("加载规则文件失败 ") + name + QStringLiteral(": ") +
                        loaded.error().errorDescription());
    }
}

EmailMessage EmailRuleEngine::processEmail(const EmailMessage& message)
{
    if (!m_rulesLoaded) {
        // Said once until the rules are loaded again: a sync passes
        // thousands of messages through here.
        if (!m_skipReported)
            logLine(u"⚠️", kEmailRuleEngineLogType, u"规则未加载，跳过处理");
        m_skipReported = true;
        return message;
    }
    const auto called = m_lua.callFunction(ruleFunctionName(), {emailToTable(message)});
    if (!called) {
        logLine(u"❌", kEmailRuleEngineLogType, QStringLiteral("执行规则失败: ") + called.error().message);
        return message;
    }
    if (called.value().metaType().id() == QMetaType::QVariantMap)
        return applyRuleResult(called.value().toMap(), message);
    return message;
}

Result<void> EmailRuleEngine::saveRuleFile(const QString& fileName, const QString& content)
{
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/') ||
        fileName.contains(QChar(0)))
        return Error{1, QStringLiteral("规则文件名无效: ") + fileName};
    QSaveFile file(m_rulesDirectory + u'/' + fileName);
    const QByteArray bytes = content.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Error{2, QStringLiteral("写入规则文件失败: ") + file.errorString()};
    loadRules();
    return {};
}

QStringList EmailRuleEngine::listRuleFiles() const
{
    QStringList names;
    for (const QString& name : directoryEntries(m_rulesDirectory)) {
        if (pathExtension(name) == u"lua")
            names.append(name);
    }
    return names;
}

EmailMessage EmailRuleEngine::applyRuleResult(const QVariantMap& result, const EmailMessage& message)
{
    EmailMessage copy = message;
    const auto boolean = [&](const QString& key) -> std::optional<bool> {
        const auto it = result.constFind(key);
        if (it == result.constEnd() || it->metaType().id() != QMetaType::Bool)
            return std::nullopt;
        return it->toBool();
    };
    if (const auto important = boolean(QStringLiteral("isImportant")))
        copy.isImportant = *important;
    if (const auto spam = boolean(QStringLiteral("isSpam")))
        copy.isSpam = *spam;
    if (boolean(QStringLiteral("isSubscription")).value_or(false))
        appendTag(copy.tags, QStringLiteral("订阅"));
    if (const auto tags = result.constFind(QStringLiteral("tags")); tags != result.constEnd()) {
        const int type = tags->metaType().id();
        if (type == QMetaType::QStringList) {
            for (const QString& tag : tags->toStringList())
                appendTag(copy.tags, tag);
        } else if (type == QMetaType::QVariantList) {
            const QVariantList list = tags->toList();
            const bool allTexts = std::all_of(list.begin(), list.end(), [](const QVariant& v) {
                return v.metaType().id() == QMetaType::QString;
            });
            if (allTexts) {
                for (const QVariant& tag : list)
                    appendTag(copy.tags, tag.toString());
            }
        }
    }
    if (const auto priority = result.constFind(QStringLiteral("priority"));
        priority != result.constEnd() && priority->metaType().id() == QMetaType::QString) {
        if (const auto p = emailPriorityFromRaw(priority->toString()))
            copy.aiPriority = *p;
    }
    return copy;
}

QVariantMap EmailRuleEngine::emailToTable(const EmailMessage& m)
{
    QVariantMap table;
    table.insert(QStringLiteral("id"), EmailRowCoding::uuidText(m.id));
    table.insert(QStringLiteral("accountId"), EmailRowCoding::uuidText(m.accountId));
    if (m.folderId)
        table.insert(QStringLiteral("folderId"), EmailRowCoding::uuidText(*m.folderId));
    table.insert(QStringLiteral("subject"), m.subject);
    table.insert(QStringLiteral("from"), contactTable(m.from));
    table.insert(QStringLiteral("to"), contactTables(m.to));
    table.insert(QStringLiteral("cc"), contactTables(m.cc));
    table.insert(QStringLiteral("textBody"), m.textBody.value_or(QString()));
    table.insert(QStringLiteral("htmlBody"), m.htmlBody.value_or(QString()));
    table.insert(QStringLiteral("preview"), m.preview);
    table.insert(QStringLiteral("date"), double(m.date.toMSecsSinceEpoch()) / 1000.0);
    table.insert(QStringLiteral("isRead"), m.isRead);
    table.insert(QStringLiteral("hasAttachments"), m.hasAttachments);
    table.insert(QStringLiteral("tags"), QStringList(m.tags));
    return table;
}

} // namespace tarno::mail
