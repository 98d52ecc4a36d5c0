#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace tarno::test {

// The Notify calls the desktop fixture's notification daemon recorded whose
// line carries `text`, oldest first.
inline QStringList notifyCalls(const QString& text)
{
    QFile log(qEnvironmentVariable("TARNO_TEST_NOTIFY_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
        if (line.contains(u" Notify ") && line.contains(text))
            calls << line;
    }
    return calls;
}

} // namespace tarno::test
