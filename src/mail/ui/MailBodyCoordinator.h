#pragma once

#include "richtext/RenderReport.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tarno::mail {

// What a mail body's page reports ("renderComplete" messages, a failed load,
// a dead content process), turned into one callback; and the key of the
// page last loaded.
class MailBodyCoordinator final
{
public:
    using RenderCompleteHandler =
        std::function<void(bool success, std::optional<QString> message, std::optional<double> height,
                           std::optional<double> width)>;

    RenderCompleteHandler renderCompleteHandler;
    std::optional<QString> lastContentHash;

    // Nothing unless the name is "renderComplete" and the body a non-empty
    // dictionary with a text "status".
    static std::optional<richtext::RenderReport> reportFromScriptMessage(const QString& name, const QVariant& body);

    void didReceiveScriptMessage(const QString& name, const QVariant& body);
    void didFailNavigation(const QString& description);
    void webContentProcessDidTerminate();
    void deliver(const richtext::RenderReport& report);
    void reset();
};

} // namespace tarno::mail
