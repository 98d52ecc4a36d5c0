/*
 * Defines three closed sets of choices, each as an enum class, a constexpr array of its cases and
 * a pair of conversions to and from the stored text. Writing goes through the rawValue overloads,
 * which map a case to a fixed string. Reading walks the array and compares each case's rawValue
 * with the text, so every string is spelled out in one place. A new case therefore needs three
 * edits: the enumerator, the array entry and the switch label. There is no mutable state, and the
 * definitions are constexpr or inline, so several source files can include them.
 */
#pragma once

#include <QStringView>

#include <array>
#include <optional>

// Where the floating waveform window sits, how large it is and its colours.
// Each is kept in settings as its raw value, which is the case name.
namespace tarno::voice {

enum class WaveformWindowPosition
{
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    bottomCenter,
};

// Must list each enumerator once. A case left out here still converts to text, but
// waveformWindowPositionFromRaw would not find it again, and a saved choice would come back as
// nullopt.
inline constexpr std::array allWaveformWindowPositions{
    WaveformWindowPosition::topLeft,      WaveformWindowPosition::topRight,
    WaveformWindowPosition::bottomLeft,   WaveformWindowPosition::bottomRight,
    WaveformWindowPosition::bottomCenter,
};

// The returned view points at a string literal, which lives as long as the program, so callers may
// keep it without copying.
constexpr QStringView rawValue(WaveformWindowPosition position)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a case added without its string.
    switch (position) {
    case WaveformWindowPosition::topLeft:
        return u"topLeft";
    case WaveformWindowPosition::topRight:
        return u"topRight";
    case WaveformWindowPosition::bottomLeft:
        return u"bottomLeft";
    case WaveformWindowPosition::bottomRight:
        return u"bottomRight";
    case WaveformWindowPosition::bottomCenter:
        return u"bottomCenter";
    }
    // Reached only by a value cast from outside the enumerators; the result is a null view.
    return {};
}

// Compares exactly, letter case included: "bottomLeft" matches on the third pass, while
// "BottomLeft" or an empty string matches nothing and gives nullopt, which leaves the fallback to
// the caller.
inline std::optional<WaveformWindowPosition> waveformWindowPositionFromRaw(QStringView raw)
{
    for (const WaveformWindowPosition position : allWaveformWindowPositions) {
        if (rawValue(position) == raw)
            return position;
    }
    return std::nullopt;
}

enum class WaveformWindowStyle
{
    compact,
    normal,
    large,
};

inline constexpr std::array allWaveformWindowStyles{
    WaveformWindowStyle::compact,
    WaveformWindowStyle::normal,
    WaveformWindowStyle::large,
};

// Chosen by enum type, so the strings need to be unique only within one set: each lookup searches
// its own array.
constexpr QStringView rawValue(WaveformWindowStyle style)
{
    switch (style) {
    case WaveformWindowStyle::compact:
        return u"compact";
    case WaveformWindowStyle::normal:
        return u"normal";
    case WaveformWindowStyle::large:
        return u"large";
    }
    return {};
}

inline std::optional<WaveformWindowStyle> waveformWindowStyleFromRaw(QStringView raw)
{
    for (const WaveformWindowStyle style : allWaveformWindowStyles) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

enum class WaveformWindowColorStyle
{
    blue,
    purple,
    pink,
    green,
    orange,
    red,
    blackWhite,
    whiteBlack,
    darkGrayWhite,
    darkBlueCyan,
    darkPurplePink,
    darkGreenLime,
    darkRedCoral,
    darkGrayBlue,
    darkGrayGreen,
    darkGrayOrange,
    darkGrayPink,
    darkGrayPurple,
    darkGrayRed,
    darkGrayYellow,
    darkGrayCyan,
};

// The order here decides only the order of the search and of any loop over the array; the stored
// form is the name, so entries can move without touching saved settings.
inline constexpr std::array allWaveformWindowColorStyles{
    WaveformWindowColorStyle::blue,           WaveformWindowColorStyle::purple,
    WaveformWindowColorStyle::pink,           WaveformWindowColorStyle::green,
    WaveformWindowColorStyle::orange,         WaveformWindowColorStyle::red,
    WaveformWindowColorStyle::blackWhite,     WaveformWindowColorStyle::whiteBlack,
    WaveformWindowColorStyle::darkGrayWhite,  WaveformWindowColorStyle::darkBlueCyan,
    WaveformWindowColorStyle::darkPurplePink, WaveformWindowColorStyle::darkGreenLime,
    WaveformWindowColorStyle::darkRedCoral,   WaveformWindowColorStyle::darkGrayBlue,
    WaveformWindowColorStyle::darkGrayGreen,  WaveformWindowColorStyle::darkGrayOrange,
    WaveformWindowColorStyle::darkGrayPink,   WaveformWindowColorStyle::darkGrayPurple,
    WaveformWindowColorStyle::darkGrayRed,    WaveformWindowColorStyle::darkGrayYellow,
    WaveformWindowColorStyle::darkGrayCyan,
};

// Changing one of these strings makes a value saved under the old spelling unreadable, even if the
// enumerator keeps its name.
constexpr QStringView rawValue(WaveformWindowColorStyle style)
{
    switch (style) {
    case WaveformWindowColorStyle::blue:
        return u"blue";
    case WaveformWindowColorStyle::purple:
        return u"purple";
    case WaveformWindowColorStyle::pink:
        return u"pink";
    case WaveformWindowColorStyle::green:
        return u"green";
    case WaveformWindowColorStyle::orange:
        return u"orange";
    case WaveformWindowColorStyle::red:
        return u"red";
    case WaveformWindowColorStyle::blackWhite:
        return u"blackWhite";
    case WaveformWindowColorStyle::whiteBlack:
        return u"whiteBlack";
    case WaveformWindowColorStyle::darkGrayWhite:
        return u"darkGrayWhite";
    case WaveformWindowColorStyle::darkBlueCyan:
        return u"darkBlueCyan";
    case WaveformWindowColorStyle::darkPurplePink:
        return u"darkPurplePink";
    case WaveformWindowColorStyle::darkGreenLime:
        return u"darkGreenLime";
    case WaveformWindowColorStyle::darkRedCoral:
        return u"darkRedCoral";
    case WaveformWindowColorStyle::darkGrayBlue:
        return u"darkGrayBlue";
    case WaveformWindowColorStyle::darkGrayGreen:
        return u"darkGrayGreen";
    case WaveformWindowColorStyle::darkGrayOrange:
        return u"darkGrayOrange";
    case WaveformWindowColorStyle::darkGrayPink:
        return u"darkGrayPink";
    case WaveformWindowColorStyle::darkGrayPurple:
        return u"darkGrayPurple";
    case WaveformWindowColorStyle::darkGrayRed:
        return u"darkGrayRed";
    case WaveformWindowColorStyle::darkGrayYellow:
        return u"darkGrayYellow";
    case WaveformWindowColorStyle::darkGrayCyan:
        return u"darkGrayCyan";
    }
    return {};
}

// A linear search over 21 entries: "blue" is found at once, "darkGrayCyan" on the last pass, and a
// name that is no longer in the set ends in nullopt.
inline std::optional<WaveformWindowColorStyle> waveformWindowColorStyleFromRaw(QStringView raw)
{
    for (const WaveformWindowColorStyle style : allWaveformWindowColorStyles) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

} // namespace tarno::voice
