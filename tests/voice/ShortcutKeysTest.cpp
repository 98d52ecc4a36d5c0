/*
 * Checks the conversions between a stored shortcut, which is a key code with modifier bits, and
 * the forms it takes elsewhere: X11 keysyms, Qt key events, the text shown to the user and the
 * triggers asked of the desktop portal. The tests call plain functions with fixed values, so they
 * need no display or event loop and share no state. Most expectations sit in tables, and a failing
 * row prints its key code, keysym or Qt key. Each conversion has a table of its own, so a change
 * to one key may touch several.
 */
#include "voice/ShortcutKeys.h"

#include <QKeyEvent>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace tarno::voice;

namespace {

TEST(ShortcutKeys, StoredCodesMapToTheirX11KeysAndBack)
{
    struct Case
    {
        quint16 keyCode;
        quint32 keysym;
    };
    // These pairs must hold in both directions. Left and right keys have codes of their own, as 59
    // and 62 for Control, and code 0 is the A key, so 0 cannot stand for no key.
    const QList<Case> cases = {
        {0, XK_a},        {9, XK_v},           {13, XK_w},         {49, XK_space}, {36, XK_Return},
        {53, XK_Escape},  {59, XK_Control_L},  {62, XK_Control_R}, {58, XK_Alt_L}, {55, XK_Super_L},
        {56, XK_Shift_L}, {63, XF86XK_WakeUp}, {122, XK_F1},       {123, XK_Left}, {29, XK_0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCodeForKeysym(c.keysym), c.keyCode) << c.keysym;
        EXPECT_EQ(keysymForKeyCode(c.keyCode), c.keysym) << c.keyCode;
    }
    // This direction takes several keysyms to one code: v and V both give 9, while 9 gives back
    // only the small v.
    EXPECT_EQ(keyCodeForKeysym(XK_V), 9) << "Shift or Caps Lock gives the capital";
    EXPECT_EQ(keyCodeForKeysym(XK_exclam), 18) << "Shift+1";
    // 0 is X11's NoSymbol. The result is an empty optional, since a returned 0 would mean A.
    EXPECT_FALSE(keyCodeForKeysym(0).has_value());
    EXPECT_FALSE(keysymForKeyCode(65535).has_value()) << "Control alone is no key";
}

// The side of the keyboard is dropped here, as the modifier bits do not record it; a key that is
// no modifier gives 0.
TEST(ShortcutKeys, ModifierKeysGiveTheirStoredBits)
{
    EXPECT_EQ(modifierBitForKeysym(XK_Shift_R), modifier::shift);
    EXPECT_EQ(modifierBitForKeysym(XK_Control_L), modifier::control);
    EXPECT_EQ(modifierBitForKeysym(XK_Alt_R), modifier::option);
    EXPECT_EQ(modifierBitForKeysym(XK_Super_L), modifier::command);
    EXPECT_EQ(modifierBitForKeysym(XF86XK_WakeUp), modifier::function);
    EXPECT_EQ(modifierBitForKeysym(XK_v), 0u);
}

TEST(ShortcutKeys, QtKeyEventsBecomeStoredEvents)
{
    struct Case
    {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeKeysym;
        ShortcutKeyEvent expected;
    };
    // A native keysym of 0 leaves only the Qt key to go by: Key_Control then counts as the left
    // key, 59. With XK_Control_R the same Qt key gives 62, so the keysym decides there. A key that
    // neither identifies is still an event, with keycode::unknown.
    const QList<Case> cases = {
        {QEvent::KeyPress, Qt::Key_V, Qt::AltModifier, XK_v, {KeyEventType::keyDown, 9, modifier::option}},
        {QEvent::KeyRelease, Qt::Key_V, Qt::NoModifier, 0, {KeyEventType::keyUp, 9, 0}},
        {QEvent::KeyPress,
         Qt::Key_Space,
         Qt::AltModifier | Qt::ControlModifier,
         0,
         {KeyEventType::keyDown, 49, modifier::option | modifier::control}},
        // A modifier's own bit follows its direction, whatever Qt reports.
        {QEvent::KeyPress,
         Qt::Key_Control,
         Qt::NoModifier,
         0,
         {KeyEventType::flagsChanged, 59, modifier::control}},
        {QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 0, {KeyEventType::flagsChanged, 59, 0}},
        {QEvent::KeyPress,
         Qt::Key_Control,
         Qt::ControlModifier,
         XK_Control_R,
         {KeyEventType::flagsChanged, 62, modifier::control}},
        {QEvent::KeyPress,
         Qt::Key_Meta,
         Qt::MetaModifier,
         0,
         {KeyEventType::flagsChanged, 55, modifier::command}},
        {QEvent::KeyPress,
         Qt::Key_WakeUp,
         Qt::NoModifier,
         XF86XK_WakeUp,
         {KeyEventType::flagsChanged, 63, modifier::function}},
        {QEvent::KeyPress,
         Qt::Key_Exclam,
         Qt::ShiftModifier,
         XK_exclam,
         {KeyEventType::keyDown, 18, modifier::shift}},
        {QEvent::KeyPress,
         Qt::Key_Launch5,
         Qt::NoModifier,
         0x1234567,
         {KeyEventType::keyDown, keycode::unknown, 0}},
    };
    for (const Case& c : cases) {
        // The keysym goes in as the native virtual key, which is where Qt reports it on X11; the
        // scan code and native modifiers are left at 0.
        const QKeyEvent event(c.type, c.key, c.modifiers, 0, c.nativeKeysym, 0);
        EXPECT_EQ(shortcutEventFromQt(event), c.expected) << c.key;
    }
    // Composed text arrives with key 0 and no keysym. It gives no event, where an unknown key
    // gives one.
    const QKeyEvent composing(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("é"));
    EXPECT_FALSE(shortcutEventFromQt(composing).has_value());
}

TEST(ShortcutKeys, KeysCarryTheirLinuxNames)
{
    struct Case
    {
        quint16 keyCode;
        const char16_t* name;
    };
    // A code without a name falls back to 键 and its decimal value, so keycode::unknown shows as
    // 键65534. That is one below 65535, the code of Control alone, which does have a name.
    const QList<Case> cases = {
        // Letters, all of them named (W, X, Y, Z too).
        {0, u"A"}, {9, u"V"}, {11, u"B"}, {13, u"W"}, {7, u"X"}, {16, u"Y"}, {6, u"Z"}, {46, u"M"},
        // Digits, in their odd ANSI order.
        {18, u"1"}, {23, u"5"}, {22, u"6"}, {29, u"0"},
        // Function keys.
        {122, u"F1"}, {120, u"F2"}, {96, u"F5"}, {111, u"F12"}, {105, u"F13"}, {90, u"F20"},
        // Punctuation, as the character.
        {24, u"="}, {27, u"-"}, {33, u"["}, {30, u"]"}, {41, u";"}, {39, u"'"}, {43, u","}, {47, u"."},
        {44, u"/"}, {42, u"\\"}, {50, u"`"},
        // Named keys.
        {36, u"Return"}, {48, u"Tab"}, {49, u"Space"}, {51, u"Backspace"}, {53, u"Esc"}, {117, u"Delete"},
        {123, u"Left"}, {126, u"Up"}, {116, u"Page Up"}, {76, u"Keypad Enter"}, {83, u"Keypad 1"},
        // Each modifier key, either side.
        {59, u"Ctrl"}, {62, u"Ctrl"}, {58, u"Alt"}, {61, u"Alt"}, {56, u"Shift"}, {60, u"Shift"},
        {55, u"Super"}, {54, u"Super"}, {57, u"Caps Lock"},
        // The two shortcuts of a key alone.
        {63, u"Fn"}, {65535, u"Ctrl"},
        // Codes no X11 key stands for.
        {10, u"键10"}, {66, u"键66"}, {keycode::unknown, u"键65534"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyName(c.keyCode), QString::fromUtf16(c.name)) << c.keyCode;
}

TEST(ShortcutKeys, ShortcutsReadCtrlAltShiftSuperThenTheKey)
{
    struct Case
    {
        quint16 keyCode;
        quint64 modifiers;
        const char16_t* text;
    };
    // The modifiers are one bit mask, which holds no order of pressing, so the function sets the
    // order: F5 with all four reads Ctrl+Alt+Shift+Super+F5.
    const QList<Case> cases = {
        {9, modifier::option, u"Alt+V"},
        {11, modifier::option, u"Alt+B"},
        {9, modifier::control, u"Ctrl+V"},
        {9, modifier::shift, u"Shift+V"},
        {9, modifier::command, u"Super+V"},
        // Whatever order they were pressed in.
        {96, modifier::command | modifier::shift | modifier::option | modifier::control, u"Ctrl+Alt+Shift+Super+F5"},
        {49, modifier::command | modifier::shift, u"Shift+Super+Space"},
        // The Function bit names nothing; FN and Control alone stand alone.
        {63, modifier::function, u"Fn"},
        {65535, 0, u"Ctrl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutText(c.keyCode, c.modifiers), QString::fromUtf16(c.text)) << c.keyCode;
    EXPECT_EQ(shortcutKeyParts(9, modifier::option), (QStringList{QStringLiteral("Alt"), QStringLiteral("V")}));
    EXPECT_TRUE(modifierNames(modifier::function).isEmpty());
}

// What the desktop portal is asked to bind: the trigger syntax of desktop
// shortcuts, with keysym names for the key.
TEST(ShortcutKeys, PortalTriggersUseTheDesktopsModifierAndKeysymNames)
{
    struct Case
    {
        quint16 keyCode;
        quint64 modifiers;
        const char16_t* trigger; // null: none can be asked for
    };
    // The key goes by its keysym name, so 9 is v and not V, and 24 is equal and not the character
    // itself. Super is called LOGO. Without modifiers the name stands alone, as in Return.
    const QList<Case> cases = {
        {9, modifier::option, u"ALT+v"},
        {49, modifier::command, u"LOGO+space"},
        {96, modifier::command | modifier::shift | modifier::option | modifier::control, u"CTRL+ALT+SHIFT+LOGO+F5"},
        {24, modifier::control, u"CTRL+equal"},
        {36, 0, u"Return"},
        // The Function bit has no portal modifier; FN, Control alone and
        // modifier keys are no triggers, nor is a key outside the table.
        {100, modifier::control | modifier::function, u"CTRL+F8"},
        {63, modifier::function, nullptr},
        {65535, 0, nullptr},
        {58, modifier::option, nullptr},
        {keycode::unknown, modifier::option, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QString> trigger = portalTrigger(c.keyCode, c.modifiers);
        // A null expectation means the optional must be empty, which tells a shortcut that cannot
        // be asked for from an empty trigger text.
        if (c.trigger)
            EXPECT_EQ(trigger, QString::fromUtf16(c.trigger)) << c.keyCode;
        else
            EXPECT_FALSE(trigger) << c.keyCode << " gave " << qPrintable(trigger.value_or(QString()));
    }
}

} // namespace
