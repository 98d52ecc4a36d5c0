#include "ai/ModelParameterRules.h"

#include "ai/AIServiceAdapter.h"
#include "platform/Log.h"

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>

namespace tarno::ai {
namespace {

using Length = ModelParameters::Length;
using Form = AIRequestForm;

const QStringList& samplingKeys()
{
    static const QStringList keys{QStringLiteral("temperature"), QStringLiteral("top_p"),
                                  QStringLiteral("top_k"), QStringLiteral("topP"), QStringLiteral("topK")};
    return keys;
}

const QStringList& lengthKeys()
{
    static const QStringList keys{QStringLiteral("max_tokens"), QStringLiteral("max_completion_tokens"),
                                  QStringLiteral("num_predict"), QStringLiteral("maxOutputTokens")};
    return keys;
}

// Where a form carries its sampling and length settings; empty: the body's
// top level.
QString parameterObjectKey(Form form)
{
    switch (form) {
    case Form::dashScopeNative:
        return QStringLiteral("parameters");
    case Form::ollamaGenerate:
        return QStringLiteral("options");
    case Form::geminiNative:
        return QStringLiteral("generationConfig");
    case Form::openAIChat:
    case Form::claudeMessages:
        break;
    }
    return {};
}

QJsonObject parametersOf(const QJsonObject& body, Form form)
{
    const QString key = parameterObjectKey(form);
    return key.isEmpty() ? body : body.value(key).toObject();
}

QJsonObject withParameters(QJsonObject body, Form form, const QJsonObject& parameters)
{
    const QString key = parameterObjectKey(form);
    if (key.isEmpty())
        return parameters;
    // These objects are sent only when they hold something.
    if (parameters.isEmpty())
        body.remove(key);
    else
        body.insert(key, parameters);
    return body;
}

// Leaves out what the rules refuse; Length::formKey leaves the limit as the
// body has it.
QJsonObject applied(const QJsonObject& body, Form form, const ModelParameters& rules)
{
    QJsonObject parameters = parametersOf(body, form);
    if (!rules.sampling) {
        for (const QString& key : samplingKeys())
            parameters.remove(key);
    }
    switch (rules.length) {
    case Length::formKey:
        break;
    case Length::completionTokens:
        if (form == Form::openAIChat && parameters.contains(QStringLiteral("max_tokens")))
            parameters.insert(QStringLiteral("max_completion_tokens"),
                              parameters.take(QStringLiteral("max_tokens")));
        break;
    case Length::none:
        // Anthropic requires its limit.
        if (form != Form::claudeMessages) {
            for (const QString& key : lengthKeys())
                parameters.remove(key);
        }
        break;
    }
    return withParameters(body, form, parameters);
}

// What a provider refused during this run, per profile and model.
struct Learnt
{
    std::optional<bool> sampling;
    std::optional<Length> length;
};

struct Memory
{
    QMutex lock;
    QHash<QString, Learnt> learnt;
};

Memory& memory()
{
    static Memory m;
    return m;
}

QString scopeOf(const AIServiceProfile& profile, const QString& model)
{
    return uuidText(profile.id) + u'\n' + rawValue(profile.protocolType).toString() + u'\n' +
           profile.effectiveEndpoint() + u'\n' + model;
}

// The model's own name, without a relay's "vendor/" prefix.
QString bareModelName(const QString& model)
{
    const QString lower = model.trimmed().toLower();
    return lower.section(u'/', -1);
}

} // namespace

bool ModelParameterRules::isOpenAIReasoningModel(const QString& model)
{
    const QString name = bareModelName(model);
    if (name.startsWith(u"gpt-5"))
        return !name.contains(u"-chat");
    static const QRegularExpression oSeries(QStringLiteral("^o[1-9][0-9]*(-|$)"));
    return oSeries.match(name).hasMatch();
}

bool ModelParameterRules::claudeRefusesSampling(const QString& model)
{
    const QString name = bareModelName(model);
    if (!name.startsWith(u"claude"))
        return false;
    // "claude-opus-4-7", "claude-opus-4-7-20260101", "claude-sonnet-5",
    // "claude-4.7-opus" (relays), "claude-opus-4-7@20260101" (Vertex); the
    // older "claude-3-5-sonnet-20241022" puts the version first.
    static const QRegularExpression separators(QStringLiteral("[-.@_]"));
    QString family;
    QList<int> version;
    for (const QString& token : name.split(separators, Qt::SkipEmptyParts).mid(1)) {
        bool number = false;
        const int value = token.toInt(&number);
        if (number && token.size() <= 2 && version.size() < 2)
            version.append(value);
        else if (!number && family.isEmpty())
            family = token;
    }
    if (version.isEmpty())
        return false;
    const int major = version.at(0);
    const int minor = version.size() > 1 ? version.at(1) : 0;
    return major >= 5 || (family == u"opus" && major == 4 && minor >= 7);
}

ModelParameters ModelParameterRules::documented(AIProtocolType kind, const QString& model)
{
    ModelParameters rules;
    switch (kind) {
    case AIProtocolType::openAI:
    case AIProtocolType::azureOpenAI:
        if (isOpenAIReasoningModel(model)) {
            rules.sampling = false;
            rules.length = Length::completionTokens;
        }
        break;
    case AIProtocolType::claude:
        rules.sampling = !claudeRefusesSampling(model);
        break;
    case AIProtocolType::dashScope:
    case AIProtocolType::ollama:
    case AIProtocolType::vashIM:
    case AIProtocolType::gemini:
    case AIProtocolType::custom:
        break;
    }
    return rules;
}

ModelParameters ModelParameterRules::effective(const AIServiceProfile& profile, const QString& model)
{
    ModelParameters rules = documented(profile.protocolType, model);
    Memory& m = memory();
    const QMutexLocker locker(&m.lock);
    const auto found = m.learnt.constFind(scopeOf(profile, model));
    if (found == m.learnt.cend())
        return rules;
    if (found->sampling)
        rules.sampling = *found->sampling;
    if (found->length)
        rules.length = *found->length;
    return rules;
}

void ModelParameterRules::conform(AIPreparedRequest& request, const AIServiceProfile& profile,
                                  const QString& model)
{
    request.parameterScope = scopeOf(profile, model);
    request.model = model;
    request.body = applied(request.body, request.form, effective(profile, model));
}

std::optional<QString> ModelParameterRules::refusedParameter(const QByteArray& replyBody)
{
    const QJsonObject reply = QJsonDocument::fromJson(replyBody).object();
    const QJsonObject error = reply.value(QStringLiteral("error")).toObject();
    const QString param = error.value(QStringLiteral("param")).toString();
    const QString code = error.value(QStringLiteral("code")).toString();
    if (!param.isEmpty() && (code == u"unsupported_parameter" || code == u"unsupported_value"))
        return param;
    const QString message = error.value(QStringLiteral("message")).toString();
    // OpenAI-compatible relays that keep the wording but not the fields.
    static const QRegularExpression openAIWording(
        QStringLiteral("Unsupported (?:parameter|value): '([A-Za-z_]+)'"));
    static const QRegularExpression anthropicWording(
        QStringLiteral("`?([A-Za-z_]+)`? is deprecated for this model"));
    for (const QRegularExpression* wording : {&openAIWording, &anthropicWording}) {
        const QRegularExpressionMatch match = wording->match(message);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

std::optional<QJsonObject> ModelParameterRules::easedBody(const AIPreparedRequest& request,
                                                          const QString& parameter, Eased& alreadyEased)
{
    if (!parametersOf(request.body, request.form).contains(parameter))
        return std::nullopt;
    ModelParameters change;
    QString logText;
    if (samplingKeys().contains(parameter)) {
        if (alreadyEased.sampling)
            return std::nullopt;
        alreadyEased.sampling = true;
        change.sampling = false;
        logText = QStringLiteral("，本次运行不再发送采样参数（temperature、top_p、top_k）");
    } else if (lengthKeys().contains(parameter)) {
        if (alreadyEased.length || request.form == Form::claudeMessages)
            return std::nullopt;
        alreadyEased.length = true;
        if (request.form == Form::openAIChat && parameter == u"max_tokens") {
            change.length = Length::completionTokens;
            logText = QStringLiteral("，本次运行改用 max_completion_tokens");
        } else {
            change.length = Length::none;
            logText = QStringLiteral("，本次运行不再发送长度上限");
        }
    } else {
        return std::nullopt;
    }

    bool learntNow = false;
    {
        Memory& m = memory();
        const QMutexLocker locker(&m.lock);
        Learnt& learnt = m.learnt[request.parameterScope];
        if (!change.sampling && learnt.sampling != false) {
            learnt.sampling = false;
            learntNow = true;
        }
        if (change.length != Length::formKey && learnt.length != change.length) {
            learnt.length = change.length;
            learntNow = true;
        }
    }
    if (learntNow)
        logLine(u"⚠️", u"AIServiceAdapter",
                QStringLiteral("模型 %1 不接受参数 %2").arg(request.model, parameter) + logText);
    return applied(request.body, request.form, change);
}

} // namespace tarno::ai
