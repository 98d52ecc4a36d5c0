/*
 * Runs a local HTTP service from a shell script, watches its health and reports its status to the
 * rest of the program. Callers enter through startService or ensureServiceRunning and wait in
 * m_waiters while a launch goes through beginLaunch, launchNow, spawn, earlyExitTest and
 * readinessAttempt; finishLaunch then answers them together. These steps are timers and callbacks
 * on the event loop, and m_launchGeneration lets each late callback see that its launch is over. A
 * stopped child moves from m_process to m_exiting until it has ended. Only shutdown blocks.
 */
#include "meeting/DiarizationServiceManager.h"

#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/GuardedCallback.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace tarno::meeting {
namespace {
constexpr auto kDiarizationServiceManagerType = u"DiarizationServiceManager";
constexpr auto kChildType = u"DiarizationService";
constexpr int kAttempts = 10;
constexpr int kHealthTimeoutMs = 5000;
// How often a stopping left-over service is looked at.
constexpr std::chrono::milliseconds kLeftOverStep{100};
// Per channel, and the first bytes are the ones kept: enough to explain an early exit without
// growing with a long-running service.
constexpr qsizetype kKeptOutput = 64 * 1024;

const QString kScriptMissing =
    QStringLiteral("找不到说话人分离服务脚本。请确保 SpeakerDiarization/start_diarization_service.sh 文件存在。");

std::optional<QString> validUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Malformed bytes give none instead of a text with replacement characters, and the callers
    // then leave the text out.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Others must not be able to change what we run.
bool safeToRun(const QString& path, QString* why)
{
    struct stat fileInfo{};
    struct stat dirInfo{};
    // Symbolic links are resolved first, so the tests below look at the real script and the folder
    // it really lies in. A path that does not exist gives an empty name and fails the first test.
    const QByteArray file = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    const QByteArray dir = QFile::encodeName(QFileInfo(QFileInfo(path).canonicalFilePath()).path());
    if (file.isEmpty() || ::stat(file.constData(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode)) {
        *why = QStringLiteral("不是普通文件");
        return false;
    }
    if (::stat(dir.constData(), &dirInfo) != 0) {
        *why = QStringLiteral("无法读取所在文件夹");
        return false;
    }
    // The folder counts as much as the script: whoever can write to the folder can replace the
    // file in it.
    for (const auto& [info, what] : {std::pair{&fileInfo, QStringLiteral("脚本")},
                                     std::pair{&dirInfo, QStringLiteral("所在文件夹")}}) {
        // Mode 0755 passes; 0775 is refused because of its group write bit.
        if (info->st_mode & (S_IWGRP | S_IWOTH)) {
            *why = what + QStringLiteral("可被其他用户写入");
            return false;
        }
        // Root is accepted as owner besides the current user, as for a script installed
        // system-wide.
        if (info->st_uid != ::getuid() && info->st_uid != 0) {
            *why = what + QStringLiteral("属于其他用户");
            return false;
        }
    }
    return true;
}

// A negative number addresses a whole process group. This works because spawn() gives the child
// its own session, which makes its PID the group's number too. The test for pid > 0 matters: kill
// with 0 would signal the program's own group, and processId() is 0 for a process that does not
// run.
void signalGroup(QProcess* process, int signal)
{
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(-pid), signal);
}

Error managerError(DiarizationServiceError code, const QString& message)
{
    return Error{static_cast<int>(code), message};
}

// When the process started, in clock ticks after boot (field 22 of
// /proc/PID/stat): with the PID it names one process, not a later one that
// got the same number. None when there is no such process.
std::optional<quint64> processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the ')' and the space after it, so fields[0] is field 3 of the line.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 3 (the state) is the first after the name.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    // Field 22 therefore sits at index 22 - 3 = 19, which is why at least 20 fields are required
    // above.
    const quint64 start = fields[19].toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}
} // namespace

QString DiarizationServiceManager::scriptPathKey()
{
    return QStringLiteral("diarizationServiceScriptPath");
}

QString DiarizationServiceManager::scriptRelativePath()
{
    return QStringLiteral("SpeakerDiarization/start_diarization_service.sh");
}

