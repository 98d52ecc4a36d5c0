#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include "FreePort.h"

namespace tarno::test {

// A start script for the speaker-separation manager that runs the fake
// service, which answers with configBody and logs each request under
// requestLog. False when a file could not be written.
inline bool writeFakeDiarizationScript(const QString& script, const QString& config, const QByteArray& configBody,
                                       const QString& requestLog)
{
    QFile c(config);
    if (!c.open(QIODevice::WriteOnly) || c.write(configBody) != configBody.size())
        return false;
    c.close();
    qputenv("FAKE_DIARIZATION_CONFIG", config.toUtf8());
    qputenv("FAKE_DIARIZATION_LOG", requestLog.toUtf8());
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write((QStringLiteral("exec /usr/bin/python3 ") + TestEnv::sourceDir() +
             QStringLiteral("/tests/meeting/fake_diarization_service.py\n"))
                .toUtf8());
    f.close();
    return QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace tarno::test
