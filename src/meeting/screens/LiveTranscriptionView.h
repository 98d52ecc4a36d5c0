#pragma once

#include "meeting/LiveTranscriptionRecord.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>


class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarno {
class LazyRowList;
class RoundedPanel;
}

namespace tarno::meeting {

class InlineWaveformView;
class LiveTranscriptionManager;
class LiveTranscriptionRecordRow;
class LiveTranscriptionViewModel;
class RecordToggleButton;

// The "直播转录" screen: start, stop and cancel a live transcription of the
// system audio over the main window's view model, watch its level, time
// and text, and browse the stored transcriptions.
class LiveTranscriptionView final : public QWidget
{
    Q_OBJECT

public:
    LiveTranscriptionView(LiveTranscriptionViewModel& viewModel, LiveTranscriptionManager& records,
                          QWidget* parent = nullptr);
    ~LiveTranscriptionView() override;

    // "1:15", "1:02:05".
    static QString formatDuration(double seconds);
    // "0分钟", "10分钟", "1小时2分钟".
    static QString formatTotalDuration(double seconds);

    QPushButton* toggleButton() const;
    QPushButton* cancelButton() const { return m_cancel; }
    QList<LiveTranscriptionRecordRow*> rows() const;
    const std::optional<LiveTranscriptionRecord>& selectedRecord() const { return m_selectedRecord; }
    QDialog* detailSheet() const { return m_sheet; }
    void showDetail(const LiveTranscriptionRecord& record);

private:
    void updateControls();
    void updateRecords();
    QWidget* makeRow(int index, QWidget* parent);

    LiveTranscriptionViewModel& m_viewModel;
    LiveTranscriptionManager& m_records;
    std::optional<LiveTranscriptionRecord> m_selectedRecord;
    InlineWaveformView* m_meter = nullptr;
    RecordToggleButton* m_toggle = nullptr;
    QPushButton* m_cancel = nullptr;
    RoundedPanel* m_panel = nullptr;
    QLabel* m_progress = nullptr;
    QStackedWidget* m_textStack = nullptr;
    QPlainTextEdit* m_text = nullptr;
    RoundedPanel* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_total = nullptr;
    QLabel* m_totalText = nullptr;
    QStackedWidget* m_listStack = nullptr;
    LazyRowList* m_list = nullptr;
    // The records the list's rows were made from.
    QList<LiveTranscriptionRecord> m_shown;
    QSet<QUuid> m_expanded;
    QPointer<QDialog> m_sheet;
};

} // namespace tarno::meeting