QString DiarizationServiceManager::portVariable()
{
    return QStringLiteral("TARNO_DIARIZATION_PORT");
}

DiarizationServiceManager::DiarizationServiceManager(platform::DefaultsStore& defaults, QObject* parent)
    : DiarizationServiceManager(defaults, defaultPort, parent)
{
}

DiarizationServiceManager::DiarizationServiceManager(platform::DefaultsStore& defaults, quint16 port,
                                                     QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_http(new platform::HttpClient(this))
    , m_port(port)
    , m_serviceUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port))
{
    // The timer runs for the manager's whole life until shutdown; monitorTick itself decides
    // whether there is anything to check.
    m_monitor.setInterval(m_waits.monitor);
    connect(&m_monitor, &QTimer::timeout, this, &DiarizationServiceManager::monitorTick);
    m_monitor.start();
}

// The monitor takes its new interval at once. The other waits are read when a timer is set, so
// they apply from the next one on.
void DiarizationServiceManager::setWaits(const Waits& waits)
{
    m_waits = waits;
    m_monitor.setInterval(m_waits.monitor);
}

DiarizationServiceManager::~DiarizationServiceManager()
{
    shutdown();
}

// Ends every child before it returns, unlike stopService, because no event loop may be left to
// finish the work. It can take up to the stop grace plus one second for each child that ignores
// SIGTERM.
void DiarizationServiceManager::shutdown()
{
    m_monitor.stop();
    if (m_launching) {
        // Makes the pending timers and health answers of this launch return without effect; the
        // waiters are told of the failure now, since nothing else would answer them.
        ++m_launchGeneration;
        m_launchQueued = false;
        finishLaunch(managerError(DiarizationServiceError::startFailed, QStringLiteral("启动服务失败: 服务已停止")));
    }
    QList<QProcess*> all = m_exiting;
    if (m_process)
        all.append(m_process);
    for (QProcess* p : all) {
        // waitForFinished would otherwise run the finished handler, which changes m_exiting,
        // schedules a deletion and may start a queued launch. With it cut off, the PID record has
        // to be removed by hand below.
        p->disconnect(this);
        if (p->state() == QProcess::NotRunning)
            continue;
        forgetChild(p->processId());
        signalGroup(p, SIGTERM);
        if (!p->waitForFinished(int(m_waits.stopGrace.count()))) {
            signalGroup(p, SIGKILL);
            p->waitForFinished(1000);
        }
    }
    qDeleteAll(all);
    m_exiting.clear();
    m_process = nullptr;
    if (m_status != DiarizationServiceStatus::stopped)
        setStatus(DiarizationServiceStatus::stopped);
    m_isModelLoaded = false;
}

// One instance, created at the first call and not deleted. The end of its child therefore hangs on
// aboutToQuit and not on the destructor.
DiarizationServiceManager& DiarizationServiceManager::shared()
{
    static auto* instance = [] {
        auto* m = new DiarizationServiceManager(platform::DefaultsStore::standard());
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The next launch's service would find the port taken.
            QObject::connect(app, &QCoreApplication::aboutToQuit, m, [m] { m->shutdown(); });
        }
        return m;
    }();
    return *instance;
}

QString DiarizationServiceManager::pidFilePath()
{
    return QDir(platform::AppPaths::cacheDir()).filePath(QStringLiteral("diarization-service.pid"));
}

