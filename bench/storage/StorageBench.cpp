// Prints what one small settings change and one appended chat message cost
// the GUI thread with 1, 10 and 50 MB of records, and when each is on disk.
#include "chat/ChatManager.h"
#include "platform/AtomicFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

using namespace tarno;

namespace {

constexpr int kMessagesPerSession = 250;
constexpr int kContentLength = 1000;
constexpr int kSamples = 15;
constexpr double kGuiTargetMs = 2.0;

double msSince(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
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
    struct stat st{};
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
    return chat::ChatMessage::make(session, chat::ChatMessageRole::user, text, chat::ChatMessageContentType::text);
}

void runOne(int megabytes)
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
            session = chat.createSession(QStringLiteral("会话 %1").arg(n / kMessagesPerSession), QStringLiteral("m")).id;
        chat.addMessage(message(session, n));
    }
    chat.flush();
    const qint64 stored = fileSize(messagesPath) +
                          fileSize(defaults.recordsDirectory() + u'/' +
                                   platform::RecordArrayStorage::fileNameFor(chat::ChatManager::sessionsStorageKey()));

    // One small settings change: the setter and the next turn of the event
    // loop, which hands the snapshot to the writer; then until it is on disk.
    const auto writer = platform::AtomicFileWriter::forPath(defaults.filePath(), QStringLiteral("bench"));
    std::vector<double> settingGui;
    std::vector<double> settingDisk;
    bool onlySettings = true;
    for (int i = 0; i < kSamples; ++i) {
        const auto before = identities(defaults);
        QElapsedTimer timer;
        timer.start();
        defaults.setBool(QStringLiteral("enableVoiceInput"), i % 2 == 0);
        QCoreApplication::processEvents();
        settingGui.push_back(msSince(timer));
        writer->wait();
        settingDisk.push_back(msSince(timer));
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
    std::vector<double> chatDisk;
    for (int i = 0; i < kSamples; ++i) {
        QElapsedTimer timer;
        timer.start();
        chat.addMessage(message(session, messages + i));
        appendGui.push_back(msSince(timer));
        QElapsedTimer saveTimer;
        saveTimer.start();
        chat.save();
        saveGui.push_back(msSince(saveTimer));
        chat.flush();
        chatDisk.push_back(msSince(saveTimer));
    }
    // While the writers still hold the last snapshot, the next append
    // copies what it changes: the costliest case for the GUI thread.
    std::vector<double> busyGui;
    for (int i = 0; i < kSamples; ++i) {
        chat.save();
        QElapsedTimer timer;
        timer.start();
        chat.addMessage(message(session, messages + kSamples + i));
        busyGui.push_back(msSince(timer));
    }
    chat.flush();

    const double worstGui =
        std::max({maximum(settingGui), maximum(appendGui) + maximum(saveGui), maximum(busyGui)});
    std::printf("%d MB of records (chat files %.1f MB, %d messages in %d sessions)\n", megabytes,
                static_cast<double>(stored) / 1e6, messages + 2 * kSamples,
                static_cast<int>(chat.sessions().size()));
    std::printf("  small settings change: GUI thread %.3f ms (max %.3f), on disk after %.2f ms (max %.2f)\n",
                median(settingGui), maximum(settingGui), median(settingDisk), maximum(settingDisk));
    std::printf("  small settings change writes only defaults.json: %s\n", onlySettings ? "yes" : "NO");
    std::printf("  appended chat message: GUI thread %.3f ms append + %.3f ms save (max %.3f + %.3f), "
                "%.3f ms append while a write runs (max %.3f)\n",
                median(appendGui), median(saveGui), maximum(appendGui), maximum(saveGui), median(busyGui),
                maximum(busyGui));
    std::printf("  appended chat message on disk %.1f ms after the 2 s debounce ends (max %.1f)\n",
                median(chatDisk), maximum(chatDisk));
    std::printf("  GUI thread at most %.3f ms: target <= %.0f ms %s\n", worstGui, kGuiTargetMs,
                worstGui <= kGuiTargetMs ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const int megabytes : {1, 10, 50})
        runOne(megabytes);
    return 0;
}
