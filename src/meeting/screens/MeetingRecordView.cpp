#include "meeting/screens/MeetingRecordView.h"

#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/screens/InlineWaveformView.h"
#include "meeting/screens/MeetingRecordDetailView.h"
#include "meeting/screens/MeetingRecordDetailViewWrapper.h"
#include "meeting/screens/MeetingRecordRow.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SystemColors.h"
#include "platform/screens/LazyRowList.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

QString MeetingRecordView::formatDuration(double seconds)
{
    return clockText(seconds);
}

QString MeetingRecordView::formatTotalDuration(double seconds)
{
    return totalDurationText(seconds);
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
    setAccessibleName(localized(u"会议记录"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* controls = new RoundedPanel(controlBackground(this), 0, this);
    auto* c = new QVBoxLayout(controls);
    c->setContentsMargins(20, 20, 20, 20);
    c->setSpacing(16);
    // Speech at the microphone measures about 0.04 to 0.16; on the meter's
    // own scale of 0 to 1 its bars stayed at their floor. Full scale at 0.2
    // moves them with the speaker as system audio moves the live screen's.
    InlineWaveformView::Shape meter;
    meter.levelGain = microphoneMeterGain;
    m_level = new InlineWaveformView(meter, {}, controls);
    c->addWidget(m_level, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    m_recordButton = new RecordToggleButton(controls);
    buttons->addWidget(m_recordButton, 1);
    m_cancelRecording = cancelButton(styleFont(TextStyle::subheadline), secondaryColor(this), controls);
    buttons->addWidget(m_cancelRecording);
    c->addLayout(buttons);

    // What has been transcribed so far.
    m_transcriptBox = new RoundedPanel(withOpacity(systemBlue(), 0.05), 8, controls);
    m_transcriptBox->setBorder(withOpacity(systemBlue(), 0.3), 1);
    auto* t = new QVBoxLayout(m_transcriptBox);
    t->setContentsMargins(12, 8, 12, 8);
    t->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const QFont caption = styleFont(TextStyle::caption);
    head->addWidget(symbolLabel(QStringLiteral("waveform.circle.fill"), systemBlue(), QFontMetrics(caption).height(),
                                m_transcriptBox));
    head->addWidget(plainLabel(localized(u"实时转写"), caption, secondaryColor(this), m_transcriptBox));
    m_transcriptProgress = plainLabel(QString(), caption, secondaryColor(this), m_transcriptBox);
    m_transcriptProgress->setObjectName(QStringLiteral("progress"));
    head->addWidget(m_transcriptProgress);
    head->addStretch();
    t->addLayout(head);
    m_transcript = new QPlainTextEdit(m_transcriptBox);
    m_transcript->setReadOnly(true);
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_transcript->setFont(pixelFont(13));
    m_transcript->setMaximumHeight(150);
    m_transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_transcript->setAccessibleName(localized(u"实时转写"));
    m_transcript->setObjectName(QStringLiteral("realtimeTranscript"));
    t->addWidget(m_transcript);
    c->addWidget(m_transcriptBox);

    // The processing after a stop.
    m_processingPanel = new RoundedPanel(withOpacity(systemBlue(), 0.1), 8, controls);
    auto* p = new QVBoxLayout(m_processingPanel);
    p->setContentsMargins(12, 8, 12, 8);
    p->setSpacing(12);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(12);
    progressRow->addStretch();
    m_progress = new QProgressBar(m_processingPanel);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(300);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont digits = caption;
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    m_percentage = plainLabel(QString(), digits, secondaryColor(this), m_processingPanel);
    m_percentage->setFixedWidth(40);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_percentage);
    progressRow->addStretch();
    p->addLayout(progressRow);
    auto* stageRow = new QHBoxLayout;
    stageRow->setSpacing(8);
    m_stage = plainLabel(QString(), styleFont(TextStyle::subheadline), secondaryColor(this), m_processingPanel);
    m_stage->setObjectName(QStringLiteral("stage"));
    stageRow->addWidget(m_stage);
    stageRow->addStretch();
    m_cancelProcessing = cancelButton(caption, systemRed(), m_processingPanel);
    stageRow->addWidget(m_cancelProcessing);
    p->addLayout(stageRow);
    c->addWidget(m_processingPanel);

    m_error = errorBanner(controls, &m_errorText);
    c->addWidget(m_error);
    layout->addWidget(controls);
    layout->addWidget(divider(this));

    // The stored meetings.
    layout->addWidget(listHeader(localized(u"会议记录"), &m_count, &m_total, &m_totalText, this));
    layout->addWidget(divider(this));
    m_listStack = new QStackedWidget(this);
    m_listStack->addWidget(emptyState(QStringLiteral("calendar.badge.clock"), localized(u"暂无会议记录"),
                                      localized(u"点击上方按钮开始记录会议"), m_listStack));
    m_list = new LazyRowList([this](int index, QWidget* parent) { return makeRow(index, parent); }, m_listStack);
    m_list->setVerticalPadding(8);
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
    connect(&m_records, &RecordListSignals::loaded, this, &MeetingRecordView::updateRecords);
    connect(m_list, &LazyRowList::rowClicked, this, [this](int index) {
        if (index >= 0 && index < m_shown.size())
            showDetail(m_shown.at(index).id);
    });
    updateControls();
    updateRecords();
}

QPushButton* MeetingRecordView::recordButton() const
{
    return m_recordButton;
}

void MeetingRecordView::updateControls()
{
    const bool recording = m_viewModel.isRecording();
    const bool processing = m_viewModel.isProcessing();
    m_recordButton->showState(recording, recording ? localized(u"停止录音") : localized(u"开始录音"),
                              recording ? formatDuration(m_viewModel.recordingDuration())
                                        : localized(u"点击开始记录会议"));
    // A meeting detected while the last one is processed records at once,
    // and can be stopped.
    m_recordButton->setEnabled(recording || !processing);
    m_cancelRecording->setVisible(recording);
    m_level->setVisible(recording);
    m_level->setActive(recording);
    m_level->setAudioLevel(m_viewModel.audioLevel());
    const bool showTranscript = recording && !m_viewModel.realtimeTranscript().isEmpty();
    m_transcriptBox->setVisible(showTranscript);
    if (showTranscript) {
        const QString progress = m_viewModel.transcriptionProgress();
        m_transcriptProgress->setText(progress.isEmpty() ? QString() : localized(u"•") + QStringLiteral("  ") + progress);
        m_transcriptProgress->setAccessibleName(progress);
        const QString text = m_viewModel.realtimeTranscript();
        if (m_transcript->toPlainText() != text) {
            // Keep the reader's place: the view does not follow the text.
            const int position = m_transcript->verticalScrollBar()->value();
            m_transcript->setPlainText(text);
            m_transcript->verticalScrollBar()->setValue(position);
        }
    }
    m_processingPanel->setVisible(processing);
    m_progress->setValue(int(m_viewModel.processingProgress() * 1000));
    m_percentage->setText(formatPercentage(m_viewModel.processingProgress()));
    m_stage->setText(m_viewModel.processingStage() ? processingStageText(*m_viewModel.processingStage()) : QString());
    m_cancelProcessing->setVisible(processing && m_viewModel.canCancelProcessing());
    const std::optional<QString>& error = m_viewModel.errorMessage();
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_errorText->setAccessibleName(error.value_or(QString()));
}

QWidget* MeetingRecordView::makeRow(int index, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(20, 8, 20, 0);
    column->setSpacing(8);
    column->addWidget(new MeetingRecordRow(m_shown.at(index), cell));
    column->addWidget(divider(cell));
    cell->setCursor(Qt::PointingHandCursor);
    return cell;
}

MeetingRecordRow* MeetingRecordView::row(int index) const
{
    QWidget* cell = m_list->builtRow(index);
    return cell ? cell->findChild<MeetingRecordRow*>() : nullptr;
}

void MeetingRecordView::updateRecords()
{
    const QList<MeetingRecord>& records = m_records.records();
    const bool any = !records.isEmpty();
    m_count->setVisible(any);
    m_count->setText(localizedFormat(u"%lld 条记录", {qint64(records.size())}));
    m_count->setAccessibleName(m_count->text());
    m_total->setVisible(any);
    m_totalText->setText(formatTotalDuration(m_records.totalDuration()));
    m_totalText->setAccessibleName(m_totalText->text());
    m_listStack->setCurrentIndex(any ? 1 : 0);
    // Only the rows of records that changed are made again, when they show.
    const std::vector<LazyRowList::Entry> entries = lazyRowEntries(m_shown, records);
    m_shown = records;
    m_list->setEntries(entries);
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