// Writes one line with PID and start time, such as "4242 987654", readable and writable by the
// owner alone. Without a start time nothing is written, as a bare PID could later name an
// unrelated process. leftOverChild reads this line in the next run.
void DiarizationServiceManager::recordChild(qint64 pid)
{
    const std::optional<quint64> start = processStartTime(pid);
    if (!start || !platform::AppPaths::ensurePrivateDir(platform::AppPaths::cacheDir()))
        return;
    QFile file(pidFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(QByteArray::number(pid) + ' ' + QByteArray::number(*start) + '\n');
}

void DiarizationServiceManager::forgetChild(qint64 pid)
{
    QFile file(pidFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    file.close();
    // The file may already name a newer child; the record is removed only if it is about this PID.
    if (!fields.isEmpty() && fields[0].toLongLong() == pid)
        QFile::remove(pidFilePath());
}

// Gives the PID of a service recorded by an earlier run and still present, or 0. The caller
// signals the whole group of that PID, so doubt means 0: an unreadable file, a line without
// exactly two fields, or a start time that differs from the recorded one.
qint64 DiarizationServiceManager::leftOverChild() const
{
    QFile file(pidFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 2)
        return 0;
    const qint64 pid = fields[0].toLongLong();
    const std::optional<quint64> start = processStartTime(pid);
    // Another process has that number now: not ours to end.
    if (!start || QByteArray::number(*start) != fields[1])
        return 0;
    // A child of this run has the same kind of record, but its end is handled through its
    // QProcess.
    for (QProcess* p : m_exiting)
        if (p->processId() == pid)
            return 0;
    if (m_process && m_process->processId() == pid)
        return 0;
    return pid;
}

qint64 DiarizationServiceManager::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Emits even when the status stays the same: one start through startService reports starting in
// startService, in beginLaunch and again once the process runs. Slots must put up with repeats.
// The message is kept for error alone, so a later status clears it.
void DiarizationServiceManager::setStatus(DiarizationServiceStatus status, const QString& message)
{
    m_status = status;
    m_statusMessage = status == DiarizationServiceStatus::error ? message : QString();
    Q_EMIT statusChanged(status);
}

QString DiarizationServiceManager::unexpectedExitText(int exitCode, bool crashed)
{
    return crashed ? QStringLiteral("服务意外停止（进程崩溃）")
                   : QStringLiteral("服务意外停止（退出码: ") + QString::number(exitCode) + QStringLiteral("）");
}

// Call it with the status already running: setModelLoaded(false) clears m_usesBuiltInMethod in any
// other status, and the value set here would be lost. That is why the callers use setStatus first.
void DiarizationServiceManager::applyHealth(const Health& health)
{
    m_usesBuiltInMethod = health.builtInMethod;
    setModelLoaded(health.modelLoaded);
}

void DiarizationServiceManager::setModelLoaded(bool loaded)
{
    if (!loaded && m_status != DiarizationServiceStatus::running)
        m_usesBuiltInMethod = false;
    m_isModelLoaded = loaded;
    Q_EMIT isModelLoadedChanged(loaded);
}

// True while the process is still starting as well, since only NotRunning counts as ended.
bool DiarizationServiceManager::childRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void DiarizationServiceManager::join(QObject* context, Done done)
{
    m_waiters.append(platform::guarded<const Result<void>&>(context, std::move(done)));
}

// Three outcomes: already running answers at once without asking the service, a launch under way
// takes the caller along, and anything else begins a launch. For an answer that rests on a fresh
// health check use ensureServiceRunning.
void DiarizationServiceManager::startService(QObject* context, Done done)
{
    if (m_status == DiarizationServiceStatus::running && !m_launching) {
        platform::guarded<const Result<void>&>(context, std::move(done))(Result<void>());
        return;
    }
    join(context, std::move(done));
    if (m_launching)
        return;
    setStatus(DiarizationServiceStatus::starting);
    beginLaunch();
}

// Unlike startService it does not take the running status on trust: it asks the service and
// launches again when no healthy answer comes. A launch under way is joined without a check,
// because its own result will answer the caller.
void DiarizationServiceManager::ensureServiceRunning(QObject* context, Done done)
{
    if (m_launching) {
        join(context, std::move(done));
        return;
    }
    auto deliver = platform::guarded<const Result<void>&>(context, std::move(done));
    const auto relaunch = [this, deliver] {
        // The health check takes time, and another caller may have begun a launch meanwhile;
        // stopping now would make that launch fail for its waiters.
        if (m_launching) {
            m_waiters.append(deliver);
            return;
        }
        m_waiters.append(deliver);
        // No launch is under way here, so stopService leaves m_waiters alone and the entry just
        // added waits for the new launch. If a child was running, it goes to m_exiting and
        // beginLaunch queues behind it.
        stopService();
        beginLaunch();
    };
    QPointer<DiarizationServiceManager> self(this);
    if (m_status != DiarizationServiceStatus::running) {
        // A child of ours that answered after its start gave up is working:
        // it is used, not ended and started again.
        if (!childRunning()) {
            relaunch();
            return;
        }
        checkHealth([self, deliver, relaunch](Health health) {
            if (!self)
                return;
            // Everything is tested again, as the child may have ended or a launch may have begun
            // since the question was sent.
            if (health.healthy && !self->m_launching && self->childRunning()) {
                self->adoptLateAnswer(health);
                deliver(Result<void>());
                return;
            }
            relaunch();
        });
        return;
    }
    checkHealth([self, deliver, relaunch](Health health) {
        if (!self)
            return;
        if (health.healthy && self->m_status == DiarizationServiceStatus::running) {
            self->applyHealth(health);
            deliver(Result<void>());
            return;
        }
        relaunch();
    });
}

// Returns without waiting for the child to end. The status is stopped at once, while the process
// goes through m_exiting, gets SIGTERM and, after the grace, SIGKILL. Callers waiting for a launch
// get startFailed first.
void DiarizationServiceManager::stopService()
{
    if (m_launching) {
        ++m_launchGeneration;
        m_launchQueued = false;
        finishLaunch(managerError(DiarizationServiceError::startFailed, QStringLiteral("启动服务失败: 服务已停止")));
    }
    if (childRunning()) {
        logLine(u"🛑", kDiarizationServiceManagerType, u"停止服务...");
        setStatus(DiarizationServiceStatus::stopped);
        // Out of m_process before the signal: the finished handler finds it in m_exiting and so
        // reports a wanted stop, not an unexpected exit.
        QProcess* p = std::exchange(m_process, nullptr);
        m_exiting.append(p);
        signalGroup(p, SIGTERM);
        // The process may end and be deleted before the grace is over, so the timer holds a
        // guarded pointer.
        QPointer<QProcess> guard(p);
        QTimer::singleShot(m_waits.stopGrace, this, [guard] {
            if (guard && guard->state() != QProcess::NotRunning)
                signalGroup(guard, SIGKILL);
        });
        setModelLoaded(false);
        return;
    }
    setStatus(DiarizationServiceStatus::stopped);
    setModelLoaded(false);
}

void DiarizationServiceManager::beginLaunch()
{
    m_launching = true;
    logLine(u"🚀", kDiarizationServiceManagerType, u"启动说话人分离服务...");
    setStatus(DiarizationServiceStatus::starting);
    if (!m_exiting.isEmpty()) {
        // Two services would compete for the port.
        m_launchQueued = true;
        return;
    }
    launchNow();
}

std::optional<QString> DiarizationServiceManager::findScriptPath() const
{
    struct Entry
    {
        QString path;
        QString label;
    };
    // Ordered by preference: the configured path comes before the installed one. When no data
    // directory is known, an explanatory entry takes its place so that the log still shows the
    // attempt.
    QList<Entry> entries;
    const QString configured = m_defaults.stringValue(scriptPathKey()).value_or(QString());
    if (!configured.isEmpty())
        entries.append({configured, QStringLiteral("设置 ") + scriptPathKey()});
    const QString installed = platform::AppPaths::installedDataDir();
    if (!installed.isEmpty())
        entries.append({installed + u'/' + scriptRelativePath(), QStringLiteral("安装的资源目录")});
    else
        entries.append({QStringLiteral("可执行文件路径未知"), QStringLiteral("安装的资源目录（未找到）")});

    logLine(u"🔍", kDiarizationServiceManagerType, u"查找脚本路径，尝试了以下路径：");
    QList<bool> exists;
    // The whole list is logged before a choice is made, so a log shows each candidate even if the
    // first one is used.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const bool present = QFileInfo::exists(entries[i].path);
        exists.append(present);
        logText(QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". [") + entries[i].label +
                QStringLiteral("] ") + entries[i].path + QStringLiteral(" ") +
                (present ? QStringLiteral("✅") : QStringLiteral("❌")));
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!exists[i])
            continue;
        QString why;
        // A refused script does not end the search; the next candidate still gets its turn.
        if (!safeToRun(entries[i].path, &why)) {
            logLine(u"❌", kDiarizationServiceManagerType, QStringLiteral("拒绝运行脚本: ") + entries[i].path + QStringLiteral(" (") + why +
                                      QStringLiteral(")"));
            continue;
        }
        logLine(u"✅", kDiarizationServiceManagerType, QStringLiteral("找到脚本: ") + entries[i].path);
        return entries[i].path;
    }
    logLine(u"❌", kDiarizationServiceManagerType, u"未找到脚本文件");
    logLine(u"💡", kDiarizationServiceManagerType, u"提示：请确保 SpeakerDiarization/start_diarization_service.sh 文件存在");
    return std::nullopt;
}

