/*
 * Builds the video processing screen and keeps it in step with its view model. A change of app
 * state goes to rebuildContent, which swaps the area below the banner, while the narrower signals
 * go to refresh methods that rewrite parts of the single-video column in place. Buttons, drops and
 * panels call the model, and its signals then bring the result back to the screen. The column's
 * parts sit in QPointers that turn null once the column is deleted, so a refresh that arrives in
 * another state returns early. Widgets are released with deleteLater, because a rebuild can start
 * inside a signal from the widget being replaced.
 */
#include "video/screens/VideoProcessingView.h"

#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/FileManagerReveal.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "video/DroppedFiles.h"
#include "video/VideoListViewModel.h"
#include "video/VideoProcessorViewModel.h"
#include "video/screens/DropZoneView.h"
#include "video/screens/LastVideoBannerView.h"
#include "video/screens/ProcessingOptionsView.h"
#include "video/screens/ProcessingProgressView.h"
#include "video/screens/ResultCard.h"
#include "video/screens/VideoInfoCard.h"
#include "video/screens/VideoPreviewView.h"
#include "video/screens/VideoScreenStyle.h"
#include "video/screens/VideoTimelineView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;

namespace {

// What fills the area under the banner. m_contentKind keeps the current value as an int and starts
// at -1, which matches none of these, so the first rebuildContent call gets past its early return.
enum ContentKind
{
    emptyContent,
    singleContent,
    batchContent,
    loadingContent,
};

// Takes out the direct items of a layout and schedules their widgets for deletion. Widgets inside
// a nested layout would be left behind, so the callers here add widgets and no sublayouts to a
// slot they clear this way.
void clearLayout(QVBoxLayout* layout)
{
    // Later items move down as the first is taken, so index 0 is right on each pass, and takeAt
    // answers null once the layout is empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // The layout has given up the item, and deleting the item does not delete its widget, so
        // both need their own release.
        delete item;
    }
}

} // namespace

FolderChooser folderPanelChooser(QWidget* parent)
{
    // The returned function can be called after the parent has been destroyed. The QPointer is
    // null by then and the panel opens without an owner window.
    QPointer<QWidget> owner(parent);
    return [owner](const std::optional<QUrl>& start, std::function<void(std::optional<QUrl>)> chosen) {
        auto* panel = new QFileDialog(owner ? owner->window() : nullptr, localized(u"选择保存位置"));
        // No pointer to the panel is kept here, so it has to free itself when it closes.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::Directory);
        panel->setOption(QFileDialog::ShowDirsOnly, true);
        panel->setLabelText(QFileDialog::Accept, localized(u"选择"));
        if (start)
            panel->setDirectoryUrl(*start);
        openSingleChoicePanel(panel, std::move(chosen));
    };
}

