#include "TestEnv.h"

#include <QDir>

namespace tarno::test {

QString TestEnv::sourceDir() { return qEnvironmentVariable("TARNO_SOURCE_DIR"); }

QString TestEnv::artifactsDir()
{
    QString dir = qEnvironmentVariable("TARNO_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

QString TestEnv::desktopState() { return qEnvironmentVariable("TARNO_TEST_DESKTOP"); }

QString TestEnv::home() { return QDir::homePath(); }

QString TestEnv::inBuildDir(const QString& relative)
{
    return QDir(qEnvironmentVariable("TARNO_TEST_BUILD_DIR")).filePath(relative);
}

} // namespace tarno::test
