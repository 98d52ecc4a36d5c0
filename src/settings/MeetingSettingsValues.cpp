/*
 * Turns the meeting preferences into display text and converts between speaker counts, slider
 * values and slider positions. An unset count is an empty optional, so each direction has to
 * settle how it appears on a slider. The SpeakerBound argument picks which of the two stored
 * counts is read or written.
 */
#include "settings/MeetingSettingsValues.h"

#include <cmath>

namespace tarno::settings {

QString silenceDurationText(double seconds)
{
    return QString::asprintf("%.1f", seconds) + QStringLiteral(" 秒");
}

QString silenceThresholdText(float threshold)
{
    return QString::asprintf("%.3f", static_cast<double>(threshold));
}

QString relativeThresholdText(float ratio)
{
    // Single precision on purpose: 0.35f * 100 is 35 here, 34.99… in double.
    const float percent = ratio * 100.0f;
    return QString::number(static_cast<long long>(std::trunc(percent))) + u'%';
}

QString speakerCountText(preferences::SpeakerCount count)
{
    if (!count)
        return QStringLiteral("自动检测");
    return QString::number(*count) + QStringLiteral(" 人");
}

double speakerSliderValue(preferences::SpeakerCount count, SpeakerBound bound)
{
    if (count)
        return *count;
    return bound == SpeakerBound::minimum ? 1.0 : 2.0;
}

preferences::SpeakerCount speakerCountFromSlider(double value)
{
    const double whole = std::trunc(value);
    // The negated test also catches NaN, which fails every ordered comparison; 0.9 truncates to 0
    // and is unset too.
    if (!(whole >= 1))
        return std::nullopt;
    // The cap keeps the double within int's range, outside which the cast would be undefined.
    return static_cast<int>(std::min(whole, 1e9));
}

void setSpeakerCount(preferences::UserPreferences& preferences, SpeakerBound bound, preferences::SpeakerCount count)
{
    if (bound == SpeakerBound::minimum)
        preferences.setDiarizationMinSpeakers(count);
    else
        preferences.setDiarizationMaxSpeakers(count);
}

preferences::SpeakerCount speakerCount(const preferences::UserPreferences& preferences, SpeakerBound bound)
{
    return bound == SpeakerBound::minimum ? preferences.diarizationMinSpeakers() : preferences.diarizationMaxSpeakers();
}

int SliderSteps::positionOf(double value) const
{
    // Rounded, as the quotient can land just under a whole step: 0.35 on the relative scale is
    // (0.35 - 0.2) / 0.05, about 3, hence position 3.
    const int position = static_cast<int>(std::lround((value - lower) / step));
    return std::clamp(position, 0, steps);
}

} // namespace tarno::settings
