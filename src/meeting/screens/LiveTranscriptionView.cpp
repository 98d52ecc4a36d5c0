/*
 * Ties a view model and a record manager to one screen with controls above and a list of stored
 * transcriptions below. The view model's stateChanged leads to updateControls, and the manager's
 * recordsChanged and loaded lead to updateRecords; both slots read the full current state again
 * instead of tracking differences. The list asks makeRow for rows by index into m_shown, so that
 * member has to match the entries last given to the list. Activating a row runs showDetail, which
 * opens a dialog on a copy of the record.
 */
#include "meeting/screens/LiveTranscriptionView.h"

#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/screens/InlineWaveformView.h"
#include "meeting/screens/LiveTranscriptionDetailView.h"
#include "meeting/screens/LiveTranscriptionRecordRow.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/LazyRowList.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::meeting {

using preferences::localized;
using preferences::localizedFormat;

QString LiveTranscriptionView::formatDuration(double seconds)
{
    return clockText(seconds);
}

QString LiveTranscriptionView::formatTotalDuration(double seconds)
{
    return totalDurationText(seconds);
}

// Both references are kept and read again on later signals and clicks, so the view model and the
// manager must outlive this view.
LiveTranscriptionView::LiveTranscriptionView(LiveTranscriptionViewModel& viewModel, LiveTranscriptionManager& records,
                                             QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_records(records)
{
    setWindowTitle(localized(u"直播转录"));
    setAccessibleName(localized(u"直播转录"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The controls.
    auto* controls = new RoundedPanel(controlBackground(this), 0, this);
    auto* c = new QVBoxLayout(controls);
    c->setContentsMargins(20, 20, 20, 20);
    c->setSpacing(16);
    m_meter = new InlineWaveformView({}, {}, controls);
    c->addWidget(m_meter, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    m_toggle = new RecordToggleButton(controls);
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        // The view model is asked at the moment of the click; the view holds no running flag of
        // its own that could drift from it.
        if (m_viewModel.isTranscribing())
            m_viewModel.stopTranscription();
        else
            m_viewModel.startTranscription();
    });
    buttons->addWidget(m_toggle, 1);
    m_cancel = meeting::cancelButton(styleFont(TextStyle::subheadline), secondaryColor(this), controls);
    connect(m_cancel, &QPushButton::clicked, &m_viewModel, &LiveTranscriptionViewModel::cancelTranscription);
    buttons->addWidget(m_cancel);
    c->addLayout(buttons);

    // What has been transcribed so far.
    m_panel = new RoundedPanel(withOpacity(systemBlue(), 0.05), 8, controls);
    m_panel->setBorder(withOpacity(systemBlue(), 0.3), 1);
    auto* p = new QVBoxLayout(m_panel);
    p->setContentsMargins(12, 8, 12, 8);
    p->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QFont caption = styleFont(TextStyle::caption);
    header->addWidget(symbolLabel(QStringLiteral("waveform.circle.fill"), systemBlue(), QFontMetrics(caption).height(), m_panel));
    header->addWidget(plainLabel(localized(u"实时转写"), caption, secondaryColor(this), m_panel));
    m_progress = plainLabel(QString(), caption, secondaryColor(this), m_panel);
    m_progress->setObjectName(QStringLiteral("progress"));
    header->addWidget(m_progress);
    header->addStretch();
    p->addLayout(header);
    // Page 0 is the waiting placeholder and page 1 the text. updateControls selects them by
    // number, so the order of the two addWidget calls matters.
    m_textStack = new QStackedWidget(m_panel);
    auto* placeholder = new RoundedPanel(textBackground(this), 6, m_textStack);
    placeholder->setFixedHeight(50);
    auto* ph = new QHBoxLayout(placeholder);
    ph->setContentsMargins(8, 8, 8, 8);
    ph->addWidget(new BusyIndicator(13, placeholder));
    QLabel* waiting = plainLabel(localized(u"正在转写中..."), pixelFont(13), secondaryColor(this), placeholder);
    waiting->setAccessibleName(waiting->text());
    ph->addWidget(waiting);
    ph->addStretch();
    m_textStack->addWidget(placeholder);
    m_text = new QPlainTextEdit(m_textStack);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(pixelFont(13));
    m_text->setMaximumHeight(150);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setAccessibleName(localized(u"实时转写"));
    m_text->setObjectName(QStringLiteral("realtimeTranscript"));
    m_textStack->addWidget(m_text);
    p->addWidget(m_textStack);
    c->addWidget(m_panel);

    m_error = errorBanner(controls, &m_errorText);
    c->addWidget(m_error);
    layout->addWidget(controls);
    layout->addWidget(divider(this));

    // The stored transcriptions.
    layout->addWidget(listHeader(localized(u"转录记录"), &m_count, &m_total, &m_totalText, this));
    layout->addWidget(divider(this));

    // Page 0 is the empty state and page 1 the list; updateRecords relies on this order.
    m_listStack = new QStackedWidget(this);
    m_listStack->addWidget(emptyState(QStringLiteral("waveform.circle"), localized(u"暂无转录记录"),
                                      localized(u"点击上方按钮开始实时转录"), m_listStack));
    m_list = new LazyRowList([this](int index, QWidget* parent) { return makeRow(index, parent); }, m_listStack);
    m_list->setVerticalPadding(8);
    m_listStack->addWidget(m_list);
    layout->addWidget(m_listStack, 1);

    connect(&m_viewModel, &LiveTranscriptionViewModel::stateChanged, this, &LiveTranscriptionView::updateControls);
    connect(&m_records, &LiveTranscriptionManager::recordsChanged, this, &LiveTranscriptionView::updateRecords);
    connect(&m_records, &LiveTranscriptionManager::loaded, this, &LiveTranscriptionView::updateRecords);
    // Neither slot waits for a first signal: the view model may already be running and the records
    // already loaded when the view is made.
    updateControls();
    updateRecords();
}

LiveTranscriptionView::~LiveTranscriptionView()
{
    // The sheet's parent is the top-level window, not this view, so it would otherwise outlive the
    // view. If the window has already destroyed it, the QPointer is null and nothing is deleted
    // twice.
    if (m_sheet)
        delete m_sheet.data();
}

void LiveTranscriptionView::updateControls()
{
    const bool running = m_viewModel.isTranscribing();
    m_meter->setVisible(running);
    m_meter->setActive(running);
    m_meter->setAudioLevel(m_viewModel.audioLevel());
    // While running, the button's second text is the elapsed time, so 75 seconds reads "1:15";
    // otherwise it is a hint.
    m_toggle->showState(running, running ? localized(u"停止转录") : localized(u"开始转录"),
                        running ? formatDuration(m_viewModel.transcribingDuration())
                                : localized(u"点击开始实时转录系统音频"));
    m_cancel->setVisible(running);
    m_panel->setVisible(running);
    const QString progress = m_viewModel.transcriptionProgress();
    // The bullet is for the eye alone; the accessible name below gets the bare progress text.
    m_progress->setText(progress.isEmpty() ? QString() : QStringLiteral("•  ") + progress);
    m_progress->setAccessibleName(progress);
    const QString text = m_viewModel.realtimeTranscript();
    if (text.isEmpty()) {
        // The text widget keeps its old content behind the placeholder; the comparison in the
        // other branch replaces it once a different text arrives.
        m_textStack->setCurrentIndex(0);
    } else {
        // Setting the same text again would still drop the user's selection, so unchanged text is
        // left alone.
        if (m_text->toPlainText() != text) {
            // Keep the reader's place: the view does not follow the text.
            const int position = m_text->verticalScrollBar() ? m_text->verticalScrollBar()->value() : 0;
            m_text->setPlainText(text);
            // setPlainText goes back to the top, hence the restore. The scroll bar clamps the
            // value, so a shorter new text ends at its last position.
            m_text->verticalScrollBar()->setValue(position);
        }
        m_textStack->setCurrentIndex(1);
    }
    // Shown whether or not a transcription is running, so an error that ends one stays visible
    // after the other running controls have gone.
    const std::optional<QString>& error = m_viewModel.errorMessage();
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_errorText->setAccessibleName(error.value_or(QString()));
}

// Defined here because the header only forward-declares RecordToggleButton, and the conversion to
// QPushButton needs the full type.
QPushButton* LiveTranscriptionView::toggleButton() const
{
    return m_toggle;
}

QList<LiveTranscriptionRecordRow*> LiveTranscriptionView::rows() const
{
    // Covers the rows the list has built at this moment, which can be fewer than the records in
    // m_shown. Each cell is a wrapper from makeRow, so the row itself is looked up among its
    // children.
    QList<LiveTranscriptionRecordRow*> rows;
    for (QWidget* cell : m_list->builtRows())
        if (auto* row = cell->findChild<LiveTranscriptionRecordRow*>())
            rows.append(row);
    return rows;
}

QWidget* LiveTranscriptionView::makeRow(int index, QWidget* parent)
{
    // The index must lie within m_shown. The reference is needed just during this call, as the row
    // copies the record.
    const LiveTranscriptionRecord& record = m_shown.at(index);
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(20, 8, 20, 0);
    column->setSpacing(8);
    auto* row = new LiveTranscriptionRecordRow(record, cell);
    // A new row starts collapsed; this brings back the state updateRecords saved under the
    // record's id.
    row->setExpanded(m_expanded.contains(record.id));
    connect(row, &LiveTranscriptionRecordRow::activated, this, &LiveTranscriptionView::showDetail);
    column->addWidget(row);
    column->addWidget(divider(cell));
    return cell;
}

void LiveTranscriptionView::updateRecords()
{
    // The running transcription is stored for a crash to leave behind, but
    // it is no history row until it ends.
    const std::optional<LiveTranscriptionRecord>& running = m_viewModel.currentRecord();
    // A copy of our own, so removing the running record below does not touch the manager's list.
    QList<LiveTranscriptionRecord> records = m_records.records();
    double total = 0;
    // All three conditions are needed. A record still marked as transcribing after a crash matches
    // no current record and so stays in the list, while the one in progress is left out.
    records.removeIf([&](const LiveTranscriptionRecord& r) {
        return r.isTranscribing && running && r.id == running->id;
    });
    // Summed after the removal, so the total and the count describe the same rows the list shows.
    for (const LiveTranscriptionRecord& r : std::as_const(records))
        total += r.duration;
    const bool any = !records.isEmpty();
    m_count->setVisible(any);
    m_count->setText(localizedFormat(u"%lld 条记录", {qint64(records.size())}));
    m_count->setAccessibleName(m_count->text());
    m_total->setVisible(any);
    m_totalText->setText(formatTotalDuration(total));
    m_totalText->setAccessibleName(m_totalText->text());
    m_listStack->setCurrentIndex(any ? 1 : 0);

    // Rows keep their expansion when they are built again.
    for (LiveTranscriptionRecordRow* row : rows()) {
        if (row->isExpanded())
            m_expanded.insert(row->record().id);
        else
            m_expanded.remove(row->record().id);
    }
    // The order of these three steps matters: the entries are worked out from the old and the new
    // records, so m_shown must still hold the old ones here, and it must hold the new ones before
    // the list can ask makeRow for a row.
    const std::vector<LazyRowList::Entry> entries = lazyRowEntries(m_shown, records);
    m_shown = records;
    m_list->setEntries(entries);
}

void LiveTranscriptionView::showDetail(const LiveTranscriptionRecord& record)
{
    // Closing comes before the assignment below: the old sheet's finished handler still finds
    // itself in m_sheet and resets m_selectedRecord, which would wipe out a new choice stored
    // earlier.
    if (m_sheet)
        m_sheet->close();
    m_selectedRecord = record;
    auto* sheet = new QDialog(window());
    // The dialog frees itself on closing, and m_sheet then turns null by itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(localized(u"转录详情"));
    sheet->setMinimumSize(600, 500);
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new LiveTranscriptionDetailView(record, sheet));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A sheet that has since been replaced must not clear the selection of its successor.
        if (m_sheet == sheet)
            m_selectedRecord.reset();
    });
    m_sheet = sheet;
    // Window-modal and non-blocking: open() returns at once, so the result arrives through
    // finished.
    sheet->open();
}

} // namespace tarno::meeting
