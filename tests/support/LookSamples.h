#pragma once

// Samples of an animated look, read while the event loop runs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <functional>

namespace tarno::test {

// Every value read() took until done() held (the last one included); gives
// up after a few seconds, which only a hang would reach.
inline QList<double> readThrough(const std::function<double()>& read, const std::function<bool()>& done)
{
    QList<double> seen;
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (seen.isEmpty() || seen.last() != read())
            seen.append(read());
    }
    seen.append(read());
    return seen;
}

// Whether some value lies strictly between from and to.
inline bool passesBetween(const QList<double>& values, double from, double to)
{
    for (double v : values) {
        if (v > std::min(from, to) && v < std::max(from, to))
            return true;
    }
    return false;
}

} // namespace tarno::test
