#pragma once

#include "meeting/LiveTranscriptionRecord.h"
#include "meeting/RecordListManager.h"

namespace tarno::meeting {

// The live-transcription records, "liveTranscriptionRecords".
class LiveTranscriptionManager final : public RecordListManager<LiveTranscriptionRecord>
{
public:
    static QString storageKey(); // "liveTranscriptionRecords"

    explicit LiveTranscriptionManager(platform::DefaultsStore& defaults, Clock clock = {},
                                      QObject* parent = nullptr);
    static LiveTranscriptionManager& shared();
};

} // namespace tarno::meeting
