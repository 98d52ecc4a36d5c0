#pragma once

#include "richtext/RenderReport.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tarno::richtext {

// Turns what a KaTeX page's web view reports (its "renderComplete" messages,
// a failed load, a dead content process) into one callback.
class KatexCoordinator final
{
public:
    using RenderCompleteHandler =
        std::function<void(bool success, std::optional<QString> message, std::optional<double> height,
                           std::optional<double> width)>;

    RenderCompleteHandler renderCompleteHandler;

    void didReceiveScriptMessage(const QString& name, const QVariant& body);
    void didFailNavigation(const QString& description);
    void webContentProcessDidTerminate();
    void deliver(const RenderReport& report);
};

} // namespace tarno::richtext
