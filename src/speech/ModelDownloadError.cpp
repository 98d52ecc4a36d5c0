/*
 * Builds download errors and converts them to the general error type and back to a case. Only the
 * number survives as a case; the message is put into localised text during conversion.
 */
#include "speech/ModelDownloadError.h"

#include "preferences/L10n.h"

namespace tarno::speech {

ModelDownloadError::ModelDownloadError(Case errorCase, QString message)
    : m_case(errorCase), m_message(std::move(message))
{
}

ModelDownloadError ModelDownloadError::downloadFailed(QString message)
{
    return ModelDownloadError(Case::downloadFailed, std::move(message));
}

ModelDownloadError ModelDownloadError::invalidURL()
{
    return ModelDownloadError(Case::invalidURL, {});
}

QString ModelDownloadError::localizedDescription() const
{
    if (m_case == Case::invalidURL)
        return preferences::localized(u"model.download.error.invalid.url");
    return preferences::localizedFormat(u"model.download.error", {m_message});
}

Error ModelDownloadError::toError() const
{
    return Error{static_cast<int>(m_case), localizedDescription()};
}

// Matches on the code alone, so other errors must not use 311 or 312; any other code gives no
// case.
std::optional<ModelDownloadError::Case> ModelDownloadError::caseOf(const Error& error)
{
    if (error.code == static_cast<int>(Case::downloadFailed))
        return Case::downloadFailed;
    if (error.code == static_cast<int>(Case::invalidURL))
        return Case::invalidURL;
    return std::nullopt;
}

} // namespace tarno::speech