// Frees the port or finds it in use before a process is started. A recorded left-over is ended
// first, and this method runs again after that; then a healthy service on the port is adopted, and
// only without one does spawn start the script.
void DiarizationServiceManager::launchNow()
{
    m_launchQueued = false;
    // A new number for each pass, so callbacks that captured an earlier one stop at their first
    // test.
    const quint64 generation = ++m_launchGeneration;
    // A run of ours that died left its service behind: it holds the port.
    if (const qint64 stale = leftOverChild()) {
        logLine(u"🧹", kDiarizationServiceManagerType,
                QStringLiteral("结束上次运行留下的服务进程 (PID: ") + QString::number(stale) + QStringLiteral(")"));
        ::kill(static_cast<pid_t>(-stale), SIGTERM);
        waitForLeftOver(stale, generation, std::chrono::milliseconds(0));
        return;
    }
    // One that someone else started (or one that outlived our record of it)
    // and that answers is used as it is, instead of a second one that would
    // find the port taken.
    checkHealth([this, generation](Health health) {
        if (generation != m_launchGeneration || !m_launching)
            return;
        if (!health.healthy) {
            spawn(generation);
            return;
        }
        logLine(u"✅", kDiarizationServiceManagerType, u"端口上已有健康的说话人分离服务，直接使用");
        setStatus(DiarizationServiceStatus::running);
        applyHealth(health);
        finishLaunch(Result<void>());
    });
}

