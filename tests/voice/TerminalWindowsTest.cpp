/*
 * Checks how the paste keys are chosen from a window's class and how the window to paste into is
 * found in sway's JSON layout tree. Both are plain functions run on fixed input, so neither an X
 * server nor sway has to be running. The class read from the tree is the kind of name the first
 * function takes, such as foot.
 */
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
    // Whole names count: xterminal-notes begins with xterm and still gets Control+V, which is also
    // the answer for empty names.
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

TEST(TerminalWindows, ThePasteWindowOfASwayTree)
{
    // The workspace last focused our waveform window (pid 42), before it foot.
    const QByteArray tree = R"({"id":1,"type":"root","focused":false,"focus":[3],"nodes":[
        {"id":3,"type":"output","focused":false,"focus":[4],"nodes":[
          {"id":4,"type":"workspace","focused":false,"focus":[7,6,5],"nodes":[
            {"id":5,"type":"con","focused":false,"app_id":"gtk-entry","pid":10,"nodes":[]},
            {"id":6,"type":"con","focused":false,"app_id":"foot","pid":11,"nodes":[]}],
           "floating_nodes":[
            {"id":7,"type":"floating_con","focused":true,"app_id":"tarno","pid":42,"nodes":[]}]}]}]})";
    // The focus list [7,6,5] runs from the latest to the earliest. 7 has our pid 42 and is passed
    // over, so 6 comes next; it is not focused, since our window still is.
    const SwayWindow behindOurs = swayPasteWindow(tree, 42);
    EXPECT_EQ(behindOurs.id, 6);
    EXPECT_EQ(behindOurs.windowClass, QStringLiteral("foot"));
    EXPECT_FALSE(behindOurs.focused);
    // Someone else's focused window is the target as it is.
    const SwayWindow focused = swayPasteWindow(tree, 99);
    // No window here has pid 99, so 7 is taken, although it floats.
    EXPECT_EQ(focused.id, 7);
    EXPECT_TRUE(focused.focused);

    // An XWayland window has no app id but its X11 class.
    const QByteArray xwayland = R"({"id":1,"focused":false,"focus":[2],"nodes":[],"floating_nodes":[
        {"id":2,"focused":true,"pid":5,"window_properties":{"class":"XTerm","instance":"xterm"},"nodes":[]}]})";
    EXPECT_EQ(swayPasteWindow(xwayland, 42).windowClass, QStringLiteral("XTerm"));
    // An id of -1 means no window was found; input that is not JSON gives the same.
    EXPECT_EQ(swayPasteWindow(R"({"id":1,"focused":false,"nodes":[]})", 42).id, -1);
    EXPECT_EQ(swayPasteWindow("not json", 42).id, -1);
}

} // namespace
