#pragma once

#include "platform/Log.h"

#include <QMutex>
#include <QStringList>

namespace tarno::test {

// Collects the program's log lines while it lives.
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const;
    // Lines that contain any of the fragments, in order.
    QStringList matching(const QStringList& fragments) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    LogSink m_previous;
};

} // namespace tarno::test
