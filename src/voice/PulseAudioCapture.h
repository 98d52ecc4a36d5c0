#pragma once

#include "voice/AudioCapture.h"

#include <QByteArray>

#include <vector>

struct pa_context;
struct pa_server_info;
struct pa_source_info;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tarno::voice {

// Records the sound server's default source through libpulse (PulseAudio,
// or PipeWire's PulseAudio service) on libpulse's own thread, as 32-bit
// floats at the source's own rate and channel count, in blocks of about
// 1024 frames. The server is $PULSE_SERVER or the user's default. A source
// name records that source (a sink's monitor) instead of the default one.
// The stream stays on its source: when the source goes away the capture
// fails with lostSourceText() rather than following the server elsewhere.
class PulseAudioCapture final : public AudioCapture
{
public:
    // "音频输入设备已断开": the source went away while recording.
    static QString lostSourceText();

    explicit PulseAudioCapture(QByteArray sourceName = {});
    ~PulseAudioCapture() override;

    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) override;
    void stop() override;

private:
    static void onContextState(pa_context* context, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamRead(pa_stream* stream, size_t bytes, void* self);
    static void onStreamMoved(pa_stream* stream, void* self);

    // These run on libpulse's thread with its lock held.
    void fail(const QString& message);
    void openStream(const pa_source_info& source);
    void readAvailable();
    QString contextError() const;

    QByteArray m_sourceName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    BlockHandler m_blocks;
    StartedHandler m_started;
    FailedHandler m_failed;
    bool m_reported = false;
    bool m_startedReported = false;
    bool m_lost = false;
    AudioInputFormat m_format;
    std::vector<float> m_firstChannel;
};

} // namespace tarno::voice
