#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tarno::voice {

// The format of the default input as the capture delivers it: 32-bit float
// samples at the device's rate; only the first channel is handed on.
struct AudioInputFormat
{
    double sampleRate = 0;
    int channels = 0;
    QString description;
};

// One capture of the default audio input. Blocks arrive on the capture's
// own thread; the two outcome callbacks may come on any thread, exactly one
// of them, after start() returned or from inside it. After a start, the
// failure callback may come once more: the capture broke off (the device
// went away, the sound server quit) and delivers nothing further.
class AudioCapture
{
public:
    using BlockHandler = std::function<void(const float* firstChannel, qsizetype frames)>;
    using StartedHandler = std::function<void(const AudioInputFormat& format)>;
    using FailedHandler = std::function<void(const QString& message)>;

    virtual ~AudioCapture() = default;
    virtual void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) = 0;
    // Delivers what the device has already captured, then stops; no handler
    // runs after it returns. Safe to call at any time, also more than once.
    virtual void stop() = 0;
};

using AudioCaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

} // namespace tarno::voice
