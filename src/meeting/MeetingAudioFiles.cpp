#include "meeting/MeetingAudioFiles.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarno::meeting {

QString MeetingAudioFiles::folder()
{
    const QString path = QDir(platform::AppPaths::cacheDir()).filePath(QStringLiteral("meeting-audio"));
    if (!platform::AppPaths::ensurePrivateDir(path))
        return {};
    // An older folder of that name may have looser rights.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

static QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString MeetingAudioFiles::wavPath(const QUuid& id)
{
    return QDir(folder()).filePath(idText(id) + QStringLiteral(".wav"));
}

QString MeetingAudioFiles::systemAudioPath(const QUuid& id)
{
    return QDir(folder()).filePath(QStringLiteral("system_audio_") + idText(id) + QStringLiteral(".wav"));
}

std::unique_ptr<QFile> MeetingAudioFiles::createExclusive(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        QFile old(path);
        if (!old.remove()) {
            if (error)
                *error = old.errorString();
            return nullptr;
        }
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = file->errorString();
        return nullptr;
    }
    return file;
}

} // namespace tarno::meeting
