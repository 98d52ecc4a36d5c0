/*
 * Turns language codes, permission states and desktop shortcut bindings into the wording the
 * settings pages show, and compares the results with fixed tables. Language codes map to
 * translation keys; a microphone status or an accessibility gap maps to a row of text, symbol,
 * tint and buttons. A portal binding passed along with the gap changes the row's wording, and the
 * same binding goes into a separate note for the shortcut pages. Each check is a plain call with
 * its inputs as arguments, so no window is opened and the cases do not depend on their order.
 */
#include "settings/PermissionRows.h"
#include "settings/ShortcutNames.h"

#include <gtest/gtest.h>

using namespace tarno;

TEST(ShortcutNames, LanguageHintKeys)
{
    // A code without a guide of its own, here "nospeech" and the empty string, gets the same key
    // as "auto" and not an empty one.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"zh", u"onboarding.usage.guide.chinese"}, {u"en", u"onboarding.usage.guide.english"},
        {u"yue", u"onboarding.usage.guide.cantonese"}, {u"ja", u"onboarding.usage.guide.japanese"},
        {u"ko", u"onboarding.usage.guide.korean"}, {u"auto", u"onboarding.usage.guide.auto"},
        {u"nospeech", u"onboarding.usage.guide.auto"}, {u"", u"onboarding.usage.guide.auto"}};
    for (const auto& [language, key] : cases)
        EXPECT_EQ(settings::languageHintKey(QString::fromUtf16(language)), QString::fromUtf16(key));
}

TEST(PermissionRows, MicrophoneAndAccessibility)
{
    struct Case
    {
        int status;
        const char16_t* text;
        bool granted;
    };
    // Only status 3 counts as granted. 7 lies outside the known 0 to 3 and must give the "unknown"
    // text with the same cross and buttons as a refusal.
    const Case cases[] = {{0, u"未请求", false}, {1, u"受限", false}, {2, u"已拒绝", false}, {3, u"已授权", true},
                          {7, u"未知", false}};
    for (const Case& c : cases) {
        const settings::PermissionRow row = settings::microphonePermissionRow(c.status);
        EXPECT_EQ(row.statusText, QString::fromUtf16(c.text)) << c.status;
        EXPECT_EQ(row.symbol, c.granted ? u"checkmark.circle.fill" : u"xmark.circle.fill") << c.status;
        // Both buttons follow the one condition: they show together while access is lacking and
        // vanish together once it is granted.
        EXPECT_EQ(row.requestButton, !c.granted);
        EXPECT_EQ(row.settingsButton, !c.granted);
    }
    using Missing = platform::AccessibilityTrust::Missing;
    // With nothing missing there is nothing to set up, so the row offers no button.
    EXPECT_FALSE(settings::accessibilityPermissionRow(Missing::none).settingsButton);
    struct Gap
    {
        Missing missing;
        const char16_t* button;
    };
    // These gaps belong to the X server and read as not authorized, while the Wayland gaps below
    // read as needing setup. That is why the two groups are checked in separate loops.
    const Gap gaps[] = {
        {Missing::display, u"没有 X11 显示：请在 X11 桌面会话中运行"},
        {Missing::xinput22, u"缺少 XInput 2.2：请使用支持它的 X 服务器"},
        {Missing::xtest, u"缺少 XTEST：请在 X 服务器中启用 XTEST 扩展"},
    };
    // On Wayland without the portal's shortcuts the row names the command to
    // bind, quoted whole, and the way the paste goes.
    for (const Gap gap : {Gap{Missing::waylandShortcut,
                              u"桌面不提供全局快捷键：请绑定命令“tarno --push-to-talk=toggle”；粘贴经虚拟键盘"},
                          Gap{Missing::waylandShortcutPortalPaste,
                              u"桌面不提供全局快捷键：请绑定命令“tarno --push-to-talk=toggle”；粘贴经 RemoteDesktop 门户"},
                          Gap{Missing::waylandShortcutAndPaste,
                              u"桌面不提供全局快捷键：请绑定命令“tarno --push-to-talk=toggle”；文本留在剪贴板"}}) {
        // Called without a binding, so the wording rests on the gap alone. The three Wayland gaps
        // share the command to bind and differ only in how the text gets pasted.
        const settings::PermissionRow row = settings::accessibilityPermissionRow(gap.missing);
        EXPECT_EQ(row.statusText, u"需要设置");
        EXPECT_EQ(row.tint, settings::PermissionRow::Tint::red);
        EXPECT_TRUE(row.settingsButton);
        EXPECT_EQ(row.settingsButtonText, QString::fromUtf16(gap.button));
    }
    for (const Gap& gap : gaps) {
        const settings::PermissionRow untrusted = settings::accessibilityPermissionRow(gap.missing);
        EXPECT_EQ(untrusted.statusText, u"未授权");
        EXPECT_TRUE(untrusted.settingsButton);
        // The button text tells the user what to change; there is no permission to ask for, so the
        // request button stays away.
        EXPECT_FALSE(untrusted.requestButton);
        EXPECT_EQ(untrusted.settingsButtonText, QString::fromUtf16(gap.button));
    }
}

