#include "platform/MicrophoneAccess.h"

#include <QCoreApplication>

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

namespace tarno::platform {

// Everything but construction and teardown runs on libpulse's loop thread,
// which holds the loop's lock while it calls us.
struct MicrophoneAccess::Probe
{
    MicrophoneAccess* owner = nullptr;
    quint64 generation = 0;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool answered = false;

    void answer(MicrophoneStatus status)
    {
        if (answered)
            return;
        answered = true;
        // The owner outlives the loop thread: its teardown joins it.
        MicrophoneAccess* target = owner;
        const quint64 gen = generation;
        QMetaObject::invokeMethod(
            target, [target, gen, status] { target->finish(gen, status); }, Qt::QueuedConnection);
    }

    static void start(pa_mainloop_api* api, pa_defer_event* event, void* userdata);
    static void stateChanged(pa_context* context, void* userdata);
    static void serverInfo(pa_context* context, const pa_server_info* info, void* userdata);
    static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata);
};

void MicrophoneAccess::Probe::start(pa_mainloop_api* api, pa_defer_event* event, void* userdata)
{
    auto* probe = static_cast<Probe*>(userdata);
    api->defer_free(event);
    // Made here rather than by the caller: reading the client configuration
    // and connecting may take a while.
    probe->context = pa_context_new(api, "tarno");
    if (!probe->context) {
        probe->answer(MicrophoneStatus::Restricted);
        return;
    }
    pa_context_set_state_callback(probe->context, &Probe::stateChanged, probe);
    if (pa_context_connect(probe->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        probe->answer(MicrophoneStatus::Restricted);
}

void MicrophoneAccess::Probe::stateChanged(pa_context* context, void* userdata)
{
    auto* probe = static_cast<Probe*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(context, &Probe::serverInfo, probe))
            pa_operation_unref(op);
        else
            probe->answer(MicrophoneStatus::Restricted);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        probe->answer(MicrophoneStatus::Restricted);
        break;
    default:
        break;
    }
}

void MicrophoneAccess::Probe::serverInfo(pa_context* context, const pa_server_info* info, void* userdata)
{
    auto* probe = static_cast<Probe*>(userdata);
    if (!info || !info->default_source_name || !*info->default_source_name) {
        probe->answer(MicrophoneStatus::Denied);
        return;
    }
    if (pa_operation* op =
            pa_context_get_source_info_by_name(context, info->default_source_name, &Probe::sourceInfo, probe))
        pa_operation_unref(op);
    else
        probe->answer(MicrophoneStatus::Denied);
}

void MicrophoneAccess::Probe::sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* probe = static_cast<Probe*>(userdata);
    if (info) {
        probe->answer(info->monitor_of_sink == PA_INVALID_INDEX ? MicrophoneStatus::Authorized
                                                                : MicrophoneStatus::Denied);
        return;
    }
    // The end of the list, or an error (the default source vanished).
    if (eol != 0)
        probe->answer(MicrophoneStatus::Denied);
}

MicrophoneAccess::MicrophoneAccess(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_timeout(timeout)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { finish(m_generation, MicrophoneStatus::Restricted); });
}

MicrophoneAccess::~MicrophoneAccess()
{
    stopProbe();
}

void MicrophoneAccess::check()
{
    if (m_probe)
        return;
    auto probe = std::make_unique<Probe>();
    probe->owner = this;
    probe->generation = ++m_generation;
    probe->loop = pa_threaded_mainloop_new();
    if (!probe->loop) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT checked(MicrophoneStatus::Restricted); }, Qt::QueuedConnection);
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(probe->loop);
    // The loop is not running yet, so no lock is needed for this.
    api->defer_new(api, &Probe::start, probe.get());
    m_probe = std::move(probe);
    m_deadline.start(m_timeout);
    if (pa_threaded_mainloop_start(m_probe->loop) < 0) {
        const quint64 gen = m_generation;
        QMetaObject::invokeMethod(
            this, [this, gen] { finish(gen, MicrophoneStatus::Restricted); }, Qt::QueuedConnection);
    }
}

void MicrophoneAccess::checkOnce(std::function<void(MicrophoneStatus)> done,
                                 std::chrono::milliseconds timeout)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    // Made on the application's thread whatever thread asks.
    QMetaObject::invokeMethod(app, [app, timeout, done = std::move(done)] {
        auto* probe = new MicrophoneAccess(timeout, app);
        connect(probe, &MicrophoneAccess::checked, probe, [probe, done](MicrophoneStatus status) {
            probe->deleteLater();
            if (done)
                done(status);
        });
        probe->check();
    });
}

void MicrophoneAccess::finish(quint64 generation, MicrophoneStatus status)
{
    // A late answer of a probe that already timed out.
    if (generation != m_generation || !m_probe)
        return;
    m_deadline.stop();
    stopProbe();
    Q_EMIT checked(status);
}

void MicrophoneAccess::stopProbe()
{
    if (!m_probe)
        return;
    std::unique_ptr<Probe> probe = std::move(m_probe);
    // Joins the loop thread; from here on nothing runs concurrently.
    pa_threaded_mainloop_stop(probe->loop);
    if (probe->context) {
        pa_context_set_state_callback(probe->context, nullptr, nullptr);
        pa_context_disconnect(probe->context);
        pa_context_unref(probe->context);
    }
    pa_threaded_mainloop_free(probe->loop);
}

} // namespace tarno::platform
