#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace tarno::richtext {

// What a KaTeX page reported through "renderComplete", or why it never could.
struct RenderReport
{
    bool success = false;
    std::optional<QString> message;
    std::optional<double> height;
    std::optional<double> width;

    // Nothing unless the message is "renderComplete" with a dictionary body
    // that has a text "status".
    static std::optional<RenderReport> fromScriptMessage(const QString& name, const QVariant& body);
    static RenderReport navigationFailed(const QString& description);
    static RenderReport contentProcessTerminated();
    static RenderReport timedOut();
};

} // namespace tarno::richtext
