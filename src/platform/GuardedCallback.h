#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace tarno::platform {

namespace detail {

// Where the calls of one guarded callback run: an object of ours on the
// context's thread, so the check for the context happens on that thread.
class DeliveryTarget final
{
public:
    explicit DeliveryTarget(QObject* context);
    ~DeliveryTarget();
    DeliveryTarget(const DeliveryTarget&) = delete;
    DeliveryTarget& operator=(const DeliveryTarget&) = delete;

    // Queues `call` to the target's thread; there it runs unless the context
    // has gone by then.
    static void post(const std::shared_ptr<DeliveryTarget>& target, std::function<void()> call);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace detail

// `done` bound to a context object, the program's one rule for results that
// come back later:
// - every call is queued to the thread the context lives on (at binding
//   time) and runs at the next turn of that thread's event loop, from
//   whichever thread it is made, never inside the call that makes it;
// - a call still queued, or made, once the context is destroyed is dropped;
// - a null context is no guard: the calls are queued to the thread that made
//   the binding and always run.
// The target thread must run an event loop. An empty `done` does nothing.
template <class... Args>
std::function<void(Args...)> guarded(QObject* context, std::function<void(Args...)> done)
{
    if (!done)
        return [](Args...) {};
    auto target = std::make_shared<detail::DeliveryTarget>(context);
    auto shared = std::make_shared<std::function<void(Args...)>>(std::move(done));
    return [target, shared](Args... args) {
        detail::DeliveryTarget::post(target,
                                     [shared, values = std::make_tuple(std::move(args)...)]() mutable {
                                         std::apply(*shared, std::move(values));
                                     });
    };
}

// The same for any callable with the argument types given.
template <class... Args, class F> std::function<void(Args...)> guarded(QObject* context, F&& done)
{
    return guarded<Args...>(context, std::function<void(Args...)>(std::forward<F>(done)));
}

} // namespace tarno::platform
