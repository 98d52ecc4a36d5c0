#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace tarno::test {

// The Notify calls a notification daemon of dbusmock recorded in logPath
// whose line carries `text`, oldest first.
inline QStringList notifyCallsIn(const QString& logPath, const QString& text)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
        if (line.contains(u" Notify ") && line.contains(text))
            calls << line;
    }
    return calls;
}

// Those of the desktop fixture's notification daemon.
inline QStringList notifyCalls(const QString& text)
{
    return notifyCallsIn(qEnvironmentVariable("TARNO_TEST_NOTIFY_LOG"), text);
}

} // namespace tarno::test
