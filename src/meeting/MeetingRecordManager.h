#pragma once

#include "meeting/MeetingRecord.h"
#include "meeting/RecordListManager.h"

namespace tarno::meeting {

// The meeting records, "meetingRecords".
class MeetingRecordManager final : public RecordListManager<MeetingRecord>
{
public:
    static QString storageKey(); // "meetingRecords"

    explicit MeetingRecordManager(platform::DefaultsStore& defaults, Clock clock = {},
                                  QObject* parent = nullptr);
    // The program's store over DefaultsStore::standard(), made on first use.
    static MeetingRecordManager& shared();
};

} // namespace tarno::meeting
