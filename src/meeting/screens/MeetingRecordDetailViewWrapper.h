#pragma once

#include "meeting/MeetingRecord.h"

#include <QWidget>

namespace tarno::meeting {

class MeetingRecordDetailView;
class MeetingRecordManager;

// The content of the meeting-record sheet: the detail view over an
// editable copy, written back when the sheet goes away if a title, text,
// summary or action item changed.
class MeetingRecordDetailViewWrapper final : public QWidget
{
    Q_OBJECT

public:
    MeetingRecordDetailViewWrapper(MeetingRecordManager& records, const MeetingRecord& record,
                                   QWidget* parent = nullptr);
    ~MeetingRecordDetailViewWrapper() override;

    MeetingRecordDetailView* detail() const { return m_detail; }
    bool hasChanges() const { return m_hasChanges; }
    // Writes the copy's changed fields into the store's current record.
    void writeBack();

Q_SIGNALS:
    void dismissRequested();

private:
    MeetingRecordManager& m_records;
    MeetingRecord m_record;
    MeetingRecord m_mutableRecord;
    bool m_hasChanges = false;
    bool m_written = false;
    MeetingRecordDetailView* m_detail = nullptr;
};

} // namespace tarno::meeting
