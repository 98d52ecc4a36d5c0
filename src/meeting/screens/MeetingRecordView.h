#pragma once

#include "meeting/MeetingRecord.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>


class QLabel;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class QStackedWidget;

namespace tarno {
class LazyRowList;
class RoundedPanel;
}

namespace tarno::meeting {

class InlineWaveformView;
class MeetingRecordManager;
class MeetingRecordRow;
class MeetingRecordViewModel;
class RecordToggleButton;

// The "会议记录" screen: the recording controls over the main window's view
// model, and the stored meeting records, newest first.
class MeetingRecordView final : public QWidget
{
    Q_OBJECT

public:
    // The level meter's gain over the microphone's level.
    static constexpr double microphoneMeterGain = 5.0;

    MeetingRecordView(MeetingRecordViewModel& viewModel, MeetingRecordManager& records, QWidget* parent = nullptr);

    // "1:05", "1:02:05".
    static QString formatDuration(double seconds);
    // "0分钟", "45分钟", "2小时5分钟".
    static QString formatTotalDuration(double seconds);
    // "65%" of 0.655.
    static QString formatPercentage(double progress);

    InlineWaveformView* levelMeter() const { return m_level; }

    QPushButton* recordButton() const;
    QPushButton* cancelRecordingButton() const { return m_cancelRecording; }
    QPushButton* cancelProcessingButton() const { return m_cancelProcessing; }
    // The rows are built as they come into view.
    LazyRowList* recordList() const { return m_list; }
    // The row of the record at index, when it is built.
    MeetingRecordRow* row(int index) const;
    // The detail sheet of one stored record; closing it writes back what changed.
    void showDetail(const QUuid& id);
    QDialog* detailSheet() const { return m_sheet; }
    const std::optional<QUuid>& selectedRecord() const { return m_selectedRecord; }

private:
    void updateControls();
    void updateRecords();
    QWidget* makeRow(int index, QWidget* parent);

    MeetingRecordViewModel& m_viewModel;
    MeetingRecordManager& m_records;
    RecordToggleButton* m_recordButton = nullptr;
    QPushButton* m_cancelRecording = nullptr;
    InlineWaveformView* m_level = nullptr;
    RoundedPanel* m_transcriptBox = nullptr;
    QLabel* m_transcriptProgress = nullptr;
    QPlainTextEdit* m_transcript = nullptr;
    RoundedPanel* m_processingPanel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_percentage = nullptr;
    QLabel* m_stage = nullptr;
    QPushButton* m_cancelProcessing = nullptr;
    RoundedPanel* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_total = nullptr;
    QLabel* m_totalText = nullptr;
    QStackedWidget* m_listStack = nullptr;
    LazyRowList* m_list = nullptr;
    // The records the list's rows were made from.
    QList<MeetingRecord> m_shown;
    QPointer<QDialog> m_sheet;
    std::optional<QUuid> m_selectedRecord;
};

} // namespace tarno::meeting
