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

// Writes the same bytes as encodeProfiles, keeping each profile's record
// text from the list before: a save that changed one profile of fifty
// encodes one. Its own thread only.
class ProfileListEncoder
{
public:
    QByteArray encode(const QList<AIServiceProfile>& profiles);

private:
    struct Entry
    {
        // As handed in, key and all; the record is written without it.
        AIServiceProfile profile;
        QByteArray record;
    };
    // The list encoded last, in its order.
    QList<Entry> m_entries;
};

// Data that is no JSON array decodes to nothing, incomplete.
DecodedRecords<AIServiceProfile> decodeProfiles(const QByteArray& data);
DecodedRecords<AIScenarioBinding> decodeBindings(const QByteArray& data);

} // namespace tarno::ai
