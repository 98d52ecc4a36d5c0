/*
 * Turns what a mail page reports into one callback. Script messages are checked and parsed by
 * reportFromScriptMessage(), while a failed navigation and a dead content process become
 * ready-made reports; all three end in deliver(), which calls the handler if one is set. A
 * malformed script message is dropped without a call.
 */
#include "mail/ui/MailBodyCoordinator.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

// Accepts numeric types alone and converts no text: 640 gives 640.0, while the string "640", a
// bool or a missing value gives nullopt.
std::optional<double> numberValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<richtext::RenderReport> MailBodyCoordinator::reportFromScriptMessage(const QString& name,
                                                                                   const QVariant& body)
{
    if (name != u"renderComplete")
        return std::nullopt;
    // The body may arrive in any of three Qt forms; they are brought to one map so that the checks
    // below exist once.
    QVariantMap map;
    if (body.typeId() == QMetaType::QVariantMap)
        map = body.toMap();
    else if (body.typeId() == QMetaType::QJsonObject)
        map = body.toJsonObject().toVariantMap();
    else if (body.typeId() == QMetaType::QJsonValue && body.toJsonValue().isObject())
        map = body.toJsonValue().toObject().toVariantMap();
    else
        return std::nullopt;
    if (map.isEmpty())
        return std::nullopt;

    const QVariant status = map.value(u"status"_s);
    if (status.typeId() != QMetaType::QString)
        return std::nullopt;

    richtext::RenderReport report;
    if (status.toString() == u"success") {
        report.success = true;
        // A missing or non-numeric size leaves the field empty but the report still counts as a
        // success.
        report.height = numberValue(map.value(u"height"_s));
        report.width = numberValue(map.value(u"width"_s));
        return report;
    }
    // Any status text other than "success" lands here as a failure.
    const QVariant message = map.value(u"message"_s);
    report.message = message.typeId() == QMetaType::QString ? message.toString() : u"Unknown error"_s;
    return report;
}

void MailBodyCoordinator::didReceiveScriptMessage(const QString& name, const QVariant& body)
{
    if (const auto report = reportFromScriptMessage(name, body))
        deliver(*report);
}

void MailBodyCoordinator::didFailNavigation(const QString& description)
{
    deliver(richtext::RenderReport::navigationFailed(description));
}

void MailBodyCoordinator::webContentProcessDidTerminate()
{
    deliver(richtext::RenderReport::contentProcessTerminated());
}

void MailBodyCoordinator::deliver(const richtext::RenderReport& report)
{
    if (renderCompleteHandler)
        renderCompleteHandler(report.success, report.message, report.height, report.width);
}

// With the handler gone, reports that still arrive are ignored by deliver().
void MailBodyCoordinator::reset()
{
    renderCompleteHandler = nullptr;
    lastContentHash.reset();
}

} // namespace tarno::mail
