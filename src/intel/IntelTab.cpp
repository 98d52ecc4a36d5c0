/*
 * Converts tabs to and from their raw strings through one shared table, intelTabTable.
 */
#include "intel/IntelTab.h"

namespace tarno::intel {

QString rawValue(IntelTab tab)
{
    return rawValueIn(intelTabTable, tab).toString();
}

std::optional<IntelTab> intelTabFromRaw(QStringView raw)
{
    return fromRawIn(intelTabTable, raw);
}

} // namespace tarno::intel