// Looks every 100 ms until the old process is gone, and carries the time waited along in its
// argument. With a grace of 250 ms, the step from 200 to 300 sends SIGKILL, and at 1300, the first
// step past 250 + 1000, it gives up and spawns anyway.
void DiarizationServiceManager::waitForLeftOver(qint64 pid, quint64 generation, std::chrono::milliseconds waited)
{
    QTimer::singleShot(kLeftOverStep, this, [this, pid, generation, waited] {
        if (generation != m_launchGeneration || !m_launching)
            return;
        const std::chrono::milliseconds now = waited + kLeftOverStep;
        if (!leftOverRunning(pid)) {
            // Without its record the process is no left-over any more, so launchNow goes on to the
            // health check this time.
            forgetChild(pid);
            // Ended: the launch goes on, with the port free.
            launchNow();
            return;
        }
        if (now >= m_waits.stopGrace + std::chrono::seconds(1)) {
            forgetChild(pid);
            logLine(u"⚠️", kDiarizationServiceManagerType, u"上次留下的服务进程未能结束");
            spawn(generation);
            return;
        }
        // Once, when the grace runs out.
        if (waited < m_waits.stopGrace && now >= m_waits.stopGrace)
            ::kill(static_cast<pid_t>(-pid), SIGKILL);
        waitForLeftOver(pid, generation, now);
    });
}

bool DiarizationServiceManager::leftOverRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No /proc entry means the process has ended and been reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // A zombie has let go of everything; its parent is gone, so nobody reaps it soon.
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

