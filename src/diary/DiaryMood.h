#pragma once

#include "platform/RawValues.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace tarno::diary {

enum class DiaryMood
{
    happy,
    calm,
    sad,
    anxious,
    excited,
    tired,
};

inline constexpr auto diaryMoodRawValues = rawValueTable<DiaryMood>({
    {DiaryMood::happy, u"happy"},
    {DiaryMood::calm, u"calm"},
    {DiaryMood::sad, u"sad"},
    {DiaryMood::anxious, u"anxious"},
    {DiaryMood::excited, u"excited"},
    {DiaryMood::tired, u"tired"},
});

inline constexpr std::array allDiaryMoods = valuesIn(diaryMoodRawValues);

constexpr QStringView rawValue(DiaryMood mood)
{
    return rawValueIn(diaryMoodRawValues, mood);
}

// Exact and case-sensitive: "Happy" or " happy" is no mood.
inline std::optional<DiaryMood> diaryMoodFromRaw(QStringView raw)
{
    return fromRawIn(diaryMoodRawValues, raw);
}

// How every diary view shows a mood.
struct MoodPresentation
{
    QString label;
    // The symbol's name in the screens' icon resources.
    QString symbol;
    QColor color;
    // Start and end of the diagonal gradient the white symbol sits on.
    std::pair<QColor, QColor> colorPair;
};

MoodPresentation moodPresentation(DiaryMood mood);

} // namespace tarno::diary
