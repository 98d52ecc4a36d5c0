#include "ai/AIEndpoint.h"

#include "ai/AIError.h"
#include "ai/AIProtocolType.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace tarno::ai {

QString trimmedEndpoint(const QString& endpoint)
{
    QString trimmed = endpoint.trimmed();
    if (trimmed.endsWith(u'/'))
        trimmed = dropLastCharacters(trimmed, 1);
    return trimmed;
}

Result<QUrl> parseRequestURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return invalidEndpointError();
    return url;
}

bool isOpenAICompatibleEndpoint(const QString& endpoint)
{
    const QString lower = endpoint.toLower();
    return containsAny(lower, {u"/chat/completions", u"/v1/chat", u"openai", u"anthropic", u"dashscope"});
}

Result<QUrl> resolveAIEndpointURL(const QString& endpoint)
{
    const QString trimmed = trimmedEndpoint(endpoint);
    const QString lower = trimmed.toLower();
    if (namesCompletionPath(lower))
        return parseRequestURL(trimmed);
    if (!isOpenAICompatibleEndpoint(trimmed))
        return parseRequestURL(trimmed + QStringLiteral("/api/generate"));
    if ((lower.contains(dashScopeHost()) && lower.contains(u"compatible-mode")) || lower.endsWith(u"/v1"))
        return parseRequestURL(trimmed + QStringLiteral("/chat/completions"));
    return parseRequestURL(trimmed + QStringLiteral("/v1/chat/completions"));
}

bool containsAny(const QString& lower, std::initializer_list<QStringView> needles)
{
    for (const QStringView needle : needles) {
        if (lower.contains(needle))
            return true;
    }
    return false;
}

bool namesCompletionPath(const QString& lower)
{
    return containsAny(lower, {u"/api/generate", u"/chat/completions", u"/v1/chat", u"/completions"});
}

QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

std::optional<QJsonObject> firstObject(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.isEmpty())
        return std::nullopt;
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            return std::nullopt;
    }
    return array.first().toObject();
}

std::optional<QJsonObject> firstChoiceMessage(const QJsonObject& reply)
{
    const auto choice = firstObject(reply.value(QStringLiteral("choices")));
    if (!choice)
        return std::nullopt;
    const QJsonValue message = choice->value(QStringLiteral("message"));
    if (!message.isObject())
        return std::nullopt;
    return message.toObject();
}

std::optional<QString> joinedTextParts(const QJsonValue& content)
{
    if (!content.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& part : content.toArray()) {
        if (!part.isObject())
            return std::nullopt;
        const QJsonValue text = part.toObject().value(QStringLiteral("text"));
        if (text.isString())
            texts.append(text.toString());
    }
    return texts.join(u'\n');
}

} // namespace tarno::ai
