#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tarno::platform {

// The capture status as the start-up check reports it. Linux asks no consent
// for the microphone, so what counts is whether recording can work at all:
//   Authorized  a PulseAudio/PipeWire server answered and its default source
//               is a real input (not the monitor of an output);
//   Denied      a server answered but has no default source, or only a
//               monitor: the user has to pick an input in the sound settings;
//   Restricted  no server answered within the time-out (none running, the
//               socket unreachable, or refused).
// NotDetermined never comes from this check.
enum class MicrophoneStatus : int
{
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3
};

// Asks the sound server, on libpulse's own thread, whether there is a
// microphone to record from. Nothing here blocks the caller.
class MicrophoneAccess final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultTimeout{2000};

    explicit MicrophoneAccess(std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);
    ~MicrophoneAccess() override;

    MicrophoneAccess(const MicrophoneAccess&) = delete;
    MicrophoneAccess& operator=(const MicrophoneAccess&) = delete;

    // Starts a check; its answer comes as checked() on this object's thread,
    // never from inside this call. A check already running answers for both.
    void check();
    bool isChecking() const { return m_probe != nullptr; }

    // One check by a probe of its own that goes when it has answered; done
    // runs on the application's thread. Needs a QCoreApplication.
    static void checkOnce(std::function<void(MicrophoneStatus)> done,
                          std::chrono::milliseconds timeout = defaultTimeout);

Q_SIGNALS:
    void checked(tarno::platform::MicrophoneStatus status);

private:
    struct Probe;

    void finish(quint64 generation, MicrophoneStatus status);
    void stopProbe();

    std::chrono::milliseconds m_timeout;
    QTimer m_deadline;
    std::unique_ptr<Probe> m_probe;
    quint64 m_generation = 0;
};

} // namespace tarno::platform
