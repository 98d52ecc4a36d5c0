/*
 * Names the two ways to show the diary and ties each to a fixed text, with a lookup from mode to
 * text.
 */
#pragma once

#include "platform/RawValues.h"

#include <array>

namespace tarno::diary {

enum class DiaryViewMode
{
    list,
    calendar,
};

inline constexpr auto diaryViewModeRawValues = rawValueTable<DiaryViewMode>({
    {DiaryViewMode::list, u"list"},
    {DiaryViewMode::calendar, u"calendar"},
});

inline constexpr std::array allDiaryViewModes = valuesIn(diaryViewModeRawValues);

constexpr QStringView rawValue(DiaryViewMode mode)
{
    return rawValueIn(diaryViewModeRawValues, mode);
}

} // namespace tarno::diary
