#include "settings/PermissionRows.h"

#include "preferences/L10n.h"

namespace tarno::settings {
namespace {

PermissionRow missing(const QString& text, bool request)
{
    return {QStringLiteral("xmark.circle.fill"), PermissionRow::Tint::red, text, request, true,
            preferences::localized(u"打开设置")};
}

PermissionRow granted(const QString& text)
{
    return {QStringLiteral("checkmark.circle.fill"), PermissionRow::Tint::green, text, false, false, QString()};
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

PermissionRow accessibilityPermissionRow(platform::AccessibilityTrust::Missing gap)
{
    using Missing = platform::AccessibilityTrust::Missing;
    if (gap == Missing::none)
        return granted(preferences::localized(u"已授权"));
    PermissionRow row = missing(preferences::localized(u"未授权"), false);
    switch (gap) {
    case Missing::display:
        row.settingsButtonText = preferences::localized(u"没有 X11 显示：请在 X11 桌面会话中运行");
        break;
    case Missing::xinput22:
        row.settingsButtonText = preferences::localized(u"缺少 XInput 2.2：请使用支持它的 X 服务器");
        break;
    case Missing::xtest:
        row.settingsButtonText = preferences::localized(u"缺少 XTEST：请在 X 服务器中启用 XTEST 扩展");
        break;
    case Missing::waylandShortcut:
    case Missing::waylandShortcutPortalPaste:
        row.statusText = preferences::localized(u"需要设置");
        row.settingsButtonText =
            preferences::localized(u"Wayland 会话：全局快捷键需要桌面门户，或在系统设置中绑定 tarno --push-to-talk");
        break;
    case Missing::waylandShortcutAndPaste:
        row.statusText = preferences::localized(u"需要设置");
        row.settingsButtonText = preferences::localized(u"Wayland 会话：请在系统设置中绑定 tarno --push-to-talk；文本将留在剪贴板");
        break;
    case Missing::none:
        break;
    }
    return row;
}

} // namespace tarno::settings
