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
    const QList<Case> cases = {
        {0, XK_a},        {9, XK_v},           {13, XK_w},         {49, XK_space}, {36, XK_Return},
        {53, XK_Escape},  {59, XK_Control_L},  {62, XK_Control_R}, {58, XK_Alt_L}, {55, XK_Super_L},
        {56, XK_Shift_L}, {63, XF86XK_WakeUp}, {122, XK_F1},       {123, XK_Left}, {29, XK_0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCodeForKeysym(c.keysym), c.keyCode) << c.keysym;
        EXPECT_EQ(keysymForKeyCode(c.keyCode), c.keysym) << c.keyCode;
    }
    EXPECT_EQ(keyCodeForKeysym(XK_V), 9) << "Shift or Caps Lock gives the capital";
    EXPECT_EQ(keyCodeForKeysym(XK_exclam), 18) << "Shift+1";
    EXPECT_FALSE(keyCodeForKeysym(0).has_value());
    EXPECT_FALSE(keysymForKeyCode(65535).has_value()) << "Control alone is no key";
}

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
        const QKeyEvent event(c.type, c.key, c.modifiers, 0, c.nativeKeysym, 0);
        EXPECT_EQ(shortcutEventFromQt(event), c.expected) << c.key;
    }
    const QKeyEvent composing(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("é"));
    EXPECT_FALSE(shortcutEventFromQt(composing).has_value());
}

TEST(ShortcutKeys, BadgesNameTwentyTwoLettersAndAFewKeys)
{
    struct Case
    {
        quint16 keyCode;
        const char16_t* badge;
    };
    const QList<Case> cases = {
        {0, u"A"},      {9, u"V"},    {46, u"M"},    {36, u"Return"},
        {49, u"Space"}, {53, u"Esc"}, {63, u"FN"},   {65535, u"左Control"},
        {13, u"键13"},  {6, u"键6"},  {18, u"键18"}, {122, u"键122"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyBadgeName(c.keyCode), QString::fromUtf16(c.badge)) << c.keyCode;
}

TEST(ShortcutKeys, ModifierSymbolsComeCommandShiftOptionControl)
{
    EXPECT_EQ(modifierSymbols(modifier::option), QStringList{QStringLiteral("⌥")});
    EXPECT_EQ(modifierSymbols(modifier::fourMask), (QStringList{QStringLiteral("⌘"), QStringLiteral("⇧"),
                                                                QStringLiteral("⌥"), QStringLiteral("⌃")}));
    EXPECT_EQ(modifierSymbols(modifier::command | modifier::shift),
              (QStringList{QStringLiteral("⌘"), QStringLiteral("⇧")}));
    EXPECT_TRUE(modifierSymbols(modifier::function).isEmpty());
}

} // namespace
