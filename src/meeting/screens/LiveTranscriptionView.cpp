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
    const auto hours = qint64(seconds / 3600);
    const auto minutes = qint64(std::fmod(seconds, 3600) / 60);
    const auto secs = qint64(std::fmod(seconds, 60));
    if (hours < 1)
        return QString::asprintf("%d:%02d", int(minutes), int(secs));
    return QString::asprintf("%d:%02d:%02d", int(hours), int(minutes), int(secs));
}

QString LiveTranscriptionView::formatTotalDuration(double seconds)
{
    const auto hours = qint64(seconds / 3600);
    const auto minutes = qint64(std::fmod(seconds, 3600) / 60);
    if (hours >= 1)
        return QString::number(hours) + QStringLiteral("小时") + QString::number(minutes) + QStringLiteral("分钟");
    if (minutes >= 1)
        return QString::number(minutes) + QStringLiteral("分钟");
    return QStringLiteral("0分钟");
}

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
    m_toggle = new QPushButton(controls);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setMinimumHeight(72);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* face = new QHBoxLayout(m_toggle);
    face->setContentsMargins(24, 16, 24, 16);
    face->setSpacing(12);
    face->addStretch();
    m_toggleSymbol = new QLabel(m_toggle);
    m_toggleSymbol->setFixedSize(32, 32);
    face->addWidget(m_toggleSymbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_toggleTitle = plainLabel(QString(), textFont(TextStyle::headline, this), systemBlue(), m_toggle);
    m_toggleLine = plainLabel(QString(), textFont(TextStyle::subheadline, this), secondaryColor(this), m_toggle);
    titles->addWidget(m_toggleTitle);
    titles->addWidget(m_toggleLine);
    face->addLayout(titles);
    face->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(m_toggleSymbol), static_cast<QWidget*>(m_toggleTitle),
                       static_cast<QWidget*>(m_toggleLine)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        if (m_viewModel.isTranscribing())
            m_viewModel.stopTranscription();
        else
            m_viewModel.startTranscription();
    });
    buttons->addWidget(m_toggle, 1);
    m_cancel = new QPushButton(symbolImageIcon(QStringLiteral(":/tarno/meeting/icons/xmark.circle.svg"),
                                               secondaryColor(this), 14),
                               localized(u"取消"), controls);
    m_cancel->setFont(textFont(TextStyle::subheadline, this));
    m_cancel->setAccessibleName(localized(u"取消"));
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
    const QFont caption = textFont(TextStyle::caption, this);
    header->addWidget(symbolLabel(QStringLiteral("waveform.circle.fill"), systemBlue(), QFontMetrics(caption).height(), m_panel));
    header->addWidget(plainLabel(localized(u"实时转写"), caption, secondaryColor(this), m_panel));
    m_progress = plainLabel(QString(), caption, secondaryColor(this), m_panel);
    m_progress->setObjectName(QStringLiteral("progress"));
    header->addWidget(m_progress);
    header->addStretch();
    p->addLayout(header);
    m_textStack = new QStackedWidget(m_panel);
    auto* placeholder = new RoundedPanel(textBackground(this), 6, m_textStack);
    placeholder->setFixedHeight(50);
    auto* ph = new QHBoxLayout(placeholder);
    ph->setContentsMargins(8, 8, 8, 8);
    ph->addWidget(new BusyIndicator(13, placeholder));
    QLabel* waiting = plainLabel(localized(u"正在转写中..."), systemFont(13), secondaryColor(this), placeholder);
    waiting->setAccessibleName(waiting->text());
    ph->addWidget(waiting);
    ph->addStretch();
    m_textStack->addWidget(placeholder);
    m_text = new QPlainTextEdit(m_textStack);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(systemFont(13));
    m_text->setMaximumHeight(150);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setAccessibleName(localized(u"实时转写"));
    m_text->setObjectName(QStringLiteral("realtimeTranscript"));
    m_textStack->addWidget(m_text);
    p->addWidget(m_textStack);
    c->addWidget(m_panel);

    m_error = new RoundedPanel(withOpacity(systemOrange(), 0.1), 8, controls);
    auto* e = new QHBoxLayout(m_error);
    e->setContentsMargins(12, 8, 12, 8);
    e->setSpacing(8);
    const QFont sub = textFont(TextStyle::subheadline, this);
    e->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), systemOrange(), QFontMetrics(sub).height(), m_error),
                 0, Qt::AlignTop);
    m_errorText = plainLabel(QString(), sub, secondaryColor(this), m_error);
    m_errorText->setObjectName(QStringLiteral("error"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    e->addWidget(m_errorText, 1);
    c->addWidget(m_error);
    layout->addWidget(controls);
    layout->addWidget(divider(this));

    // The stored transcriptions.
    auto* head = new QHBoxLayout;
    head->setContentsMargins(20, 16, 20, 16);
    auto* headTitles = new QVBoxLayout;
    headTitles->setSpacing(4);
    headTitles->addWidget(plainLabel(localized(u"转录记录"), systemFont(17, QFont::DemiBold), primaryColor(this), this));
    m_count = plainLabel(QString(), systemFont(12), secondaryColor(this), this);
    m_count->setObjectName(QStringLiteral("count"));
    headTitles->addWidget(m_count);
    head->addLayout(headTitles);
    head->addStretch();
    m_total = new QWidget(this);
    auto* total = new QHBoxLayout(m_total);
    total->setContentsMargins(0, 0, 0, 0);
    total->setSpacing(4);
    total->addWidget(symbolLabel(QStringLiteral("clock"), secondaryColor(this), 12, m_total));
    m_totalText = plainLabel(QString(), systemFont(12), secondaryColor(this), m_total);
    m_totalText->setObjectName(QStringLiteral("total"));
    total->addWidget(m_totalText);
    head->addWidget(m_total);
    layout->addLayout(head);
    layout->addWidget(divider(this));

    m_listStack = new QStackedWidget(this);
    auto* empty = new QWidget(m_listStack);
    auto* el = new QVBoxLayout(empty);
    el->addStretch();
    QLabel* emptyIcon = symbolLabel(QStringLiteral("waveform.circle"), withOpacity(secondaryColor(this), 0.5), 48, empty);
    el->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    QLabel* emptyTitle = plainLabel(localized(u"暂无转录记录"), systemFont(20, QFont::DemiBold), primaryColor(this), empty);
    emptyTitle->setAccessibleName(emptyTitle->text());
    el->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    QLabel* emptyLine = plainLabel(localized(u"点击上方按钮开始实时转录"), systemFont(14), secondaryColor(this), empty);
    emptyLine->setAccessibleName(emptyLine->text());
    el->addWidget(emptyLine, 0, Qt::AlignHCenter);
    el->addStretch();
    m_listStack->addWidget(empty);
    auto* scroll = new QScrollArea(m_listStack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* listPage = new QWidget(scroll);
    m_list = new QVBoxLayout(listPage);
    m_list->setContentsMargins(0, 8, 0, 8);
    m_list->setSpacing(0);
    scroll->setWidget(listPage);
    m_listStack->addWidget(scroll);
    layout->addWidget(m_listStack, 1);

    connect(&m_viewModel, &LiveTranscriptionViewModel::stateChanged, this, &LiveTranscriptionView::updateControls);
    connect(&m_records, &LiveTranscriptionManager::recordsChanged, this, &LiveTranscriptionView::updateRecords);
    connect(&m_records, &LiveTranscriptionManager::loaded, this, &LiveTranscriptionView::updateRecords);
    updateControls();
    updateRecords();
}

LiveTranscriptionView::~LiveTranscriptionView()
{
    if (m_sheet)
        delete m_sheet.data();
}

void LiveTranscriptionView::updateControls()
{
    const bool running = m_viewModel.isTranscribing();
    const QColor colour = running ? systemRed() : systemBlue();
    m_meter->setVisible(running);
    m_meter->setActive(running);
    m_meter->setAudioLevel(m_viewModel.audioLevel());
    m_toggleSymbol->setPixmap(symbolImage(QStringLiteral(":/tarno/meeting/icons/") +
                                              (running ? QStringLiteral("stop.circle.fill") : QStringLiteral("record.circle.fill")) +
                                              QStringLiteral(".svg"),
                                          colour, 32, devicePixelRatioF()));
    m_toggleTitle->setText(running ? localized(u"停止转录") : localized(u"开始转录"));
    setLabelColor(m_toggleTitle, colour);
    m_toggleLine->setText(running ? formatDuration(m_viewModel.transcribingDuration())
                                  : localized(u"点击开始实时转录系统音频"));
    QFont line = textFont(TextStyle::subheadline, this);
    if (running) {
        // Digits of one width, so the time does not jitter.
        line.setStyleHint(QFont::Monospace);
        line.setFamilies({QStringLiteral("monospace")});
    }
    m_toggleLine->setFont(line);
    m_toggle->setAccessibleName(m_toggleTitle->text());
    m_toggle->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 2px solid %2; border-radius: 12px; }")
                                .arg(cssColor(withOpacity(colour, 0.1)), cssColor(colour)));
    m_cancel->setVisible(running);
    m_panel->setVisible(running);
    const QString progress = m_viewModel.transcriptionProgress();
    m_progress->setText(progress.isEmpty() ? QString() : QStringLiteral("•  ") + progress);
    m_progress->setAccessibleName(progress);
    const QString text = m_viewModel.realtimeTranscript();
    if (text.isEmpty()) {
        m_textStack->setCurrentIndex(0);
    } else {
        if (m_text->toPlainText() != text) {
            // Keep the reader's place: the view does not follow the text.
            const int position = m_text->verticalScrollBar() ? m_text->verticalScrollBar()->value() : 0;
            m_text->setPlainText(text);
            m_text->verticalScrollBar()->setValue(position);
        }
        m_textStack->setCurrentIndex(1);
    }
    const std::optional<QString>& error = m_viewModel.errorMessage();
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    m_errorText->setAccessibleName(error.value_or(QString()));
}

