#include "meeting/screens/MeetingRecordView.h"

#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/screens/InlineWaveformView.h"
#include "meeting/screens/MeetingRecordDetailView.h"
#include "meeting/screens/MeetingRecordDetailViewWrapper.h"
#include "meeting/screens/MeetingRecordRow.h"
#include "preferences/L10n.h"

#include <QDialog>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

QString MeetingRecordView::formatDuration(double seconds)
{
    const auto hours = qint64(seconds / 3600);
    const auto minutes = qint64(std::fmod(seconds, 3600) / 60);
    const auto secs = qint64(std::fmod(seconds, 60));
    if (hours < 1)
        return QString::asprintf("%d:%02d", int(minutes), int(secs));
    return QString::asprintf("%d:%02d:%02d", int(hours), int(minutes), int(secs));
}

QString MeetingRecordView::formatTotalDuration(double seconds)
{
    const auto hours = qint64(seconds / 3600);
    const auto minutes = qint64(std::fmod(seconds, 3600) / 60);
    if (hours < 1 && minutes < 1)
        return localized(u"0分钟");
    if (hours < 1)
        return QString::number(minutes) + localized(u"分钟");
    return QString::number(hours) + localized(u"小时") + QString::number(minutes) + localized(u"分钟");
}

QString MeetingRecordView::formatPercentage(double progress)
{
    return localizedFormat(u"%lld%", {qint64(progress * 100)});
}

