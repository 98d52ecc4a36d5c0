#pragma once

#include "platform/Result.h"
#include "video/VideoItem.h"
#include "video/VideoProcessorViewModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::video {

// The batch list: its videos, their details, the selection, the batch's
// output folder and the run over the selected videos. The videos of a run
// are processed one after another in selection order, so one run never holds
// more than one decoder and one video's full-size frames. GUI thread only.
// "处理失败: " and the error's text, as a failed video of the batch reads.
QString batchFailureText(const Error& error);

class VideoListViewModel final : public QObject
{
    Q_OBJECT

public:
    VideoListViewModel(preferences::UserPreferences& preferences, VideoEngine engine, FolderChooser chooseFolder = {},
                       QObject* parent = nullptr);
    ~VideoListViewModel() override;

    // The items belong to this view model; rows observe them.
    const QList<VideoItem*>& videoItems() const { return m_videoItems; }
    bool isProcessing() const { return m_isProcessing; }
    double overallProgress() const { return m_overallProgress; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QUrl>& customOutputDirectory() const { return m_customOutputDirectory; }
    void setCustomOutputDirectory(std::optional<QUrl> folder);
    preferences::UserPreferences& preferences() const { return m_preferences; }

    QList<VideoItem*> selectedItems() const;
    bool hasSelectedOperations() const;

    void addVideos(const QList<QUrl>& urls);
    void loadVideoDetails(const QList<VideoItem*>& items);
    void processSelectedVideos();
    // One video of a run; `done` runs once it has completed or failed.
    void processVideo(VideoItem* item, int position, int count, std::function<void()> done = {});
    void updateItemProgress(VideoItem* item, double progress, const QString& status, int position, int count);
    void handleItemFailure(VideoItem* item, const Error& error);
    void selectOutputDirectory();
    // Drops the batch folder and the stored custom folder.
    void resetOutputDirectory();
    void removeItem(VideoItem* item);
    void clearAll();

    // How many information and preview loads run at once; of them at most
    // one preview.
    static constexpr int kConcurrentDetailLoads = 2;

Q_SIGNALS:
    void videoItemsChanged();
    void isProcessingChanged();
    void overallProgressChanged();
    void errorMessageChanged();
    void customOutputDirectoryChanged();
    // An item's isSelected changed: the selection count and the start button follow.
    void selectionChanged();

private:
    void setProcessing(bool processing);
    void setOverallProgress(double progress);
    void setErrorMessage(std::optional<QString> message);
    void adopt(VideoItem* item);
    void startDetailLoads();
    void runNext(QList<QPointer<VideoItem>> queue, int position, int count);

    preferences::UserPreferences& m_preferences;
    VideoEngine m_engine;
    FolderChooser m_chooseFolder;
    QList<VideoItem*> m_videoItems;
    bool m_isProcessing = false;
    double m_overallProgress = 0;
    std::optional<QString> m_errorMessage;
    std::optional<QUrl> m_customOutputDirectory;

    struct DetailLoad
    {
        QPointer<VideoItem> item;
        bool preview = false;
    };
    QList<DetailLoad> m_pendingLoads;
    int m_runningLoads = 0;
    int m_runningPreviews = 0;
};

} // namespace tarno::video
