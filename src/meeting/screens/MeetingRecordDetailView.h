#pragma once

#include "meeting/MeetingRecord.h"

#include <QSet>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarno::meeting {

class MeetingRecordManager;

// One stored meeting: its title (editable), facts, the meeting text, the
// raw transcript when it differs, the summary, action items to tick, the
// speaker turns by speaker, and copy and delete. Every record text is
// shown as plain text.
class MeetingRecordDetailView final : public QWidget
{
    Q_OBJECT

public:
    MeetingRecordDetailView(MeetingRecordManager& records, const MeetingRecord& record, QWidget* parent = nullptr);

    const MeetingRecord& record() const { return m_record; }

    // "00:59", "62:05".
    static QString formatTime(double seconds);
    // "录音文件已保留: ", before the kept WAV's path.
    static QString keptAudioText();
    // "12.3秒".
    static QString formatSeconds(double seconds);

    void startEditingTitle();
    void saveTitle();
    void copyCorrectedText();
    void copyContent();
    void toggleActionItem(int position);
    // Asks first; deleteRecord() when confirmed.
    void confirmDelete();
    void deleteRecord();

    bool isEditingTitle() const { return m_editingTitle; }
    QLineEdit* titleField() const { return m_titleField; }
    QPushButton* deleteButton() const { return m_delete; }
    const QSet<int>& completedActionItems() const { return m_completed; }

Q_SIGNALS:
    // The record as the screen now holds it, for the opener's copy.
    void recordEdited(const tarno::meeting::MeetingRecord& record);
    void dismissRequested();

private:
    void rebuild();
    QWidget* section(const QString& heading, bool* expanded, QWidget* body, QWidget* headerExtra = nullptr);

    MeetingRecordManager& m_records;
    MeetingRecord m_record;
    bool m_editingTitle = false;
    bool m_showOriginalText = false;
    bool m_showSummary = true;
    bool m_showSpeakerSegments = true;
    QSet<int> m_completed;
    QVBoxLayout* m_page = nullptr;
    QWidget* m_content = nullptr;
    QLineEdit* m_titleField = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace tarno::meeting
