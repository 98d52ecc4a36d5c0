#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace tarno::ai {

// `done` wrapped so that it runs only while `context` lives; an empty `done`
// does nothing.
template <class R> std::function<void(R)> guarded(QObject* context, std::function<void(R)> done)
{
    const QPointer<QObject> ctx(context);
    return [ctx, done = std::move(done)](R result) {
        if (ctx && done)
            done(std::move(result));
    };
}

} // namespace tarno::ai
