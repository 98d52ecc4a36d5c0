/*
 * Builds the permission rows from platform state, starting from two base shapes, missing() and
 * granted(). The microphone row depends on a status number alone, while the accessibility row
 * depends on the gap and, for the Wayland gaps, also on the desktop's answer for the shortcut. A
 * Wayland gap can therefore still give a granted row, and its settings button carries the
 * explanation either way.
 */
#include "settings/PermissionRows.h"

#include "preferences/L10n.h"

namespace tarno::settings {
namespace {

// The red base row has its settings button shown with a general label, which
// accessibilityPermissionRow() replaces with a specific text. The request argument decides only
// whether the request button appears.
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

QString desktopTriggerText(const platform::DesktopShortcutStatus::Binding& desktop)
{
    return desktop.trigger.isEmpty() ? preferences::localized(u"未指定") : desktop.trigger;
}

PermissionRow accessibilityPermissionRow(platform::AccessibilityTrust::Missing gap,
                                         const platform::DesktopShortcutStatus::Binding& desktop)
{
    using Missing = platform::AccessibilityTrust::Missing;
    using State = platform::DesktopShortcutStatus::State;
    if (gap == Missing::none)
        return granted(preferences::localized(u"已授权"));
    if (gap == Missing::waylandShortcut || gap == Missing::waylandShortcutPortalPaste ||
        gap == Missing::waylandShortcutAndPaste) {
        // What the desktop answered for the key, then the way the paste goes.
        const bool keyBound = desktop.state == State::bound && !desktop.trigger.isEmpty();
        // Only waylandShortcutAndPaste leaves the text on the clipboard for the user to paste.
        const bool typing = gap != Missing::waylandShortcutAndPaste;
        // Green needs both halves. A bound "Alt+V" with waylandShortcut is granted; the same key
        // with waylandShortcutAndPaste is not, nor is a bound key whose trigger is empty.
        PermissionRow row = keyBound && typing ? granted(preferences::localized(u"已授权"))
                                               : missing(preferences::localized(u"需要设置"), false);
        // The button says where the key is decided, so it shows when granted
        // too; its texts are short, as a button does not wrap.
        row.settingsButton = true;
        const QString command = platform::DesktopShortcutStatus::bindingCommand();
        QString shortcut;
        switch (desktop.state) {
        case State::bound:
            shortcut = preferences::localizedFormat(u"桌面门户：%@（在系统设置中更改）", {desktopTriggerText(desktop)});
            break;
        case State::asking:
            shortcut = preferences::localized(u"正在向桌面门户申请快捷键…");
            break;
        case State::declined:
            shortcut = preferences::localizedFormat(u"门户快捷键被拒绝：请绑定命令“%@”", {command});
            break;
        case State::failed:
            shortcut = preferences::localizedFormat(u"门户未能绑定快捷键：请绑定命令“%@”", {command});
            break;
        // Both states mean that no portal shortcut serves here, so they share one text naming the
        // command to bind.
        case State::unused:
        case State::unavailable:
            shortcut = preferences::localizedFormat(u"桌面不提供全局快捷键：请绑定命令“%@”", {command});
            break;
        }
        QString paste;
        switch (gap) {
        case Missing::waylandShortcut:
            paste = preferences::localized(u"粘贴经虚拟键盘");
            break;
        case Missing::waylandShortcutPortalPaste:
            paste = preferences::localized(u"粘贴经 RemoteDesktop 门户");
            break;
        // Only waylandShortcutAndPaste gets here, as the enclosing test admits just three gaps and
        // two are handled above.
        default:
            paste = preferences::localized(u"文本留在剪贴板");
            break;
        }
        // The key's part comes first and the paste's part second, so a bound key with virtual
        // keyboard paste names its trigger and then the paste route.
        row.settingsButtonText = preferences::localizedFormat(u"%@；%@", {shortcut, paste});
        return row;
    }
    // Only the gaps outside Wayland remain from here on. They offer no request button, and each
    // puts its own advice on the settings button.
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
    // These values have already returned above. Naming them instead of using a default lets a
    // compiler warn when an enumerator is added.
    case Missing::waylandShortcut:
    case Missing::waylandShortcutPortalPaste:
    case Missing::waylandShortcutAndPaste:
    case Missing::none:
        break;
    }
    return row;
}

} // namespace tarno::settings