// Where the desktop portal decides the key, the row and the shortcut pages
// say what it bound or why nothing is, and where the key is changed.
TEST(PermissionRows, WhereTheDesktopDecidesTheKey)
{
    using Missing = platform::AccessibilityTrust::Missing;
    using State = platform::DesktopShortcutStatus::State;
    // Key code 9 with modifier 0x80000 is the shortcut the notes spell as Alt+V. It stays the same
    // for every case, so a note changes only with the binding.
    const quint16 v = 9;
    const quint64 alt = 0x80000;
    struct Case
    {
        Missing gap;
        platform::DesktopShortcutStatus::Binding desktop;
        // True only when all three hold: the state is bound, the desktop named a key, and the text
        // can be pasted. Dropping any one turns the row red, as the cases with an empty key and
        // with the clipboard only show.
        bool granted;
        const char16_t* button;
        const char16_t* note;
    };
    // The note compares the desktop's key with the one set here, ignoring case and spaces: "alt +
    // v" matches Alt+V, while "Super+D" does not and adds that it is not the Alt+V set here.
    const Case cases[] = {
        {Missing::waylandShortcut, {State::bound, QStringLiteral("Alt+V")}, true,
         u"桌面门户：Alt+V（在系统设置中更改）；粘贴经虚拟键盘",
         u"按键由桌面决定：桌面门户绑定的是 Alt+V，请在系统设置中更改。"},
        // The desktop's own words for our key are still our key.
        {Missing::waylandShortcut, {State::bound, QStringLiteral("alt + v")}, true,
         u"桌面门户：alt + v（在系统设置中更改）；粘贴经虚拟键盘",
         u"按键由桌面决定：桌面门户绑定的是 alt + v，请在系统设置中更改。"},
        // The portal's answer and the paste path of GNOME and KDE Plasma.
        {Missing::waylandShortcutPortalPaste, {State::bound, QStringLiteral("Super+D")}, true,
         u"桌面门户：Super+D（在系统设置中更改）；粘贴经 RemoteDesktop 门户",
         u"按键由桌面决定：桌面门户绑定的是 Super+D，不是这里设置的 Alt+V，请在系统设置中更改。"},
        // Bound without a key (KDE when another component holds it): nothing
        // to press yet.
        {Missing::waylandShortcutPortalPaste, {State::bound, QString()}, false,
         u"桌面门户：未指定（在系统设置中更改）；粘贴经 RemoteDesktop 门户",
         u"按键由桌面决定：桌面门户尚未为它指定按键，请在系统设置中指定。"},
        // Bound, but nothing can type the text: not granted.
        {Missing::waylandShortcutAndPaste, {State::bound, QStringLiteral("Alt+V")}, false,
         u"桌面门户：Alt+V（在系统设置中更改）；文本留在剪贴板",
         u"按键由桌面决定：桌面门户绑定的是 Alt+V，请在系统设置中更改。"},
        {Missing::waylandShortcut, {State::asking, QString()}, false, u"正在向桌面门户申请快捷键…；粘贴经虚拟键盘",
         u"正在向桌面门户申请全局快捷键…"},
        {Missing::waylandShortcutPortalPaste, {State::declined, QString()}, false,
         u"门户快捷键被拒绝：请绑定命令“tarno --push-to-talk=toggle”；粘贴经 RemoteDesktop 门户",
         u"桌面门户的全局快捷键被拒绝：请在系统设置中为命令“tarno --push-to-talk=toggle”绑定一个快捷键"},
        {Missing::waylandShortcutAndPaste, {State::failed, QString()}, false,
         u"门户未能绑定快捷键：请绑定命令“tarno --push-to-talk=toggle”；文本留在剪贴板",
         u"桌面门户未能绑定全局快捷键：请在系统设置中为命令“tarno --push-to-talk=toggle”绑定一个快捷键"},
        // No portal: the key binding of the command, as without one.
        {Missing::waylandShortcut, {State::unavailable, QString()}, false,
         u"桌面不提供全局快捷键：请绑定命令“tarno --push-to-talk=toggle”；粘贴经虚拟键盘", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.button).toStdString());
        const settings::PermissionRow row = settings::accessibilityPermissionRow(c.gap, c.desktop);
        EXPECT_EQ(row.tint, c.granted ? settings::PermissionRow::Tint::green : settings::PermissionRow::Tint::red);
        EXPECT_EQ(row.statusText, c.granted ? u"已授权" : u"需要设置");
        // Unlike the microphone row, this one keeps its button even when granted, because it also
        // tells where the key is changed.
        EXPECT_TRUE(row.settingsButton);
        EXPECT_EQ(row.settingsButtonText, QString::fromUtf16(c.button));
        EXPECT_EQ(settings::desktopShortcutNote(c.desktop, v, alt), QString::fromUtf16(c.note));
    }
    // An X11 session watches the keys itself, whatever the status holds.
    const platform::DesktopShortcutStatus::Binding bound{State::bound, QStringLiteral("Alt+V")};
    // The gap decides before the binding does: with nothing missing, or with an X11 gap, a bound
    // portal key must not alter the row.
    EXPECT_FALSE(settings::accessibilityPermissionRow(Missing::none, bound).settingsButton);
    EXPECT_EQ(settings::accessibilityPermissionRow(Missing::xtest, bound).settingsButtonText,
              u"缺少 XTEST：请在 X 服务器中启用 XTEST 扩展");
    // An unused portal gives an empty note, as an unavailable one does in the table.
    EXPECT_TRUE(settings::desktopShortcutNote({State::unused, {}}, v, alt).isEmpty());
}
