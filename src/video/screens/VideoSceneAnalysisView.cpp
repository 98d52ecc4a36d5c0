/*
 * Shows one video with its scene analysis: a drop area while no video is set, and otherwise a
 * scrolling column with preview, key frames, parameters, buttons and timeline. Buttons and drops
 * call the view model, whose signals lead back to refresh methods that read the current state from
 * it. During a run, new points and progress reports pass through two timers that limit how often
 * the screen is redrawn, while the start and end of a run are shown at once. A link download
 * counts as a run too, and m_downloadRunning marks it so the link panel can be tidied up
 * afterwards.
 */
#include "video/screens/VideoSceneAnalysisView.h"

#include "platform/SystemColors.h"
#include "platform/TimeScale.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/FileManagerReveal.h"
#include "platform/screens/FlowLayout.h"
#include "platform/screens/RoundedPanel.h"
#include "platform/screens/WheelGuard.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "video/DroppedFiles.h"
#include "video/KeyFrameImages.h"
#include "video/screens/AnalysisParametersView.h"
#include "video/screens/DisclosureGroup.h"
#include "video/screens/KeyFramesGridView.h"
#include "video/screens/ProcessingProgressView.h"
#include "video/screens/VideoInfoCard.h"
#include "video/screens/VideoPreviewView.h"
#include "video/screens/VideoScreenStyle.h"
#include "video/screens/VideoTimelineView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;
using preferences::localizedFormat;
using Model = VideoSceneAnalysisViewModel;

namespace {

// Length of the link panel's slide, before TimeScale is applied to it.
constexpr int kSlideMs = 250;
// At most four screen updates a second while a run reports.
constexpr int kRunUpdateMs = 250;

// Scales the point size and replaces the weight, so a bold font comes back normal unless a weight
// is passed. A 10 point font with factor 0.85 becomes 8.5 points. The font needs a size in points,
// as one sized in pixels reports -1.
QFont scaledFont(QFont font, double factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QString secondaryStyle()
{
    return QStringLiteral("color: %1;").arg(cssColor(secondaryColor()));
}

// The empty state: a drop target for video files (no highlight) with the
// "选择视频文件" button.
class EmptyDropArea final : public QWidget
{
public:
    EmptyDropArea(std::function<void(const QUrl&)> dropped, QWidget* parent)
        : QWidget(parent), m_dropped(std::move(dropped))
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // While the drag is under way the test is just whether there are URLs; which of them count
        // is decided at the drop.
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }

    void dropEvent(QDropEvent* event) override
    {
        event->acceptProposedAction();
        // The screen works on one video, so the first usable file is taken and the rest are
        // ignored. A drop with no usable file does nothing.
        const QList<QUrl> urls = collectDroppedFileURLs(event->mimeData());
        if (!urls.isEmpty())
            m_dropped(urls.first());
    }

private:
    // Called without a check, so it must hold a function; an empty one would throw.
    std::function<void(const QUrl&)> m_dropped;
};

// The circle of the empty state with the video symbol on it.
class SymbolCircle final : public QWidget
{
public:
    explicit SymbolCircle(QWidget* parent) : QWidget(parent) { setFixedSize(100, 100); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(secondaryColor(), 0.08));
        p.drawEllipse(rect());
        const QPixmap symbol = videoSymbolPixmap(QStringLiteral("video.fill"), secondaryColor(), 44);
        // The symbol is centred: (100 - 44) / 2 = 28 on both axes. The source is the pixmap's full
        // rect, so one with more pixels for a dense display is still scaled into the same 44 by
        // 44.
        p.drawPixmap(QRectF(28, 28, 44, 44), symbol, symbol.rect());
    }
};

