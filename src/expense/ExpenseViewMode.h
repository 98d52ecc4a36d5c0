#pragma once

#include "platform/RawValues.h"

#include <array>

namespace tarno::expense {

enum class ExpenseViewMode
{
    list,
    chart,
    calendar,
};

inline constexpr auto expenseViewModeRawValues = rawValueTable<ExpenseViewMode>({
    {ExpenseViewMode::list, u"list"},
    {ExpenseViewMode::chart, u"chart"},
    {ExpenseViewMode::calendar, u"calendar"},
});

inline constexpr std::array allExpenseViewModes = valuesIn(expenseViewModeRawValues);

constexpr QStringView rawValue(ExpenseViewMode mode)
{
    return rawValueIn(expenseViewModeRawValues, mode);
}

} // namespace tarno::expense
