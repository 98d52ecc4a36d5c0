#include "video/SceneChangeDetector.h"

#include "ai/AIEndpoint.h"
#include "media/MediaFile.h"
#include "media/VideoProcessingError.h"
#include "platform/Log.h"
#include "video/FrameGrabbing.h"
#include "video/MediaJob.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace tarno::video {

namespace {

constexpr char16_t kTag[] = u"SceneChangeDetector";

QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

// How far the fine search reads between two looks at whether to stop.
constexpr double kReadStretch = 30.0;

Error stoppedError()
{
    return Error{kMediaErrorCode, QStringLiteral(u"已取消")};
}

struct Prepared
{
    std::unique_ptr<FrameReader> reader;
    double duration = 0;
    float frameRate = 0;
};

Result<Prepared> prepare(const QString& path, std::optional<float> frameRate)
{
    Result<std::unique_ptr<FrameReader>> reader = FrameReader::open(path);
    if (!reader)
        return reader.error();
    Prepared prepared;
    prepared.reader = std::move(reader).value();
    prepared.duration = prepared.reader->duration();
    if (!(prepared.duration > 0))
        return VideoProcessingError(VideoProcessingError::Case::invalidVideoFile).toError();
    prepared.frameRate = frameRate ? *frameRate : prepared.reader->frameRate();
    if (!(prepared.frameRate > 0))
        return VideoProcessingError(VideoProcessingError::Case::invalidVideoFile).toError();
    return prepared;
}

bool stopped(const std::function<bool()>& keepGoing)
{
    return keepGoing && !keepGoing();
}

// What one in-order read of a video has seen: each decoded frame's time and
// how much it differs from the frame decoded before it, and the signature of
// the frame shown at each point of the fine grid (k × spacing from 0).
class Timeline final
{
public:
    struct Sample
    {
        FrameSignature signature;
        // Time of the frame shown at the sample.
        double frameTime = 0;
    };

    Timeline(FrameReader& reader, double spacing) : m_reader(reader), m_spacing(spacing) {}

    // Frames shown from `until` on are another read's.
    void keepBefore(double until) { m_until = until; }

    double gridTime(qint64 k) const { return roundedToMediaTime(static_cast<double>(k) * m_spacing); }
    qint64 firstAtOrAfter(double seconds) const
    {
        qint64 k = std::max<qint64>(0, static_cast<qint64>(std::floor(seconds / m_spacing)) - 1);
        while (gridTime(k) < seconds - 1e-9)
            ++k;
        return k;
    }

    // Whether a grid point falls in [from, to).
    bool holdsGridPoint(double from, double to) const
    {
        const qint64 k = firstAtOrAfter(from);
        return gridTime(k) < to;
    }

    void observe(const AVFrame* frame, double seconds)
    {
        // Frames read again (a thumbnail's seek) are already here.
        if (!m_times.empty() && seconds <= m_times.back())
            return;
        if (seconds >= m_until)
            return;
        std::vector<float> luma = m_reader.lumaGrid(frame);
        if (m_times.empty())
            m_firstLuma = luma;
        m_times.push_back(seconds);
        m_changes.push_back(m_previousLuma.empty() ? -1.0 : gridDifference(m_previousLuma, luma));
        m_previousLuma = std::move(luma);
        // A frame shown long (a still) stands for every grid point it covers.
        const double until = seconds + m_reader.shownFor(frame);
        std::optional<Result<FrameSignature>> signature;
        for (qint64 k = firstAtOrAfter(seconds); gridTime(k) < until; ++k) {
            if (!signature)
                signature = frameBrightnessGrid(m_reader, frame);
            if (*signature)
                m_samples[k] = Sample{signature->value(), seconds};
        }
    }

