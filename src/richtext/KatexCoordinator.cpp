/*
 * Brings three kinds of web view event together in deliver(), which unpacks the report into the
 * handler's arguments.
 */
#include "richtext/KatexCoordinator.h"

namespace tarno::richtext {

void KatexCoordinator::didReceiveScriptMessage(const QString& name, const QVariant& body)
{
    // A message that yields no report is ignored.
    if (const auto report = RenderReport::fromScriptMessage(name, body))
        deliver(*report);
}

void KatexCoordinator::didFailNavigation(const QString& description)
{
    deliver(RenderReport::navigationFailed(description));
}

void KatexCoordinator::webContentProcessDidTerminate()
{
    deliver(RenderReport::contentProcessTerminated());
}

void KatexCoordinator::deliver(const RenderReport& report)
{
    // Calling an empty std::function throws, so without a handler the report is dropped.
    if (renderCompleteHandler)
        renderCompleteHandler(report.success, report.message, report.height, report.width);
}

} // namespace tarno::richtext
