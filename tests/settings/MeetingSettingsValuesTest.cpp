/*
 * Checks the functions behind the meeting sliders without widgets: those that turn a value into
 * its text, and those that carry a speaker count from the slider through the preferences into the
 * store. The second test reads the store as well as the preferences, since an unset count looks
 * different in each.
 */
#include "platform/DefaultsStore.h"
#include "settings/MeetingSettingsValues.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using settings::SpeakerBound;

TEST(MeetingSettingsValues, ValueTextsAcrossTheirRanges)
{
    EXPECT_EQ(settings::silenceDurationText(1.0), u"1.0 秒");
    EXPECT_EQ(settings::silenceDurationText(3.0), u"3.0 秒");
    EXPECT_EQ(settings::silenceThresholdText(0.005f), u"0.005");
    EXPECT_EQ(settings::silenceThresholdText(0.01f), u"0.010");
    EXPECT_EQ(settings::silenceThresholdText(0.05f), u"0.050");
    // Single precision: double arithmetic would read 34% and 44%.
    const std::pair<float, const char16_t*> relative[] = {
        {0.2f, u"20%"}, {0.3f, u"30%"}, {0.35f, u"35%"}, {0.45f, u"45%"}, {0.5f, u"50%"}, {0.299f, u"29%"}};
    // The fraction is dropped, not rounded: 0.299 reads 29%.
    for (const auto& [value, text] : relative)
        EXPECT_EQ(settings::relativeThresholdText(value), QString::fromUtf16(text)) << value;
    // The bound is inclusive, so both ends of the range are checked. Position 3, for example, must
    // read 20 + 5 * 3 = 35%.
    for (int i = 0; i <= settings::kRelativeThresholdSteps.steps; ++i) {
        const float value = float(settings::kRelativeThresholdSteps.valueAt(i));
        EXPECT_EQ(settings::relativeThresholdText(value), QString::number(20 + 5 * i) + u'%') << i;
    }
}

TEST(MeetingSettingsValues, SpeakerCountsBindAsTheSliderWrites)
{
    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences prefs(store, dir.path());
    // An unset count still gives the slider a position, 1 or 2, while its text says automatic.
    EXPECT_EQ(settings::speakerSliderValue(prefs.diarizationMinSpeakers(), SpeakerBound::minimum), 1.0);
    EXPECT_EQ(settings::speakerSliderValue(prefs.diarizationMaxSpeakers(), SpeakerBound::maximum), 2.0);
    EXPECT_EQ(settings::speakerCountText(prefs.diarizationMinSpeakers()), u"自动检测");

    // Slider values are cut to whole counts: 4.7 is stored as 4.
    settings::setSpeakerCount(prefs, SpeakerBound::minimum, settings::speakerCountFromSlider(4.7));
    EXPECT_EQ(settings::speakerCountText(prefs.diarizationMinSpeakers()), u"4 人");
    EXPECT_EQ(store.integerValue(QStringLiteral("diarizationMinSpeakers")), 4);

    // 0.9 is cut to 0, which stands for no count, so this clears the setting.
    settings::setSpeakerCount(prefs, SpeakerBound::minimum, settings::speakerCountFromSlider(0.9));
    EXPECT_FALSE(prefs.diarizationMinSpeakers().has_value());
    EXPECT_EQ(store.integerValue(QStringLiteral("diarizationMinSpeakers")), 0);

    // The two counts are independent: 8 above 3 is kept.
    settings::setSpeakerCount(prefs, SpeakerBound::minimum, 8);
    settings::setSpeakerCount(prefs, SpeakerBound::maximum, 3);
    EXPECT_EQ(prefs.diarizationMinSpeakers(), 8);
    EXPECT_EQ(prefs.diarizationMaxSpeakers(), 3);
    // Clearing the maximum must leave the minimum of 8 alone.
    settings::setSpeakerCount(prefs, SpeakerBound::maximum, std::nullopt); // "清除"
    EXPECT_EQ(store.integerValue(QStringLiteral("diarizationMaxSpeakers")), 0);
    EXPECT_EQ(prefs.diarizationMinSpeakers(), 8);
}
