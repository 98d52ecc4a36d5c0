/*
 * Translates between stored key codes, X11 keysyms and Qt keys, and builds display and portal
 * strings from stored shortcuts. The lookups rest on two constant tables: keyTable maps in both
 * directions, aliasTable only towards a key code. Events go from shortcutEventForFilter() through
 * shortcutEventFromQt(), which looks up the code and settles the modifier bits. For display,
 * shortcutText() joins the parts from modifierNames() and keyName(), while portalTrigger() builds
 * its own string from the xkbcommon name. The functions keep no state between calls.
 */
#include "voice/ShortcutKeys.h"

#include <QKeyEvent>

// Keysym values only; these headers define no other macros.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace tarno::voice {
namespace {

// Gives Caps Lock a non-zero bit, which is what makes it count as a modifier key below. It lies
// outside modifier::fourMask (0x1E0000), so masking removes it from a shortcut.
constexpr quint64 capsLockBit = 0x10000;

// One key in its three notations. Within keyTable each key code occurs once; aliasTable repeats
// codes from there with other symbols.
struct KeyRow
{
    quint16 keyCode;
    quint32 keysym;
    int qtKey; // 0: found through the keysym only
};

// Stored key codes are positions on the ANSI keyboard; the keysym is what
// that key gives without modifiers on a US layout.
constexpr std::array keyTable{
    KeyRow{0, XK_a, Qt::Key_A},
    KeyRow{1, XK_s, Qt::Key_S},
    KeyRow{2, XK_d, Qt::Key_D},
    KeyRow{3, XK_f, Qt::Key_F},
    KeyRow{4, XK_h, Qt::Key_H},
    KeyRow{5, XK_g, Qt::Key_G},
    KeyRow{6, XK_z, Qt::Key_Z},
    KeyRow{7, XK_x, Qt::Key_X},
    KeyRow{8, XK_c, Qt::Key_C},
    KeyRow{9, XK_v, Qt::Key_V},
    KeyRow{11, XK_b, Qt::Key_B},
    KeyRow{12, XK_q, Qt::Key_Q},
    KeyRow{13, XK_w, Qt::Key_W},
    KeyRow{14, XK_e, Qt::Key_E},
    KeyRow{15, XK_r, Qt::Key_R},
    KeyRow{16, XK_y, Qt::Key_Y},
    KeyRow{17, XK_t, Qt::Key_T},
    KeyRow{18, XK_1, Qt::Key_1},
    KeyRow{19, XK_2, Qt::Key_2},
    KeyRow{20, XK_3, Qt::Key_3},
    KeyRow{21, XK_4, Qt::Key_4},
    KeyRow{22, XK_6, Qt::Key_6},
    KeyRow{23, XK_5, Qt::Key_5},
    KeyRow{24, XK_equal, Qt::Key_Equal},
    KeyRow{25, XK_9, Qt::Key_9},
    KeyRow{26, XK_7, Qt::Key_7},
    KeyRow{27, XK_minus, Qt::Key_Minus},
    KeyRow{28, XK_8, Qt::Key_8},
    KeyRow{29, XK_0, Qt::Key_0},
    KeyRow{30, XK_bracketright, Qt::Key_BracketRight},
    KeyRow{31, XK_o, Qt::Key_O},
    KeyRow{32, XK_u, Qt::Key_U},
    KeyRow{33, XK_bracketleft, Qt::Key_BracketLeft},
    KeyRow{34, XK_i, Qt::Key_I},
    KeyRow{35, XK_p, Qt::Key_P},
    KeyRow{36, XK_Return, Qt::Key_Return},
    KeyRow{37, XK_l, Qt::Key_L},
    KeyRow{38, XK_j, Qt::Key_J},
    KeyRow{39, XK_apostrophe, Qt::Key_Apostrophe},
    KeyRow{40, XK_k, Qt::Key_K},
    KeyRow{41, XK_semicolon, Qt::Key_Semicolon},
    KeyRow{42, XK_backslash, Qt::Key_Backslash},
    KeyRow{43, XK_comma, Qt::Key_Comma},
    KeyRow{44, XK_slash, Qt::Key_Slash},
    KeyRow{45, XK_n, Qt::Key_N},
    KeyRow{46, XK_m, Qt::Key_M},
    KeyRow{47, XK_period, Qt::Key_Period},
    KeyRow{48, XK_Tab, Qt::Key_Tab},
    KeyRow{49, XK_space, Qt::Key_Space},
    KeyRow{50, XK_grave, Qt::Key_QuoteLeft},
    KeyRow{51, XK_BackSpace, Qt::Key_Backspace},
    KeyRow{53, XK_Escape, Qt::Key_Escape},
    KeyRow{54, XK_Super_R, Qt::Key_Super_R},
    KeyRow{55, XK_Super_L, Qt::Key_Super_L},
    KeyRow{56, XK_Shift_L, Qt::Key_Shift},
    KeyRow{57, XK_Caps_Lock, Qt::Key_CapsLock},
    KeyRow{58, XK_Alt_L, Qt::Key_Alt},
    KeyRow{59, XK_Control_L, Qt::Key_Control},
    KeyRow{60, XK_Shift_R, 0},
    KeyRow{61, XK_Alt_R, 0},
    KeyRow{62, XK_Control_R, 0},
    KeyRow{63, XF86XK_WakeUp, Qt::Key_WakeUp},
    KeyRow{64, XK_F17, Qt::Key_F17},
    KeyRow{65, XK_KP_Decimal, 0},
    KeyRow{67, XK_KP_Multiply, 0},
    KeyRow{69, XK_KP_Add, 0},
    KeyRow{71, XK_Clear, Qt::Key_Clear},
    KeyRow{72, XF86XK_AudioRaiseVolume, Qt::Key_VolumeUp},
    KeyRow{73, XF86XK_AudioLowerVolume, Qt::Key_VolumeDown},
    KeyRow{74, XF86XK_AudioMute, Qt::Key_VolumeMute},
    KeyRow{75, XK_KP_Divide, 0},
    KeyRow{76, XK_KP_Enter, Qt::Key_Enter},
    KeyRow{78, XK_KP_Subtract, 0},
    KeyRow{79, XK_F18, Qt::Key_F18},
    KeyRow{80, XK_F19, Qt::Key_F19},
    KeyRow{81, XK_KP_Equal, 0},
    KeyRow{82, XK_KP_0, 0},
    KeyRow{83, XK_KP_1, 0},
    KeyRow{84, XK_KP_2, 0},
    KeyRow{85, XK_KP_3, 0},
    KeyRow{86, XK_KP_4, 0},
    KeyRow{87, XK_KP_5, 0},
    KeyRow{88, XK_KP_6, 0},
    KeyRow{89, XK_KP_7, 0},
    KeyRow{90, XK_F20, Qt::Key_F20},
    KeyRow{91, XK_KP_8, 0},
    KeyRow{92, XK_KP_9, 0},
    KeyRow{96, XK_F5, Qt::Key_F5},
    KeyRow{97, XK_F6, Qt::Key_F6},
    KeyRow{98, XK_F7, Qt::Key_F7},
    KeyRow{99, XK_F3, Qt::Key_F3},
    KeyRow{100, XK_F8, Qt::Key_F8},
    KeyRow{101, XK_F9, Qt::Key_F9},
    KeyRow{103, XK_F11, Qt::Key_F11},
    KeyRow{105, XK_F13, Qt::Key_F13},
    KeyRow{106, XK_F16, Qt::Key_F16},
    KeyRow{107, XK_F14, Qt::Key_F14},
    KeyRow{109, XK_F10, Qt::Key_F10},
    KeyRow{111, XK_F12, Qt::Key_F12},
    KeyRow{113, XK_F15, Qt::Key_F15},
    KeyRow{114, XK_Help, Qt::Key_Help},
    KeyRow{115, XK_Home, Qt::Key_Home},
    KeyRow{116, XK_Prior, Qt::Key_PageUp},
    KeyRow{117, XK_Delete, Qt::Key_Delete},
    KeyRow{118, XK_F4, Qt::Key_F4},
    KeyRow{119, XK_End, Qt::Key_End},
    KeyRow{120, XK_F2, Qt::Key_F2},
    KeyRow{121, XK_Next, Qt::Key_PageDown},
    KeyRow{122, XK_F1, Qt::Key_F1},
    KeyRow{123, XK_Left, Qt::Key_Left},
    KeyRow{124, XK_Right, Qt::Key_Right},
    KeyRow{125, XK_Down, Qt::Key_Down},
    KeyRow{126, XK_Up, Qt::Key_Up},
};

// What Shift makes of the keys above on a US layout, and the other names
// some keys go by, so a Qt event with Shift held still finds its key.
constexpr std::array aliasTable{
    KeyRow{18, XK_exclam, Qt::Key_Exclam},
    KeyRow{19, XK_at, Qt::Key_At},
    KeyRow{20, XK_numbersign, Qt::Key_NumberSign},
    KeyRow{21, XK_dollar, Qt::Key_Dollar},
    KeyRow{22, XK_asciicircum, Qt::Key_AsciiCircum},
    KeyRow{23, XK_percent, Qt::Key_Percent},
    KeyRow{24, XK_plus, Qt::Key_Plus},
    KeyRow{25, XK_parenleft, Qt::Key_ParenLeft},
    KeyRow{26, XK_ampersand, Qt::Key_Ampersand},
    KeyRow{27, XK_underscore, Qt::Key_Underscore},
    KeyRow{28, XK_asterisk, Qt::Key_Asterisk},
    KeyRow{29, XK_parenright, Qt::Key_ParenRight},
    KeyRow{30, XK_braceright, Qt::Key_BraceRight},
    KeyRow{33, XK_braceleft, Qt::Key_BraceLeft},
    KeyRow{39, XK_quotedbl, Qt::Key_QuoteDbl},
    KeyRow{41, XK_colon, Qt::Key_Colon},
    KeyRow{42, XK_bar, Qt::Key_Bar},
    KeyRow{43, XK_less, Qt::Key_Less},
    KeyRow{44, XK_question, Qt::Key_Question},
    KeyRow{47, XK_greater, Qt::Key_Greater},
    KeyRow{50, XK_asciitilde, Qt::Key_AsciiTilde},
    KeyRow{48, XK_ISO_Left_Tab, Qt::Key_Backtab},
    KeyRow{55, XK_Meta_L, Qt::Key_Meta},
    KeyRow{54, XK_Meta_R, 0},
};

template <class Table, class Pred> std::optional<quint16> find(const Table& table, Pred pred)
{
    for (const KeyRow& row : table) {
        if (pred(row))
            return row.keyCode;
    }
    return std::nullopt;
}

// Left and right keys share one bit: 56 and 60 both give Shift. A result of 0 doubles as the test
// for an ordinary key, which isModifierKeyCode() and shortcutEventFromQt() rely on.
quint64 modifierBitForKeyCode(quint16 keyCode)
{
    switch (keyCode) {
    case 54:
    case 55:
        return modifier::command;
    case 56:
    case 60:
        return modifier::shift;
    case 57:
        return capsLockBit;
    case 58:
    case 61:
        return modifier::option;
    case 59:
    case 62:
        return modifier::control;
    case 63:
        return modifier::function;
    default:
        return 0;
    }
}

} // namespace