    // Puts what an earlier read saw before what this one saw, as one read
    // of both would have: this read's first frame is compared with that
    // one's last, and this read's samples stand where both have one.
    void prepend(Timeline&& earlier)
    {
        if (!m_changes.empty() && !earlier.m_previousLuma.empty())
            m_changes.front() = gridDifference(earlier.m_previousLuma, m_firstLuma);
        earlier.m_times.insert(earlier.m_times.end(), m_times.begin(), m_times.end());
        earlier.m_changes.insert(earlier.m_changes.end(), m_changes.begin(), m_changes.end());
        m_times = std::move(earlier.m_times);
        m_changes = std::move(earlier.m_changes);
        if (m_previousLuma.empty())
            m_previousLuma = std::move(earlier.m_previousLuma);
        m_samples.merge(earlier.m_samples);
    }

    double covered() const { return m_times.empty() ? -1.0 : m_times.back(); }
    const Sample* sample(qint64 k) const
    {
        const auto found = m_samples.find(k);
        return found == m_samples.end() ? nullptr : &found->second;
    }

    // The decoded frame in (after, upTo] that differs most from the one
    // before it: where the picture changed between two samples.
    std::optional<double> changeBetween(double after, double upTo) const
    {
        auto i = std::upper_bound(m_times.begin(), m_times.end(), after);
        std::optional<double> best;
        double bestChange = -1;
        for (; i != m_times.end() && *i <= upTo; ++i) {
            const double change = m_changes[static_cast<std::size_t>(i - m_times.begin())];
            if (change > bestChange) {
                bestChange = change;
                best = *i;
            }
        }
        return best;
    }

private:
    FrameReader& m_reader;
    double m_spacing;
    std::vector<double> m_times;
    std::vector<double> m_changes;
    std::vector<float> m_previousLuma;
    std::vector<float> m_firstLuma;
    std::map<qint64, Sample> m_samples;
    double m_until = std::numeric_limits<double>::infinity();
};

// Works out the signature of one frame at a time on a thread of its own, so
// that the reader decodes the next sample meanwhile. The frame is held by a
// reference of its own, as the reader reuses its frames; the reader's gray
// scaler is left to this thread while a signature is pending, and nothing
// else of the reader is touched here.
class SignatureAhead final
{
public:
    explicit SignatureAhead(FrameReader& reader) : m_reader(reader), m_frame(av_frame_alloc())
    {
        m_thread.setMaxThreadCount(1);
    }
    ~SignatureAhead()
    {
        if (m_pending.valid())
            m_pending.wait();
        m_thread.waitForDone();
        av_frame_free(&m_frame);
    }
    SignatureAhead(const SignatureAhead&) = delete;
    SignatureAhead& operator=(const SignatureAhead&) = delete;

