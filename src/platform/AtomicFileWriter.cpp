/*
 * Gives each path one writer through a process-wide registry of weak pointers, so everyone saving
 * a file shares one queue. submit adds a job and starts run on the pool if it is idle; run takes
 * the whole queue, settles all but the newest job as superseded, writes that one and looks again
 * until the queue is empty. m_mutex guards the queue and the running and failure state, and wait
 * sleeps on m_settled until run goes idle. writeAtomically uses none of this state and can be
 * called alone.
 */
#include "platform/AtomicFileWriter.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarno::platform {
namespace {

// Never destroyed: a writer may still end on a pool thread while the
// process's statics go away.
std::mutex& registryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

QHash<QString, std::weak_ptr<AtomicFileWriter>>& registry()
{
    static auto* writers = new QHash<QString, std::weak_ptr<AtomicFileWriter>>;
    return *writers;
}

// Destroyed at exit, which waits for a write still running.
QThreadPool& writerPool()
{
    static QThreadPool pool;
    // A static initialiser runs once even when several threads arrive together, so the limit is
    // set before the pool is first handed out.
    static const bool configured = [] {
        pool.setMaxThreadCount(4);
        return true;
    }();
    (void)configured;
    return pool;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::shared_ptr<AtomicFileWriter> AtomicFileWriter::forPath(const QString& path, const QString& logType)
{
    // One key for each spelling of a path: /a/../b.json and /b.json share a writer. Symbolic links
    // are not resolved.
    const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::lock_guard lock(registryMutex());
    std::weak_ptr<AtomicFileWriter>& slot = registry()[key];
    if (auto writer = slot.lock())
        return writer;
    std::shared_ptr<AtomicFileWriter> writer(new AtomicFileWriter(key, logType));
    slot = writer;
    return writer;
}

AtomicFileWriter::AtomicFileWriter(QString path, QString logType)
    : m_path(std::move(path)), m_logType(std::move(logType))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    std::lock_guard lock(registryMutex());
    const auto it = registry().constFind(m_path);
    // Between the last reference going and this lock, forPath may have put a new writer in the
    // slot; only an expired entry may be erased. The last reference must never be dropped with the
    // registry mutex held, since this destructor locks it.
    if (it != registry().constEnd() && it->expired())
        registry().erase(it);
}

void AtomicFileWriter::submit(Encode encode, Done done)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(Job{std::move(encode), std::move(done)});
    // run clears m_running under the same mutex and only with an empty queue, so a job added here
    // is either seen by the current run or starts a new one.
    if (!m_running)
        start();
}

void AtomicFileWriter::start()
{
    m_running = true;
    // The task keeps this writer alive until its queue is empty, so no
    // second writer of the same path can appear meanwhile.
    writerPool().start([self = shared_from_this()] { self->run(); });
}

// Must not be called from an Encode or Done of this writer: run is still busy then and would wait
// for itself.
bool AtomicFileWriter::wait()
{
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return !m_running && m_queue.empty(); });
    return !m_lastFailed;
}

bool AtomicFileWriter::flush()
{
    if (wait())
        return true;
    {
        std::lock_guard lock(m_mutex);
        // Looked at again under the lock, because another thread may have submitted since wait
        // returned; its newer snapshot then takes the place of the retry. The job gets a copy of
        // the bytes, so m_failedBytes remains if this attempt fails too.
        if (m_failedBytes && m_queue.empty() && !m_running) {
            m_queue.push_back(Job{[bytes = *m_failedBytes] { return std::optional<QByteArray>(bytes); }, {}});
            start();
        }
    }
    return wait();
}

// A newer snapshot can supersede these bytes before they start, and the result then speaks for
// that newer write.
bool AtomicFileWriter::writeNow(QByteArray bytes)
{
    submit([bytes = std::move(bytes)] { return std::optional<QByteArray>(bytes); });
    return wait();
}

