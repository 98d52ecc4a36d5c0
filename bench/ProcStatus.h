#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// A kB figure of this process's /proc/self/status ("VmRSS", "VmHWM") in MiB;
// 0 where the line is missing.
inline double procStatusMiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}
