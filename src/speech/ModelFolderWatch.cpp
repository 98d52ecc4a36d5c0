/*
 * Polls a folder on a timer and has it inspected on a worker thread once the stamps of its files
 * have held still from one tick to the next. The tick compares fresh stamps with those of the
 * previous tick and of the last look, while start() and refresh() skip that wait. At most one look
 * runs at a time; requests made meanwhile collapse into a single further one.
 */
#include "speech/ModelFolderWatch.h"

#include "platform/TimeScale.h"

#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace tarno::speech {
namespace {

constexpr int kPollMs = 400;

} // namespace

ModelFolderWatch::ModelFolderWatch(std::function<QString()> folder, RecognizerConfig config, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_config(std::move(config))
{
    connect(&m_timer, &QTimer::timeout, this, &ModelFolderWatch::poll);
}

ModelFolderWatch::~ModelFolderWatch() = default;

void ModelFolderWatch::start()
{
    m_timer.start(platform::TimeScale::scaled(kPollMs));
    refresh();
}

void ModelFolderWatch::stop()
{
    m_timer.stop();
}

void ModelFolderWatch::refresh()
{
    const QString folder = m_folder();
    const Stamps now = stamps(folder);
    m_lastStamps = now;
    look(folder, now);
}

ModelFolderWatch::Stamps ModelFolderWatch::stamps(const QString& folder) const
{
    Stamps result;
    const QDir dir(folder);
    // The fixed order lets two lists be compared entry by entry. An empty folder gives three empty
    // entries, because QDir would take an empty path as the current directory.
    for (const QString& name : {QStringLiteral("model.onnx"), QStringLiteral("tokens.json"), QStringLiteral("am.mvn")})
        result.append(folder.isEmpty() ? std::nullopt : platform::FileStamp::of(dir.filePath(name)));
    return result;
}

void ModelFolderWatch::poll()
{
    const QString folder = m_folder();
    const Stamps now = stamps(folder);
    const bool still = now == m_lastStamps;
    m_lastStamps = now;
    // With stamps A, B, B, the tick that first sees B waits, the next one looks, and later ones
    // find B already in m_lookedStamps.
    if (still && (folder != m_lookedFolder || now != m_lookedStamps))
        look(folder, now);
}

void ModelFolderWatch::look(const QString& folder, const Stamps& stamps)
{
    if (m_looking) {
        // The arguments are dropped: the refresh() after the running look reads the folder and
        // stamps anew.
        m_lookAgain = true;
        return;
    }
    m_looking = true;
    m_lookedFolder = folder;
    m_lookedStamps = stamps;
    auto* watcher = new QFutureWatcher<ModelFolderState>(this);
    connect(watcher, &QFutureWatcher<ModelFolderState>::finished, this, [this, watcher] {
        const ModelFolderState state = watcher->result();
        watcher->deleteLater();
        // Cleared before the signals, so a slot that calls refresh() starts a look directly.
        m_looking = false;
        const bool changed = !m_state || *m_state != state;
        m_state = state;
        if (changed)
            Q_EMIT stateChanged();
        Q_EMIT looked();
        if (std::exchange(m_lookAgain, false))
            refresh();
    });
    watcher->setFuture(
        QtConcurrent::run([folder, config = m_config] { return inspectModelFolder(folder, config); }));
}

} // namespace tarno::speech
