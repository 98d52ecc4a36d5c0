/*
 * Chooses the paste key combination for a window by looking up its two names in fixed lists of
 * terminals, with Control+V as the answer when neither is listed.
 */
#include "voice/TerminalWindows.h"

#include <QStringView>

#include <array>

namespace tarno::voice {
namespace {

// Terminals whose Shift+Insert pastes the primary selection and that have
// no Control+Shift+V by default.
constexpr std::array<QStringView, 6> kShiftInsertTerminals{
    u"xterm", u"uxterm", u"rxvt", u"urxvt", u"rxvt-unicode", u"aterm",
};

// Terminals that paste the clipboard with Control+Shift+V (VTE terminals,
// Konsole, kitty, Alacritty, foot and others).
constexpr std::array<QStringView, 36> kControlShiftVTerminals{
    u"gnome-terminal",  u"gnome-terminal-server", u"org.gnome.terminal", u"kgx",
    u"org.gnome.console", u"konsole",            u"org.kde.konsole",    u"yakuake",
    u"kitty",           u"alacritty",            u"foot",               u"footclient",
    u"sakura",          u"xfce4-terminal",       u"terminator",         u"tilix",
    u"com.gexperts.tilix", u"lxterminal",        u"mate-terminal",      u"qterminal",
    u"terminology",     u"wezterm",              u"org.wezfurlong.wezterm", u"st",
    u"st-256color",     u"guake",                u"tilda",              u"cool-retro-term",
    u"deepin-terminal", u"ptyxis",               u"org.gnome.ptyxis",   u"blackbox",
    u"contour",         u"ghostty",              u"com.mitchellh.ghostty", u"lxqt-terminal",
};

bool listed(QStringView name, auto const& names)
{
    // Whole names are compared, without regard to case: XTerm matches xterm, while a short entry
    // such as st does not match longer names that merely contain it.
    for (const QStringView entry : names) {
        if (name.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

PasteKeys pasteKeysForWindowClass(const QString& instance, const QString& windowClass)
{
    // Both names are tried against the Shift+Insert list before the other list is consulted, so a
    // match here wins even if the other name is in the second list.
    for (const QString& name : {instance, windowClass}) {
        if (listed(name, kShiftInsertTerminals))
            return PasteKeys::shiftInsert;
    }
    for (const QString& name : {instance, windowClass}) {
        if (listed(name, kControlShiftVTerminals))
            return PasteKeys::controlShiftV;
    }
    // An empty name matches no entry, so a window without names ends here too.
    return PasteKeys::controlV;
}

} // namespace tarno::voice
