#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarno::platform {

// The one writer of one file in this process: snapshots handed to it are
// encoded and written off the caller's thread, one after another in the
// order they came, each atomically (a temporary file in the same folder,
// synced, renamed over the file, the folder synced). A snapshot that has not
// started when a newer one arrives is dropped, so an older one never lands
// over a newer one. A write that fails is logged and kept: the next snapshot
// replaces it, and flush() tries it again.
class AtomicFileWriter final : public std::enable_shared_from_this<AtomicFileWriter>
{
public:
    // Runs on the writer's thread; none means "write nothing this time".
    using Encode = std::function<std::optional<QByteArray>()>;
    enum class Outcome
    {
        written,
        superseded,
        skipped,
        failed
    };
    // Runs on the writer's thread once the snapshot is settled.
    using Done = std::function<void(Outcome)>;

    // The writer of path, shared by everything in the process that writes
    // it; logType names the first owner in log lines.
    static std::shared_ptr<AtomicFileWriter> forPath(const QString& path, const QString& logType);

    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    QString path() const { return m_path; }

    void submit(Encode encode, Done done = {});
    // Blocks until everything handed over is settled. True unless the
    // newest write failed.
    bool wait();
    // wait(), and a failed newest write is tried once more first.
    bool flush();
    // Writes bytes through this writer and waits for them.
    bool writeNow(QByteArray bytes);

    // The atomic write itself, on the calling thread. The folder is made
    // (0700) when missing; the file gets mode 0600.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

private:
    struct Job
    {
        Encode encode;
        Done done;
    };

    AtomicFileWriter(QString path, QString logType);
    // With m_mutex held.
    void start();
    void run();
    void removeLeftovers();

    const QString m_path;
    const QString m_logType;
    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::vector<Job> m_queue;
    bool m_running = false;
    bool m_lastFailed = false;
    // The newest failed write, until a newer one lands.
    std::optional<QByteArray> m_failedBytes;
    // Touched by run() only, which never runs twice at once.
    bool m_leftoversChecked = false;
};

} // namespace tarno::platform