// Finds the stored code for a keysym in either table; 0 means no keysym and gives nothing. An
// upper-case letter is folded first: V (0x56) becomes v (0x76) and gives key code 9.
std::optional<quint16> keyCodeForKeysym(quint32 keysym)
{
    if (keysym == 0)
        return std::nullopt;
    // Upper-case letters arrive when Shift or Caps Lock is in effect.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    // The unshifted table goes first; XK_exclam is not in it and is found among the aliases as
    // code 18, the 1 key.
    if (auto code = find(keyTable, [keysym](const KeyRow& r) { return r.keysym == keysym; }))
        return code;
    return find(aliasTable, [keysym](const KeyRow& r) { return r.keysym == keysym; });
}

// Searches keyTable only, since an alias could give a shifted symbol: code 18 gives XK_1, not
// XK_exclam. The reserved codes 65534 and 65535 have no row and give nothing.
std::optional<quint32> keysymForKeyCode(quint16 keyCode)
{
    for (const KeyRow& row : keyTable) {
        if (row.keyCode == keyCode)
            return row.keysym;
    }
    return std::nullopt;
}

std::optional<quint16> keyCodeForQtKey(int qtKey)
{
    // Rows without a Qt key hold 0 there, so looking up 0 would match the first of them and report
    // right Shift (60).
    if (qtKey == 0)
        return std::nullopt;
    if (auto code = find(keyTable, [qtKey](const KeyRow& r) { return r.qtKey == qtKey; }))
        return code;
    return find(aliasTable, [qtKey](const KeyRow& r) { return r.qtKey == qtKey; });
}

