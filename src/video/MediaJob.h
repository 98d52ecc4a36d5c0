#pragma once

#include "platform/GuardedCallback.h"
#include "platform/Result.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace tarno::video {

// The engine's media threads: decoding and encoding run here, never on the
// GUI thread.
QThreadPool& mediaPool();

// Whether the context of a job still exists; a job checks it before each
// frame or request and stops once it is gone.
class JobLifetime final
{
public:
    // Watches context (on its thread); a null context never goes.
    explicit JobLifetime(QObject* context);
    JobLifetime() = default;

    bool contextGone() const { return m_gone && m_gone->load(std::memory_order_acquire); }
    // What blocking cores take: true to go on.
    std::function<bool()> keepGoing() const;

private:
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// Runs work on the media pool and hands its result to done on the context's
// thread (dropped once the context is gone). Callbacks that work calls
// through guarded() keep their order before the result.
template <class T>
void runMediaJob(QObject* context, std::function<Result<T>(const JobLifetime&)> work,
                 std::function<void(Result<T>)> done)
{
    JobLifetime lifetime(context);
    auto report = platform::guarded<Result<T>>(context, std::move(done));
    mediaPool().start([lifetime, work = std::move(work), report = std::move(report)] {
        if (lifetime.contextGone())
            return;
        report(work(lifetime));
    });
}

} // namespace tarno::video