// Sets up the layout and the connections first and builds the content last, since rebuildContent
// adds to m_layout and passes the members set above on to the pages it makes.
VideoProcessingView::VideoProcessingView(VideoProcessorViewModel& viewModel, SettingsViewFactory makeSettings,
                                         std::function<void()> chooseFiles, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_makeSettings(std::move(makeSettings)),
      m_chooseFiles(std::move(chooseFiles))
{
    setObjectName(QStringLiteral("videoProcessingView"));
    setWindowTitle(localized(u"视频处理"));
    // The reference cannot tell whether the model still exists; this second, guarded pointer can,
    // and the destructor asks it before touching the model.
    m_viewModelAlive = &viewModel;
    m_viewModel.setFolderChooser(folderPanelChooser(this));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    connect(&m_viewModel, &VideoProcessorViewModel::appStateChanged, this, &VideoProcessingView::rebuildContent);
    connect(&m_viewModel, &VideoProcessorViewModel::videoListViewModelChanged, this,
            &VideoProcessingView::rebuildContent);
    // With a column on screen the preview moves to the new video. A cleared URL leaves the preview
    // as it is, and the banner is compared with the model's last video in either case.
    connect(&m_viewModel, &VideoProcessorViewModel::videoURLChanged, this, [this] {
        if (m_preview && m_viewModel.videoURL())
            m_preview->setVideoURL(*m_viewModel.videoURL());
        rebuildBanner();
    });
    connect(&m_viewModel, &VideoProcessorViewModel::videoInfoChanged, this, &VideoProcessingView::refreshInfo);
    connect(&m_viewModel, &VideoProcessorViewModel::outputDirectoryChanged, this, &VideoProcessingView::refreshFolder);
    connect(&m_viewModel, &VideoProcessorViewModel::isProcessingChanged, this, &VideoProcessingView::refreshRun);
    connect(&m_viewModel, &VideoProcessorViewModel::progressChanged, this, &VideoProcessingView::refreshRun);
    connect(&m_viewModel, &VideoProcessorViewModel::processingStatusChanged, this, &VideoProcessingView::refreshRun);
    connect(&m_viewModel, &VideoProcessorViewModel::processingCompletedChanged, this,
            &VideoProcessingView::refreshResults);
    // The reset button's visibility depends on a preference and the start button on
    // hasSelectedOperations, so both are read again after a setting changes.
    connect(&m_viewModel.preferences(), &preferences::UserPreferences::settingChanged, this, [this] {
        refreshFolder();
        refreshRun();
    });
    // The signals report later changes only, so the state the model is already in has to be shown
    // by hand.
    rebuildContent();
}

VideoProcessingView::~VideoProcessingView()
{
    // The view model usually outlives the screen; its panels must not reach
    // a screen that is gone. (The window deletes its view model first.)
    if (m_viewModelAlive)
        m_viewModelAlive->setFolderChooser({});
}

// Null until a single-video column has been built and again once that column is deleted. Deletion
// waits for the event loop, so the old preview can still be returned for a moment after the
// content has switched.
VideoPreviewView* VideoProcessingView::preview() const
{
    return m_preview;
}

// Runs each time the screen is shown, so a banner that was dismissed comes back at the next show
// if the model still has a last video.
void VideoProcessingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_banner && m_viewModel.lastVideoURL()) {
        m_showLastVideoBanner = true;
        rebuildBanner();
    }
}

// Clearing the flag makes rebuildBanner see no video and remove the banner. It also stops a later
// videoURLChanged from bringing the banner back before the next show.
void VideoProcessingView::hideBanner()
{
    m_showLastVideoBanner = false;
    rebuildBanner();
}

// Brings the banner in line with the flag and the model: it keeps a banner that already shows the
// right video, and otherwise removes the old one and makes a new one if there is a video to offer.
void VideoProcessingView::rebuildBanner()
{
    const std::optional<QUrl> last = m_showLastVideoBanner ? m_viewModel.lastVideoURL() : std::nullopt;
    if (m_banner) {
        // The cast holds because m_banner is assigned a widget in one place, at the end of this
        // method, and that is a LastVideoBannerView.
        auto* banner = static_cast<LastVideoBannerView*>(m_banner.data());
        if (last && banner->lastVideoURL() == *last)
            return;
        // The call may come from this banner's own dismissed signal, so it must survive until that
        // signal has returned.
        m_banner->deleteLater();
        // The QPointer would stay set until the deferred deletion, and showEvent would take the
        // banner as still present.
        m_banner = nullptr;
    }
    if (!last)
        return;
    auto* banner = new LastVideoBannerView(*last, this);
    // The URL is copied into the handler because `last` ends with this call. The video is selected
    // before the banner goes.
    connect(banner, &LastVideoBannerView::openRequested, this, [this, url = *last] {
        m_viewModel.selectVideo(url);
        hideBanner();
    });
    connect(banner, &LastVideoBannerView::dismissed, this, &VideoProcessingView::hideBanner);
    // Index 0 keeps the banner above the content, which is appended at the end of the same layout.
    m_layout->insertWidget(0, banner);
    m_banner = banner;
}