quint64 modifierBitForKeysym(quint32 keysym)
{
    // Goes through the key code, so aliases count too: XK_Meta_L maps to 55 and gives the Command
    // bit.
    const std::optional<quint16> code = keyCodeForKeysym(keysym);
    return code ? modifierBitForKeyCode(*code) : 0;
}

bool isModifierKeyCode(quint16 keyCode)
{
    return modifierBitForKeyCode(keyCode) != 0;
}

bool shortcutKeyTypesNothing(quint16 keyCode)
{
    // loneControl has no modifier bit of its own, so it needs the separate test.
    return isModifierKeyCode(keyCode) || keyCode == keycode::loneControl;
}

// Builds the stored form in three steps: find the key code, collect the modifier bits, then
// correct them if the key is itself a modifier. Key presses and releases are accepted; other event
// types give nothing.
std::optional<ShortcutKeyEvent> shortcutEventFromQt(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease)
        return std::nullopt;
    const bool press = event.type() == QEvent::KeyPress;

    // The native keysym is tried first because it tells apart keys that Qt merges: keypad 1 as
    // XK_KP_1 gives 83, whereas Qt::Key_1 gives 18. The Qt key serves when the keysym is missing
    // or has no row, as can happen with a letter of a non-Latin layout.
    std::optional<quint16> code = keyCodeForKeysym(event.nativeVirtualKey());
    if (!code)
        code = keyCodeForQtKey(event.key());
    if (!code) {
        // With neither a Qt key nor a keysym there was no key at all. If either is present, the
        // key is real and goes on as keycode::unknown, which ShortcutCapture::handle() refuses to
        // record.
        if ((event.key() == 0 || event.key() == Qt::Key_unknown) && event.nativeVirtualKey() == 0)
            return std::nullopt;
        code = keycode::unknown;
    }

    // Qt's four modifiers become the stored bits; Alt is Option and Meta is Command. Other Qt
    // flags, such as the keypad one, are dropped.
    quint64 modifiers = 0;
    const Qt::KeyboardModifiers qt = event.modifiers();
    if (qt & Qt::ShiftModifier)
        modifiers |= modifier::shift;
    if (qt & Qt::ControlModifier)
        modifiers |= modifier::control;
    if (qt & Qt::AltModifier)
        modifiers |= modifier::option;
    if (qt & Qt::MetaModifier)
        modifiers |= modifier::command;

    if (const quint64 bit = modifierBitForKeyCode(*code)) {
        // Qt reports the modifier state around the key itself differently
        // per platform; the key's own bit follows its direction.
        modifiers = press ? (modifiers | bit) : (modifiers & ~bit);
        // Press and release share this type; only the key's own bit shows the direction. Left
        // Control pressed alone gives 0x40000, and its release gives 0.
        return ShortcutKeyEvent{KeyEventType::flagsChanged, *code, modifiers};
    }
    return ShortcutKeyEvent{press ? KeyEventType::keyDown : KeyEventType::keyUp, *code, modifiers};
}