void AtomicFileWriter::run()
{
    for (;;) {
        std::vector<Job> jobs;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                m_running = false;
                m_settled.notify_all();
                return;
            }
            // Jobs submitted from here on gather in the emptied queue for the next round.
            jobs.swap(m_queue);
        }
        // Only the newest snapshot matters; the older ones are freed here,
        // off their owner's thread.
        for (std::size_t i = 0; i + 1 < jobs.size(); ++i) {
            if (jobs[i].done)
                jobs[i].done(Outcome::superseded);
        }
        // Happens once, before the first write of this writer, so its own temporary file cannot be
        // among those removed.
        if (!m_leftoversChecked) {
            m_leftoversChecked = true;
            removeLeftovers();
        }
        Job& job = jobs.back();
        // Runs without m_mutex, so submit does not block during a long encode. With no bytes the
        // outcome stays skipped, and m_lastFailed keeps the result of the write before.
        std::optional<QByteArray> bytes = job.encode ? job.encode() : std::nullopt;
        Outcome outcome = Outcome::skipped;
        if (bytes) {
            QString error;
            const bool ok = writeAtomically(m_path, *bytes, &error);
            if (!ok) {
                logLine(u"❌", m_logType,
                        QStringLiteral("无法写入 ") + m_path + QStringLiteral(": ") + error +
                            QStringLiteral("，下次保存时重试"));
            }
            std::lock_guard lock(m_mutex);
            m_lastFailed = !ok;
            if (ok)
                m_failedBytes.reset();
            else
                m_failedBytes = std::move(*bytes);
            outcome = ok ? Outcome::written : Outcome::failed;
        }
        // Called with the mutex released, so it may submit again, and before run goes idle, so
        // wait returns only after it.
        if (job.done)
            job.done(outcome);
        jobs.clear();
    }
}

void AtomicFileWriter::removeLeftovers()
{
    // Temporary files of a write that never finished (the process died).
    const QFileInfo info(m_path);
    QDir dir = info.absoluteDir();
    // The six question marks match what mkostemp puts for its X's, as in ".defaults.json.aB3xYz".
    // The leading dot makes the Hidden filter necessary.
    const QStringList names = dir.entryList({u'.' + info.fileName() + QStringLiteral(".??????")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        dir.remove(name);
}

bool AtomicFileWriter::writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const auto fail = [error](const QString& what, int code) {
        if (error)
            *error = what + QStringLiteral(" (") + errnoText(code) + u')';
        return false;
    };
    if (!AppPaths::ensurePrivateDir(folder))
        return fail(QStringLiteral("无法创建文件夹"), errno);

    // rename replaces a file atomically only within one file system, hence the same folder.
    // mkostemp writes the final name into this buffer, which rename and unlink use later.
    QByteArray temp = QFile::encodeName(folder) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("无法创建临时文件"), errno);

    // Empty while all has gone well. The first failure fills it, which skips the remaining steps,
    // and errno is saved at once because later calls may overwrite it.
    QString step;
    int code = 0;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        step = QStringLiteral("无法设置权限");
        code = errno;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take less than it was offered: of 10000 bytes with 4096 taken, the next round
    // offers the other 5904. An interrupted call is simply repeated.
    while (step.isEmpty() && left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            step = QStringLiteral("写入失败");
            code = errno;
            break;
        }
        data += n;
        left -= n;
    }
    // The bytes must be on disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    if (step.isEmpty() && ::fsync(fd) != 0) {
        step = QStringLiteral("同步失败");
        code = errno;
    }
    // Runs after a failure too, to release the descriptor, but its own error counts only when
    // nothing failed earlier.
    if (::close(fd) != 0 && step.isEmpty()) {
        step = QStringLiteral("关闭失败");
        code = errno;
    }
    if (step.isEmpty() && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        step = QStringLiteral("无法替换文件");
        code = errno;
    }
    // The file under its real name has not been touched on this path; only the temporary one goes.
    if (!step.isEmpty()) {
        ::unlink(temp.constData());
        return fail(step, code);
    }
    // The new name is durable only once the folder is synced too.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace tarno::platform