// Derives the kind of page from the app state and replaces the page if the kind differs. Several
// videos give the loading page until a list view model exists, and the batch page after that.
void VideoProcessingView::rebuildContent()
{
    const AppState& state = m_viewModel.appState();
    int kind = emptyContent;
    if (state.kind() == AppState::Case::singleVideo)
        kind = singleContent;
    else if (state.kind() == AppState::Case::multipleVideos)
        kind = m_viewModel.videoListViewModel() ? batchContent : loadingContent;
    // Going from one single video to another gives singleContent twice, so the column stays and
    // the refresh methods update it. The batch page is rebuilt even for the same kind, because it
    // is bound to one list view model and that may have been replaced.
    if (kind == m_contentKind && kind != batchContent)
        return;
    // Deletion is deferred, so the old page leaves the layout and is hidden now; otherwise it
    // would share the space with the new one until the event loop runs.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_contentKind = kind;
    QWidget* content = nullptr;
    switch (kind) {
    case emptyContent:
        content = new DropZoneView(m_viewModel, m_chooseFiles, this);
        break;
    case singleContent:
        content = buildSingleColumn();
        break;
    case batchContent: {
        // The page scrolls when the window is too short for the rows and the
        // options below them.
        auto* page = new QScrollArea(this);
        page->setObjectName(QStringLiteral("batchPage"));
        page->setFrameShape(QFrame::NoFrame);
        page->setWidgetResizable(true);
        page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The cast relies on setVideoListViewModel having been given a VideoListViewModel, as the
        // loading case below does.
        page->setWidget(new VideoListView(*static_cast<VideoListViewModel*>(m_viewModel.videoListViewModel()),
                                          m_makeSettings, page));
        content = page;
        break;
    }
    case loadingContent: {
        content = new QWidget(this);
        auto* layout = new QVBoxLayout(content);
        layout->addStretch(1);
        layout->addWidget(new BusyIndicator(28, content), 0, Qt::AlignHCenter);
        auto* label = plainLabel(localized(u"加载中..."), content);
        label->setObjectName(QStringLiteral("batchLoading"));
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        // The batch view model is made once, when the indicator first shows.
        QTimer::singleShot(0, this, [this] {
            // The event loop has run since the timer was set, so the user may have left the batch
            // or the list may exist already; then there is nothing to make.
            if (m_viewModel.appState().kind() != AppState::Case::multipleVideos || m_viewModel.videoListViewModel())
                return;
            auto* list = new VideoListViewModel(m_viewModel.preferences(), m_viewModel.engine(),
                                                folderPanelChooser(this), &m_viewModel);
            // The videos go in before the model gets the list, because videoListViewModelChanged
            // leads to rebuildContent, which replaces this loading page with a batch page built on
            // that list.
            list->addVideos(m_viewModel.appState().urls());
            m_viewModel.setVideoListViewModel(list);
        });
        break;
    }
    }
    m_content = content;
    m_layout->addWidget(content, 1);
}

