#pragma once

#include "video/VideoProcessorViewModel.h"
#include "video/screens/VideoListView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

class ProcessingOptionsView;
class ProcessingProgressView;
class VideoPreviewView;
class VideoProcessorViewModel;

// Opens a panel for folders starting in `start`, over the window of
// `parent`; answers once, with none when cancelled.
FolderChooser folderPanelChooser(QWidget* parent);

// The video processing screen: the last-video banner over the drop zone,
// the single-video column or the batch list, as the view model's appState
// says. chooseFiles opens the window's file panel (its Ctrl+O action).
class VideoProcessingView final : public QWidget
{
    Q_OBJECT

public:
    VideoProcessingView(VideoProcessorViewModel& viewModel, SettingsViewFactory makeSettings,
                        std::function<void()> chooseFiles, QWidget* parent = nullptr);
    ~VideoProcessingView() override;

    VideoPreviewView* preview() const;
    // The "切换文件" panel.
    void switchFiles();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildBanner();
    void rebuildContent();
    QWidget* buildSingleColumn();
    void refreshInfo();
    void refreshFolder();
    void refreshRun();
    void refreshResults();
    void hideBanner();

    VideoProcessorViewModel& m_viewModel;
    QPointer<VideoProcessorViewModel> m_viewModelAlive;
    SettingsViewFactory m_makeSettings;
    std::function<void()> m_chooseFiles;
    bool m_showLastVideoBanner = false;

    QVBoxLayout* m_layout;
    QPointer<QWidget> m_banner;
    QPointer<QWidget> m_content;
    int m_contentKind = -1;

    // The single-video column's parts.
    QPointer<VideoPreviewView> m_preview;
    QPointer<QVBoxLayout> m_infoSlot;
    QPointer<ProcessingOptionsView> m_options;
    QPointer<QLabel> m_folder;
    QPointer<QPushButton> m_resetFolder;
    QPointer<QPushButton> m_start;
    QPointer<BusyIndicator> m_startSpinner;
    QPointer<ProcessingProgressView> m_progress;
    QPointer<QVBoxLayout> m_resultsSlot;
};

} // namespace tarno::video
