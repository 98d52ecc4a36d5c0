#pragma once

#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"

#include <QByteArray>
#include <QList>

namespace tarno::ai {

// The records of a stored array that decode, and whether any did not.
template <class T> struct DecodedRecords
{
    QList<T> records;
    bool complete = true;
};

// The stored forms: compact JSON arrays in list order. Profiles are written
// with every "apiKey" as "".
QByteArray encodeProfiles(const QList<AIServiceProfile>& profiles);
QByteArray encodeBindings(const QList<AIScenarioBinding>& bindings);

// Data that is no JSON array decodes to nothing, incomplete.
DecodedRecords<AIServiceProfile> decodeProfiles(const QByteArray& data);
DecodedRecords<AIScenarioBinding> decodeBindings(const QByteArray& data);

} // namespace tarno::ai