// A line of text above the panel's own rows, as a folder panel's message.
// The desktops' native panels have no place for one, so the panel is Qt's.
void addPanelMessage(QFileDialog* panel, const QString& message)
{
    // Has to come before the layout is asked for, because the rows to be moved exist in Qt's own
    // dialog and not in a native one.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    auto* grid = qobject_cast<QGridLayout*>(panel->layout());
    // Without a grid there is no row to free, so the panel simply opens without the message.
    if (!grid)
        return;
    // A layout item with the cell and span it had, kept while the grid is empty.
    struct Placed
    {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    QList<Placed> placed;
    // The grid cannot insert a row, so its items are taken out here and put back one row lower:
    // what stood in row 0 goes to row 1, with the same column and spans.
    while (grid->count() > 0) {
        Placed p{nullptr, 0, 0, 0, 0};
        // The position is read before the item is taken, since the grid forgets it afterwards.
        grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(0);
        placed.append(p);
    }
    auto* label = new QLabel(message, panel);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAccessibleName(message);
    // The message spans the full width of row 0. The lower bound of 1 keeps the span valid should
    // the grid report no columns.
    grid->addWidget(label, 0, 0, 1, std::max(1, grid->columnCount()));
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

} // namespace

// Gives the model a way to ask for a video without knowing about widgets. The answer arrives later
// through `chosen`.
VideoFileChooser videoFilePanelChooser(QWidget* parent)
{
    // The chooser may be called when the parent is gone; the panel then opens without an owner
    // window.
    QPointer<QWidget> owner(parent);
    return [owner](std::function<void(std::optional<QUrl>)> chosen) {
        auto* panel = new QFileDialog(owner ? owner->window() : nullptr, localized(u"选择视频文件"));
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::ExistingFile);
        panel->setNameFilter(movieNameFilter());
        openSingleChoicePanel(panel, std::move(chosen));
    };
}

// Works like the video file chooser, but asks for a folder and starts in the given one if there is
// one.
FolderChooser keyFrameFolderPanelChooser(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    return [owner](const std::optional<QUrl>& start, std::function<void(std::optional<QUrl>)> chosen) {
        auto* panel =
            new QFileDialog(owner ? owner->window() : nullptr, localized(u"选择保存关键帧图片的文件夹"));
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly, true);
        panel->setLabelText(QFileDialog::Accept, localized(u"选择保存位置"));
        // This switches the panel to Qt's own dialog, so it looks different from the file panel,
        // which does not ask for that.
        addPanelMessage(panel, localized(u"请选择一个文件夹来保存所有关键帧图片"));
        if (start)
            panel->setDirectoryUrl(*start);
        openSingleChoicePanel(panel, std::move(chosen));
    };
}

// Uses the shared preferences and the standard engine; the other constructor does the work and
// lets a caller supply both.
VideoSceneAnalysisView::VideoSceneAnalysisView(QWidget* parent)
    : VideoSceneAnalysisView(preferences::UserPreferences::shared(), SceneAnalysisEngine::standard(), parent)
{
}

// The order matters: the model and the image loader come first because the build methods connect
// to them or pass them on, and the signals are connected once the widgets they refresh exist.
VideoSceneAnalysisView::VideoSceneAnalysisView(preferences::UserPreferences& preferences,
                                               SceneAnalysisEngine engine, QWidget* parent)
    : QWidget(parent), m_engine(std::move(engine))
{
    installWheelGuard();
    setObjectName(QStringLiteral("videoSceneAnalysisView"));
    setWindowTitle(localized(u"视频场景分析"));
    // The model receives its panels as functions, so it can ask for files and folders without
    // holding a widget.
    SceneAnalysisChoosers choosers;
    choosers.chooseVideoFile = videoFilePanelChooser(this);
    choosers.chooseExportFolder = keyFrameFolderPanelChooser(this);
    choosers.showFolder = [](const QUrl& folder) { showFolderInFileManager(folder); };
    m_viewModel = new Model(preferences, m_engine, std::move(choosers), this);
    m_keyFrames = new KeyFrameImages(m_engine.extractFrameAtTime, this);

    // Two pages, of which refreshVideo shows one: the empty state without a video, the column with
    // one.
    m_stack = new QStackedLayout(this);
    m_empty = buildEmptyState();
    m_stack->addWidget(m_empty);
    m_scroll = buildColumn();
    m_stack->addWidget(m_scroll);

    connect(m_viewModel, &Model::videoURLChanged, this, &VideoSceneAnalysisView::refreshVideo);
    // The timeline takes its length from the video info, so it is refreshed along with the card.
    connect(m_viewModel, &Model::videoInfoChanged, this, [this] {
        refreshInfo();
        refreshTimeline();
        refresh();
    });
    // Single shot, because the flush methods start the timers again themselves, and only after
    // they have drawn something.
    for (QTimer* timer : {&m_pointUpdates, &m_progressUpdates}) {
        timer->setSingleShot(true);
        timer->setInterval(platform::TimeScale::scaled(kRunUpdateMs));
    }
    connect(&m_pointUpdates, &QTimer::timeout, this, &VideoSceneAnalysisView::flushPoints);
    connect(&m_progressUpdates, &QTimer::timeout, this, &VideoSceneAnalysisView::flushProgress);
    connect(m_viewModel, &Model::sceneChangePointsChanged, this, &VideoSceneAnalysisView::pointsChanged);
    // The start and the end of a run go past the timers: waiting updates are dropped, as the full
    // refresh below shows what they would have shown. Without the stop, a timer left from one run
    // could hold back the first report of the next.
    connect(m_viewModel, &Model::isAnalyzingChanged, this, [this] {
        m_pointUpdates.stop();
        m_progressUpdates.stop();
        m_pointsPending = false;
        m_refreshPending = false;
        refreshTimeline();
        refreshPoints();
        refresh();
        // The run that just ended was started from the link field, so its panel still needs
        // tidying up.
        if (!m_viewModel->isAnalyzing() && m_downloadRunning)
            downloadEnded();
    });
    // The loop needs signals of one and the same type; one with other parameters would have to be
    // connected on its own.
    for (auto signal : {&Model::progressChanged, &Model::analysisStatusChanged})
        connect(m_viewModel, signal, this, &VideoSceneAnalysisView::progressChanged);
    for (auto signal : {&Model::errorMessageChanged, &Model::analysisModeChanged, &Model::thresholdChanged})
        connect(m_viewModel, signal, this, &VideoSceneAnalysisView::refresh);
    // Brings the screen in line with the model's initial state, for which no signal arrives.
    refreshVideo();
}