// Creates the column's widgets and keeps pointers to those that change later. Texts, visibility
// and the two slots are left to the refresh methods, so the rules for them stand in one place.
QWidget* VideoProcessingView::buildSingleColumn()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("singleVideoColumn"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the bar permanently there, the column keeps its width when the results make it taller
    // than the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* preview = new VideoPreviewView(m_viewModel.engine().extractFirstFrame, column);
    preview->setAcceptsVideoDrops(true);
    // One file replaces the current video; several go through handleDroppedURLs. An empty list
    // does nothing.
    connect(preview, &VideoPreviewView::videoDropped, this, [this](const QList<QUrl>& urls) {
        if (urls.size() == 1)
            m_viewModel.selectVideo(urls.first());
        else if (urls.size() > 1)
            m_viewModel.handleDroppedURLs(urls);
    });
    // videoURLChanged may have been sent before this column existed, so the current URL is read
    // here.
    if (m_viewModel.videoURL())
        preview->setVideoURL(*m_viewModel.videoURL());
    m_preview = preview;
    layout->addWidget(preview);

    // An empty layout holds the place between the preview and the buttons, so refreshInfo can add
    // or drop the card without working out a position.
    auto* info = new QVBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    m_infoSlot = info;
    layout->addLayout(info);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto* switchButton =
        symbolButton(QStringLiteral("arrow.triangle.2.circlepath"), localized(u"切换文件"), column);
    switchButton->setObjectName(QStringLiteral("switchFile"));
    switchButton->setAutoDefault(false);
    connect(switchButton, &QPushButton::clicked, this, &VideoProcessingView::switchFiles);
    actions->addWidget(switchButton);
    actions->addStretch(1);
    m_startSpinner = new BusyIndicator(14, column);
    actions->addWidget(m_startSpinner);
    m_start = symbolButton(QStringLiteral("play.fill"), localized(u"开始处理"), column);
    m_start->setObjectName(QStringLiteral("startProcessing"));
    m_start->setMinimumWidth(120);
    m_start->setMinimumHeight(36);
    m_start->setShortcut(QKeySequence(Qt::Key_Return));
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_start && m_start->isEnabled())
            m_viewModel.processVideo();
    });
    actions->addWidget(m_start);
    layout->addLayout(actions);

    auto* options = new QGroupBox(localized(u"处理选项"), column);
    auto* optionsLayout = new QVBoxLayout(options);
    m_options = new ProcessingOptionsView(m_viewModel.preferences(), m_viewModel.videoInfo(), options);
    optionsLayout->addWidget(m_options);
    layout->addWidget(options);

    auto* place = new QGroupBox(localized(u"保存位置"), column);
    auto* placeLayout = new QVBoxLayout(place);
    auto* folderRow = new QHBoxLayout;
    auto* folderIcon = new QLabel(place);
    folderIcon->setPixmap(videoSymbolPixmap(QStringLiteral("folder"), palette().color(QPalette::WindowText), 16));
    folderRow->addWidget(folderIcon);
    folderRow->addWidget(plainLabel(localized(u"保存位置"), place));
    folderRow->addStretch(1);
    m_folder = plainLabel(QString(), place);
    m_folder->setObjectName(QStringLiteral("outputFolder"));
    m_folder->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    folderRow->addWidget(m_folder);
    placeLayout->addLayout(folderRow);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->setSpacing(12);
    auto* choose = symbolButton(QStringLiteral("folder.badge.plus"), localized(u"选择位置"), place);
    choose->setObjectName(QStringLiteral("chooseOutputFolder"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, &m_viewModel, &VideoProcessorViewModel::selectOutputDirectory);
    folderButtons->addWidget(choose);
    m_resetFolder = symbolButton(QStringLiteral("arrow.counterclockwise"), localized(u"使用默认"), place);
    m_resetFolder->setObjectName(QStringLiteral("resetOutputFolder"));
    m_resetFolder->setFlat(true);
    m_resetFolder->setAutoDefault(false);
    connect(m_resetFolder, &QPushButton::clicked, &m_viewModel, &VideoProcessorViewModel::resetOutputDirectory);
    folderButtons->addWidget(m_resetFolder);
    folderButtons->addStretch(1);
    placeLayout->addLayout(folderButtons);
    layout->addWidget(place);

    m_progress = new ProcessingProgressView(m_viewModel.progress(), m_viewModel.processingStatus(), column);
    layout->addWidget(m_progress);

    auto* results = new QVBoxLayout;
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(20);
    m_resultsSlot = results;
    layout->addLayout(results);
    // Takes up spare height, so the parts stay together at the top of a tall window.
    layout->addStretch(1);

    scroll->setWidget(column);
    // The slots fill once the column exists.
    QTimer::singleShot(0, this, [this] {
        refreshInfo();
        refreshFolder();
        refreshRun();
        refreshResults();
    });
    return scroll;
}

// Replaces the card rather than updating it. Without video info the slot stays empty, and the
// options are still told, so they do not keep the previous video's data.
void VideoProcessingView::refreshInfo()
{
    if (!m_infoSlot)
        return;
    clearLayout(m_infoSlot);
    if (m_viewModel.videoInfo())
        m_infoSlot->addWidget(new VideoInfoCard(*m_viewModel.videoInfo(), m_infoSlot->parentWidget()));
    if (m_options)
        m_options->setVideoInfo(m_viewModel.videoInfo());
}

