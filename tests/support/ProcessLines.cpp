#include "ProcessLines.h"

#include <QTest>

#include <algorithm>

namespace tarno::test {

ProcessLines::ProcessLines(QProcess& process)
{
    m_connection = QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this, &process] {
        m_buffer += process.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
    });
}

ProcessLines::~ProcessLines()
{
    QObject::disconnect(m_connection);
}

qsizetype ProcessLines::indexOf(const QString& fragment) const
{
    const auto it = std::find_if(m_lines.begin(), m_lines.end(), [&](const QString& l) { return l.contains(fragment); });
    return it == m_lines.end() ? -1 : it - m_lines.begin();
}

qsizetype ProcessLines::count(const QString& fragment) const
{
    return std::count_if(m_lines.begin(), m_lines.end(), [&](const QString& l) { return l.contains(fragment); });
}

bool ProcessLines::waitFor(const QString& fragment, int timeoutMs)
{
    return QTest::qWaitFor([&] { return indexOf(fragment) >= 0; }, timeoutMs);
}

} // namespace tarno::test
