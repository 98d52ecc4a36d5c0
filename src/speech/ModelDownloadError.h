#pragma once

#include "platform/Result.h"

#include <QString>

#include <optional>

namespace tarno::speech {

// Failures of a model download, with localised descriptions.
class ModelDownloadError final
{
public:
    enum class Case
    {
        downloadFailed = 311,
        invalidURL = 312,
    };

    static ModelDownloadError downloadFailed(QString message);
    static ModelDownloadError invalidURL();

    Case errorCase() const { return m_case; }
    const QString& message() const { return m_message; }
    // "model.download.error" around the message, or
    // "model.download.error.invalid.url".
    QString localizedDescription() const;
    // code = the case's number, message = the description.
    Error toError() const;
    static std::optional<Case> caseOf(const Error& error);

private:
    ModelDownloadError(Case errorCase, QString message);

    Case m_case;
    QString m_message;
};

} // namespace tarno::speech
