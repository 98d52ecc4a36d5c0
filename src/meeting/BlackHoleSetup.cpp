/*
 * Looks for a virtual output device on the PulseAudio server and supplies the instructions shown
 * when there is none. findMonitorSource runs a private main loop on the calling thread: it
 * connects, asks once for the sink list, and lets onSink collect the answer in a Probe on the
 * stack until the list ends or time runs out.
 */
#include "meeting/BlackHoleSetup.h"

#include <QElapsedTimer>
#include <QStringList>

#include <pulse/pulseaudio.h>

namespace tarno::meeting {
namespace {

QString setupText(const QString& line3)
{
    return QStringList{
        QStringLiteral("未检测到 BlackHole 虚拟音频设备。"),
        QString(),
        line3,
        QString(),
        QStringLiteral("安装步骤："),
        QStringLiteral("1. 创建名为 BlackHole 的虚拟输出设备: pactl load-module module-null-sink sink_name=BlackHole"),
        QStringLiteral("2. 在 pavucontrol 等音量控制中把会议应用的输出设为 BlackHole"),
        QStringLiteral("3. 如需每次登录自动创建，把 load-module module-null-sink sink_name=BlackHole 写入 ~/.config/pulse/default.pa"),
        QStringLiteral("4. 重启应用"),
    }
        .join(QLatin1Char('\n'));
}

struct Probe
{
    bool done = false;
    bool failed = false;
    std::optional<QByteArray> monitor;
};

// Called once per sink with eol 0, then once more with eol positive at the end of the list or
// negative on failure. The first matching sink wins, since a filled monitor skips the later ones.
void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* probe = static_cast<Probe*>(data);
    if (eol != 0) {
        probe->done = true;
        probe->failed = eol < 0;
        return;
    }
    if (!info || !info->name || probe->monitor)
        return;
    const QByteArray name(info->name);
    if ((name.contains("BlackHole") || name.contains("blackHole")) && info->monitor_source_name)
        probe->monitor = QByteArray(info->monitor_source_name);
}

} // namespace

QString BlackHoleSetup::liveTranscriptionText()
{
    return setupText(QStringLiteral("要捕获系统音频，需要安装 BlackHole。"));
}

QString BlackHoleSetup::systemAudioText()
{
    return setupText(QStringLiteral("要捕获系统音频（会议中对方的声音），需要安装 BlackHole。"));
}

std::optional<QByteArray> BlackHoleSetup::findMonitorSource(int timeoutMs)
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "tarno");
    Probe probe;
    bool listing = false;
    QElapsedTimer clock;
    clock.start();
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!probe.done && clock.elapsed() < timeoutMs) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
                break;
            // The state stays ready over many rounds; listing keeps the request to a single one.
            if (state == PA_CONTEXT_READY && !listing) {
                listing = true;
                if (pa_operation* op = pa_context_get_sink_info_list(context, &onSink, &probe))
                    pa_operation_unref(op);
                else
                    break;
            }
            // At least 1 ms, because a negative timeout would make the poll wait without limit.
            // With 5000 ms left the round waits min(5000, 100) * 1000 = 100000 µs, so the deadline
            // is looked at again soon.
            const qint64 left = std::max<qint64>(1, timeoutMs - clock.elapsed());
            if (pa_mainloop_prepare(loop, static_cast<int>(std::min<qint64>(left, 100) * 1000)) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    // A monitor found before a timeout or a failed listing is dropped too: only a complete list
    // counts.
    if (!probe.done || probe.failed)
        return std::nullopt;
    return probe.monitor;
}

} // namespace tarno::meeting
