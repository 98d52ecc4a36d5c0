#include "settings/PermissionRows.h"

#include "preferences/L10n.h"

namespace tarno::settings {
namespace {

PermissionRow missing(const QString& text, bool request)
{
    return {QStringLiteral("xmark.circle.fill"), PermissionRow::Tint::red, text, request, true};
}

PermissionRow granted(const QString& text)
{
    return {QStringLiteral("checkmark.circle.fill"), PermissionRow::Tint::green, text, false, false};
}

} // namespace

PermissionRow microphonePermissionRow(int status)
{
    switch (status) {
    case 0: return missing(QStringLiteral("未请求"), true);
    case 1: return missing(QStringLiteral("受限"), true);
    case 2: return missing(QStringLiteral("已拒绝"), true);
    case 3: return granted(QStringLiteral("已授权"));
    default: return missing(QStringLiteral("未知"), true);
    }
}

PermissionRow accessibilityPermissionRow(bool trusted)
{
    if (trusted)
        return granted(preferences::localized(u"已授权"));
    return missing(preferences::localized(u"未授权"), false);
}

} // namespace tarno::settings
