/*
 * Builds paths from the standard locations Qt reports and from the program's own folder. The
 * lookups leave the disk alone, except privateTempDir, which creates its folder through
 * ensurePrivateDir.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tarno::platform {

QString AppPaths::applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString AppPaths::configDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarno");
}

QString AppPaths::cacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tarno");
}

namespace {

QString besideProgram(const QString& relative)
{
    if (!QCoreApplication::instance())
        return {};
    // Folds the "..", so /usr/bin/../share/tarno becomes /usr/share/tarno.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + relative);
}

} // namespace

QString AppPaths::installedDataDir()
{
    return besideProgram(QStringLiteral("../share/tarno"));
}

QString AppPaths::installedLibraryDir()
{
    return besideProgram(QStringLiteral("../lib/tarno"));
}

QString AppPaths::privateTempDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = cacheDir();
    const QString dir = base + QStringLiteral("/tarno-tmp");
    ensurePrivateDir(dir);
    return dir;
}

bool AppPaths::ensurePrivateDir(const QString& path)
{
    QDir dir(path);
    // A folder that is already there keeps its mode.
    if (dir.exists())
        return true;
    // Works upwards until a parent exists, then creates on the way back: for /a/b/c with only /a
    // present, /a/b is made first.
    const QString parent = QFileInfo(dir.absolutePath()).path();
    if (!QDir(parent).exists() && !ensurePrivateDir(parent))
        return false;
    // mkdir also fails when someone else made the folder since the check above, which counts as
    // success.
    if (!QDir().mkdir(path))
        return QDir(path).exists();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

} // namespace tarno::platform