    // Starts on `frame`, which must stay valid until this returns; the one
    // before must have been taken.
    void start(const AVFrame* frame)
    {
        av_frame_unref(m_frame);
        auto promise = std::make_shared<std::promise<Result<FrameSignature>>>();
        m_pending = promise->get_future();
        if (!m_frame || av_frame_ref(m_frame, frame) < 0) {
            promise->set_value(VideoProcessingError::unknown(QStringLiteral(u"无法生成灰度图")).toError());
            return;
        }
        m_thread.start([this, promise] {
            try {
                promise->set_value(frameBrightnessGrid(m_reader, m_frame));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
    // The signature started last, once it is ready.
    Result<FrameSignature> take() { return m_pending.get(); }
    // The frame started last; its data stay until the next start.
    const AVFrame* frame() const { return m_frame; }

private:
    FrameReader& m_reader;
    AVFrame* m_frame;
    QThreadPool m_thread;
    std::future<Result<FrameSignature>> m_pending;
};

} // namespace

FrameSignature frameBrightnessGrid(const GrayBitmap& bitmap)
{
    FrameSignature signature;
    signature.reserve(64);
    const int width = bitmap.width;
    const int height = bitmap.height;
    const int cellWidth = width / 8;
    const int cellHeight = height / 8;
    const std::size_t bytes = bitmap.pixels.size();
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            float sum = 0;
            int count = 0;
            const int yEnd = std::min(height, (r + 1) * cellHeight);
            const int xEnd = std::min(width, (c + 1) * cellWidth);
            for (int y = r * cellHeight; y < yEnd; ++y) {
                for (int x = c * cellWidth; x < xEnd; ++x) {
                    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                               static_cast<std::size_t>(x);
                    if (offset >= bytes)
                        continue;
                    sum += static_cast<float>(bitmap.pixels[offset]) / 255.0f;
                    ++count;
                }
            }
            signature.push_back(count > 0 ? sum / static_cast<float>(count) : 0.0f);
        }
    }
    return signature;
}

Result<FrameSignature> frameBrightnessGrid(FrameReader& reader, const AVFrame* frame)
{
    Result<GrayBitmap> gray = reader.quarterGray(frame);
    if (!gray)
        return gray.error();
    return frameBrightnessGrid(gray.value());
}

double gridDifference(const FrameSignature& a, const FrameSignature& b)
{
    if (a.size() != b.size())
        return 1.0;
    if (a.empty())
        return 0.0;
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(a[i] - b[i]);
    return static_cast<double>(sum / static_cast<float>(a.size()));
}

SceneChangePoint makeChangePoint(double timestamp, double difference, float frameRate,
                                 std::optional<QImage> frame, bool extractThumbnails)
{
    SceneChangePoint point;
    point.timestamp = timestamp;
    point.frameNumber = static_cast<qint64>(timestamp * static_cast<double>(frameRate));
    point.changeIntensity = std::min(difference, 1.0);
    point.description = QString::asprintf("第%.1f", timestamp) + QStringLiteral(u"秒：画面大幅变更（差异") +
                        QString::asprintf("%.1f%%", difference * 100) + QStringLiteral(u"）");
    if (extractThumbnails)
        point.thumbnailImage = std::move(frame);
    return point;
}

double SamplingPlan::timeOf(qint64 k) const
{
    const double t = roundedToMediaTime(static_cast<double>(k) * static_cast<double>(step) / frameRate);
    return std::clamp(t, 0.0, duration);
}

bool SamplingPlan::holdsSample(double from, double to) const
{
    // A sample a hair off either edge counts: keeping a frame too many costs
    // a decode, dropping one that is shown would change what is measured.
    constexpr double slack = 1e-9;
    if (count <= 0 || !(frameRate > 0))
        return false;
    const double perSample = static_cast<double>(step) / frameRate;
    qint64 k = std::clamp<qint64>(static_cast<qint64>(std::floor((from - slack) / perSample)) - 1, 0, count - 1);
    for (; k < count; ++k) {
        const double t = timeOf(k);
        if (t >= to + slack)
            return false;
        if (t >= from - slack)
            return true;
    }
    return false;
}

SamplingPlan singlePassPlan(double duration, float frameRate, std::optional<double> timeInterval,
                            std::optional<int> frameSkip)
{
    SamplingPlan plan;
    plan.duration = duration;
    plan.frameRate = static_cast<double>(frameRate);
    plan.frameTotal = static_cast<qint64>(duration * plan.frameRate) + 1;
    if (frameSkip && *frameSkip >= 1)
        plan.step = *frameSkip;
    else
        plan.step = std::max<qint64>(1, static_cast<qint64>(timeInterval.value_or(0.1) * plan.frameRate));
    plan.count = plan.frameTotal / plan.step + (plan.frameTotal % plan.step != 0 ? 1 : 0);
    return plan;
}

namespace blocking {

Result<QList<SceneChangePoint>> detectSceneChanges(const QString& path, const SinglePassOptions& options,
                                                   const DetectionProgress& progress,
                                                   const ChangePointCallback& onChangePointDetected,
                                                   const std::function<bool()>& keepGoing)
{
    Result<Prepared> prepared = prepare(path, options.frameRate);
    if (!prepared)
        return prepared.error();
    FrameReader& reader = *prepared.value().reader;
    const float f = prepared.value().frameRate;
    const SamplingPlan plan = singlePassPlan(prepared.value().duration, f, options.timeInterval, options.frameSkip);
    // Only the frames shown at a sample are looked at: the others are left
    // undecoded where no other frame refers to them.
    reader.setSkipUnneeded(
        true, [&plan](double from, double to) { return plan.holdsSample(from, to); }, true);

    QList<SceneChangePoint> points;
    std::optional<FrameSignature> previous;
    qint64 failures = 0;
    qint64 successes = 0;
    // A sample is scored once the next one has been read, its signature
    // having been worked out meanwhile; what it reports comes in the order
    // of the samples all the same.
    SignatureAhead ahead(reader);
    struct Read
    {
        qint64 k;
        double t;
        std::optional<Error> error;
    };
    const auto score = [&](const Read& read) {
        const qint64 k = read.k;
        const double t = read.t;
        QString status = QStringLiteral(u"正在分析... %1/%2 (时间: ").arg(k + 1).arg(plan.count) + oneDecimal(t) +
                         QStringLiteral(u"秒, 每%1帧分析一次)").arg(plan.step);
        if (failures > 0)
            status += QStringLiteral(u" (已跳过 %1 个无法提取的帧)").arg(failures);
        if (progress)
            progress(static_cast<double>(k) / static_cast<double>(plan.count), status);

        if (read.error) {
            logLine(u"⚠️", kTag,
                    QStringLiteral(u"无法提取第 %1 帧 (时间: ").arg(k + 1) + oneDecimal(t) + QStringLiteral(u"秒): ") +
                        read.error->message);
            ++failures;
            return;
        }
        Result<FrameSignature> signature = ahead.take();
        if (!signature) {
            logLine(u"⚠️", kTag,
                    QStringLiteral(u"无法计算第 %1 帧的直方图 (时间: ").arg(k + 1) + oneDecimal(t) +
                        QStringLiteral(u"秒): ") + signature.error().message);
            ++failures;
            return;
        }
        if (previous) {
            const double difference = gridDifference(*previous, signature.value());
            if (difference >= options.threshold) {
                std::optional<QImage> image;
                if (options.extractThumbnails) {
                    if (Result<QImage> converted = reader.image(ahead.frame()))
                        image = std::move(converted).value();
                }
                points.append(makeChangePoint(t, difference, f, std::move(image), options.extractThumbnails));
                if (onChangePointDetected)
                    onChangePointDetected(points.last());
            }
        }
        previous = std::move(signature).value();
        ++successes;
    };
    std::optional<Read> unscored;
    for (qint64 k = 0; k < plan.count; ++k) {
        if (stopped(keepGoing))
            return stoppedError();
        const double t = plan.timeOf(k);
        const Result<const AVFrame*> frame = reader.frameAt(t);
        if (unscored)
            score(*unscored);
        unscored = Read{k, t, frame ? std::nullopt : std::optional<Error>(frame.error())};
        if (frame)
            ahead.start(frame.value());
    }
    if (unscored)
        score(*unscored);
    QString final = QStringLiteral(u"检测完成，发现 %1 个变更点").arg(points.size());
    if (failures > 0)
        final += QStringLiteral(u"（跳过了 %1 个无法处理的帧）").arg(failures);
    if (progress)
        progress(1.0, final);
    logLine(u"✅", kTag,
            QStringLiteral(u"分析完成: 总样本数=%1, 成功=%2, 失败=%3, 变更点=%4")
                .arg(plan.count)
                .arg(successes)
                .arg(failures)
                .arg(points.size()));
    return points;
}

Result<QList<SceneChangePoint>> detectSceneChangesTwoStage(const QString& path, const TwoStageOptions& options,
                                                           const DetectionProgress& progress,
                                                           const ChangePointCallback& onChangePointDetected,
                                                           const std::function<bool()>& keepGoing)
{
    Result<Prepared> prepared = prepare(path, options.frameRate);
    if (!prepared)
        return prepared.error();
    FrameReader& reader = *prepared.value().reader;
    const float f = prepared.value().frameRate;
    const double duration = prepared.value().duration;
    const auto report = [&](double fraction, const QString& text) {
        if (progress)
            progress(fraction, text);
    };

    // Both stages share one read of the video in order: the coarse scan
    // decodes what its samples need, and on the way every frame of the fine
    // grid, so that the fine search reads only what lies past the scan's
    // last sample. Frames needed by neither are dropped undecoded where no
    // other frame refers to them. A long video is read in two halves at
    // once, the second from a keyframe far enough from the coarse sample
    // before it that one read would have reached it on the way to the
    // sample after it: both halves then decode what one read would have.
    const auto coarseCount = static_cast<qint64>(duration / options.coarseInterval) + 1;
    const auto coarseTime = [&](qint64 i) {
        return std::min(static_cast<double>(i) * options.coarseInterval, duration);
    };
    const auto setUp = [&](FrameReader& r, Timeline& t) {
        r.setSeekAhead(false);
        r.setSkipUnneeded(true, [&t](double from, double to) { return t.holdsGridPoint(from, to); });
        r.setObserver([&t](const AVFrame* frame, double seconds) { t.observe(frame, seconds); });
    };
    Timeline timeline(reader, options.fineInterval);
    setUp(reader, timeline);

    // The second half: its reader, what it saw, and the coarse signatures
    // from sample `split` on (none where a frame could not be had).
    std::unique_ptr<FrameReader> secondReader;
    std::optional<Timeline> second;
    qint64 split = coarseCount;
    std::vector<std::optional<FrameSignature>> secondSignatures;
    const double margin = std::max(2.0, 64.0 / static_cast<double>(f));
    const auto signatureOf = [](FrameReader& from,
                                const Result<const AVFrame*>& frame) -> std::optional<FrameSignature> {
        if (!frame)
            return std::nullopt;
        Result<FrameSignature> computed = frameBrightnessGrid(from, frame.value());
        if (!computed)
            return std::nullopt;
        return std::move(computed).value();
    };
    const auto splitInTwo = [&] {
        const qint64 j = coarseCount / 2;
        const double at = roundedToMediaTime(coarseTime(j));
        const std::optional<double> keyframe = reader.keyframeAtOrBefore(at);
        if (!keyframe || *keyframe < roundedToMediaTime(coarseTime(j - 1)) + margin)
            return;
        Result<std::unique_ptr<FrameReader>> opened = FrameReader::open(path);
        if (!opened)
            return;
        std::unique_ptr<FrameReader> r = std::move(opened).value();
        Timeline t(*r, options.fineInterval);
        std::optional<double> firstTime;
        bool firstIsKey = false;
        r->setSkipUnneeded(true, [&t](double from, double to) { return t.holdsGridPoint(from, to); });
        r->setObserver([&](const AVFrame* frame, double seconds) {
            if (!firstTime) {
                firstTime = seconds;
                firstIsKey = frame->key_frame != 0;
            }
            t.observe(frame, seconds);
        });
        const Result<const AVFrame*> frame = r->frameAt(at);
        if (!frame || !firstTime || !firstIsKey || r->seekCount() != 1 || *firstTime <= coarseTime(j - 1) + 1.0)
            return;
        secondSignatures.push_back(signatureOf(*r, frame));
        timeline.keepBefore(*firstTime);
        secondReader = std::move(r);
        second.emplace(std::move(t));
        // The moved timeline's reader is told where it now lives.
        setUp(*secondReader, *second);
        split = j;
    };
    if (coarseCount >= 8)
        splitInTwo();
    std::atomic<bool> stopSecond = false;
    std::future<void> secondRun;
    if (second) {
        secondRun = std::async(std::launch::async, [&] {
            for (qint64 i = split + 1; i < coarseCount && !stopSecond.load(); ++i)
                secondSignatures.push_back(
                    signatureOf(*secondReader, secondReader->frameAt(roundedToMediaTime(coarseTime(i)))));
        });
    }
    const auto stopAll = [&] {
        stopSecond = true;
        if (secondRun.valid())
            secondRun.wait();
        return stoppedError();
    };

    report(0, QStringLiteral(u"第一阶段：快速扫描视频（每") + ai::decimalText(options.coarseInterval) +
                  QStringLiteral(u"秒检测一次）..."));
    QList<double> candidates;
    std::optional<FrameSignature> previous;
    for (qint64 i = 0; i < coarseCount; ++i) {
        if (stopped(keepGoing))
            return stopAll();
        const double t = coarseTime(i);
        report(0.4 * static_cast<double>(i) / static_cast<double>(coarseCount),
               QStringLiteral(u"第一阶段：扫描 %1/%2 (时间: ").arg(i + 1).arg(coarseCount) + oneDecimal(t) +
                   QStringLiteral(u"秒)"));
        std::optional<FrameSignature> signature;
        if (i < split) {
            signature = signatureOf(reader, reader.frameAt(roundedToMediaTime(t)));
            // The first half reads on as one read would towards the second
            // half's first sample, so that it drops the same frames.
            if (i + 1 == split && second)
                (void)reader.frameAt(roundedToMediaTime(coarseTime(split)));
        } else {
            if (i == split && secondRun.valid())
                secondRun.get();
            signature = std::move(secondSignatures[static_cast<std::size_t>(i - split)]);
        }
        if (!signature)
            continue;
        if (previous) {
            const double difference = gridDifference(*previous, *signature);
            if (difference >= options.threshold) {
                candidates.append(t);
                logLine(u"📍", kTag,
                        QStringLiteral(u"第一阶段发现候选节点: ") + oneDecimal(t) + QStringLiteral(u"秒 (差异: ") +
                            QString::asprintf("%.1f%%", difference * 100) + QStringLiteral(u")"));
            }
        }
        previous = std::move(signature);
    }
    FrameReader* searchReader = &reader;
    Timeline* searched = &timeline;
    if (second) {
        reader.setObserver({});
        second->prepend(std::move(timeline));
        searchReader = secondReader.get();
        searched = &*second;
    }
    const qint64 n = candidates.size();
    report(0.4, QStringLiteral(u"第一阶段完成，发现 %1 个候选节点，开始精细定位...").arg(n));
    if (n == 0) {
        report(1.0, QStringLiteral(u"未发现关键帧"));
        return QList<SceneChangePoint>{};
    }

    // The windows around neighbouring candidates overlap or touch: each run
    // of them is one range, searched as a whole.
    struct Range
    {
        double start;
        double end;
        qint64 firstCandidate;
        qint64 lastCandidate;
    };
    std::vector<Range> ranges;
    for (qint64 j = 0; j < n; ++j) {
        const double start = std::max(0.0, candidates[j] - options.windowBefore);
        const double end = std::min(duration, candidates[j] + options.windowAfter);
        if (!ranges.empty() && start <= ranges.back().end) {
            ranges.back().end = std::max(ranges.back().end, end);
            ranges.back().lastCandidate = j;
        } else {
            ranges.push_back({start, end, j, j});
        }
    }

    // Thumbnails come from a reader of their own, leaving the in-order read
    // where it is.
    std::unique_ptr<FrameReader> thumbnails;
    QList<SceneChangePoint> accepted;
    const auto accept = [&](double at, double difference) {
        const bool duplicate = std::any_of(accepted.cbegin(), accepted.cend(), [&](const SceneChangePoint& p) {
            return std::fabs(p.timestamp - at) < 2.0;
        });
        if (duplicate) {
            logLine(u"⚠️", kTag, QStringLiteral(u"跳过重复关键帧: ") + oneDecimal(at) + QStringLiteral(u"秒"));
            return;
        }
        std::optional<QImage> image;
        if (options.extractThumbnails) {
            if (!thumbnails) {
                if (Result<std::unique_ptr<FrameReader>> opened = FrameReader::open(path))
                    thumbnails = std::move(opened).value();
            }
            if (thumbnails) {
                thumbnails->setSkipUnneeded(true);
                const Result<const AVFrame*> frame = thumbnails->frameAt(at);
                if (frame) {
                    if (Result<QImage> converted = thumbnails->image(frame.value()))
                        image = std::move(converted).value();
                }
            }
        }
        accepted.append(makeChangePoint(at, difference, f, std::move(image), options.extractThumbnails));
        if (onChangePointDetected)
            onChangePointDetected(accepted.last());
        logLine(u"✅", kTag,
                QStringLiteral(u"第二阶段精确定位: ") + oneDecimal(at) + QStringLiteral(u"秒 (差异: ") +
                    QString::asprintf("%.1f%%", accepted.last().changeIntensity * 100) + QStringLiteral(u")"));
    };
    const auto reportCandidate = [&](qint64 j) {
        report(0.4 + 0.6 * static_cast<double>(j) / static_cast<double>(n),
               QStringLiteral(u"第二阶段：精细定位 %1/%2 (候选节点: ").arg(j + 1).arg(n) + oneDecimal(candidates[j]) +
                   QStringLiteral(u"秒)"));
    };

    for (const Range& range : ranges) {
        if (stopped(keepGoing))
            return stoppedError();
        for (qint64 j = range.firstCandidate; j <= range.lastCandidate; ++j)
            reportCandidate(j);
        // What the scan has not read yet is read now, on from where it
        // stopped, a stretch at a time so that a stop is heard: the windows of
        // a video that changes every few seconds run into one range as long
        // as the video.
        for (double target = searched->covered(); target < range.end;) {
            if (stopped(keepGoing))
                return stoppedError();
            target = std::min(range.end, std::max(target, 0.0) + kReadStretch);
            (void)searchReader->frameAt(target);
        }

        // Every sample that differs from the one before it by a local
        // maximum reaching the threshold is a change, placed at the frame
        // between the two where the picture changed.
        const Timeline::Sample* before = nullptr;
        std::optional<std::pair<double, double>> pending; // (time, difference)
        double beforePending = -1;
        for (qint64 k = searched->firstAtOrAfter(range.start); searched->gridTime(k) <= range.end + 1e-9; ++k) {
            if (stopped(keepGoing))
                return stoppedError();
            const Timeline::Sample* sample = searched->sample(k);
            if (!sample)
                continue;
            if (!before) {
                before = sample;
                continue;
            }
            const double difference = gridDifference(before->signature, sample->signature);
            const double at =
                searched->changeBetween(before->frameTime, sample->frameTime).value_or(searched->gridTime(k));
            before = sample;
            if (pending && pending->second >= options.threshold && pending->second > beforePending &&
                pending->second >= difference)
                accept(pending->first, pending->second);
            beforePending = pending ? pending->second : -1;
            pending = std::pair{at, difference};
        }
        if (pending && pending->second >= options.threshold && pending->second > beforePending)
            accept(pending->first, pending->second);
    }
    searchReader->setObserver({});

    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const SceneChangePoint& a, const SceneChangePoint& b) { return a.timestamp < b.timestamp; });
    report(1.0, QStringLiteral(u"检测完成，发现 %1 个关键帧").arg(accepted.size()));
    return accepted;
}

} // namespace blocking

