#pragma once

#include "preferences/UserPreferences.h"

#include <QString>

namespace tarno::settings {

// The meeting tab's value texts and the speaker counts' slider binding.
QString silenceDurationText(double seconds);    // "1.0 秒"
QString silenceThresholdText(float threshold);  // "0.010"
QString relativeThresholdText(float ratio);     // "30%", truncated
QString speakerCountText(preferences::SpeakerCount count); // "4 人" or "自动检测"

// Which of the two counts a slider edits.
enum class SpeakerBound
{
    minimum,
    maximum,
};

// The slider's position: the count, or 1 (minimum) and 2 (maximum) unset.
double speakerSliderValue(preferences::SpeakerCount count, SpeakerBound bound);
// A slider value truncated to a count; below 1 is unset.
preferences::SpeakerCount speakerCountFromSlider(double value);
void setSpeakerCount(preferences::UserPreferences& preferences, SpeakerBound bound, preferences::SpeakerCount count);
preferences::SpeakerCount speakerCount(const preferences::UserPreferences& preferences, SpeakerBound bound);

// The sliders work on integer steps from the lower end of each range.
struct SliderSteps
{
    double lower;
    double step;
    int steps;
    double valueAt(int position) const { return lower + step * position; }
    int positionOf(double value) const;
};
inline constexpr SliderSteps kSilenceDurationSteps{1.0, 0.1, 20};
inline constexpr SliderSteps kSilenceThresholdSteps{0.005, 0.001, 45};
inline constexpr SliderSteps kRelativeThresholdSteps{0.2, 0.05, 6};

} // namespace tarno::settings
