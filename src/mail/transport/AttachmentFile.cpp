/*
 * Writes an attachment's bytes to a file with access for its owner alone and returns the path.
 * privateFolder() first makes or checks the attachment's own folder; then an earlier file of that
 * name is removed and a new one created. Failures of any step come back through fileError() as a
 * network error with code -1 and a readable text.
 */
#include "mail/transport/AttachmentFile.h"

#include "mail/transport/EmailService.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarno::mail {

namespace {

EmailServiceError fileError(const QString& text)
{
    return EmailServiceError::networkError(tarno::Error{-1, text});
}

// A folder of ours with mode 0700: made, or an existing real folder (not a
// link) that belongs to us.
bool privateFolder(const QString& path, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    // mkdir makes one level only, so the parent must exist. An existing path is let through here
    // and judged by the lstat below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("不是本用户的私有文件夹");
        return false;
    }
    // An existing folder with a wider mode, such as 0755, is narrowed to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

tarno::Result<QString, EmailServiceError> writeAttachmentFile(const QString& base, const EmailAttachment& attachment,
                                                        const QByteArray& content)
{
    QString reason;
    const QString folder = base + u'/' + attachment.id.toString(QUuid::WithoutBraces);
    if (!privateFolder(folder, &reason))
        return fileError(QStringLiteral("无法创建附件文件夹: ") + reason);
    const QString path = folder + u'/' + EmailService::safeFileName(attachment.filename);
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // lstat and unlink act on a link itself, not its target. The name must be free, because
    // NewOnly refuses an existing path.
    if (::lstat(native.constData(), &st) == 0 && ::unlink(native.constData()) != 0)
        return fileError(QStringLiteral("无法替换附件文件: ") + QString::fromLocal8Bit(std::strerror(errno)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fileError(QStringLiteral("无法写入附件: ") + file.errorString());
    if (file.write(content) != content.size() || !file.flush()) {
        // The message is taken before close(), which resets the file's error; the partly written
        // file is then removed.
        const QString error = file.errorString();
        file.close();
        QFile::remove(path);
        return fileError(QStringLiteral("无法写入附件: ") + error);
    }
    file.close();
    return path;
}

} // namespace tarno::mail
