#pragma once

#include "video/VideoSceneAnalysisViewModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

class DisclosureGroup;
class KeyFrameImages;
class KeyFramesGridView;
class ProcessingProgressView;
class VideoPreviewView;
class VideoTimelineView;

// Opens Qt's panel for one video file over the window of `parent`.
VideoFileChooser videoFilePanelChooser(QWidget* parent);
// Opens Qt's panel for the key-frame folder over the window of `parent`.
FolderChooser keyFrameFolderPanelChooser(QWidget* parent);

// The scene-analysis screen. It makes its own view model (nothing of it
// outlives the screen): the empty drop area until a video is chosen, then
// one column of the preview with the key-frame grid, the video's
// information, the parameters, the action row with its error line, the
// link panel, the progress, the no-result notice and the timeline.
class VideoSceneAnalysisView final : public QWidget
{
    Q_OBJECT

public:
    // Over UserPreferences::shared() and the real engine.
    explicit VideoSceneAnalysisView(QWidget* parent = nullptr);
    VideoSceneAnalysisView(preferences::UserPreferences& preferences, SceneAnalysisEngine engine,
                           QWidget* parent = nullptr);
    ~VideoSceneAnalysisView() override;

    VideoSceneAnalysisViewModel& viewModel() const { return *m_viewModel; }
    VideoPreviewView* preview() const;
    KeyFramesGridView* grid() const;
    VideoTimelineView* timeline() const;
    bool showsOnlineVideoInput() const { return m_showOnlineVideoInput; }

    // The "下载在线视频" toggle and the link panel's close button.
    void setShowOnlineVideoInput(bool show, bool animated = true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildEmptyState();
    QScrollArea* buildColumn();
    QWidget* buildActionRow(QWidget* parent);
    QWidget* buildLinkPanel(QWidget* parent);
    QWidget* buildNotice(QWidget* parent);
    void refreshVideo();
    void refresh();
    void refreshInfo();
    void refreshPoints();
    void refreshTimeline();
    // While a run reports, its points and progress reach the screen a few
    // times a second, not once per frame or point.
    void pointsChanged();
    void progressChanged();
    void flushPoints();
    void flushProgress();
    void seek(double seconds);
    void startDownload();
    void downloadEnded();

    SceneAnalysisEngine m_engine;
    VideoSceneAnalysisViewModel* m_viewModel;
    KeyFrameImages* m_keyFrames;
    bool m_showOnlineVideoInput = false;
    bool m_downloadRunning = false;
    QTimer m_pointUpdates;
    QTimer m_progressUpdates;
    bool m_pointsPending = false;
    bool m_refreshPending = false;

    QStackedLayout* m_stack;
    QWidget* m_empty;
    QScrollArea* m_scroll;

    // The loaded column's parts.
    QPointer<QVBoxLayout> m_videoArea;
    QPointer<VideoPreviewView> m_preview;
    QPointer<KeyFramesGridView> m_grid;
    QPointer<DisclosureGroup> m_infoGroup;
    QPointer<QVBoxLayout> m_infoSlot;
    QPointer<DisclosureGroup> m_parameters;
    QPointer<QPushButton> m_clear;
    QPointer<QPushButton> m_start;
    QPointer<BusyIndicator> m_startSpinner;
    QPointer<QPushButton> m_export;
    QPointer<QPushButton> m_reset;
    QPointer<QLabel> m_error;
    QPointer<QWidget> m_linkPanel;
    QPointer<QLineEdit> m_link;
    QPointer<QPushButton> m_download;
    QPointer<BusyIndicator> m_downloadSpinner;
    QPointer<ProcessingProgressView> m_progress;
    QPointer<QWidget> m_notice;
    QPointer<QLabel> m_suggestion;
    QPointer<QVBoxLayout> m_timelineSlot;
    QPointer<VideoTimelineView> m_timeline;
};

} // namespace tarno::video
