/*
 * Turns the stored choices for the floating waveform window into geometry, labels and colours. For
 * position, size and colour style alike, one table pairs each case with its settings string, and
 * the list of cases, rawValue() and the FromRaw lookup all read that table. The remaining
 * functions map a choice to plain values and share no state. Placement takes the window's size as
 * an argument, so a size such as the one from waveformWindowSize() has to be known before
 * waveformWindowOrigin() is called.
 */
#pragma once

#include "platform/RawValues.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Where the floating waveform window sits, how large it is and its colours.
// Each is kept in settings as its raw value, which is the case name.
namespace tarno::voice {

// A new case needs a row in the table below and a branch in waveformWindowOrigin(); without the
// branch the window's origin becomes (0, 0).
enum class WaveformWindowPosition
{
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    bottomCenter,
};

// These strings are what settings hold, so changing one means that a value stored earlier no
// longer matches its case.
inline constexpr auto waveformWindowPositionRawValues = rawValueTable<WaveformWindowPosition>({
    {WaveformWindowPosition::topLeft, u"topLeft"},
    {WaveformWindowPosition::topRight, u"topRight"},
    {WaveformWindowPosition::bottomLeft, u"bottomLeft"},
    {WaveformWindowPosition::bottomRight, u"bottomRight"},
    {WaveformWindowPosition::bottomCenter, u"bottomCenter"},
});

// Built from the table, so a new row appears here without a second list to maintain.
inline constexpr std::array allWaveformWindowPositions = valuesIn(waveformWindowPositionRawValues);

constexpr QStringView rawValue(WaveformWindowPosition position)
{
    return rawValueIn(waveformWindowPositionRawValues, position);
}

// The result is optional: a caller has to choose what to use when the stored text names no
// position.
inline std::optional<WaveformWindowPosition> waveformWindowPositionFromRaw(QStringView raw)
{
    return fromRawIn(waveformWindowPositionRawValues, raw);
}

// The window's origin in a screen's visible frame, in coordinates whose y
// grows upwards (origin at the bottom left), 20 pt from the edges. With no
// screen (an empty frame) the origin is (0, 0).
inline QPointF waveformWindowOrigin(WaveformWindowPosition position, QSizeF window,
                                    const QRectF& visibleFrame)
{
    // QRectF counts as empty when its width or height is zero or less, so a degenerate frame is
    // caught here too, before any edge is computed from it.
    if (visibleFrame.isEmpty())
        return {0, 0};
    constexpr double margin = 20;
    // With y growing upwards, the rectangle's y is its lower edge and y plus height its upper one.
    // QRectF::top() and bottom() assume the opposite direction and would swap the two, so the
    // edges are worked out by hand.
    const double left = visibleFrame.x();
    const double bottom = visibleFrame.y();
    const double right = left + visibleFrame.width();
    const double top = bottom + visibleFrame.height();
    switch (position) {
    case WaveformWindowPosition::topLeft:
        // The origin is the window's lower left corner, so the upper positions subtract the
        // window's height as well as the margin. In a 1440 by 900 frame at (0, 0), a 108 by 36
        // window gets (20, 844), as 900 - 36 - 20 = 844.
        return {left + margin, top - window.height() - margin};
    case WaveformWindowPosition::topRight:
        // The right-hand positions take off the window's width in the same way: 1440 - 108 - 20 =
        // 1312 in that frame.
        return {right - window.width() - margin, top - window.height() - margin};
    case WaveformWindowPosition::bottomLeft:
        return {left + margin, bottom + margin};
    case WaveformWindowPosition::bottomRight:
        return {right - window.width() - margin, bottom + margin};
    case WaveformWindowPosition::bottomCenter:
        // Centred on the frame's middle, so the margin counts only vertically: 720 - 54 = 666
        // gives (666, 20) in the same example.
        return {left + visibleFrame.width() / 2 - window.width() / 2, bottom + margin};
    }
    // Reached only by a value outside the enum. The switch has no default label, which lets
    // compilers warn about a case without a branch.
    return {0, 0};
}

// One choice sets both the size and the corner radius, so a new case needs a branch in each of the
// two functions below as well as a table row.
enum class WaveformWindowStyle
{
    compact,
    normal,
    large,
};

inline constexpr auto waveformWindowStyleRawValues = rawValueTable<WaveformWindowStyle>({
    {WaveformWindowStyle::compact, u"compact"},
    {WaveformWindowStyle::normal, u"normal"},
    {WaveformWindowStyle::large, u"large"},
});

inline constexpr std::array allWaveformWindowStyles = valuesIn(waveformWindowStyleRawValues);

constexpr QStringView rawValue(WaveformWindowStyle style)
{
    return rawValueIn(waveformWindowStyleRawValues, style);
}

inline std::optional<WaveformWindowStyle> waveformWindowStyleFromRaw(QStringView raw)
{
    return fromRawIn(waveformWindowStyleRawValues, raw);
}

// Window width and height in points.
constexpr QSizeF waveformWindowSize(WaveformWindowStyle style)
{
    switch (style) {
    case WaveformWindowStyle::compact:
        return {88, 32};
    case WaveformWindowStyle::normal:
        return {108, 36};
    case WaveformWindowStyle::large:
        return {128, 44};
    }
    // A value outside the enum gets the compact size, matching the fallback radius in
    // waveformWindowCornerRadius().
    return {88, 32};
}

// Corner radius of the window's rounded background.
constexpr double waveformWindowCornerRadius(WaveformWindowStyle style)
{
    // Each radius stays under half the height of its style (12 of 32, 14 of 36, 16 of 44), so the
    // sides keep a straight stretch between the corners.
    switch (style) {
    case WaveformWindowStyle::compact:
        return 12;
    case WaveformWindowStyle::normal:
        return 14;
    case WaveformWindowStyle::large:
        return 16;
    }
    return 12;
}

// The first six cases are a single colour; the others name the background first and the foreground
// second, so blackWhite is white bars on black. A new case needs a table row, a label in
// displayName() and a branch in colors().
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

// The strings must stay as they are for stored choices to be found again; the visible labels come
// from displayName() and can change freely.
inline constexpr auto waveformWindowColorStyleRawValues = rawValueTable<WaveformWindowColorStyle>({
    {WaveformWindowColorStyle::blue, u"blue"},
    {WaveformWindowColorStyle::purple, u"purple"},
    {WaveformWindowColorStyle::pink, u"pink"},
    {WaveformWindowColorStyle::green, u"green"},
    {WaveformWindowColorStyle::orange, u"orange"},
    {WaveformWindowColorStyle::red, u"red"},
    {WaveformWindowColorStyle::blackWhite, u"blackWhite"},
    {WaveformWindowColorStyle::whiteBlack, u"whiteBlack"},
    {WaveformWindowColorStyle::darkGrayWhite, u"darkGrayWhite"},
    {WaveformWindowColorStyle::darkBlueCyan, u"darkBlueCyan"},
    {WaveformWindowColorStyle::darkPurplePink, u"darkPurplePink"},
    {WaveformWindowColorStyle::darkGreenLime, u"darkGreenLime"},
    {WaveformWindowColorStyle::darkRedCoral, u"darkRedCoral"},
    {WaveformWindowColorStyle::darkGrayBlue, u"darkGrayBlue"},
    {WaveformWindowColorStyle::darkGrayGreen, u"darkGrayGreen"},
    {WaveformWindowColorStyle::darkGrayOrange, u"darkGrayOrange"},
    {WaveformWindowColorStyle::darkGrayPink, u"darkGrayPink"},
    {WaveformWindowColorStyle::darkGrayPurple, u"darkGrayPurple"},
    {WaveformWindowColorStyle::darkGrayRed, u"darkGrayRed"},
    {WaveformWindowColorStyle::darkGrayYellow, u"darkGrayYellow"},
    {WaveformWindowColorStyle::darkGrayCyan, u"darkGrayCyan"},
});

inline constexpr std::array allWaveformWindowColorStyles = valuesIn(waveformWindowColorStyleRawValues);

constexpr QStringView rawValue(WaveformWindowColorStyle style)
{
    return rawValueIn(waveformWindowColorStyleRawValues, style);
}

inline std::optional<WaveformWindowColorStyle> waveformWindowColorStyleFromRaw(QStringView raw)
{
    return fromRawIn(waveformWindowColorStyleRawValues, raw);
}

// sRGB components from 0 to 1, fully opaque.
struct WaveformRgb
{
    double red = 0;
    double green = 0;
    double blue = 0;
    // Compares the components as exact doubles, with no tolerance.
    constexpr bool operator==(const WaveformRgb&) const = default;
};

// Affects only the strength of the tint behind the single-colour styles, through tintOpacity in
// colors().
enum class WaveformColorScheme
{
    light,
    dark,
};

// colors() fills this by position, so reordering the fields would put values in the wrong places
// there.
struct WaveformColorSet
{
    WaveformRgb background;
    WaveformRgb foreground; // the bars and the rest of the content
    // Applies to the background alone; the foreground keeps its full strength.
    double backgroundOpacity = 1;
    // The background is the translucent material with `background` laid over
    // it at backgroundOpacity; otherwise `background` at that opacity alone.
    bool useMaterial = false;
    constexpr bool operator==(const WaveformColorSet&) const = default;
};

// The label of the colour picker's row.
inline QString displayName(WaveformWindowColorStyle style)
{
    // The labels are fixed Chinese text and do not go through Qt's translation. In a two-part
    // label the background stands before the plus sign and the foreground after it.
    switch (style) {
    case WaveformWindowColorStyle::blue:
        return QStringLiteral("蓝色");
    case WaveformWindowColorStyle::purple:
        return QStringLiteral("紫色");
    case WaveformWindowColorStyle::pink:
        return QStringLiteral("粉色");
    case WaveformWindowColorStyle::green:
        return QStringLiteral("绿色");
    case WaveformWindowColorStyle::orange:
        return QStringLiteral("橙色");
    case WaveformWindowColorStyle::red:
        return QStringLiteral("红色");
    case WaveformWindowColorStyle::blackWhite:
        return QStringLiteral("黑色+白色");
    case WaveformWindowColorStyle::whiteBlack:
        return QStringLiteral("白色+黑色");
    case WaveformWindowColorStyle::darkGrayWhite:
        return QStringLiteral("深灰+白色");
    case WaveformWindowColorStyle::darkBlueCyan:
        return QStringLiteral("深蓝+青色");
    case WaveformWindowColorStyle::darkPurplePink:
        return QStringLiteral("深紫+粉色");
    case WaveformWindowColorStyle::darkGreenLime:
        return QStringLiteral("深绿+亮绿");
    case WaveformWindowColorStyle::darkRedCoral:
        return QStringLiteral("深红+珊瑚");
    case WaveformWindowColorStyle::darkGrayBlue:
        return QStringLiteral("深灰+蓝色");
    case WaveformWindowColorStyle::darkGrayGreen:
        return QStringLiteral("深灰+绿色");
    case WaveformWindowColorStyle::darkGrayOrange:
        return QStringLiteral("深灰+橙色");
    case WaveformWindowColorStyle::darkGrayPink:
        return QStringLiteral("深灰+粉色");
    case WaveformWindowColorStyle::darkGrayPurple:
        return QStringLiteral("深灰+紫色");
    case WaveformWindowColorStyle::darkGrayRed:
        return QStringLiteral("深灰+红色");
    case WaveformWindowColorStyle::darkGrayYellow:
        return QStringLiteral("深灰+黄色");
    case WaveformWindowColorStyle::darkGrayCyan:
        return QStringLiteral("深灰+青色");
    }
    // A value outside the enum gives a null string, so its row would have no label.
    return {};
}

// The colours for a view of the given scheme; only the six single-colour
// styles depend on it.
constexpr WaveformColorSet colors(WaveformWindowColorStyle style, WaveformColorScheme scheme)
{
    constexpr WaveformRgb black{0, 0, 0};
    constexpr WaveformRgb white{1, 1, 1};
    constexpr WaveformRgb darkGray{0.2, 0.2, 0.2};
    // The tint is laid on more strongly in the dark scheme: 0.3 instead of 0.2.
    const double tintOpacity = scheme == WaveformColorScheme::dark ? 0.3 : 0.2;
    // Background and foreground are the same colour, and only opacity tells them apart. Blue in
    // the light scheme is a 0.2 wash of (0, 0.48, 1) over the material, with bars in that blue at
    // full strength.
    const auto tint = [tintOpacity](WaveformRgb c) { return WaveformColorSet{c, c, tintOpacity, true}; };
    // Takes no account of the scheme and uses no material. At the default 0.85 a little of what
    // lies behind the window still shows through.
    const auto pair = [](WaveformRgb back, WaveformRgb fore, double opacity = 0.85) {
        return WaveformColorSet{back, fore, opacity, false};
    };
    switch (style) {
    case WaveformWindowColorStyle::blue:
        return tint({0.0, 0.48, 1.0});
    case WaveformWindowColorStyle::purple:
        return tint({0.69, 0.32, 0.87});
    case WaveformWindowColorStyle::pink:
        return tint({1.0, 0.22, 0.37});
    case WaveformWindowColorStyle::green:
        return tint({0.2, 0.78, 0.35});
    case WaveformWindowColorStyle::orange:
        return tint({1.0, 0.58, 0.0});
    case WaveformWindowColorStyle::red:
        return tint({1.0, 0.27, 0.23});
    case WaveformWindowColorStyle::blackWhite:
        return pair(black, white);
    case WaveformWindowColorStyle::whiteBlack:
        // The one pair that overrides the default opacity, with a slightly denser background.
        return pair(white, black, 0.9);
    case WaveformWindowColorStyle::darkGrayWhite:
        // Uses a darker grey of its own, 0.15, where the other dark grey styles share the 0.2 of
        // darkGray.
        return pair({0.15, 0.15, 0.15}, white);
    case WaveformWindowColorStyle::darkBlueCyan:
        return pair({0.1, 0.2, 0.35}, {0.0, 0.9, 1.0});
    case WaveformWindowColorStyle::darkPurplePink:
        return pair({0.25, 0.1, 0.35}, {1.0, 0.4, 0.7});
    case WaveformWindowColorStyle::darkGreenLime:
        return pair({0.1, 0.3, 0.15}, {0.5, 1.0, 0.3});
    case WaveformWindowColorStyle::darkRedCoral:
        return pair({0.35, 0.1, 0.1}, {1.0, 0.5, 0.4});
    case WaveformWindowColorStyle::darkGrayBlue:
        return pair(darkGray, {0.0, 0.6, 1.0});
    case WaveformWindowColorStyle::darkGrayGreen:
        return pair(darkGray, {0.2, 0.8, 0.4});
    case WaveformWindowColorStyle::darkGrayOrange:
        return pair(darkGray, {1.0, 0.6, 0.0});
    case WaveformWindowColorStyle::darkGrayPink:
        return pair(darkGray, {1.0, 0.3, 0.5});
    case WaveformWindowColorStyle::darkGrayPurple:
        return pair(darkGray, {0.7, 0.4, 0.9});
    case WaveformWindowColorStyle::darkGrayRed:
        return pair(darkGray, {1.0, 0.3, 0.3});
    case WaveformWindowColorStyle::darkGrayYellow:
        return pair(darkGray, {1.0, 0.9, 0.2});
    case WaveformWindowColorStyle::darkGrayCyan:
        return pair(darkGray, {0.0, 0.8, 0.9});
    }
    // The fallback for a value outside the enum has the same colours as darkGrayBlue.
    return pair(darkGray, {0.0, 0.6, 1.0});
}

} // namespace tarno::voice
