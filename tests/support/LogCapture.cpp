/*
 * Installs a log sink that appends each line to a list under a mutex, and puts the earlier sink
 * back on destruction. Captures that overlap must therefore end in reverse order of their
 * creation.
 */
#include "LogCapture.h"

namespace tarno::test {

LogCapture::LogCapture()
{
    m_previous = setLogSink([this](const QString& line) {
        QMutexLocker lock(&m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    setLogSink(std::move(m_previous));
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& line) const
{
    return lines().contains(line);
}

QStringList LogCapture::matching(const QStringList& fragments) const
{
    QStringList out;
    // lines() returns a copy, so the search runs without holding the mutex.
    for (const QString& line : lines()) {
        for (const QString& f : fragments) {
            if (line.contains(f)) {
                out.append(line);
                // Stop at the first hit, so a line with several fragments is listed once.
                break;
            }
        }
    }
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace tarno::test
