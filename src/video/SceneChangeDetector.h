#pragma once

#include "platform/Result.h"
#include "video/FrameReader.h"
#include "video/VideoTypes.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

struct AVFrame;

// Pixel-based scene-change detection: frame signatures (the mean tone of an
// 8 × 8 grid over a quarter-size gray rendering), their difference, and the
// single-pass and two-stage detectors. "SceneChangeDetector" tags the log.
namespace tarno::video {

using FrameSignature = std::vector<float>;

// The 64 cell means of a gray bitmap (one byte per pixel). Pixels beyond
// the last whole cell belong to none; a bitmap under 8 px gives zeros.
FrameSignature frameBrightnessGrid(const GrayBitmap& bitmap);
// The signature of a decoded frame through the run's scaler; fails with
// VideoProcessingError::unknown and the step's text.
Result<FrameSignature> frameBrightnessGrid(FrameReader& reader, const AVFrame* frame);
// The mean absolute difference; 1.0 for lists of different lengths.
double gridDifference(const FrameSignature& a, const FrameSignature& b);
// The point of a change at `timestamp`; the thumbnail is kept only when
// asked for.
SceneChangePoint makeChangePoint(double timestamp, double difference, float frameRate,
                                 std::optional<QImage> frame, bool extractThumbnails);

using DetectionProgress = std::function<void(double fraction, const QString& status)>;
using ChangePointCallback = std::function<void(const SceneChangePoint& point)>;
using ChangePointsCallback = std::function<void(Result<QList<SceneChangePoint>>)>;

struct SinglePassOptions
{
    // Absent: the first video track's.
    std::optional<float> frameRate;
    double threshold = 0.3;
    bool extractThumbnails = false;
    // Absent: 0.1 s.
    std::optional<double> timeInterval;
    // Used instead of the interval when present and at least 1.
    std::optional<int> frameSkip;
};

// The samples of a single pass: F frames, one every S frames, N in all.
struct SamplingPlan
{
    qint64 frameTotal = 0;
    qint64 step = 1;
    qint64 count = 0;
    double frameRate = 0;
    double duration = 0;

    // Sample k's time: k × S / f on the 1/600 s grid, at most the duration.
    double timeOf(qint64 k) const;
    // Whether a sample falls in [from, to), give or take a nanosecond.
    bool holdsSample(double from, double to) const;
};
SamplingPlan singlePassPlan(double duration, float frameRate, std::optional<double> timeInterval,
                            std::optional<int> frameSkip);

// The two-stage search: a coarse scan marks candidates; the windows around
// them (merged where they meet) are searched on a fine grid, each local peak
// of the differences that reaches the threshold being a change, placed at
// the frame where the picture changed, and kept when no change accepted
// before lies within 2.0 s.
// The scene-analysis screen's starting threshold, which the processing
// screens' scene step uses too.
constexpr double kDefaultSceneThreshold = 0.1;

struct TwoStageOptions
{
    std::optional<float> frameRate;
    double threshold = kDefaultSceneThreshold;
    bool extractThumbnails = false;
    double coarseInterval = 3.9;
    double windowBefore = 15;
    double windowAfter = 10;
    double fineInterval = 1.1;
};

// Both run on the media pool; progress, points and the result arrive in
// order on the context's thread, nothing once it is gone (the run then stops
// at its next sample).
void detectSceneChanges(const QUrl& url, const SinglePassOptions& options, QObject* context,
                        DetectionProgress progress, ChangePointCallback onChangePointDetected,
                        ChangePointsCallback done);
void detectSceneChangesTwoStage(const QUrl& url, const TwoStageOptions& options, QObject* context,
                                DetectionProgress progress, ChangePointCallback onChangePointDetected,
                                ChangePointsCallback done);

namespace blocking {
// keepGoing is asked before each sample; false ends the run with an error.
Result<QList<SceneChangePoint>> detectSceneChanges(const QString& path, const SinglePassOptions& options,
                                                   const DetectionProgress& progress,
                                                   const ChangePointCallback& onChangePointDetected,
                                                   const std::function<bool()>& keepGoing = {});
Result<QList<SceneChangePoint>> detectSceneChangesTwoStage(const QString& path, const TwoStageOptions& options,
                                                           const DetectionProgress& progress,
                                                           const ChangePointCallback& onChangePointDetected,
                                                           const std::function<bool()>& keepGoing = {});
} // namespace blocking

} // namespace tarno::video
