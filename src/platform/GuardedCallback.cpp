#include "platform/GuardedCallback.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace tarno::platform::detail {

struct DeliveryTarget::State
{
    // Ours, so it outlives every call queued to it; it lives on the target
    // thread and is deleted there.
    QObject* relay = nullptr;
    QPointer<QObject> context;
    bool guarded = false;
};

DeliveryTarget::DeliveryTarget(QObject* context) : m_state(std::make_unique<State>())
{
    m_state->relay = new QObject;
    m_state->context = context;
    m_state->guarded = context != nullptr;
    if (context && context->thread() != QThread::currentThread())
        m_state->relay->moveToThread(context->thread());
}

DeliveryTarget::~DeliveryTarget()
{
    // Calls still queued when the application ends are destroyed with the
    // event queue's lock held; posting the relay's deletion then would wait
    // on that lock for ever. The process is ending: leave the relay.
    if (QCoreApplication::closingDown() || !QCoreApplication::instance())
        return;
    m_state->relay->deleteLater();
}

void DeliveryTarget::post(const std::shared_ptr<DeliveryTarget>& target, std::function<void()> call)
{
    // The queued call holds the target, so the relay lives until it has run.
    QMetaObject::invokeMethod(
        target->m_state->relay,
        [target, call = std::move(call)] {
            const State& state = *target->m_state;
            if (!state.guarded || state.context)
                call();
        },
        Qt::QueuedConnection);
}

} // namespace tarno::platform::detail