QList<LiveTranscriptionRecordRow*> LiveTranscriptionView::rows() const
{
    return m_listStack->findChildren<LiveTranscriptionRecordRow*>();
}

void LiveTranscriptionView::updateRecords()
{
    const QList<LiveTranscriptionRecord>& records = m_records.records();
    const bool any = !records.isEmpty();
    m_count->setVisible(any);
    m_count->setText(localizedFormat(u"%lld 条记录", {qint64(records.size())}));
    m_count->setAccessibleName(m_count->text());
    m_total->setVisible(any);
    m_totalText->setText(formatTotalDuration(m_records.totalDuration()));
    m_totalText->setAccessibleName(m_totalText->text());
    m_listStack->setCurrentIndex(any ? 1 : 0);

    // Rows keep their expansion across a rebuild.
    QSet<QUuid> expanded;
    for (LiveTranscriptionRecordRow* row : rows())
        if (row->isExpanded())
            expanded.insert(row->record().id);
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    QWidget* page = m_list->parentWidget();
    for (const LiveTranscriptionRecord& record : records) {
        auto* cell = new QWidget(page);
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(20, 8, 20, 8);
        auto* row = new LiveTranscriptionRecordRow(record, cell);
        row->setExpanded(expanded.contains(record.id));
        connect(row, &LiveTranscriptionRecordRow::activated, this, &LiveTranscriptionView::showDetail);
        cl->addWidget(row);
        m_list->addWidget(cell);
        auto* line = new QWidget(page);
        auto* ll = new QHBoxLayout(line);
        ll->setContentsMargins(20, 0, 20, 0);
        ll->addWidget(divider(line));
        m_list->addWidget(line);
    }
    m_list->addStretch();
}

void LiveTranscriptionView::showDetail(const LiveTranscriptionRecord& record)
{
    if (m_sheet)
        m_sheet->close();
    m_selectedRecord = record;
    auto* sheet = new QDialog(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(localized(u"转录详情"));
    sheet->setMinimumSize(600, 500);
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new LiveTranscriptionDetailView(record, sheet));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet)
            m_selectedRecord.reset();
    });
    m_sheet = sheet;
    sheet->open();
}

} // namespace tarno::meeting