// Starts the script and returns; the signals connected here carry the launch on. Started leads to
// earlyExitTest, FailedToStart ends the launch at once, and finished cleans up, whichever way the
// process came to its end. A missing script fails before a process is created.
void DiarizationServiceManager::spawn(quint64 generation)
{
    const std::optional<QString> script = findScriptPath();
    if (!script) {
        logLine(u"❌", kDiarizationServiceManagerType, kScriptMissing);
        setStatus(DiarizationServiceStatus::error, kScriptMissing);
        finishLaunch(managerError(DiarizationServiceError::scriptNotFound, QStringLiteral("找不到说话人分离服务脚本")));
        return;
    }
    m_scriptPath = *script;
    // earlyExitTest quotes these buffers, so they must hold this child's output alone.
    m_childOut.clear();
    m_childErr.clear();
    auto* p = new QProcess(this);
    // Its own group, so a stop reaches whatever the script started.
    p->setChildProcessModifier([] { ::setsid(); });
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p] { forward(p, false); });
    connect(p, &QProcess::readyReadStandardError, this, [this, p] { forward(p, true); });
    connect(p, &QProcess::started, this, [this, p, generation] {
        if (generation != m_launchGeneration || p != m_process)
            return;
        setStatus(DiarizationServiceStatus::starting);
        // So that the next run can end it if this one dies first.
        recordChild(p->processId());
        logLine(u"✅", kDiarizationServiceManagerType, QStringLiteral("服务进程已启动 (PID: ") + QString::number(p->processId()) + QStringLiteral(")"));
        logLine(u"📝", kDiarizationServiceManagerType, QStringLiteral("脚本路径: ") + m_scriptPath);
        // Gives the script a moment to fail by itself, so that its own output can explain the
        // failure before the health attempts begin.
        QTimer::singleShot(m_waits.earlyExit, this, [this, generation] {
            if (generation == m_launchGeneration && m_launching)
                earlyExitTest();
        });
    });
    connect(p, &QProcess::errorOccurred, this, [this, p, generation](QProcess::ProcessError error) {
        // A process that failed to start emits no finished signal, so it is cleaned up here. The
        // other errors are left to the finished handler or are no end of the process.
        if (error != QProcess::FailedToStart || generation != m_launchGeneration || p != m_process)
            return;
        const QString text = p->errorString();
        logLine(u"❌", kDiarizationServiceManagerType, QStringLiteral("启动服务失败: ") + text);
        setStatus(DiarizationServiceStatus::error, text);
        m_process = nullptr;
        p->deleteLater();
        finishLaunch(managerError(DiarizationServiceError::startFailed, QStringLiteral("启动服务失败: ") + text));
    });
    // processId() is already 0 when finished arrives; the number saved at the start lets
    // forgetChild still match the record.
    auto pid = std::make_shared<qint64>(0);
    connect(p, &QProcess::started, this, [p, pid] { *pid = p->processId(); });
    connect(p, &QProcess::finished, this, [this, p, pid](int exitCode, QProcess::ExitStatus exitStatus) {
        // Takes what is left in the pipes before the process object can be deleted.
        forward(p, false);
        forward(p, true);
        forgetChild(*pid);
        // Ended by stopService. A queued launch may go on only when no other child is still
        // exiting.
        if (m_exiting.removeOne(p)) {
            logLine(u"✅", kDiarizationServiceManagerType, u"服务已停止");
            p->deleteLater();
            if (m_exiting.isEmpty() && m_launchQueued)
                launchNow();
            return;
        }
        if (p != m_process)
            return;
        const bool crashed = exitStatus == QProcess::CrashExit;
        logLine(u"❌", kDiarizationServiceManagerType,
                crashed ? QStringLiteral("服务进程意外退出（崩溃）")
                        : QStringLiteral("服务进程意外退出 (退出码: ") + QString::number(exitCode) + QStringLiteral(")"));
        // A launch in progress says why itself.
        if (m_launching)
            return;
        // Here the child ended by itself with no launch under way. During a launch m_process is
        // kept instead, because earlyExitTest and readinessAttempt look at its state.
        m_process = nullptr;
        p->deleteLater();
        setStatus(DiarizationServiceStatus::error, unexpectedExitText(exitCode, crashed));
        setModelLoaded(false);
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(portVariable(), QString::number(m_port));
    p->setProcessEnvironment(environment);
    // Set before start(): the started and errorOccurred handlers compare against m_process and
    // would otherwise ignore their own process, even for a failure reported from within start().
    m_process = p;
    p->start(QStringLiteral("/bin/bash"), {*script});
}

void DiarizationServiceManager::forward(QProcess* process, bool errorChannel)
{
    const QByteArray data = errorChannel ? process->readAllStandardError() : process->readAllStandardOutput();
    if (data.isEmpty())
        return;
    if (process == m_process) {
        QByteArray& kept = errorChannel ? m_childErr : m_childOut;
        // With 65000 bytes kept, a chunk of 1000 adds 65536 - 65000 = 536; later ones add nothing
        // but are still logged.
        if (kept.size() < kKeptOutput)
            kept.append(data.left(kKeptOutput - kept.size()));
    }
    // Bytes that are no valid UTF-8 are not logged, though they were kept above.
    const std::optional<QString> text = validUtf8(data);
    if (!text)
        return;
    QString line = *text;
    while (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (errorChannel)
        logLine(u"❌", kChildType, line);
    else
        logLine(u"📝", kChildType, line);
}

// Runs once, m_waits.earlyExit after the process started. A living child moves on to the health
// attempts; a dead one ends the launch with its own words, standard error before standard output.
// An error output of "port in use\n" gives "服务进程已退出: port in use".
void DiarizationServiceManager::earlyExitTest()
{
    if (childRunning()) {
        logLine(u"⏳", kDiarizationServiceManagerType, u"等待服务就绪...");
        readinessAttempt(1);
        return;
    }
    if (m_process) {
        forward(m_process, true);
        forward(m_process, false);
    }
    QString reason = QStringLiteral("服务进程已退出");
    const auto err = validUtf8(m_childErr);
    const auto out = validUtf8(m_childOut);
    if (err && !err->trimmed().isEmpty())
        reason += QStringLiteral(": ") + err->trimmed();
    else if (out && !out->trimmed().isEmpty())
        reason += QStringLiteral(": ") + out->trimmed();
    logLine(u"❌", kDiarizationServiceManagerType, reason);
    setStatus(DiarizationServiceStatus::error, reason);
    finishLaunch(managerError(DiarizationServiceError::startFailed, QStringLiteral("启动服务失败: ") + reason));
}

// Attempts count from 1 to kAttempts, with m_waits.retry between them. Each one first looks
// whether the child has ended, which saves the remaining attempts.
void DiarizationServiceManager::readinessAttempt(int attempt)
{
    const quint64 generation = m_launchGeneration;
    if (m_process && m_process->state() == QProcess::NotRunning) {
        const QString text = QStringLiteral("服务进程已退出（可能在启动过程中出错）");
        logLine(u"❌", kDiarizationServiceManagerType, text);
        setStatus(DiarizationServiceStatus::error, text);
        finishLaunch(managerError(DiarizationServiceError::serviceNotReady, QStringLiteral("服务未就绪: ") + text));
        return;
    }
    checkHealth([this, attempt, generation](Health health) {
        if (generation != m_launchGeneration || !m_launching)
            return;
        if (health.healthy) {
            logLine(u"✅", kDiarizationServiceManagerType, u"服务已就绪");
            setStatus(DiarizationServiceStatus::running);
            applyHealth(health);
            finishLaunch(Result<void>());
            return;
        }
        // The child is not ended here. A slow start may still succeed, and then monitorTick or
        // ensureServiceRunning adopts the service.
        if (attempt == kAttempts) {
            setStatus(DiarizationServiceStatus::error,
                      childRunning() ? QStringLiteral("服务进程在运行但无法连接（可能端口被占用或服务启动失败）")
                                     : QStringLiteral("服务进程已退出"));
            finishLaunch(managerError(DiarizationServiceError::serviceNotReady,
                                      QStringLiteral("服务未就绪: 服务在 ") + QString::number(kAttempts) +
                                          QStringLiteral(" 次尝试后仍未就绪")));
            return;
        }
        logLine(u"⏳", kDiarizationServiceManagerType,
                QStringLiteral("服务未就绪，等待 ") + QString::number(m_waits.retry.count() / 1000.0, 'f', 1) +
                    QStringLiteral(" 秒后重试 (") + QString::number(attempt) + QStringLiteral("/") +
                    QString::number(kAttempts) + QStringLiteral(")..."));
        if (attempt <= 3)
            logLine(u"💡", kDiarizationServiceManagerType, u"提示：首次启动可能需要下载模型（约 500MB），请耐心等待...");
        QTimer::singleShot(m_waits.retry, this, [this, attempt, generation] {
            if (generation == m_launchGeneration && m_launching)
                readinessAttempt(attempt + 1);
        });
    });
}

// Ends the launch for everyone waiting. The flag is cleared and the list is taken out before the
// first callback runs, because a callback may ask for the service again; what it adds belongs to
// the next launch and must not be answered with this result.
void DiarizationServiceManager::finishLaunch(const Result<void>& result)
{
    m_launching = false;
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto& done : waiters)
        done(result);
}

// Asks /health and passes the answer on; it changes no status itself. Status 200 alone makes the
// service healthy, even with a body that is no JSON, in which case both other fields stay false.
// Any other reply, or none, gives a Health that is false throughout.
void DiarizationServiceManager::checkHealth(std::function<void(Health)> then)
{
    platform::HttpCall call;
    call.url = QUrl(m_serviceUrl.toString() + QStringLiteral("/health"));
    call.timeout = std::chrono::milliseconds(kHealthTimeoutMs);
    // A redirect is not followed, so it counts as not healthy.
    call.maxRedirects = 0;
    m_http->start(call, this, [then = std::move(then)](platform::HttpResult result) {
        Health health;
        if (result.httpReply && result.status == 200) {
            health.healthy = true;
            const QJsonDocument doc = QJsonDocument::fromJson(result.body);
            const QJsonValue loaded = doc.object().value(QStringLiteral("model_loaded"));
            health.modelLoaded = doc.isObject() && loaded.isBool() && loaded.toBool();
            // Ours says how it tells speakers apart without a model.
            health.builtInMethod = !health.modelLoaded &&
                                   doc.object().value(QStringLiteral("features")).toString() ==
                                       QStringLiteral("cepstral-statistics");
        }
        then(health);
    });
}

void DiarizationServiceManager::adoptLateAnswer(const Health& health)
{
    logLine(u"✅", kDiarizationServiceManagerType, u"服务已就绪");
    setStatus(DiarizationServiceStatus::running);
    applyHealth(health);
}

// Two jobs, one check at a time: in the error status it looks for a late answer from a child still
// alive, and in the running status it notices a service that has gone silent. The second job also
// covers an adopted service that has no QProcess here to report its end.
void DiarizationServiceManager::monitorTick()
{
    // A child of ours that was not ready in time may answer later.
    if (m_status == DiarizationServiceStatus::error && !m_launching && childRunning() && !m_monitorCheckRunning) {
        m_monitorCheckRunning = true;
        checkHealth([this](Health health) {
            m_monitorCheckRunning = false;
            if (health.healthy && m_status == DiarizationServiceStatus::error && !m_launching && childRunning())
                adoptLateAnswer(health);
        });
        return;
    }
    // A single-threaded service busy with our audio cannot answer.
    if (m_status != DiarizationServiceStatus::running || m_launching || m_requestsInFlight > 0 ||
        m_monitorCheckRunning)
        return;
    m_monitorCheckRunning = true;
    checkHealth([this](Health health) {
        m_monitorCheckRunning = false;
        // A request may have begun while the check was on its way, so a missing answer would prove
        // nothing.
        if (m_status != DiarizationServiceStatus::running || m_launching || m_requestsInFlight > 0)
            return;
        if (health.healthy) {
            applyHealth(health);
        } else {
            // Only the status changes; a child that still runs is not ended. Further ticks skip
            // the stopped status, and the next ensureServiceRunning asks such a child again before
            // it launches a new one.
            setStatus(DiarizationServiceStatus::stopped);
            setModelLoaded(false);
        }
    });
}

} // namespace tarno::meeting
