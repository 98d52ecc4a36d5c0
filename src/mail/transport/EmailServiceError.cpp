#include "mail/transport/EmailServiceError.h"

namespace tarno::mail {

QString EmailServiceError::errorDescription() const
{
    switch (m_kind) {
    case Kind::connectionFailed:
        return QStringLiteral("连接失败: ") + m_payload;
    case Kind::authenticationFailed:
        return QStringLiteral("认证失败: ") + m_payload;
    case Kind::invalidConfiguration:
        return QStringLiteral("配置无效: ") + m_payload;
    case Kind::networkError:
        return QStringLiteral("网络错误: ") + m_underlying.message;
    case Kind::parseError:
        return QStringLiteral("解析错误: ") + m_payload;
    }
    return m_payload;
}

} // namespace tarno::mail
