#pragma once

#include "platform/RawValues.h"

#include <QString>

#include <array>
#include <optional>

namespace tarno::intel {

// The two tabs of the intel screen; the raw values are their titles.
enum class IntelTab
{
    today,
    history,
};

inline constexpr auto intelTabTable = rawValueTable<IntelTab>({
    {IntelTab::today, u"今日的情报"},
    {IntelTab::history, u"历史情报"},
});

inline constexpr std::array allIntelTabs = valuesIn(intelTabTable);

QString rawValue(IntelTab tab);
std::optional<IntelTab> intelTabFromRaw(QStringView raw);

} // namespace tarno::intel
