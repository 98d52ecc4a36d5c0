/*
 * Copies the runtime's message into a QString before releasing the status, because that frees the
 * text.
 */
#include "speech/OrtStatus.h"

namespace tarno::speech {

QString takeStatusMessage(const ort::Api& api, OrtStatus* status)
{
    const char* message = api.GetErrorMessage(status);
    QString text = message && *message ? QString::fromUtf8(message) : QStringLiteral(u"未知错误");
    api.ReleaseStatus(status);
    return text;
}

} // namespace tarno::speech
