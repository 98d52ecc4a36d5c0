/*
 * Converts the model's four optional texts to and from a JSON object, where a missing text is an
 * omitted key on writing, and a missing key or null on reading.
 */
#include "diary/DiaryAnalysisResult.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tarno::diary {
namespace {

// The return value says whether the field is acceptable, not whether it was found: absent or null
// gives true and leaves out as it was.
bool readText(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QJsonObject DiaryAnalysisResult::toJson() const
{
    QJsonObject object;
    if (title)
        object.insert(QStringLiteral("title"), *title);
    if (summary)
        object.insert(QStringLiteral("summary"), *summary);
    if (mood)
        object.insert(QStringLiteral("mood"), *mood);
    if (moodAnalysis)
        object.insert(QStringLiteral("moodAnalysis"), *moodAnalysis);
    return object;
}

std::optional<DiaryAnalysisResult> DiaryAnalysisResult::decode(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // An array such as [] parses but is refused here, and so is an object followed by other text,
    // which is a parse error.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    DiaryAnalysisResult result;
    // One bad field rejects the whole answer: {"title": 5, "summary": "x"} gives none, not a
    // result with just the summary.
    if (!readText(object, QStringLiteral("title"), result.title) ||
        !readText(object, QStringLiteral("summary"), result.summary) ||
        !readText(object, QStringLiteral("mood"), result.mood) ||
        !readText(object, QStringLiteral("moodAnalysis"), result.moodAnalysis))
        return std::nullopt;
    return result;
}

} // namespace tarno::diary
