/*
 * Turns the message a page posts after rendering into a report, and builds the failure reports for
 * runs that ended without one. A message must pass three checks, on its name, the shape of its
 * body and a text status; failing one of them gives nothing, not a failure report. Successful
 * reports may carry sizes, failed ones carry a message.
 */
#include "richtext/RenderReport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

namespace tarno::richtext {
namespace {

std::optional<double> numberValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<RenderReport> RenderReport::fromScriptMessage(const QString& name, const QVariant& body)
{
    if (name != u"renderComplete")
        return std::nullopt;
    QVariantMap map;
    if (body.typeId() == QMetaType::QVariantMap)
        map = body.toMap();
    else if (body.typeId() == QMetaType::QJsonObject)
        map = body.toJsonObject().toVariantMap();
    else if (body.typeId() == QMetaType::QJsonValue && body.toJsonValue().isObject())
        map = body.toJsonValue().toObject().toVariantMap();
    else
        return std::nullopt;

    const QVariant status = map.value(QStringLiteral("status"));
    if (status.typeId() != QMetaType::QString)
        return std::nullopt;

    RenderReport report;
    if (status.toString() == u"success") {
        report.success = true;
        // A missing or non-numeric size leaves its field empty, yet the report still counts as a
        // success.
        report.height = numberValue(map.value(QStringLiteral("height")));
        report.width = numberValue(map.value(QStringLiteral("width")));
        return report;
    }
    // Any status text other than exactly "success" ends up here as a failure.
    const QVariant message = map.value(QStringLiteral("message"));
    report.message = message.typeId() == QMetaType::QString ? message.toString()
                                                            : QStringLiteral("Unknown JavaScript error");
    return report;
}

RenderReport RenderReport::navigationFailed(const QString& description)
{
    return RenderReport{false, QStringLiteral("WebView failed to load: ") + description, std::nullopt,
                        std::nullopt};
}

RenderReport RenderReport::contentProcessTerminated()
{
    return RenderReport{false, QStringLiteral("Web content process terminated"), std::nullopt, std::nullopt};
}

RenderReport RenderReport::timedOut()
{
    return RenderReport{false, QStringLiteral("Rendering timed out"), std::nullopt, std::nullopt};
}

} // namespace tarno::richtext