VideoSceneAnalysisView::~VideoSceneAnalysisView() = default;

// Null while no video is set; refreshVideo makes the preview with the first video and drops it
// when the video is cleared.
VideoPreviewView* VideoSceneAnalysisView::preview() const
{
    return m_preview;
}

KeyFramesGridView* VideoSceneAnalysisView::grid() const
{
    return m_grid;
}

// Null unless there are both points and video info. refreshTimeline may replace it, so callers
// should not keep the pointer.
VideoTimelineView* VideoSceneAnalysisView::timeline() const
{
    return m_timeline;
}

QWidget* VideoSceneAnalysisView::buildEmptyState()
{
    // A dropped file and one from the panel both end in the model, and videoURLChanged then
    // switches to the column.
    auto* area = new EmptyDropArea([this](const QUrl& url) { m_viewModel->selectVideo(url); }, this);
    area->setObjectName(QStringLiteral("sceneAnalysisEmptyState"));
    auto* layout = new QVBoxLayout(area);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(new SymbolCircle(area), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    QLabel* title = plainLabel(localized(u"拖拽视频文件到这里"), area);
    title->setFont(scaledFont(title->font(), 1.4, QFont::Medium));
    texts->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* formats = plainLabel(localized(u"支持 MP4、MOV、AVI、MKV、FLV 等格式"), area);
    formats->setStyleSheet(secondaryStyle());
    texts->addWidget(formats, 0, Qt::AlignHCenter);
    layout->addLayout(texts);
    QPushButton* choose = symbolButton(QStringLiteral("folder"), localized(u"选择视频文件"), area);
    choose->setObjectName(QStringLiteral("chooseVideoFile"));
    choose->setAutoDefault(false);
    choose->setMinimumHeight(36);
    connect(choose, &QPushButton::clicked, m_viewModel, &Model::selectVideoFile);
    layout->addWidget(choose, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return area;
}

// Builds the column once for the life of the view. Most parts stay and are shown or hidden by
// refresh; the preview, the info card and the timeline are made when needed and put into the
// places kept for them here.
QScrollArea* VideoSceneAnalysisView::buildColumn()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sceneAnalysisColumn"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* videoArea = new QVBoxLayout;
    videoArea->setSpacing(16);
    m_videoArea = videoArea;
    // Starts with no points and no run. The preview is later inserted above it at index 0 of the
    // same layout.
    m_grid = new KeyFramesGridView({}, false, column);
    connect(m_grid, &KeyFramesGridView::seekToTime, this, &VideoSceneAnalysisView::seek);
    videoArea->addWidget(m_grid);
    layout->addLayout(videoArea);

    auto* infoContent = new QWidget(column);
    // refreshInfo fills this layout; the group around it stays, so it keeps its place in the
    // column while the card is exchanged.
    auto* infoSlot = new QVBoxLayout(infoContent);
    infoSlot->setContentsMargins(0, 8, 0, 0);
    m_infoSlot = infoSlot;
    m_infoGroup =
        new DisclosureGroup(QStringLiteral("info.circle"), localized(u"视频信息"), infoContent, column);
    m_infoGroup->setObjectName(QStringLiteral("videoInfoGroup"));
    layout->addWidget(m_infoGroup);

    m_parameters = new DisclosureGroup(QStringLiteral("slider.horizontal.3"), localized(u"分析参数"),
                                       new AnalysisParametersView(*m_viewModel, column), column);
    m_parameters->setObjectName(QStringLiteral("analysisParametersGroup"));
    layout->addWidget(m_parameters);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(buildActionRow(column));
    m_error = plainLabel(QString(), column);
    m_error->setObjectName(QStringLiteral("sceneAnalysisError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(systemRed())));
    actions->addWidget(m_error);
    layout->addLayout(actions);

    m_linkPanel = buildLinkPanel(column);
    layout->addWidget(m_linkPanel);

    m_progress = new ProcessingProgressView(0, QString(), column);
    m_progress->setObjectName(QStringLiteral("sceneAnalysisProgress"));
    layout->addWidget(m_progress);

    m_notice = buildNotice(column);
    layout->addWidget(m_notice);

    auto* timeline = new QVBoxLayout;
    timeline->setContentsMargins(0, 0, 0, 0);
    m_timelineSlot = timeline;
    layout->addLayout(timeline);
    layout->addStretch(1);
    // From here on m_scroll->widget() is the column, which refreshVideo and refreshTimeline use as
    // the parent of what they add.
    scroll->setWidget(column);
    return scroll;
}

QWidget* VideoSceneAnalysisView::buildActionRow(QWidget* parent)
{
    // The choosing buttons and the analysing ones: where the window is too
    // narrow for one line the second group wraps below the first.
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sceneAnalysisActions"));
    auto* flow = new FlowLayout(12, row);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* choosing = new QWidget(row);
    auto* layout = new QHBoxLayout(choosing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    flow->addWidget(choosing);
    auto* analysing = new QWidget(row);
    auto* runLayout = new QHBoxLayout(analysing);
    runLayout->setContentsMargins(0, 0, 0, 0);
    runLayout->setSpacing(12);
    flow->addWidget(analysing);
    // Makes the buttons under the row; adding one to a group's layout then moves it to that
    // group's widget.
    const auto button = [row](const QString& symbol, const QString& text, const QString& name) {
        QPushButton* b = symbolButton(symbol, text, row);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    m_clear = button(QStringLiteral("xmark.circle"), localized(u"清除"), QStringLiteral("clearVideo"));
    m_clear->setToolTip(localized(u"清除当前视频信息"));
    connect(m_clear, &QPushButton::clicked, m_viewModel, &Model::clearVideo);
    layout->addWidget(m_clear);
    QPushButton* online = button(QStringLiteral("arrow.down.circle"), localized(u"下载在线视频"),
                                 QStringLiteral("toggleOnlineVideo"));
    online->setToolTip(localized(u"从抖音、YouTube等网站下载视频"));
    // The same button opens and closes the link panel, by passing the opposite of the current
    // state.
    connect(online, &QPushButton::clicked, this,
            [this] { setShowOnlineVideoInput(!m_showOnlineVideoInput); });
    layout->addWidget(online);
    QPushButton* choose =
        button(QStringLiteral("folder"), localized(u"选择文件"), QStringLiteral("chooseFile"));
    connect(choose, &QPushButton::clicked, m_viewModel, &Model::selectVideoFile);
    layout->addWidget(choose);

    m_startSpinner = new BusyIndicator(14, row);
    // From here on `layout` is the second group, so the buttons below wrap together with the
    // spinner.
    layout = runLayout;
    layout->addWidget(m_startSpinner);
    m_start = button(QStringLiteral("play.fill"), localized(u"开始分析"), QStringLiteral("startAnalysis"));
    m_start->setMinimumWidth(120);
    m_start->setMinimumHeight(36);
    m_start->setShortcut(QKeySequence(Qt::Key_Return));
    // The enabled state is asked once more at the click, so a run is not started while refresh has
    // the button disabled.
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_start && m_start->isEnabled())
            m_viewModel->analyzeVideo();
    });
    layout->addWidget(m_start);
    m_export = button(QStringLiteral("square.and.arrow.down"), localized(u"导出关键帧"),
                      QStringLiteral("exportKeyFrames"));
    connect(m_export, &QPushButton::clicked, m_viewModel, &Model::exportKeyFrames);
    layout->addWidget(m_export);
    m_reset =
        button(QStringLiteral("arrow.counterclockwise"), localized(u"重置"), QStringLiteral("resetAnalysis"));
    connect(m_reset, &QPushButton::clicked, m_viewModel, &Model::reset);
    layout->addWidget(m_reset);
    return row;
}

QWidget* VideoSceneAnalysisView::buildLinkPanel(QWidget* parent)
{
    auto* panel = new RoundedPanel(withOpacity(secondaryColor(), 0.05), 8, parent);
    panel->setObjectName(QStringLiteral("onlineVideoInput"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_link = new QLineEdit(panel);
    m_link->setObjectName(QStringLiteral("onlineVideoLink"));
    m_link->setPlaceholderText(localized(u"输入视频URL（支持抖音、YouTube、快手等）"));
    m_link->setAccessibleName(m_link->placeholderText());
    // Lets eventFilter see the field's keys before the start button's Return shortcut claims them.
    m_link->installEventFilter(this);
    connect(m_link, &QLineEdit::returnPressed, this, &VideoSceneAnalysisView::startDownload);
    // The download button depends on whether the field is empty, which refresh works out after
    // each edit.
    connect(m_link, &QLineEdit::textChanged, this, &VideoSceneAnalysisView::refresh);
    row->addWidget(m_link, 1);
    m_download = new QPushButton(localized(u"下载"), panel);
    m_download->setObjectName(QStringLiteral("downloadOnlineVideo"));
    m_download->setAccessibleName(localized(u"下载"));
    m_download->setAutoDefault(false);
    // The text is removed during a download, and this minimum keeps the button from shrinking
    // around the spinner.
    m_download->setMinimumWidth(64);
    // A layout inside the button centres the spinner where the text normally stands; refresh shows
    // one or the other.
    auto* spinnerLayout = new QHBoxLayout(m_download);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_downloadSpinner = new BusyIndicator(12, m_download);
    spinnerLayout->addWidget(m_downloadSpinner, 0, Qt::AlignCenter);
    connect(m_download, &QPushButton::clicked, this, &VideoSceneAnalysisView::startDownload);
    row->addWidget(m_download);
    auto* close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("closeOnlineVideo"));
    close->setAccessibleName(localized(u"关闭"));
    close->setAutoRaise(true);
    close->setIcon(videoSymbol(QStringLiteral("xmark.circle.fill"), secondaryColor(), 16));
    // Closing throws the link away, unlike the toggle button, which hides the panel and keeps the
    // text.
    connect(close, &QToolButton::clicked, this, [this] {
        setShowOnlineVideoInput(false);
        m_link->clear();
    });
    row->addWidget(close);
    layout->addLayout(row);
    QLabel* note = plainLabel(localized(u"支持抖音、快手、YouTube、B站等主流视频平台"), panel);
    note->setFont(scaledFont(note->font(), 0.85));
    note->setStyleSheet(secondaryStyle());
    layout->addWidget(note);
    // Stays on the panel for good. setShowOnlineVideoInput casts the panel's effect to this type,
    // so replacing it with another kind would break the slide.
    panel->setGraphicsEffect(new QGraphicsOpacityEffect(panel));
    panel->hide();
    return panel;
}

QWidget* VideoSceneAnalysisView::buildNotice(QWidget* parent)
{
    auto* panel = new RoundedPanel(withOpacity(secondaryColor(), 0.05), 12, parent);
    panel->setObjectName(QStringLiteral("noResultNotice"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 40, 20, 40);
    layout->setSpacing(12);
    auto* symbol = new QLabel(panel);
    symbol->setPixmap(
        videoSymbolPixmap(QStringLiteral("info.circle.fill"), withOpacity(secondaryColor(), 0.6), 48));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* done = plainLabel(localized(u"分析完成"), panel);
    QFont headline = done->font();
    headline.setBold(true);
    done->setFont(headline);
    layout->addWidget(done, 0, Qt::AlignHCenter);
    QLabel* none = plainLabel(localized(u"未检测到明显的场景变化点"), panel);
    none->setStyleSheet(secondaryStyle());
    layout->addWidget(none, 0, Qt::AlignHCenter);
    // Left empty here, because the text contains the current threshold; refresh writes it.
    m_suggestion = plainLabel(QString(), panel);
    m_suggestion->setObjectName(QStringLiteral("noResultSuggestion"));
    m_suggestion->setAlignment(Qt::AlignHCenter);
    m_suggestion->setWordWrap(true);
    m_suggestion->setFont(scaledFont(m_suggestion->font(), 0.85));
    m_suggestion->setStyleSheet(secondaryStyle());
    layout->addWidget(m_suggestion);
    return panel;
}

// Switches between the two pages as the model gains or loses its video. The preview is made with
// the first video and reused for later ones until the video is cleared.
void VideoSceneAnalysisView::refreshVideo()
{
    const std::optional<QUrl>& url = m_viewModel->videoURL();
    if (!url) {
        // A preview left behind would keep playing out of sight.
        if (m_preview)
            m_preview->deleteLater();
        // Cleared before refresh runs, since refresh shows the grid only when there is a preview
        // and the old one is not deleted yet.
        m_preview = nullptr;
        m_stack->setCurrentWidget(m_empty);
        // Points and timeline are left alone here, as their page is out of sight; the branch for a
        // set video refreshes both.
        refreshInfo();
        refresh();
        return;
    }
    if (!m_preview) {
        auto* preview = new VideoPreviewView(m_engine.extractFirstFrame, m_scroll->widget());
        preview->setObjectName(QStringLiteral("sceneAnalysisPreview"));
        preview->setAcceptsVideoDrops(true);
        connect(preview, &VideoPreviewView::videoDropped, this, [this](const QList<QUrl>& urls) {
            if (!urls.isEmpty())
                m_viewModel->selectVideo(urls.first());
        });
        m_videoArea->insertWidget(0, preview);
        // A child added to a parent that is already on screen starts hidden, so it has to be shown
        // explicitly.
        preview->show();
        m_preview = preview;
    }
    m_preview->setVideoURL(*url);
    m_stack->setCurrentWidget(m_scroll);
    refreshInfo();
    refreshPoints();
    refreshTimeline();
    refresh();
}

// Throws the old card away and makes a new one from the current info. Without info the whole group
// is hidden, not just its content.
void VideoSceneAnalysisView::refreshInfo()
{
    while (QLayoutItem* item = m_infoSlot->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const std::optional<VideoInfo>& info = m_viewModel->videoInfo();
    m_infoGroup->setVisible(info.has_value());
    if (info)
        m_infoSlot->addWidget(new VideoInfoCard(*info, m_infoGroup->content()));
}

void VideoSceneAnalysisView::refreshPoints()
{
    // The loader is told the video before the grid gets the points, so images asked for from then
    // on belong to the current video.
    m_keyFrames->setVideo(m_viewModel->videoURL());
    // The grid gets the loader only if the model wants key frames on demand, and null otherwise.
    m_grid->setKeyFrameImages(m_viewModel->keyFramesOnDemand() ? m_keyFrames : nullptr);
    m_grid->setChangePoints(m_viewModel->sceneChangePoints());
    m_grid->setAnalyzing(m_viewModel->isAnalyzing());
}

void VideoSceneAnalysisView::pointsChanged()
{
    // A list emptied or set by a finished run shows at once.
    if (!m_viewModel->isAnalyzing() || m_viewModel->sceneChangePoints().isEmpty()) {
        m_pointsPending = false;
        refreshPoints();
        refreshTimeline();
        refresh();
        return;
    }
    // Marked first, because flushPoints returns without the mark. With changes at 0, 40 and 90 ms
    // and an interval of 250, the first is drawn at once, the other two wait, and one redraw when
    // the timer ends shows both.
    m_pointsPending = true;
    if (!m_pointUpdates.isActive())
        flushPoints();
}

// Outside a run a report is shown directly. During one it is marked, and either drawn now or left
// to the running timer.
void VideoSceneAnalysisView::progressChanged()
{
    if (!m_viewModel->isAnalyzing())
        return refresh();
    m_refreshPending = true;
    if (!m_progressUpdates.isActive())
        flushProgress();
}

// Each shows what came in at once, then waits out its interval before the
// next update: the first report is seen without delay, a stream of them a
// few times a second.
void VideoSceneAnalysisView::flushPoints()
{
    // The timer ran out with nothing new. It is not started again, so the next report is drawn
    // without waiting.
    if (!m_pointsPending)
        return;
    m_pointsPending = false;
    refreshPoints();
    refreshTimeline();
    refresh();
    // Started after the drawing, so the pause is counted from its end and a slow redraw still
    // leaves time for input.
    m_pointUpdates.start();
}

// Kept apart from the points because a progress report needs refresh alone, and not the work on
// the grid and the timeline.
void VideoSceneAnalysisView::flushProgress()
{
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    refresh();
    m_progressUpdates.start();
}

// Updates the timeline in place where it can, replaces it where it cannot, and removes it when
// points or info are missing.
void VideoSceneAnalysisView::refreshTimeline()
{
    const QList<SceneChangePoint>& points = m_viewModel->sceneChangePoints();
    const std::optional<VideoInfo>& info = m_viewModel->videoInfo();
    const bool shown = !points.isEmpty() && info;
    // More points, or the same in another order: the timeline takes them in
    // place (keeping its hover state) rather than being built anew.
    KeyFrameImages* images = m_viewModel->keyFramesOnDemand() ? m_keyFrames : nullptr;
    // The order of the tests counts: `shown` guards the access to info, and update comes last
    // because it already changes the timeline. If the length differs or update refuses the points,
    // a new timeline is built below.
    if (m_timeline && shown && m_timeline->duration() == info->duration && m_timeline->update(points)) {
        m_timeline->setKeyFrameImages(images);
        return;
    }
    // Taken out and hidden at once, since the deferred deletion would otherwise leave the old
    // timeline beside its successor for a moment.
    if (m_timeline) {
        m_timelineSlot->removeWidget(m_timeline);
        m_timeline->hide();
        m_timeline->deleteLater();
        m_timeline = nullptr;
    }
    if (!shown)
        return;
    auto* timeline = new VideoTimelineView(info->duration, points, m_scroll->widget());
    timeline->setObjectName(QStringLiteral("sceneAnalysisTimeline"));
    timeline->setKeyFrameImages(images);
    connect(timeline, &VideoTimelineView::seekToTime, this, &VideoSceneAnalysisView::seek);
    m_timelineSlot->addWidget(timeline);
    timeline->show();
    m_timeline = timeline;
}

// Sets the buttons, texts and visibility from the model's current state alone, so it can be called
// at any time and as often as needed. Grid contents, info card and timeline have their own
// methods.
void VideoSceneAnalysisView::refresh()
{
    const bool analyzing = m_viewModel->isAnalyzing();
    const bool hasPoints = !m_viewModel->sceneChangePoints().isEmpty();
    const QString& status = m_viewModel->analysisStatus();

    // Shown during a run even without points, so the grid can show that work is under way.
    m_grid->setVisible(m_preview && (analyzing || hasPoints));
    m_clear->setVisible(m_viewModel->videoURL().has_value());
    m_start->setEnabled(!analyzing);
    m_start->setText(analyzing ? localized(u"分析中...") : localized(u"开始分析"));
    // A new text resets a button's shortcut to its mnemonic.
    m_start->setShortcut(QKeySequence(Qt::Key_Return));
    m_start->setAccessibleName(m_start->text());
    // Drawn anew only when it changes: a running job refreshes often.
    if (m_start->icon().isNull() != analyzing)
        m_start->setIcon(analyzing ? QIcon()
                                   : videoSymbol(QStringLiteral("play.fill"),
                                                 QApplication::palette().color(QPalette::ButtonText)));
    m_startSpinner->setVisible(analyzing);
    m_export->setVisible(hasPoints);
    m_export->setEnabled(!analyzing);
    m_reset->setVisible(hasPoints);

    // Without an error the label is hidden and its text emptied, so no old message remains for a
    // screen reader.
    const std::optional<QString>& error = m_viewModel->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_error->setAccessibleName(m_error->text());

    // A download and an analysis both count as analyzing; the word 下载 in the status text is what
    // tells them apart. A status worded differently would leave the download spinner hidden.
    const bool downloading = analyzing && status.contains(u"下载");
    m_download->setText(downloading ? QString() : localized(u"下载"));
    m_downloadSpinner->setVisible(downloading);
    // Needs a link and no run, the same two conditions startDownload checks for the Return key.
    m_download->setEnabled(!m_link->text().isEmpty() && !analyzing);

    m_progress->setVisible(analyzing);
    m_progress->setProgress(m_viewModel->progress(), status);

    // A run that failed found nothing: its error says so, not "分析完成".
    m_notice->setVisible(!analyzing && !status.isEmpty() && !hasPoints && !error);
    // The advice is about the threshold, so it is left out in the aiPowered mode.
    m_suggestion->setVisible(m_viewModel->analysisMode() != Model::AnalysisMode::aiPowered);
    // The threshold is a fraction shown as a whole percentage: 0.3 becomes "30%".
    m_suggestion->setText(localizedFormat(u"建议：尝试降低变更阈值（当前 %@）以获得更多检测结果",
                                          {QString::asprintf("%.0f%%", m_viewModel->threshold() * 100)}));
    m_suggestion->setAccessibleName(m_suggestion->text());
}

// Target of both the grid and the timeline. Without a preview the request is dropped.
void VideoSceneAnalysisView::seek(double seconds)
{
    if (m_preview)
        m_preview->seek(seconds);
}

// Shows or hides the link panel, with a slide or at once. A call that asks for the current state
// does nothing, so it does not disturb a slide in progress.
void VideoSceneAnalysisView::setShowOnlineVideoInput(bool show, bool animated)
{
    if (m_showOnlineVideoInput == show)
        return;
    m_showOnlineVideoInput = show;
    QWidget* panel = m_linkPanel;
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
    // The group is a child of the panel, so a slide still running can be found without a member
    // for it. Stopping it midway does not send finished, so its handler does not apply the old
    // visibility, and the group has to be deleted here.
    if (auto* running = panel->findChild<QParallelAnimationGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
        running->stop();
        running->deleteLater();
    }
    // A slide stopped midway leaves a height limit and a partial opacity behind, so both are reset
    // before the visibility is set.
    if (!animated) {
        panel->setMaximumHeight(QWIDGETSIZE_MAX);
        opacity->setOpacity(1.0);
        panel->setVisible(show);
        return;
    }
    // Slides in from the top edge while fading in; out the same way.
    const int full = panel->sizeHint().height();
    auto* group = new QParallelAnimationGroup(panel);
    auto* height = new QPropertyAnimation(panel, "maximumHeight", group);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    height->setDuration(platform::TimeScale::scaled(kSlideMs));
    fade->setDuration(platform::TimeScale::scaled(kSlideMs));
    height->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    if (show) {
        height->setStartValue(0);
        // The target is the panel's natural height. Growing towards QWIDGETSIZE_MAX would pass
        // that height almost at once, and no slide would be seen.
        height->setEndValue(full);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Set before show(), or the panel would appear at full height for an instant before the
        // slide begins.
        panel->setMaximumHeight(0);
        panel->show();
    } else {
        // Starts from the present height and opacity, so closing a panel that is half open does
        // not make it jump to full size first.
        height->setStartValue(panel->height());
        height->setEndValue(0);
        fade->setStartValue(opacity->opacity());
        fade->setEndValue(0.0);
    }
    // The limit is lifted again so the panel can follow its content. Hiding waits until this
    // point, because a hidden panel would not show the slide.
    connect(group, &QAbstractAnimation::finished, panel, [panel, group, show] {
        panel->setMaximumHeight(QWIDGETSIZE_MAX);
        panel->setVisible(show);
        group->deleteLater();
    });
    group->start();
}

bool VideoSceneAnalysisView::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the link field submits the link only; the start button's
    // Return shortcut stays out of it.
    if (watched == m_link && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            // Accepting the override tells Qt to deliver the key to the field as an ordinary key
            // press instead of firing a shortcut. The field then sends returnPressed, which starts
            // the download.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Reached from both the Return key and the button. The key works even while the button is
// disabled, so the conditions are checked here as well.
void VideoSceneAnalysisView::startDownload()
{
    const QString link = m_link->text();
    // An empty field does nothing, and neither does a second job.
    if (link.isEmpty() || m_viewModel->isAnalyzing())
        return;
    // Set before the call, because the run may end within it and the isAnalyzingChanged handler
    // looks at this mark.
    m_downloadRunning = true;
    m_viewModel->downloadVideoFromURL(link);
    // No run is under way after the call, so no later signal would clear the mark. If the run
    // began and ended within the call, downloadEnded runs a second time, which changes nothing
    // more.
    if (!m_viewModel->isAnalyzing())
        downloadEnded();
}

void VideoSceneAnalysisView::downloadEnded()
{
    m_downloadRunning = false;
    // Without video info the link and the panel stay as they are, so the link can be corrected or
    // tried again.
    if (!m_viewModel->videoInfo())
        return;
    m_link->clear();
    // Closed without the slide, in one step with the switch to the new video.
    setShowOnlineVideoInput(false, false);
}

} // namespace tarno::video
