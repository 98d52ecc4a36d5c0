/*
 * Lays out the array, keys and indentation by hand and lets QJsonDocument format and escape each
 * single value.
 */
#include "video/SceneChangeReport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarno::video {

namespace {

// One value as QJsonDocument writes it inside an array.
QByteArray jsonValue(const QJsonValue& value)
{
    // QJsonDocument takes only an array or object at its top level, so the value goes in as a
    // one-element array and the two brackets are cut off again: 0.5 becomes [0.5], then 0.5.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

} // namespace

QByteArray sceneChangeReportJson(const QList<SceneChangePoint>& points)
{
    if (points.isEmpty())
        return QByteArrayLiteral("[\n\n]");
    QList<QByteArray> objects;
    for (const SceneChangePoint& p : points) {
        const QList<QByteArray> members{
            "    \"changeIntensity\" : " + jsonValue(p.changeIntensity),
            "    \"description\" : " + jsonValue(p.description),
            "    \"frameNumber\" : " + jsonValue(QJsonValue(p.frameNumber)),
            "    \"id\" : " + jsonValue(p.id.toString(QUuid::WithoutBraces).toUpper()),
            "    \"timestamp\" : " + jsonValue(p.timestamp),
        };
        // Commas come from the joins alone, so neither the last member nor the last object has one
        // after it.
        objects.append("  {\n" + members.join(",\n") + "\n  }");
    }
    return "[\n" + objects.join(",\n") + "\n]";
}

} // namespace tarno::video