std::optional<ShortcutKeyEvent> shortcutEventForFilter(const QObject& watched, const QEvent& event)
{
    // Each key reaches the application filters once per object it passes on
    // its way; the window is the first of them.
    if ((event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) || !watched.isWindowType())
        return std::nullopt;
    // The cast holds because the type check above has let through only key presses and releases,
    // which Qt delivers as QKeyEvent.
    return shortcutEventFromQt(static_cast<const QKeyEvent&>(event));
}

namespace {

// The name of a keysym of the key table, as Linux desktops label keys.
QString keysymName(quint32 keysym)
{
    // Letters are shown in upper case by offset: v is 21 places after a, and A plus 21 is V.
    if (keysym >= XK_a && keysym <= XK_z)
        return QString(QChar(char16_t(u'A' + (keysym - XK_a))));
    // Function key keysyms are consecutive, so XK_F5 minus XK_F1 plus 1 gives 5.
    if (keysym >= XK_F1 && keysym <= XK_F35)
        return QStringLiteral("F") + QString::number(keysym - XK_F1 + 1);
    // Prefixed to keep the keypad digits apart from the number row, whose names come from the last
    // range below.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return QStringLiteral("Keypad ") + QString::number(keysym - XK_KP_0);
    switch (keysym) {
    case XK_space: return QStringLiteral("Space");
    case XK_Return: return QStringLiteral("Return");
    case XK_Tab: return QStringLiteral("Tab");
    case XK_BackSpace: return QStringLiteral("Backspace");
    case XK_Escape: return QStringLiteral("Esc");
    case XK_Delete: return QStringLiteral("Delete");
    case XK_Home: return QStringLiteral("Home");
    case XK_End: return QStringLiteral("End");
    case XK_Prior: return QStringLiteral("Page Up");
    case XK_Next: return QStringLiteral("Page Down");
    case XK_Left: return QStringLiteral("Left");
    case XK_Right: return QStringLiteral("Right");
    case XK_Up: return QStringLiteral("Up");
    case XK_Down: return QStringLiteral("Down");
    case XK_Help: return QStringLiteral("Help");
    case XK_Clear: return QStringLiteral("Clear");
    case XK_Caps_Lock: return QStringLiteral("Caps Lock");
    // Left and right variants share a label, so codes 56 and 60 look the same on screen.
    case XK_Shift_L:
    case XK_Shift_R: return QStringLiteral("Shift");
    case XK_Control_L:
    case XK_Control_R: return QStringLiteral("Ctrl");
    case XK_Alt_L:
    case XK_Alt_R: return QStringLiteral("Alt");
    case XK_Super_L:
    case XK_Super_R: return QStringLiteral("Super");
    case XK_KP_Decimal: return QStringLiteral("Keypad .");
    case XK_KP_Multiply: return QStringLiteral("Keypad *");
    case XK_KP_Add: return QStringLiteral("Keypad +");
    case XK_KP_Subtract: return QStringLiteral("Keypad -");
    case XK_KP_Divide: return QStringLiteral("Keypad /");
    case XK_KP_Equal: return QStringLiteral("Keypad =");
    case XK_KP_Enter: return QStringLiteral("Keypad Enter");
    case XF86XK_AudioRaiseVolume: return QStringLiteral("Volume Up");
    case XF86XK_AudioLowerVolume: return QStringLiteral("Volume Down");
    case XF86XK_AudioMute: return QStringLiteral("Mute");
    case XF86XK_WakeUp: return QStringLiteral("Fn");
    default: break;
    }
    // Digits and punctuation: their Latin-1 keysym is the character.
    if (keysym > 0x20 && keysym < 0x7f)
        return QString(QChar(char16_t(keysym)));
    // An empty name tells keyName() to fall back to the number.
    return {};
}

} // namespace

