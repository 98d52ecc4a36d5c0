#pragma once

#include "platform/Result.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct AVFrame;
struct AVPacket;

namespace tarno::video {

// An 8-bit gray bitmap, one byte per pixel, rows packed.
struct GrayBitmap
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Reads the frames of a file's first video track in ascending time. The frame
// at t is the one shown at t: the last in presentation order with pts ≤ t (a
// t before the first frame gives the first frame). It decodes forward and
// seeks back to the keyframe at or before t only when a keyframe lies between
// its position and t, or t is behind it. Not thread-safe; one run owns one.
class FrameReader final
{
public:
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // How the reader will be asked: frames in a run (every core may decode
    // ahead), or frames here and there, each wanted as soon as it can be
    // had. A decoder of many frame threads holds as many frames in flight
    // and refills them after every seek: a few threads give a lone frame
    // sooner.
    enum class Access
    {
        sequential,
        scattered,
    };
    // Fails with FFmpeg's error, or noVideoTrack.
    static Result<std::unique_ptr<FrameReader>> open(const QString& path, Access access = Access::sequential);

    double duration() const { return m_duration; }
    float frameRate() const { return m_frameRate; }
    // Degrees clockwise that make the frames upright.
    int rotation() const { return m_rotation; }

    // The decoded frame shown at `seconds`; valid until the next call. A time
    // past the duration fails.
    Result<const AVFrame*> frameAt(double seconds);

    // The frame upright at full size.
    Result<QImage> image(const AVFrame* frame);
    // The upright frame at a quarter of its size (integer division), 8-bit
    // full-range gray by area averaging, through the reader's one scaler.
    // Fails with the texts of the frame signature.
    Result<GrayBitmap> quarterGray(const AVFrame* frame);

    // The 8 × 8 cell means (0…1) of the frame's luma plane read every other
    // pixel: a cheap, orientation-blind likeness for telling neighbouring
    // frames apart, not the signature. Falls back to the quarter-size gray
    // rendering for frames without a plain luma plane.
    std::vector<float> lumaGrid(const AVFrame* frame);

    // Reading a stretch in order. With skipping on, a frame shown wholly
    // before the one asked for and at no time `needed` names (from, to: its
    // presentation span in seconds), that no later frame refers to, is
    // dropped by the decoder undecoded. With seeking ahead off, the reader
    // decodes through keyframes instead of jumping to them, so that every
    // decoded frame between two requests passes `observer`, which sees each
    // as it becomes the current one, in presentation order. When `needed`
    // names every time the run will ever ask for (`complete`), frames it does
    // not name are dropped wherever they lie, after the request too; it is
    // then asked about the times that a request rounds to the frame.
    void setSkipUnneeded(bool skip, std::function<bool(double from, double to)> needed = {},
                         bool complete = false);
    void setSeekAhead(bool seekAhead) { m_seekAhead = seekAhead; }
    void setObserver(std::function<void(const AVFrame* frame, double seconds)> observer);
    // A frame's presentation time in seconds from the start of the stream,
    // and how long it is shown (its packet's duration, else one frame).
    double secondsOf(const AVFrame* frame) const;
    double shownFor(const AVFrame* frame) const;

    // The time of the last keyframe at or before `seconds` that the file's
    // index knows of, the one a seek to `seconds` lands on; none without an
    // index.
    std::optional<double> keyframeAtOrBefore(double seconds) const;

    // How many times it has sought (tests, bench).
    int seekCount() const { return m_seeks; }
    // How many frames it has decoded and passed (tests, bench).
    int decodedCount() const { return m_decoded; }
    // How many frames every reader of the process has decoded (tests: a
    // stopped job reads no more).
    static qint64 decodedInProcess();

    struct State;

private:
    FrameReader();

    int decodeInto(AVFrame* frame, int64_t* pts);
    Result<void> seekBefore(int64_t target);
    bool keyframeAhead(int64_t target) const;
    bool droppable(const AVPacket& packet) const;
    void becameCurrent();

    std::unique_ptr<State> m_state;
    double m_duration = 0;
    float m_frameRate = 0;
    int m_rotation = 0;
    int m_seeks = 0;
    int m_decoded = 0;
    bool m_seekAhead = true;
};

} // namespace tarno::video
