#pragma once

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>


class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class QStackedWidget;

namespace tarno::meeting {

class InlineWaveformView;
class MeetingRecordManager;
class MeetingRecordViewModel;

// The "会议记录" screen: the recording controls over the main window's view
// model, and the stored meeting records, newest first.
class MeetingRecordView final : public QWidget
{
    Q_OBJECT

public:
    MeetingRecordView(MeetingRecordViewModel& viewModel, MeetingRecordManager& records, QWidget* parent = nullptr);

    // "1:05", "1:02:05".
    static QString formatDuration(double seconds);
    // "0分钟", "45分钟", "2小时5分钟".
    static QString formatTotalDuration(double seconds);
    // "65%" of 0.655.
    static QString formatPercentage(double progress);

    QPushButton* recordButton() const { return m_recordButton; }
    QPushButton* cancelRecordingButton() const { return m_cancelRecording; }
    QPushButton* cancelProcessingButton() const { return m_cancelProcessing; }
    QListWidget* recordList() const { return m_list; }
    // The detail sheet of one stored record; closing it writes back what changed.
    void showDetail(const QUuid& id);
    QDialog* detailSheet() const { return m_sheet; }
    const std::optional<QUuid>& selectedRecord() const { return m_selectedRecord; }

private:
    void updateControls();
    void updateRecords();

    MeetingRecordViewModel& m_viewModel;
    MeetingRecordManager& m_records;
    QPushButton* m_recordButton = nullptr;
    QLabel* m_recordSubtitle = nullptr;
    QPushButton* m_cancelRecording = nullptr;
    InlineWaveformView* m_level = nullptr;
    QWidget* m_transcriptBox = nullptr;
    QLabel* m_transcriptHeader = nullptr;
    QPlainTextEdit* m_transcript = nullptr;
    QWidget* m_processingPanel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_percentage = nullptr;
    QLabel* m_stage = nullptr;
    QPushButton* m_cancelProcessing = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_total = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListWidget* m_list = nullptr;
    QPointer<QDialog> m_sheet;
    std::optional<QUuid> m_selectedRecord;
};

} // namespace tarno::meeting
