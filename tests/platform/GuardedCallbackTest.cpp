/*
 * Tests callbacks bound to a context object. Calling a binding queues the work for the context's
 * thread, or for the binding thread if there is no context, and a destroyed context drops it. The
 * tests therefore run the event loop after calling and only then look at the results, which the
 * callbacks write into locals captured by reference.
 */
#include "platform/GuardedCallback.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace tarno::platform;

namespace {

// A thread running its own event loop, with an object living on it.
class LoopThread
{
public:
    LoopThread()
    {
        m_thread.start();
        m_object = new QObject;
        // The object is created without a parent on the calling thread, as moveToThread requires,
        // and handed over from there.
        m_object->moveToThread(&m_thread);
    }
    ~LoopThread()
    {
        // The object lives on the other thread, so its deletion is posted there. The wait below
        // keeps the QThread from being destroyed while it runs.
        QMetaObject::invokeMethod(m_object, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }
    QObject* object() const { return m_object; }
    QThread* thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject* m_object = nullptr;
};

TEST(GuardedCallbackTest, ANullContextIsNoGuardButTheCallIsStillQueued)
{
    std::vector<int> got;
    QThread* ranOn = nullptr;
    const auto report = guarded<int>(nullptr, [&](int v) {
        got.push_back(v);
        ranOn = QThread::currentThread();
    });
    report(1);
    report(2);
    EXPECT_TRUE(got.empty()) << "never inside the call that makes it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 5000));
    EXPECT_EQ(got, (std::vector<int>{1, 2})) << "in the order made";
    EXPECT_EQ(ranOn, QThread::currentThread()) << "on the thread that made the binding";
}

TEST(GuardedCallbackTest, AContextDestroyedBeforeDeliveryDropsTheCall)
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    const auto report = guarded<int>(context.get(), [&](int) { ++calls; });
    report(1); // queued, then the context goes
    context.reset();
    report(2); // made after it went
    // A later call of a live binding shows the queue has been worked through.
    QObject witness;
    bool flushed = false;
    guarded<>(&witness, [&] { flushed = true; })();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flushed; }, 5000));
    EXPECT_EQ(calls, 0);
}

TEST(GuardedCallbackTest, CallsFromAWorkerRunOnTheContextsThread)
{
    QObject context;
    std::atomic<int> sum = 0;
    std::atomic<bool> wrongThread = false;
    const auto report = guarded<int>(&context, [&](int v) {
        if (QThread::currentThread() != context.thread())
            wrongThread = true;
        sum += v;
    });
    // The worker holds its own copy of the binding.
    std::thread worker([report] {
        for (int i = 1; i <= 100; ++i)
            report(i);
    });
    // The worker's calls stay queued until qWaitFor runs the loop of this thread. Their sum is 1 +
    // 2 + ... + 100 = 5050.
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sum == 5050; }, 5000));
    EXPECT_FALSE(wrongThread);

    // A context on another thread gets its calls there, whoever binds.
    LoopThread loop;
    std::atomic<QThread*> ranOn = nullptr;
    const auto there = guarded<>(loop.object(), [&] { ranOn = QThread::currentThread(); });
    there();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn != nullptr; }, 5000));
    EXPECT_EQ(ranOn.load(), loop.thread());
}

TEST(GuardedCallbackTest, AContextDestroyedWhileAWorkerDeliversGetsNothingAfterwards)
{
    // The clash between destruction and delivery depends on timing, so it is tried 20 times.
    for (int round = 0; round < 20; ++round) {
        auto context = std::make_unique<QObject>();
        std::atomic<bool> gone = false;
        std::atomic<int> late = 0;
        std::atomic<int> calls = 0;
        const auto report = guarded<>(context.get(), [&] {
            if (gone)
                ++late;
            ++calls;
        });
        std::atomic<bool> stop = false;
        std::thread worker([&] {
            while (!stop)
                report();
        });
        // More than ten delivered calls show that the worker is in full flow before the context
        // goes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 10; }, 5000));
        // The callbacks run on this same thread, so none can slip in between this line and the
        // reset. One that finds gone set has run too late.
        gone = true;
        context.reset();
        // The worker is stopped only after the reset, so it also calls the binding while the
        // context is being destroyed and afterwards.
        stop = true;
        worker.join();
        // Anything still queued must be delivered now, while the counters it refers to exist.
        QCoreApplication::processEvents();
        EXPECT_EQ(late, 0);
    }
}

TEST(GuardedCallbackTest, AnEmptyCallbackDoesNothing)
{
    QObject context;
    const auto report = guarded(&context, std::function<void(int)>());
    // Invoking an empty std::function throws std::bad_function_call, so the binding has to check
    // for it.
    report(1);
    QCoreApplication::processEvents();
}

} // namespace