MeetingRecordView::MeetingRecordView(MeetingRecordViewModel& viewModel, MeetingRecordManager& records,
                                     QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_records(records)
{
    setWindowTitle(localized(u"会议记录"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* controls = new QWidget(this);
    controls->setAutoFillBackground(true);
    auto* c = new QVBoxLayout(controls);
    c->setContentsMargins(20, 20, 20, 20);
    c->setSpacing(16);
    m_level = new InlineWaveformView({}, {}, controls);
    c->addWidget(m_level, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addStretch();
    m_recordButton = new QPushButton(controls);
    m_recordButton->setFlat(true);
    m_recordSubtitle = new QLabel(controls);
    auto* recordColumn = new QVBoxLayout;
    recordColumn->addWidget(m_recordButton);
    recordColumn->addWidget(m_recordSubtitle);
    buttons->addLayout(recordColumn);
    m_cancelRecording = new QPushButton(localized(u"取消"), controls);
    buttons->addWidget(m_cancelRecording);
    buttons->addStretch();
    c->addLayout(buttons);

    m_transcriptBox = new QFrame(controls);
    auto* t = new QVBoxLayout(m_transcriptBox);
    t->setContentsMargins(12, 8, 12, 8);
    m_transcriptHeader = new QLabel(m_transcriptBox);
    m_transcriptHeader->setTextFormat(Qt::PlainText);
    t->addWidget(m_transcriptHeader);
    m_transcript = new QPlainTextEdit(m_transcriptBox);
    m_transcript->setReadOnly(true);
    m_transcript->setMaximumHeight(150);
    t->addWidget(m_transcript);
    c->addWidget(m_transcriptBox);

    m_processingPanel = new QFrame(controls);
    auto* p = new QVBoxLayout(m_processingPanel);
    p->setContentsMargins(12, 8, 12, 8);
    p->setSpacing(12);
    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(m_processingPanel);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(300);
    m_percentage = new QLabel(m_processingPanel);
    m_percentage->setFixedWidth(40);
    progressRow->addWidget(m_progress);
    progressRow->addWidget(m_percentage);
    p->addLayout(progressRow);
    auto* stageRow = new QHBoxLayout;
    m_stage = new QLabel(m_processingPanel);
    stageRow->addWidget(m_stage);
    stageRow->addStretch();
    m_cancelProcessing = new QPushButton(localized(u"取消"), m_processingPanel);
    stageRow->addWidget(m_cancelProcessing);
    p->addLayout(stageRow);
    c->addWidget(m_processingPanel);

    m_error = new QLabel(controls);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    c->addWidget(m_error);
    layout->addWidget(controls);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(localized(u"会议记录"), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    m_count = new QLabel(this);
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch();
    m_total = new QLabel(this);
    header->addWidget(m_total);
    layout->addLayout(header);

    m_listStack = new QStackedWidget(this);
    auto* empty = new QLabel(localized(u"暂无会议记录") + u'\n' + localized(u"点击上方按钮开始记录会议"), m_listStack);
    empty->setAlignment(Qt::AlignCenter);
    m_listStack->addWidget(empty);
    m_list = new QListWidget(m_listStack);
    m_listStack->addWidget(m_list);
    layout->addWidget(m_listStack, 1);

    // The state at the moment of the click decides.
    connect(m_recordButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel.isRecording())
            m_viewModel.stopRecording();
        else
            m_viewModel.startRecording();
    });
    connect(m_cancelRecording, &QPushButton::clicked, &m_viewModel, &MeetingRecordViewModel::cancelRecording);
    connect(m_cancelProcessing, &QPushButton::clicked, &m_viewModel, &MeetingRecordViewModel::cancelProcessing);
    connect(&m_viewModel, &MeetingRecordViewModel::stateChanged, this, &MeetingRecordView::updateControls);
    connect(&m_records, &RecordListSignals::recordsChanged, this, &MeetingRecordView::updateRecords);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showDetail(item->data(Qt::UserRole).toUuid()); });
    updateControls();
    updateRecords();
}

void MeetingRecordView::updateControls()
{
    const bool recording = m_viewModel.isRecording();
    const bool processing = m_viewModel.isProcessing();
    m_recordButton->setText(recording ? localized(u"停止录音") : localized(u"开始录音"));
    m_recordButton->setEnabled(!processing);
    m_recordSubtitle->setText(recording ? formatDuration(m_viewModel.recordingDuration())
                                        : localized(u"点击开始记录会议"));
    m_cancelRecording->setVisible(recording);
    m_level->setVisible(recording);
    m_level->setActive(recording);
    m_level->setAudioLevel(m_viewModel.audioLevel());
    const bool showTranscript = recording && !m_viewModel.realtimeTranscript().isEmpty();
    m_transcriptBox->setVisible(showTranscript);
    if (showTranscript) {
        QString head = localized(u"实时转写");
        if (!m_viewModel.transcriptionProgress().isEmpty())
            head += u' ' + localized(u"•") + u' ' + m_viewModel.transcriptionProgress();
        m_transcriptHeader->setText(head);
        if (m_transcript->toPlainText() != m_viewModel.realtimeTranscript())
            m_transcript->setPlainText(m_viewModel.realtimeTranscript());
    }
    m_processingPanel->setVisible(processing);
    m_progress->setValue(int(m_viewModel.processingProgress() * 1000));
    m_percentage->setText(formatPercentage(m_viewModel.processingProgress()));
    m_stage->setText(m_viewModel.processingStage() ? processingStageText(*m_viewModel.processingStage()) : QString());
    m_cancelProcessing->setVisible(processing && m_viewModel.canCancelProcessing());
    m_error->setVisible(m_viewModel.errorMessage().has_value());
    m_error->setText(QStringLiteral("⚠ ") + m_viewModel.errorMessage().value_or(QString()));
}

void MeetingRecordView::updateRecords()
{
    const QList<MeetingRecord>& records = m_records.records();
    m_count->setVisible(!records.isEmpty());
    m_total->setVisible(!records.isEmpty());
    m_count->setText(localizedFormat(u"%lld 条记录", {qint64(records.size())}));
    m_total->setText(formatTotalDuration(m_records.totalDuration()));
    m_listStack->setCurrentIndex(records.isEmpty() ? 0 : 1);
    m_list->clear();
    for (const MeetingRecord& r : records) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, r.id);
        item->setData(Qt::AccessibleTextRole, r.title);
        auto* row = new MeetingRecordRow(r, m_list);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
}

void MeetingRecordView::showDetail(const QUuid& id)
{
    const std::optional<MeetingRecord> record = m_records.record(id);
    if (!record)
        return;
    if (m_sheet)
        m_sheet->close();
    m_selectedRecord = id;
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(localized(u"会议详情"));
    sheet->setMinimumSize(600, 500);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* wrapper = new MeetingRecordDetailViewWrapper(m_records, *record, sheet);
    layout->addWidget(wrapper);
    connect(wrapper, &MeetingRecordDetailViewWrapper::dismissRequested, sheet, &QDialog::accept);
    connect(sheet, &QDialog::finished, this, [this, sheet, wrapper] {
        wrapper->writeBack();
        if (m_sheet == sheet)
            m_selectedRecord.reset();
    });
    m_sheet = sheet;
    sheet->open();
}

} // namespace tarno::meeting