namespace {

// A run can report far faster than a screen takes reports in. Its reports
// wait in one queue that the context's thread works through a few
// milliseconds at a time, its event loop turning in between, and the run's
// result comes after them: however fast a run goes, the window answers.
class ReportQueue final : public std::enable_shared_from_this<ReportQueue>
{
public:
    static std::shared_ptr<ReportQueue> create(QObject* context)
    {
        auto queue = std::make_shared<ReportQueue>(context);
        // The queue goes with each delivery, and with it once the context
        // is gone and the delivery dropped.
        queue->m_post = platform::guarded<std::shared_ptr<ReportQueue>>(
            context, [](const std::shared_ptr<ReportQueue>& q) { q->runSome(); });
        return queue;
    }

    explicit ReportQueue(QObject* context) : m_context(context) {}

    // From any thread.
    void add(std::function<void()> call)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            if (std::exchange(m_posted, true))
                return;
        }
        m_post(shared_from_this());
    }

    // On the context's thread, after every call added before.
    void finish(std::function<void()> call)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            if (std::exchange(m_posted, true))
                return;
        }
        runSome();
    }

private:
    static constexpr qint64 kSliceMs = 8;

    void runSome()
    {
        QElapsedTimer slice;
        slice.start();
        for (;;) {
            std::function<void()> call;
            {
                const std::lock_guard lock(m_mutex);
                // A call may end the run's screen: nothing more reaches it.
                if (m_calls.empty() || !m_context) {
                    m_posted = false;
                    return;
                }
                if (slice.hasExpired(kSliceMs))
                    break;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
        m_post(shared_from_this());
    }

    QPointer<QObject> m_context;
    std::function<void(std::shared_ptr<ReportQueue>)> m_post;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
    bool m_posted = false;
};

template <class Options, class Blocking>
void runDetector(const QUrl& url, const Options& options, QObject* context, DetectionProgress progress,
                 ChangePointCallback onChangePointDetected, ChangePointsCallback done, Blocking blockingRun)
{
    const std::shared_ptr<ReportQueue> queue = ReportQueue::create(context);
    auto shownProgress = std::make_shared<DetectionProgress>(std::move(progress));
    auto shownPoint = std::make_shared<ChangePointCallback>(std::move(onChangePointDetected));
    auto toContextProgress = [queue, shownProgress](double fraction, const QString& status) {
        if (*shownProgress)
            queue->add([shownProgress, fraction, status] { (*shownProgress)(fraction, status); });
    };
    auto toContextPoint = [queue, shownPoint](const SceneChangePoint& p) {
        if (*shownPoint)
            queue->add([shownPoint, p] { (*shownPoint)(p); });
    };
    runMediaJob<QList<SceneChangePoint>>(
        context,
        [url, options, toContextProgress, toContextPoint,
         blockingRun](const JobLifetime& lifetime) -> Result<QList<SceneChangePoint>> {
            const Result<QString> path = localMediaPath(url);
            if (!path)
                return path.error();
            return blockingRun(
                path.value(), options,
                [&](double fraction, const QString& status) { toContextProgress(fraction, status); },
                [&](const SceneChangePoint& p) { toContextPoint(p); }, lifetime.keepGoing());
        },
        [queue, done = std::move(done)](Result<QList<SceneChangePoint>> points) {
            queue->finish([done, points = std::move(points)] {
                if (done)
                    done(points);
            });
        });
}

} // namespace

void detectSceneChanges(const QUrl& url, const SinglePassOptions& options, QObject* context,
                        DetectionProgress progress, ChangePointCallback onChangePointDetected,
                        ChangePointsCallback done)
{
    runDetector(url, options, context, std::move(progress), std::move(onChangePointDetected), std::move(done),
                [](const QString& path, const SinglePassOptions& o, const DetectionProgress& p,
                   const ChangePointCallback& c, const std::function<bool()>& k) {
                    return blocking::detectSceneChanges(path, o, p, c, k);
                });
}

void detectSceneChangesTwoStage(const QUrl& url, const TwoStageOptions& options, QObject* context,
                                DetectionProgress progress, ChangePointCallback onChangePointDetected,
                                ChangePointsCallback done)
{
    runDetector(url, options, context, std::move(progress), std::move(onChangePointDetected), std::move(done),
                [](const QString& path, const TwoStageOptions& o, const DetectionProgress& p,
                   const ChangePointCallback& c, const std::function<bool()>& k) {
                    return blocking::detectSceneChangesTwoStage(path, o, p, c, k);
                });
}

} // namespace tarno::video
