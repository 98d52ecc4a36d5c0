#include "voice/TerminalWindows.h"
#include "voice/WaylandPasteKeyPoster.h"

#include <gtest/gtest.h>

using namespace tarno::voice;

namespace {

TEST(TerminalWindows, PasteKeysFollowTheWindowClass)
{
    struct Case
    {
        const char* instance;
        const char* windowClass;
        PasteKeys keys;
    };
    const Case cases[] = {
        {"xterm", "XTerm", PasteKeys::shiftInsert},
        {"urxvt", "URxvt", PasteKeys::shiftInsert},
        {"gnome-terminal-server", "Gnome-terminal", PasteKeys::controlShiftV},
        {"sakura", "Sakura", PasteKeys::controlShiftV},
        {"konsole", "konsole", PasteKeys::controlShiftV},
        {"Alacritty", "Alacritty", PasteKeys::controlShiftV},
        {"foot", "foot", PasteKeys::controlShiftV},
        {"kitty", "kitty", PasteKeys::controlShiftV},
        {"voice_paste_target", "voice_paste_target", PasteKeys::controlV},
        {"gedit", "Gedit", PasteKeys::controlV},
        // A name that merely contains a terminal's is no terminal.
        {"xterminal-notes", "Notes", PasteKeys::controlV},
        {"", "", PasteKeys::controlV},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pasteKeysForWindowClass(QString::fromLatin1(c.instance), QString::fromLatin1(c.windowClass)),
                  c.keys)
            << c.instance;
    }
}

TEST(TerminalWindows, TheFocusedWindowOfASwayTree)
{
    const QByteArray tree = R"({"type":"root","focused":false,"nodes":[
        {"type":"output","focused":false,"nodes":[
          {"type":"workspace","focused":false,"nodes":[
            {"type":"con","focused":false,"app_id":"gtk-entry"},
            {"type":"con","focused":true,"app_id":"foot"}],
           "floating_nodes":[]}]}]})";
    EXPECT_EQ(focusedSwayWindowClass(tree), QStringLiteral("foot"));
    // An XWayland window has no app id but its X11 class.
    const QByteArray xwayland = R"({"focused":false,"nodes":[],"floating_nodes":[
        {"focused":true,"app_id":null,"window_properties":{"class":"XTerm","instance":"xterm"}}]})";
    EXPECT_EQ(focusedSwayWindowClass(xwayland), QStringLiteral("XTerm"));
    EXPECT_TRUE(focusedSwayWindowClass(R"({"focused":false,"nodes":[]})").isEmpty());
    EXPECT_TRUE(focusedSwayWindowClass("not json").isEmpty());
}

} // namespace
