/*
 * Pins down the fixed tables and the placement arithmetic behind the waveform window: raw names,
 * sizes, corner radii, screen origins and colour sets. The functions are called directly with
 * values, with no window and no shared state, so the tests can run in any order. Some checks walk
 * the complete lists of options, so an added option is tested as well, while the others compare
 * single entries with exact numbers.
 */
#include "preferences/WaveformWindowOptions.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tarno::voice;

namespace {

TEST(WaveformWindowOptions, RawValuesRoundTripAndAreCaseSensitive)
{
    for (const auto position : allWaveformWindowPositions)
        EXPECT_EQ(waveformWindowPositionFromRaw(rawValue(position)), position);
    for (const auto style : allWaveformWindowStyles)
        EXPECT_EQ(waveformWindowStyleFromRaw(rawValue(style)), style);
    for (const auto color : allWaveformWindowColorStyles)
        EXPECT_EQ(waveformWindowColorStyleFromRaw(rawValue(color)), color);
    // A colour style added or removed has to be reflected here.
    EXPECT_EQ(allWaveformWindowColorStyles.size(), 21u);
    // Names are matched exactly, and an unknown one gives an empty optional, not a default.
    EXPECT_FALSE(waveformWindowColorStyleFromRaw(u"Blue").has_value());
    EXPECT_FALSE(waveformWindowPositionFromRaw(u"middle").has_value());
}

TEST(WaveformWindowOptions, SizesAndCornersPerStyle)
{
    EXPECT_EQ(waveformWindowSize(WaveformWindowStyle::compact), QSizeF(88, 32));
    EXPECT_EQ(waveformWindowSize(WaveformWindowStyle::normal), QSizeF(108, 36));
    EXPECT_EQ(waveformWindowSize(WaveformWindowStyle::large), QSizeF(128, 44));
    EXPECT_EQ(waveformWindowCornerRadius(WaveformWindowStyle::compact), 12);
    EXPECT_EQ(waveformWindowCornerRadius(WaveformWindowStyle::normal), 14);
    EXPECT_EQ(waveformWindowCornerRadius(WaveformWindowStyle::large), 16);
}

TEST(WaveformWindowOptions, OriginsOnAScreenWithMenuBarAndDock)
{
    // x 0, y 25, 1440 × 875: the top edge is at 900.
    const QRectF frame(0, 25, 1440, 875);
    struct Case
    {
        WaveformWindowPosition position;
        WaveformWindowStyle style;
        QPointF origin;
    };
    // y grows upwards and the margin is 20. Bottom centre, compact: x = (1440 - 88) / 2 = 676, y =
    // 25 + 20 = 45. Top right, large: x = 1440 - 20 - 128 = 1292, y = 900 - 20 - 44 = 836.
    const QList<Case> cases = {
        {WaveformWindowPosition::bottomCenter, WaveformWindowStyle::compact, {676, 45}},
        {WaveformWindowPosition::topRight, WaveformWindowStyle::large, {1292, 836}},
        {WaveformWindowPosition::topLeft, WaveformWindowStyle::normal, {20, 844}},
        {WaveformWindowPosition::bottomLeft, WaveformWindowStyle::compact, {20, 45}},
        {WaveformWindowPosition::bottomRight, WaveformWindowStyle::normal, {1312, 45}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(waveformWindowOrigin(c.position, waveformWindowSize(c.style), frame), c.origin)
            << rawValue(c.position).toString().toStdString();
    // An empty frame gives the origin 0, 0; the usual sum would put x at 0 - 20 - 88 = -108.
    EXPECT_EQ(waveformWindowOrigin(WaveformWindowPosition::topRight, {88, 32}, QRectF()), QPointF(0, 0));
}

TEST(WaveformWindowOptions, ColourSetsFollowTheTable)
{
    const WaveformColorSet blueDark = colors(WaveformWindowColorStyle::blue, WaveformColorScheme::dark);
    EXPECT_EQ(blueDark.background, (WaveformRgb{0.0, 0.48, 1.0}));
    EXPECT_EQ(blueDark.foreground, blueDark.background);
    EXPECT_EQ(blueDark.backgroundOpacity, 0.3);
    EXPECT_TRUE(blueDark.useMaterial);
    // For blue, the scheme changes the opacity from 0.3 in the dark to 0.2 in the light.
    EXPECT_EQ(colors(WaveformWindowColorStyle::blue, WaveformColorScheme::light).backgroundOpacity, 0.2);

    int opacityNinety = 0;
    for (const auto style : allWaveformWindowColorStyles) {
        const auto dark = colors(style, WaveformColorScheme::dark);
        const auto light = colors(style, WaveformColorScheme::light);
        // Relies on the order of the enum: the tints stand first and red is the last of them. A
        // style inserted before red would count as tinted here.
        const bool tinted = static_cast<int>(style) <= static_cast<int>(WaveformWindowColorStyle::red);
        EXPECT_EQ(dark.useMaterial, tinted);
        EXPECT_EQ(dark == light, !tinted) << "only the six tints depend on the scheme";
        if (dark.backgroundOpacity == 0.9)
            ++opacityNinety;
        EXPECT_FALSE(displayName(style).isEmpty());
    }
    // Exactly one style has the opacity 0.9, and the next line shows that it is whiteBlack.
    EXPECT_EQ(opacityNinety, 1);
    EXPECT_EQ(colors(WaveformWindowColorStyle::whiteBlack, WaveformColorScheme::dark).backgroundOpacity, 0.9);
    // One scheme is enough for this style, since the loop has shown that untinted styles are equal
    // in both.
    EXPECT_EQ(colors(WaveformWindowColorStyle::darkGrayBlue, WaveformColorScheme::light),
              (WaveformColorSet{{0.2, 0.2, 0.2}, {0.0, 0.6, 1.0}, 0.85, false}));
    EXPECT_EQ(displayName(WaveformWindowColorStyle::darkGrayBlue), QStringLiteral("深灰+蓝色"));
    EXPECT_EQ(displayName(WaveformWindowColorStyle::blackWhite), QStringLiteral("黑色+白色"));
}

} // namespace