QString keyName(quint16 keyCode)
{
    // Control alone is stored with no modifiers, so its name alone says it.
    if (keyCode == keycode::loneControl)
        return QStringLiteral("Ctrl");
    if (const std::optional<quint32> keysym = keysymForKeyCode(keyCode)) {
        if (QString name = keysymName(*keysym); !name.isEmpty())
            return name;
    }
    // Reached for codes without a row, such as 10, which becomes the character followed by 10.
    return QStringLiteral("键") + QString::number(keyCode);
}

// Bits without a name here, such as FN and Caps Lock, are skipped; no bits give an empty list.
QStringList modifierNames(quint64 modifiers)
{
    QStringList names;
    if (modifiers & modifier::control)
        names << QStringLiteral("Ctrl");
    if (modifiers & modifier::option)
        names << QStringLiteral("Alt");
    if (modifiers & modifier::shift)
        names << QStringLiteral("Shift");
    if (modifiers & modifier::command)
        names << QStringLiteral("Super");
    return names;
}

QStringList shortcutKeyParts(quint16 keyCode, quint64 modifiers)
{
    // The key name goes last: code 9 with 0xC0000 gives Ctrl, Alt, V. loneControl with no
    // modifiers gives a single Ctrl.
    return modifierNames(modifiers) << keyName(keyCode);
}

QString shortcutText(quint16 keyCode, quint64 modifiers)
{
    return shortcutKeyParts(keyCode, modifiers).join(u'+');
}

// Code 9 with 0xA0000 becomes ALT+SHIFT+v: prefixes follow the order of the array, and the key
// keeps its unshifted keysym name although Shift is set.
std::optional<QString> portalTrigger(quint16 keyCode, quint64 modifiers)
{
    if (shortcutKeyTypesNothing(keyCode))
        return std::nullopt;
    const std::optional<quint32> keysym = keysymForKeyCode(keyCode);
    char name[64];
    // The lookup must be tested before it is dereferenced. xkbcommon returns -1 for an invalid
    // keysym, so a key without a usable name yields no trigger.
    if (!keysym || xkb_keysym_get_name(*keysym, name, sizeof name) <= 0)
        return std::nullopt;
    QString trigger;
    const std::pair<quint64, const char*> names[] = {{modifier::control, "CTRL+"},
                                                     {modifier::option, "ALT+"},
                                                     {modifier::shift, "SHIFT+"},
                                                     {modifier::command, "LOGO+"}};
    for (const auto& [bit, text] : names) {
        if (modifiers & bit)
            trigger += QLatin1String(text);
    }
    return trigger + QLatin1String(name);
}

} // namespace tarno::voice
