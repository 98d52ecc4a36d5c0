#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// The values the video engine shares with the video screens.
namespace tarno::video {

// What the single-video screen holds.
class AppState final
{
public:
    enum class Case
    {
        singleVideo,
        multipleVideos,
        empty,
    };

    AppState() = default;
    static AppState singleVideo(QUrl url);
    static AppState multipleVideos(QList<QUrl> urls);
    static AppState empty() { return {}; }

    Case kind() const { return m_case; }
    // singleVideo: its URL; multipleVideos: the list.
    const QList<QUrl>& urls() const { return m_urls; }

    bool operator==(const AppState& other) const = default;

private:
    Case m_case = Case::empty;
    QList<QUrl> m_urls;
};

// Fetching a video from a platform link.
class DownloadState final
{
public:
    enum class Case
    {
        idle,
        fetchingInfo,
        downloading,
        completed,
        failed,
    };

    DownloadState() = default;
    static DownloadState idle() { return {}; }
    static DownloadState fetchingInfo();
    static DownloadState downloading(double fraction);
    static DownloadState completed(QUrl file);
    static DownloadState failed(Error error);

    Case kind() const { return m_case; }
    double fraction() const { return m_fraction; }
    const QUrl& file() const { return m_file; }
    const Error& error() const { return m_error; }

private:
    Case m_case = Case::idle;
    double m_fraction = 0;
    QUrl m_file;
    Error m_error;
};

// One detected change of scene.
struct SceneChangePoint
{
    QUuid id = QUuid::createUuid();
    double timestamp = 0;
    qint64 frameNumber = 0;
    double changeIntensity = 0;
    QString description;
    // Never coded.
    std::optional<QImage> thumbnailImage;

    // "5.3秒" below a minute, else "m:ss".
    QString formattedTime() const;

    // The compact JSON object with "id", "timestamp", "frameNumber",
    // "changeIntensity" and "description" in this order.
    QByteArray toJson() const;
    // All five keys with their types are required; other keys are ignored.
    static std::optional<SceneChangePoint> fromJson(const QJsonObject& object);
    // A JSON array of points, each coded as toJson() codes it.
    static QByteArray listToJson(const QList<SceneChangePoint>& points);
    // The points of an array, or none when one of them does not decode.
    static std::optional<QList<SceneChangePoint>> listFromJson(const QJsonArray& array);
};

struct AudioTrackInfo
{
    double sampleRate = 44100;
    std::optional<int> channels;
};

// The description of one video file.
struct VideoInfo
{
    double duration = 0;
    // The first video track's coded size, rotation not applied.
    QSizeF resolution;
    float frameRate = 0;
    qint64 fileSize = 0;
    QList<AudioTrackInfo> audioTracks;

    // "mm:ss" below an hour, else "hh:mm:ss" (hours not limited).
    QString formattedDuration() const;
    // "1920×1080".
    QString resolutionText() const;
};

// The state of one video of the batch list.
class VideoProcessingState final
{
public:
    enum class Case
    {
        pending,
        processing,
        completed,
        failed,
    };

    VideoProcessingState() = default;
    static VideoProcessingState pending() { return {}; }
    static VideoProcessingState processing();
    static VideoProcessingState completed();
    static VideoProcessingState failed(Error error);

    Case kind() const { return m_case; }
    const Error& error() const { return m_error; }

private:
    Case m_case = Case::pending;
    Error m_error;
};

// The outputs of processing one video.
struct ProcessingResult
{
    std::optional<QImage> firstFrameImage;
    std::optional<QImage> lastFrameImage;
    std::optional<QUrl> audioURL;
    std::optional<QUrl> transcriptURL;
    QList<SceneChangePoint> sceneChangePoints;
    std::optional<QUrl> sceneChangeReportURL;
    QUrl outputDirectory;
    // What the run left out and why, for the user ("视频没有音频轨道，已跳过音频").
    QStringList notes;
};

// A turning point found by the AI scene analysis.
struct AISceneChangePoint
{
    double timestamp = 0;
    qint64 frameNumber = 0;
    double confidence = 0;
    std::optional<QString> visualDescription;
    std::optional<QString> audioTopic;
    QString semanticDescription;
    std::optional<QImage> thumbnailImage;
};

// One result of the visual pass.
struct VisualChange
{
    double timestamp = 0;
    QString description;
    std::optional<QImage> image;
};

// One fixed-length piece of a video's sound.
struct AudioSegment
{
    double startTime = 0;
    double endTime = 0;
    QString transcript;
    std::optional<QString> topic;
    bool semanticChange = false;
    // Why the segment could not be cut or transcribed; such a segment has
    // no transcript and no topic.
    std::optional<QString> failure;
};

} // namespace tarno::video
