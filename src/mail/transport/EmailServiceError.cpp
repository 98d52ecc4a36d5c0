#include "mail/transport/EmailServiceError.h"

#include "preferences/L10n.h"

namespace tarno::mail {

namespace {

// The case's prefix before the text, once: a payload that already starts
// with it (a session's message, a description passed on) keeps its own.
QString prefixed(const QString& format, const QString& payload)
{
    const QString prefix = preferences::formatted(format, {QString()});
    return payload.startsWith(prefix) ? payload : preferences::formatted(format, {payload});
}

} // namespace

QString EmailServiceError::errorDescription() const
{
    switch (m_kind) {
    case Kind::connectionFailed:
        return prefixed(preferences::localized(u"连接失败: %@"), m_payload);
    case Kind::authenticationFailed:
        return prefixed(preferences::localized(u"认证失败: %@"), m_payload);
    case Kind::invalidConfiguration:
        return prefixed(preferences::localized(u"配置无效: %@"), m_payload);
    case Kind::networkError:
        return prefixed(preferences::localized(u"网络错误: %@"), m_underlying.message);
    case Kind::parseError:
        return prefixed(preferences::localized(u"解析错误: %@"), m_payload);
    case Kind::messageTooLarge:
        return m_payload;
    case Kind::messageGone:
        return preferences::localized(u"邮件已不在服务器上");
    }
    return m_payload;
}

} // namespace tarno::mail
