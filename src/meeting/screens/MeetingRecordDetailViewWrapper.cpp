/*
 * Hosts the detail view and keeps two copies of the record: one as it was opened and one that
 * follows the edits reported by the view. On destruction the fields that differ between the two
 * are merged into the store's current record, so the record manager must outlive this widget.
 */
#include "meeting/screens/MeetingRecordDetailViewWrapper.h"

#include "meeting/MeetingRecordManager.h"
#include "meeting/screens/MeetingRecordDetailView.h"

#include <QVBoxLayout>

namespace tarno::meeting {

MeetingRecordDetailViewWrapper::MeetingRecordDetailViewWrapper(MeetingRecordManager& records,
                                                               const MeetingRecord& record, QWidget* parent)
    : QWidget(parent)
    , m_records(records)
    , m_record(record)
    , m_mutableRecord(record)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_detail = new MeetingRecordDetailView(records, m_mutableRecord, this);
    layout->addWidget(m_detail);
    connect(m_detail, &MeetingRecordDetailView::recordEdited, this, [this](const MeetingRecord& changed) {
        // The previous copy is swapped out so it can be compared with the new one. Saving an
        // unchanged title therefore does not count as a change.
        const MeetingRecord old = std::exchange(m_mutableRecord, changed);
        if (old.id == changed.id &&
            (old.title != changed.title || old.correctedText != changed.correctedText ||
             old.summary != changed.summary || old.actionItems != changed.actionItems))
            m_hasChanges = true;
    });
    connect(m_detail, &MeetingRecordDetailView::dismissRequested, this,
            &MeetingRecordDetailViewWrapper::dismissRequested);
}

MeetingRecordDetailViewWrapper::~MeetingRecordDetailViewWrapper()
{
    writeBack();
}

void MeetingRecordDetailViewWrapper::writeBack()
{
    if (m_written || !m_hasChanges)
        return;
    // Set before the lookup, so there is one attempt at most: the destructor adds nothing after an
    // explicit call that had changes.
    m_written = true;
    // Only what changed here: the processing run may have saved newer
    // texts meanwhile, and those stay.
    std::optional<MeetingRecord> stored = m_records.record(m_mutableRecord.id);
    // A record no longer in the store, for instance after deletion, is not written back.
    if (!stored)
        return;
    if (m_mutableRecord.title != m_record.title)
        stored->title = m_mutableRecord.title;
    if (m_mutableRecord.correctedText != m_record.correctedText)
        stored->correctedText = m_mutableRecord.correctedText;
    if (m_mutableRecord.summary != m_record.summary)
        stored->summary = m_mutableRecord.summary;
    if (m_mutableRecord.actionItems != m_record.actionItems)
        stored->actionItems = m_mutableRecord.actionItems;
    m_records.updateRecord(*stored);
}

} // namespace tarno::meeting
