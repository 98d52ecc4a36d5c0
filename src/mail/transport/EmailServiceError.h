#pragma once

#include "platform/Result.h"

#include <QString>

namespace tarno::mail {

// The failures of the mail service as the user reads them, in the interface
// language: each case puts its prefix before the payload, once.
class EmailServiceError final
{
public:
    enum class Kind
    {
        connectionFailed,
        authenticationFailed,
        invalidConfiguration,
        networkError, // around an underlying error
        parseError,
        messageTooLarge, // over the server's size limit; the text says both sizes
        messageGone,     // the folder on the server no longer holds the message
    };

    EmailServiceError() = default;
    static EmailServiceError connectionFailed(const QString& text) { return {Kind::connectionFailed, text, {}}; }
    static EmailServiceError authenticationFailed(const QString& text)
    {
        return {Kind::authenticationFailed, text, {}};
    }
    static EmailServiceError invalidConfiguration(const QString& text)
    {
        return {Kind::invalidConfiguration, text, {}};
    }
    static EmailServiceError networkError(const Error& underlying)
    {
        return {Kind::networkError, underlying.message, underlying};
    }
    static EmailServiceError parseError(const QString& text) { return {Kind::parseError, text, {}}; }
    static EmailServiceError messageTooLarge(const QString& text) { return {Kind::messageTooLarge, text, {}}; }
    static EmailServiceError messageGone() { return {Kind::messageGone, {}, {}}; }

    Kind kind() const { return m_kind; }
    // The text of the case (the underlying error's for networkError).
    const QString& payload() const { return m_payload; }
    const Error& underlying() const { return m_underlying; }
    QString errorDescription() const;

private:
    EmailServiceError(Kind kind, QString payload, Error underlying)
        : m_kind(kind), m_payload(std::move(payload)), m_underlying(std::move(underlying))
    {
    }

    Kind m_kind = Kind::connectionFailed;
    QString m_payload;
    Error m_underlying;
};

} // namespace tarno::mail