void VideoProcessingView::refreshFolder()
{
    if (!m_folder)
        return;
    // Shows the last part of the path, so /home/u/Videos appears as "Videos". With no folder set,
    // the text says that results go beside the video file.
    if (const std::optional<QUrl>& folder = m_viewModel.outputDirectory())
        setElidedMiddle(m_folder, QFileInfo(folder->toLocalFile()).fileName(), 280);
    else
        setElidedMiddle(m_folder, localized(u"默认（视频文件同目录）"), 280);
    if (m_resetFolder)
        m_resetFolder->setVisible(m_viewModel.preferences().useCustomOutputDirectory());
}

// Derives the start button, the spinner and the progress panel from the model. The check of
// m_start covers the other two, since the three are made together and belong to the same column.
void VideoProcessingView::refreshRun()
{
    if (!m_start)
        return;
    const bool running = m_viewModel.isProcessing();
    m_start->setEnabled(!running && m_viewModel.hasSelectedOperations());
    m_start->setText(running ? localized(u"处理中...") : localized(u"开始处理"));
    m_start->setAccessibleName(m_start->text());
    m_startSpinner->setVisible(running);
    m_progress->setVisible(running);
    m_progress->setProgress(m_viewModel.progress(), m_viewModel.processingStatus());
}

// Clears the slot first, so a run that is not completed leaves no earlier results on screen, and
// then builds the results anew from the model.
void VideoProcessingView::refreshResults()
{
    if (!m_resultsSlot)
        return;
    clearLayout(m_resultsSlot);
    if (!m_viewModel.processingCompleted())
        return;
    QWidget* host = m_resultsSlot->parentWidget();
    m_resultsSlot->addWidget(new ResultCard(m_viewModel.firstFrameImage(), m_viewModel.lastFrameImage(),
                                            m_viewModel.audioURL(), m_viewModel.transcriptURL(),
                                            m_viewModel.resultNotes(), host));
    // The timeline needs the video's length as well as the points, so it is left out when the info
    // is absent.
    if (!m_viewModel.sceneChangePoints().isEmpty() && m_viewModel.videoInfo()) {
        auto* timeline = new VideoTimelineView(m_viewModel.videoInfo()->duration, m_viewModel.sceneChangePoints(), host);
        connect(timeline, &VideoTimelineView::seekToTime, this, [this](double seconds) {
            if (m_preview)
                m_preview->seek(seconds);
        });
        m_resultsSlot->addWidget(timeline);
    }
    // The buttons are wrapped in one widget so that clearLayout removes them together.
    auto* row = new QWidget(host);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* again = symbolButton(QStringLiteral("plus.circle"), localized(u"处理新文件"), row);
    again->setObjectName(QStringLiteral("processNewFile"));
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, &m_viewModel, &VideoProcessorViewModel::reset);
    rowLayout->addWidget(again);
    // The button holds a copy of the folder from the time the results were built; choosing another
    // output folder later does not change what it opens. Without a folder there is no button.
    if (const std::optional<QUrl> folder = m_viewModel.outputDirectory()) {
        auto* open = symbolButton(QStringLiteral("folder"), localized(u"打开保存位置"), row);
        open->setObjectName(QStringLiteral("revealOutputFolder"));
        open->setAutoDefault(false);
        connect(open, &QPushButton::clicked, this, [folder = *folder] { revealInFileManager(folder); });
        rowLayout->addWidget(open);
    }
    rowLayout->addStretch(1);
    m_resultsSlot->addWidget(row);
}

void VideoProcessingView::switchFiles()
{
    auto* panel = new QFileDialog(window(), localized(u"选择视频文件"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setNameFilter(movieNameFilter());
    // open() returns at once and the answer comes later through the signal, so the handler checks
    // that the view is still there before using it.
    QPointer<VideoProcessingView> self(this);
    connect(panel, &QFileDialog::filesSelected, this, [self](const QStringList& files) {
        const QList<QUrl> urls = fileUrls(files);
        if (!self || urls.isEmpty())
            return;
        // One file or several take the same route here; the model sorts out which state follows.
        // The banner goes as the user has now picked something else.
        self->m_viewModel.handleDroppedURLs(urls);
        self->hideBanner();
    });
    panel->open();
}

} // namespace tarno::video
