/*
 * Provides the shared thread pool for media work and the flag by which a job learns that its
 * context is gone.
 */
#include "video/MediaJob.h"

#include <QThread>

namespace tarno::video {

QThreadPool& mediaPool()
{
    static QThreadPool* pool = [] {
        // Never deleted, so no static destructor waits for running jobs at exit.
        auto* p = new QThreadPool;
        // FFmpeg's decoders bring their own threads.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

JobLifetime::JobLifetime(QObject* context)
{
    if (!context)
        return;
    // Shared with the connection and each callback, so it outlives this object.
    m_gone = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(
        context, &QObject::destroyed, context,
        [gone = m_gone] { gone->store(true, std::memory_order_release); }, Qt::DirectConnection);
}

std::function<bool()> JobLifetime::keepGoing() const
{
    return [gone = m_gone] { return !gone || !gone->load(std::memory_order_acquire); };
}

} // namespace tarno::video
