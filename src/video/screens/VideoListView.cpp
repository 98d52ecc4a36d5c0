/*
 * Lays out the batch screen once and from then on only updates it from the view model. Most
 * buttons call the view model directly, and the change comes back through its signals: a changed
 * item list runs syncRows(), other state runs refresh(), and syncRows() itself ends in refresh().
 * The row list builds its rows through a callback that takes an index into m_shown, so m_shown
 * must hold the new items before the list receives its new entries. The file panel and the
 * settings sheet open without blocking and delete themselves when closed.
 */
#include "video/screens/VideoListView.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/LazyRowList.h"
#include "preferences/UserPreferences.h"
#include "video/DroppedFiles.h"
#include "video/PercentText.h"
#include "video/VideoItem.h"
#include "video/VideoListViewModel.h"
#include "video/screens/BatchRowHolder.h"
#include "video/screens/ProcessingOptionsView.h"
#include "video/screens/VideoItemRow.h"
#include "video/screens/VideoScreenStyle.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;

// The view model is kept by reference and must outlive this view. Labels for the count, the folder
// and the percentage are created without text, because the syncRows() call at the end fills them.
VideoListView::VideoListView(VideoListViewModel& viewModel, SettingsViewFactory makeSettings, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_makeSettings(std::move(makeSettings))
{
    setObjectName(QStringLiteral("videoListView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    m_add = symbolButton(QStringLiteral("plus.circle"), localized(u"添加文件"), this);
    m_add->setObjectName(QStringLiteral("batchAddFiles"));
    header->addWidget(m_add);
    m_clear = symbolButton(QStringLiteral("trash"), localized(u"清空"), this);
    m_clear->setObjectName(QStringLiteral("batchClear"));
    header->addWidget(m_clear);
    header->addStretch(1);
    m_count = plainLabel(QString(), this);
    m_count->setObjectName(QStringLiteral("batchCount"));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    header->addWidget(m_count);
    auto* settings = symbolButton(QStringLiteral("gearshape"), localized(u"设置"), this);
    settings->setObjectName(QStringLiteral("batchSettings"));
    header->addWidget(settings);
    layout->addLayout(header);
    // Each call appends a line at the current end of the layout, so the place of the call in this
    // constructor decides where the line appears.
    auto divider = [this, layout] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
    };
    divider();

    m_placeholder = new QWidget(this);
    auto* empty = new QVBoxLayout(m_placeholder);
    empty->addStretch(1);
    auto* emptyIcon = new QLabel(m_placeholder);
    emptyIcon->setPixmap(videoSymbolPixmap(QStringLiteral("video.slash"), secondaryColor(), 40));
    empty->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto* emptyTitle = plainLabel(localized(u"没有视频"), m_placeholder);
    emptyTitle->setObjectName(QStringLiteral("batchEmptyTitle"));
    QFont big = emptyTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    emptyTitle->setFont(big);
    empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyText = plainLabel(localized(u"拖拽视频文件到这里或点击\"添加文件\"按钮"), m_placeholder);
    emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    empty->addWidget(emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    layout->addWidget(m_placeholder, 1);

    // The callback can run long after this constructor, whenever the list needs another row. It
    // therefore looks the item up at that moment instead of holding on to one.
    m_list = new LazyRowList(
        [this](int index, QWidget* parent) {
            // The index counts in m_shown, the order last handed to setEntries(), and not in the
            // view model's list, which may already have changed.
            VideoItem* item = m_shown.at(index);
            auto* holder = new BatchRowHolder(new VideoItemRow(*item, m_viewModel), parent);
            holder->setContentsMargins(12, 0, 12, 0);
            // m_arriving is filled only while syncRows() runs, so a row that is first built later,
            // by scrolling, appears without the arrival movement.
            if (m_arriving.contains(item->id()))
                holder->arrive();
            return holder;
        },
        this);
    m_list->setObjectName(QStringLiteral("batchRows"));
    m_list->setVerticalPadding(12);
    m_list->setRowSpacing(12);
    layout->addWidget(m_list, 1);
    divider();

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->setSpacing(12);
    auto* options = new QGroupBox(localized(u"处理选项"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(new ProcessingOptionsView(m_viewModel.preferences(), std::nullopt, options));
    bottom->addWidget(options);
    auto* place = new QGroupBox(localized(u"保存位置"), this);
    auto* placeLayout = new QVBoxLayout(place);
    auto* folderRow = new QHBoxLayout;
    auto* folderIcon = new QLabel(place);
    folderIcon->setPixmap(videoSymbolPixmap(QStringLiteral("folder"), palette().color(QPalette::WindowText), 16));
    folderRow->addWidget(folderIcon);
    folderRow->addWidget(plainLabel(localized(u"保存位置"), place));
    folderRow->addStretch(1);
    m_folder = plainLabel(QString(), place);
    m_folder->setObjectName(QStringLiteral("batchFolder"));
    m_folder->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    folderRow->addWidget(m_folder);
    placeLayout->addLayout(folderRow);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->setSpacing(12);
    m_chooseFolder = symbolButton(QStringLiteral("folder.badge.plus"), localized(u"选择位置"), place);
    m_chooseFolder->setObjectName(QStringLiteral("batchChooseFolder"));
    folderButtons->addWidget(m_chooseFolder);
    m_resetFolder = symbolButton(QStringLiteral("arrow.counterclockwise"), localized(u"使用默认"), place);
    m_resetFolder->setObjectName(QStringLiteral("batchResetFolder"));
    m_resetFolder->setFlat(true);
    folderButtons->addWidget(m_resetFolder);
    folderButtons->addStretch(1);
    placeLayout->addLayout(folderButtons);
    bottom->addWidget(place);

    m_overall = new QWidget(this);
    auto* overallLayout = new QVBoxLayout(m_overall);
    overallLayout->setContentsMargins(0, 0, 0, 0);
    overallLayout->setSpacing(4);
    overallLayout->addWidget(plainLabel(localized(u"总体进度"), m_overall));
    m_overallBar = new QProgressBar(m_overall);
    m_overallBar->setObjectName(QStringLiteral("batchOverallProgress"));
    // A thousand steps let the bar move by tenths of a percent; refresh() scales the 0 to 1
    // progress to this range.
    m_overallBar->setRange(0, 1000);
    m_overallBar->setTextVisible(false);
    overallLayout->addWidget(m_overallBar);
    m_overallPercent = plainLabel(QString(), m_overall);
    m_overallPercent->setObjectName(QStringLiteral("batchOverallPercent"));
    m_overallPercent->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    overallLayout->addWidget(m_overallPercent, 0, Qt::AlignHCenter);
    bottom->addWidget(m_overall);

    auto* startRow = new QHBoxLayout;
    m_start = symbolButton(QStringLiteral("play.fill"), localized(u"批量处理"), this);
    m_start->setObjectName(QStringLiteral("batchStart"));
    m_start->setDefault(true);
    m_start->setMinimumHeight(36);
    m_start->setShortcut(QKeySequence(Qt::Key_Return));
    startRow->addWidget(m_start, 1);
    m_startSpinner = new BusyIndicator(14, this);
    startRow->addWidget(m_startSpinner);
    bottom->addLayout(startRow);
    layout->addLayout(bottom);

    connect(m_add, &QPushButton::clicked, this, &VideoListView::addVideoFiles);
    connect(m_clear, &QPushButton::clicked, &m_viewModel, &VideoListViewModel::clearAll);
    connect(settings, &QPushButton::clicked, this, &VideoListView::showSettings);
    connect(m_chooseFolder, &QPushButton::clicked, &m_viewModel, &VideoListViewModel::selectOutputDirectory);
    connect(m_resetFolder, &QPushButton::clicked, &m_viewModel, &VideoListViewModel::resetOutputDirectory);
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_start->isEnabled())
            m_viewModel.processSelectedVideos();
    });
    connect(&m_viewModel, &VideoListViewModel::videoItemsChanged, this, &VideoListView::syncRows);
    // The braced list deduces one pointer type for its four signals. A signal with other
    // parameters does not fit here and needs its own connect.
    for (auto signal : {&VideoListViewModel::isProcessingChanged, &VideoListViewModel::overallProgressChanged,
                        &VideoListViewModel::customOutputDirectoryChanged, &VideoListViewModel::selectionChanged})
        connect(&m_viewModel, signal, this, &VideoListView::refresh);
    connect(&m_viewModel.preferences(), &preferences::UserPreferences::settingChanged, this, &VideoListView::refresh);
    // Shows items that were in the view model before this view existed. m_synced is still false
    // here, so they do not count as arriving.
    syncRows();
}

QList<VideoItemRow*> VideoListView::rows() const
{
    QList<VideoItemRow*> rows;
    // Both casts rely on the callback in the constructor, which makes every row a BatchRowHolder
    // around a VideoItemRow. If it builds anything else, this function and syncRows() must change
    // with it.
    for (QWidget* holder : m_list->builtRows())
        rows.append(static_cast<VideoItemRow*>(static_cast<BatchRowHolder*>(holder)->row()));
    return rows;
}

// Compares the old list with the new one by id. With A and B shown and B and C coming in, A
// departs, C arrives, and B does neither even though its index changes.
void VideoListView::syncRows()
{
    const QList<VideoItem*>& items = m_viewModel.videoItems();
    QSet<QUuid> now;
    now.reserve(items.size());
    for (VideoItem* item : items)
        now.insert(item->id());
    // Rows that leave play their departure as pictures over the list.
    QSet<QUuid> before;
    // This has to run before setEntries(), while row i of the list still belongs to m_shown[i]. It
    // reads ids through the old pointers, so removed items must still exist while the change
    // signal is being handled.
    for (int i = 0; i < m_shown.size(); ++i) {
        before.insert(m_shown.at(i)->id());
        if (now.contains(m_shown.at(i)->id()))
            continue;
        // A row that was never built has no picture to play, so its item leaves without a
        // departure.
        if (auto* holder = static_cast<BatchRowHolder*>(m_list->builtRow(i)))
            holder->depart(m_list->viewport());
    }
    std::vector<LazyRowList::Entry> entries;
    entries.reserve(std::size_t(items.size()));
    for (VideoItem* item : items) {
        entries.push_back({item->id(), false});
        // The first sync marks nothing as new; otherwise a view opened on a filled list would
        // animate its whole content.
        if (m_synced && !before.contains(item->id()))
            m_arriving.insert(item->id());
    }
    // Replaced before setEntries(), because that call may build rows at once and the callback
    // reads m_shown by index.
    m_shown = items;
    m_synced = true;
    // Rows of new items that are built now, in view, arrive moving.
    m_list->setEntries(entries);
    // Emptied right away, so that a row rebuilt later for the same item does not arrive a second
    // time.
    m_arriving.clear();
    // Three whole rows stay in sight however little room the window leaves;
    // the page around the list scrolls to the options instead.
    int tallest = 0;
    for (int i = 0; i < std::min<int>(3, int(items.size())); ++i) {
        if (QWidget* row = m_list->builtRow(i))
            tallest = std::max(tallest, row->sizeHint().height());
    }
    // Three rows need two gaps between them plus the padding above and below: with a tallest row
    // of 80 that is 240 + 24 + 24 = 288. If there are items but none of the first three rows is
    // built, the earlier minimum stays; an empty list drops it to 0.
    if (tallest > 0 || items.isEmpty())
        m_list->setMinimumHeight(tallest > 0 ? 3 * tallest + 2 * 12 + 2 * 12 : 0);
    refresh();
}

// Recomputes every control from the current state and keeps nothing between calls, so any signal
// may trigger it, in any order and more than once.
void VideoListView::refresh()
{
    const bool running = m_viewModel.isProcessing();
    const bool empty = m_viewModel.videoItems().isEmpty();
    const qsizetype selected = m_viewModel.selectedItems().size();
    m_add->setEnabled(!running);
    m_clear->setEnabled(!running && !empty);
    m_count->setText(localizedFormat(u"已选择 %lld / %lld", {selected, m_viewModel.videoItems().size()}));
    m_count->setAccessibleName(m_count->text());
    m_placeholder->setVisible(empty);
    m_list->setVisible(!empty);

    // The view model's own folder wins, the one stored in the preferences comes second, and
    // without either the label shows the default text.
    std::optional<QUrl> folder = m_viewModel.customOutputDirectory();
    if (!folder)
        folder = m_viewModel.preferences().getCustomOutputDirectory();
    if (folder)
        setElidedMiddle(m_folder, QFileInfo(folder->toLocalFile()).fileName(), 240);
    else
        setElidedMiddle(m_folder, localized(u"默认（各视频文件同目录）"), 240);
    m_chooseFolder->setEnabled(!running);
    m_resetFolder->setVisible(m_viewModel.preferences().useCustomOutputDirectory());
    m_resetFolder->setEnabled(!running);

    m_overall->setVisible(running);
    const double overall = m_viewModel.overallProgress();
    // Clamped so the bar stays within its range: 0.4567 becomes 456 and 1.2 becomes 1000. The
    // percent label below receives the unclamped value.
    m_overallBar->setValue(static_cast<int>(std::clamp(overall, 0.0, 1.0) * 1000));
    m_overallPercent->setText(percentText(overall));
    m_start->setText(running ? localized(u"处理中...") : localized(u"批量处理"));
    m_start->setAccessibleName(m_start->text());
    m_startSpinner->setVisible(running);
    // A start needs three things at once: no run in progress, at least one selected item and at
    // least one chosen operation. The preferences signal leads here too, so switching an option
    // updates the button.
    m_start->setEnabled(!running && selected > 0 && m_viewModel.hasSelectedOperations());
}

// Returns as soon as the panel is open; the chosen files arrive later through filesSelected, and a
// cancelled panel adds nothing.
void VideoListView::addVideoFiles()
{
    auto* panel = new QFileDialog(window(), localized(u"添加视频文件"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(movieNameFilter());
    // The panel is owned by the window and can outlive this view. The connection's context object
    // and this guarded pointer both keep the handler from reaching a destroyed view.
    QPointer<VideoListView> self(this);
    connect(panel, &QFileDialog::filesSelected, this, [self](const QStringList& files) {
        const QList<QUrl> urls = fileUrls(files);
        if (self && !urls.isEmpty())
            self->m_viewModel.addVideos(urls);
    });
    panel->open();
}

void VideoListView::showSettings()
{
    // Only one sheet exists at a time. m_settingsSheet is a QPointer, so it turns null by itself
    // once the closed sheet has been deleted, and the next call builds a new one.
    if (m_settingsSheet) {
        m_settingsSheet->raise();
        return;
    }
    // An empty factory is allowed and makes the settings button do nothing.
    if (!m_makeSettings)
        return;
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("batchSettingsSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumSize(800, 600);
    sheet->setMaximumSize(1000, 800);
    sheet->resize(900, 700);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view may call the dismiss callback from its own handlers: closing only schedules the
    // deletion, so the view still exists when the callback returns. The factory must return a
    // widget, as its title is read on the next line.
    QWidget* view = m_makeSettings([sheet] { sheet->close(); }, sheet);
    // The title is copied once, so the factory has to set it before returning; later changes do
    // not reach the sheet.
    sheet->setWindowTitle(view->windowTitle());
    layout->addWidget(view);
    m_settingsSheet = sheet;
    sheet->open();
}

} // namespace tarno::video
