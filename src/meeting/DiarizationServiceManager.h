#pragma once

#include "platform/Result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tarno::platform {
class DefaultsStore;
class HttpClient;
} // namespace tarno::platform

namespace tarno::meeting {

enum class DiarizationServiceStatus
{
    stopped,
    starting,
    running,
    error,
};

// The codes of the manager's failures; the message carries the text.
enum class DiarizationServiceError
{
    startFailed = 1,   // "启动服务失败: …"
    serviceNotReady,   // "服务未就绪: …"
    scriptNotFound,    // "找不到说话人分离服务脚本"
};

// Starts and watches the local speaker-diarization service: a script run
// by /bin/bash in a process group of its own, answering on 127.0.0.1:50001
// (or the port it is made with, handed to the script as
// TARNO_DIARIZATION_PORT).
// The script is the setting "diarizationServiceScriptPath" when set, else
// the installed resource beside the executable; one that others could
// change is refused. Readiness is ten health requests 3 s apart after a 1 s
// early-exit test; a monitor checks every 5 s while it runs, and not while
// a diarization request is in flight. Overlapping starts share one launch,
// a launch waits for a stopping child to be gone, and quitting stops the
// service. A launch first ends the child a crashed run left (its PID is
// kept in a file), then uses a healthy service already on the port rather
// than start a second. Its waits guard against the service, so they are
// real time whatever the time scale; setWaits shortens them. GUI thread.
class DiarizationServiceManager final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const Result<void>& result)>;

    static QString scriptPathKey(); // "diarizationServiceScriptPath"
    static QString scriptRelativePath(); // "SpeakerDiarization/start_diarization_service.sh"

    static constexpr quint16 defaultPort = 50001;
    // The environment variable that tells the service its port.
    static QString portVariable(); // "TARNO_DIARIZATION_PORT"

    explicit DiarizationServiceManager(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    DiarizationServiceManager(platform::DefaultsStore& defaults, quint16 port, QObject* parent = nullptr);
    // Stops the service and waits for its group to end.
    ~DiarizationServiceManager() override;

    static DiarizationServiceManager& shared();

    // How long the service is waited for: after its start before the
    // first health request (a script that fails exits by then), between
    // the health requests of a start, between the monitor's checks, and
    // from SIGTERM to SIGKILL when it stops.
    struct Waits
    {
        std::chrono::milliseconds earlyExit{1000};
        std::chrono::milliseconds retry{3000};
        std::chrono::milliseconds monitor{5000};
        std::chrono::milliseconds stopGrace{5000};
    };
    // Set before the first start.
    void setWaits(const Waits& waits);
    const Waits& waits() const { return m_waits; }

    DiarizationServiceStatus status() const { return m_status; }
    // The text of the error status; empty otherwise.
    QString statusMessage() const { return m_statusMessage; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    // The running service tells speakers apart by its built-in method, with
    // no speaker model installed (its /health "features").
    bool usesBuiltInMethod() const { return m_usesBuiltInMethod; }
    // The text of "服务意外停止" with the exit of the child.
    static QString unexpectedExitText(int exitCode, bool crashed);
    QUrl serviceUrl() const { return m_serviceUrl; }
    quint16 port() const { return m_port; }
    // The child launched last, 0 when none.
    qint64 processId() const;
    // Where the PID of the running child is kept ("<PID> <start time>"), so a
    // run that follows a crash can end the service the crashed one left.
    static QString pidFilePath();

    // done runs on context's thread (dropped once it is gone).
    void startService(QObject* context, Done done);
    void ensureServiceRunning(QObject* context, Done done);
    void stopService();
    // Stops every child now and waits for their groups (at quit).
    void shutdown();

    // A diarization request is in flight: the monitor leaves the service be.
    void beginRequest() { ++m_requestsInFlight; }
    void endRequest() { m_requestsInFlight = std::max(0, m_requestsInFlight - 1); }

    // Found through the two places that count, with the search logged; none
    // when neither holds a script we may run.
    std::optional<QString> findScriptPath() const;

Q_SIGNALS:
    void statusChanged(tarno::meeting::DiarizationServiceStatus status);
    void isModelLoadedChanged(bool loaded);

private:
    struct Health
    {
        bool healthy = false;
        bool modelLoaded = false;
        bool builtInMethod = false;
    };
    void applyHealth(const Health& health);
    void setStatus(DiarizationServiceStatus status, const QString& message = {});
    void setModelLoaded(bool loaded);
    void join(QObject* context, Done done);
    void beginLaunch();
    void launchNow();
    void spawn(quint64 generation);
    void waitForLeftOver(qint64 pid, quint64 generation, std::chrono::milliseconds waited);
    static bool leftOverRunning(qint64 pid);
    // The child a run before this one left running; 0 when there is none
    // (or its PID now names another process).
    qint64 leftOverChild() const;
    static void recordChild(qint64 pid);
    static void forgetChild(qint64 pid);
    void earlyExitTest();
    void readinessAttempt(int attempt);
    void finishLaunch(const Result<void>& result);
    void checkHealth(std::function<void(Health)> then);
    void monitorTick();
    // Our child answered after its launch gave up on it.
    void adoptLateAnswer(const Health& health);
    void forward(QProcess* process, bool errorChannel);
    bool childRunning() const;

    platform::DefaultsStore& m_defaults;
    platform::HttpClient* m_http;
    quint16 m_port;
    Waits m_waits;
    QUrl m_serviceUrl;
    DiarizationServiceStatus m_status = DiarizationServiceStatus::stopped;
    QString m_statusMessage;
    bool m_isModelLoaded = false;
    bool m_usesBuiltInMethod = false;
    QProcess* m_process = nullptr;
    // Children asked to stop whose group has not ended yet.
    QList<QProcess*> m_exiting;
    QString m_scriptPath;
    // What the child wrote, for the early-exit reason.
    QByteArray m_childOut;
    QByteArray m_childErr;
    bool m_launching = false;
    bool m_launchQueued = false;
    QList<std::function<void(const Result<void>&)>> m_waiters;
    QTimer m_monitor;
    bool m_monitorCheckRunning = false;
    int m_requestsInFlight = 0;
    quint64 m_launchGeneration = 0;
};

} // namespace tarno::meeting
