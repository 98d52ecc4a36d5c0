// Prints what one small settings change and one appended chat message cost
// the GUI thread with 1, 10 and 50 MB of records, and when each is on disk;
// then the verdict at 50 MB: every step, the append that lands as a save
// starts included, within 1 ms of GUI-thread time.
#include "../Verdict.h"

#include "chat/ChatManager.h"
#include "platform/Allocator.h"
#include "platform/AtomicFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tarno;

namespace {

constexpr int kMessagesPerSession = 1000; // the most a session keeps
constexpr int kContentLength = 1000;
constexpr int kSamples = 15;
constexpr double kGuiTargetMs = 1.0;

double msSince(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Nanoseconds this thread waited on a run queue while it could have run:
// the time other threads and processes held its core.
double runQueueMs()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields.at(1).toDouble() / 1e6 : 0;
}

// One GUI-thread step: its wall time, and that time without the stretches it
// sat on a run queue, which is what it cost the GUI thread (a wait on the
// writer counts; a compiler holding the core does not). stop() ends it.
class GuiStep final
{
public:
    GuiStep() : m_queued(runQueueMs()) { m_timer.start(); }
    void stop()
    {
        m_wall = msSince(m_timer);
        m_own = std::max(0.0, m_wall - (runQueueMs() - m_queued));
    }
    double wallMs() const { return m_wall; }
    double ownMs() const { return m_own; }
    // Since the start, stopped or not.
    double elapsedMs() const { return msSince(m_timer); }

private:
    QElapsedTimer m_timer;
    double m_queued;
    double m_wall = 0;
    double m_own = 0;
};

struct Worst
{
    double own = 0;
    double wall = 0;
    void add(const GuiStep& step)
    {
        own = std::max(own, step.ownMs());
        wall = std::max(wall, step.wallMs());
    }
};

// The worst GUI-thread step at each size: every step, and the append that
// lands as a save starts.
struct Figures
{
    Worst every;
    Worst racing;
};

// The calling thread's own CPU time: what it spent, without the time other
// processes held the core.
double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// Inode and change time: every atomic write puts a new file in place.
QString identity(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

QHash<QString, QString> identities(const platform::DefaultsStore& defaults)
{
    QHash<QString, QString> out;
    out.insert(defaults.filePath(), identity(defaults.filePath()));
    const QDir records(defaults.recordsDirectory());
    for (const QString& name : records.entryList(QDir::Files | QDir::Hidden))
        out.insert(records.filePath(name), identity(records.filePath(name)));
    return out;
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

chat::ChatMessage message(const QUuid& session, int n)
{
    QString text = QStringLiteral("消息 %1 ").arg(n);
    while (text.size() < kContentLength)
        text += QStringLiteral("the quick brown fox jumps over the lazy dog ");
    text.truncate(kContentLength);
    return chat::ChatMessage::make(session, chat::ChatMessageRole::user, text,
                                   chat::ChatMessageContentType::text);
}

Figures runOne(int megabytes)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    for (int i = 0; i < 40; ++i)
        defaults.setString(QStringLiteral("setting%1").arg(i), QStringLiteral("value %1").arg(i));
    defaults.flush();

    chat::ChatManager chat(defaults);
    chat.flush(); // waits for the (empty) load
    const QString messagesPath =
        defaults.recordsDirectory() + u'/' +
        platform::RecordArrayStorage::fileNameFor(chat::ChatManager::messagesStorageKey());
    // About 1.2 kB of JSON per message.
    const qint64 target = qint64(megabytes) * 1000 * 1000;
    const int messages = static_cast<int>(target / 1200);
    QUuid session;
    for (int n = 0; n < messages; ++n) {
        if (n % kMessagesPerSession == 0)
            session = chat.createSession(QStringLiteral("会话 %1").arg(n / kMessagesPerSession),
                                         QStringLiteral("m"))
                          .id;
        chat.addMessage(message(session, n));
    }
    chat.flush();
    const qint64 stored =
        fileSize(messagesPath) +
        fileSize(defaults.recordsDirectory() + u'/' +
                 platform::RecordArrayStorage::fileNameFor(chat::ChatManager::sessionsStorageKey()));

    // One small settings change: the setter and the next turn of the event
    // loop, which hands the snapshot to the writer; then until it is on disk.
    Figures figures;
    const auto writer = platform::AtomicFileWriter::forPath(defaults.filePath(), QStringLiteral("bench"));
    std::vector<double> settingGui;
    std::vector<double> settingCpu;
    std::vector<double> settingDisk;
    bool onlySettings = true;
    for (int i = 0; i < kSamples; ++i) {
        const auto before = identities(defaults);
        const double cpu = threadCpuMs();
        GuiStep step;
        defaults.setBool(QStringLiteral("enableVoiceInput"), i % 2 == 0);
        QCoreApplication::processEvents();
        step.stop();
        figures.every.add(step);
        settingCpu.push_back(threadCpuMs() - cpu);
        settingGui.push_back(step.ownMs());
        writer->wait();
        settingDisk.push_back(step.elapsedMs());
        const auto after = identities(defaults);
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const bool changed = before.value(it.key()) != it.value();
            if (changed != (it.key() == defaults.filePath()))
                onlySettings = false;
        }
    }

    // One appended message: the append itself, then the save the debounce
    // would run; then until both chat files are on disk.
    std::vector<double> appendGui;
    std::vector<double> saveGui;
    std::vector<double> chatCpu;
    std::vector<double> chatDisk;
    for (int i = 0; i < kSamples; ++i) {
        const chat::ChatMessage next = message(session, messages + i);
        const double cpu = threadCpuMs();
        GuiStep append;
        chat.addMessage(next);
        append.stop();
        figures.every.add(append);
        appendGui.push_back(append.ownMs());
        GuiStep save;
        chat.save();
        save.stop();
        figures.every.add(save);
        chatCpu.push_back(threadCpuMs() - cpu);
        saveGui.push_back(save.ownMs());
        chat.flush();
        chatDisk.push_back(save.elapsedMs());
    }
    // An append while the write runs (the writer has copied the snapshot
    // out), and one at the very moment of the save, before it has: the
    // costliest case, where the append changes what the writer is reading.
    std::vector<double> busyGui;
    std::vector<double> busyCpu;
    std::vector<double> racingGui;
    std::vector<double> racingWall;
    std::vector<double> racingCpu;
    for (int i = 0; i < 2 * kSamples; ++i) {
        const bool racing = i % 2 == 1;
        chat.save();
        if (!racing)
            QThread::msleep(50);
        const chat::ChatMessage next = message(session, messages + kSamples + i);
        const double cpu = threadCpuMs();
        GuiStep append;
        chat.addMessage(next);
        append.stop();
        (racing ? racingCpu : busyCpu).push_back(threadCpuMs() - cpu);
        (racing ? racingGui : busyGui).push_back(append.ownMs());
        if (racing)
            racingWall.push_back(append.wallMs());
        figures.every.add(append);
        if (racing)
            figures.racing.add(append);
        chat.flush();
    }
    chat.flush();

    std::printf("%d MB of records (chat files %.1f MB, %d messages in %d sessions)\n", megabytes,
                static_cast<double>(stored) / 1e6, messages + 2 * kSamples,
                static_cast<int>(chat.sessions().size()));
    std::printf("  small settings change: GUI thread %.3f ms (max %.3f), on disk after %.2f ms (max %.2f)\n",
                median(settingGui), maximum(settingGui), median(settingDisk), maximum(settingDisk));
    std::printf("  small settings change writes only defaults.json: %s\n", onlySettings ? "yes" : "NO");
    std::printf("  appended chat message: GUI thread %.3f ms append + %.3f ms save (max %.3f + %.3f)\n",
                median(appendGui), median(saveGui), maximum(appendGui), maximum(saveGui));
    std::printf("  append while a write runs: %.3f ms (max %.3f); as a save starts: %.3f ms (max %.3f, "
                "wall max %.3f)\n",
                median(busyGui), maximum(busyGui), median(racingGui), maximum(racingGui), maximum(racingWall));
    std::printf("  appended chat message on disk %.1f ms after the 2 s debounce ends (max %.1f)\n",
                median(chatDisk), maximum(chatDisk));
    std::printf("  GUI thread CPU time, max: settings change %.3f ms, append and save %.3f ms, "
                "append while a write runs %.3f ms, append as a save starts %.3f ms\n",
                maximum(settingCpu), maximum(chatCpu), maximum(busyCpu), maximum(racingCpu));
    std::printf("  GUI thread at most %.3f ms (wall %.3f ms, run-queue waits left out)\n", figures.every.own,
                figures.every.wall);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's main sets it up: one malloc arena for every thread.
    platform::tuneAllocator();
    QCoreApplication app(argc, argv);
    // Wall times suffer when other processes hold the cores; CPU times do not.
    double load[3] = {};
    if (::getloadavg(load, 3) > 0)
        std::printf("load average %.1f on %d cores\n", load[0], QThread::idealThreadCount());
    Figures small;
    Figures large;
    for (const int megabytes : {1, 10, 50}) {
        const Figures figures = runOne(megabytes);
        if (megabytes == 1)
            small = figures;
        large = figures;
    }
    const auto ms = [](double v) { return QString::number(v, 'f', 3) + QStringLiteral(" ms"); };
    bench::benchVerdict(QStringLiteral("storage: append as a save starts <= 1 ms GUI thread, worst at 50 MB"),
                 ms(large.racing.own) + QStringLiteral(" (wall ") + ms(large.racing.wall) + u')',
                 QStringLiteral("the same at 1 MB ") + ms(small.racing.own), large.racing.own <= kGuiTargetMs);
    bench::benchVerdict(QStringLiteral("storage: every GUI-thread step <= 1 ms worst at 50 MB"),
                 ms(large.every.own) + QStringLiteral(" (wall ") + ms(large.every.wall) + u')',
                 QStringLiteral("the same at 1 MB ") + ms(small.every.own), large.every.own <= kGuiTargetMs);
    return 0;
}
