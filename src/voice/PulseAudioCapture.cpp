#include "voice/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>

namespace tarno::voice {
namespace {
constexpr uint32_t kBlockFrames = 1024;
} // namespace

PulseAudioCapture::PulseAudioCapture(QByteArray sourceName) : m_sourceName(std::move(sourceName)) {}

PulseAudioCapture::~PulseAudioCapture()
{
    stop();
}

QString PulseAudioCapture::contextError() const
{
    return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
}

void PulseAudioCapture::start(BlockHandler blocks, StartedHandler started, FailedHandler failed)
{
    stop();
    m_blocks = std::move(blocks);
    m_started = std::move(started);
    m_failed = std::move(failed);
    m_reported = false;
    m_startedReported = false;
    m_lost = false;

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        fail(QStringLiteral("无法创建音频线程"));
        return;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "tarno");
    if (!m_context) {
        fail(QStringLiteral("无法创建音频连接"));
        stop();
        return;
    }
    pa_context_set_state_callback(m_context, &PulseAudioCapture::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(contextError());
        stop();
        return;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        fail(QStringLiteral("无法启动音频线程"));
        stop();
    }
}

void PulseAudioCapture::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
            readAvailable();
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_blocks = {};
    m_started = {};
    m_failed = {};
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void PulseAudioCapture::fail(const QString& message)
{
    // Before the start: the start failed. After it: the recording broke off
    // (the source went away, the server quit); said once either way.
    if (m_reported && (!m_startedReported || m_lost))
        return;
    if (m_reported)
        m_lost = true;
    m_reported = true;
    if (m_failed)
        m_failed(message);
}

void PulseAudioCapture::onContextState(pa_context* context, void* self)
{
    auto* capture = static_cast<PulseAudioCapture*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(context, &PulseAudioCapture::onServerInfo, self))
            pa_operation_unref(op);
        else
            capture->fail(capture->contextError());
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        capture->fail(capture->contextError());
        break;
    default:
        break;
    }
}

void PulseAudioCapture::onServerInfo(pa_context* context, const pa_server_info* info, void* self)
{
    auto* capture = static_cast<PulseAudioCapture*>(self);
    if (!capture->m_sourceName.isEmpty()) {
        if (pa_operation* op = pa_context_get_source_info_by_name(context, capture->m_sourceName.constData(),
                                                                  &PulseAudioCapture::onSourceInfo, self))
            pa_operation_unref(op);
        else
            capture->fail(capture->contextError());
        return;
    }
    if (!info || !info->default_source_name || !*info->default_source_name) {
        capture->fail(QStringLiteral("没有可用的音频输入设备"));
        return;
    }
    if (pa_operation* op = pa_context_get_source_info_by_name(context, info->default_source_name,
                                                              &PulseAudioCapture::onSourceInfo, self))
        pa_operation_unref(op);
    else
        capture->fail(capture->contextError());
}

void PulseAudioCapture::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* capture = static_cast<PulseAudioCapture*>(self);
    if (eol > 0)
        return;
    // A default source that does not exist, or one without a usable format,
    // gets no stream.
    if (eol < 0 || !info || info->sample_spec.rate == 0 || info->sample_spec.channels == 0) {
        capture->fail(QStringLiteral("没有可用的音频输入设备"));
        return;
    }
    if (!capture->m_stream && !capture->m_reported)
        capture->openStream(*info);
}

void PulseAudioCapture::openStream(const pa_source_info& source)
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = source.sample_spec.rate;
    spec.channels = source.sample_spec.channels;
    m_stream = pa_stream_new(m_context, "voice input", &spec, nullptr);
    if (!m_stream) {
        fail(contextError());
        return;
    }
    char text[PA_SAMPLE_SPEC_SNPRINT_MAX] = {};
    pa_sample_spec_snprint(text, sizeof text, &spec);
    m_format.sampleRate = spec.rate;
    m_format.channels = spec.channels;
    m_format.description =
        QString::fromUtf8(text) + QStringLiteral(" (") + QString::fromUtf8(source.name) + QStringLiteral(")");

    pa_stream_set_state_callback(m_stream, &PulseAudioCapture::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioCapture::onStreamRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kBlockFrames * pa_frame_size(&spec));
    // Never moved to another source behind the user's back: a source that
    // goes away (a microphone unplugged) ends the stream instead, and the
    // recording breaks off where it can be seen.
    pa_stream_set_moved_callback(m_stream, &PulseAudioCapture::onStreamMoved, this);
    if (pa_stream_connect_record(m_stream, source.name, &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        fail(contextError());
}

void PulseAudioCapture::onStreamState(pa_stream* stream, void* self)
{
    auto* capture = static_cast<PulseAudioCapture*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (!capture->m_reported) {
            capture->m_reported = true;
            capture->m_startedReported = true;
            if (capture->m_started)
                capture->m_started(capture->m_format);
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        capture->fail(capture->m_startedReported ? lostSourceText() : capture->contextError());
        break;
    default:
        break;
    }
}

void PulseAudioCapture::onStreamMoved(pa_stream*, void* self)
{
    auto* capture = static_cast<PulseAudioCapture*>(self);
    if (capture->m_startedReported)
        capture->fail(lostSourceText());
}

QString PulseAudioCapture::lostSourceText()
{
    return QStringLiteral("音频输入设备已断开");
}

void PulseAudioCapture::onStreamRead(pa_stream*, size_t, void* self)
{
    static_cast<PulseAudioCapture*>(self)->readAvailable();
}

void PulseAudioCapture::readAvailable()
{
    const int channels = m_format.channels;
    if (!m_stream || channels <= 0)
        return;
    while (pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (data lost on the server) has no samples to keep.
        if (data) {
            const auto* samples = static_cast<const float*>(data);
            const size_t frames = bytes / (sizeof(float) * static_cast<size_t>(channels));
            m_firstChannel.resize(frames);
            for (size_t i = 0; i < frames; ++i)
                m_firstChannel[i] = samples[i * static_cast<size_t>(channels)];
            if (frames > 0 && m_blocks)
                m_blocks(m_firstChannel.data(), static_cast<qsizetype>(frames));
        }
        pa_stream_drop(m_stream);
    }
}

} // namespace tarno::voice
