#include "mail/ui/ComposeAttachmentFiles.h"

#include "mail/transport/EmailService.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace tarno::mail {

namespace {

constexpr qsizetype kChunk = 1 << 20;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

struct FileDescriptor
{
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

enum class CopyStep
{
    done,
    readFailed,
    writeFailed,
};

struct CopyResult
{
    CopyStep step = CopyStep::done;
    qint64 bytes = 0;
    int error = 0;
};

// read()/write() in large blocks; copy_file_range() first, as cp does, when
// both ends allow it.
CopyResult copyContents(int from, int to)
{
    CopyResult result;
    bool kernelCopy = true;
    while (kernelCopy) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t(1) << 30, 0);
        if (n > 0) {
            result.bytes += n;
            continue;
        }
        if (n == 0)
            return result;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM ||
            errno == EBADF) {
            kernelCopy = false;
            break;
        }
        // EIO and the like: tell a read error from a full disk.
        const int code = errno;
        result.step = (code == ENOSPC || code == EDQUOT || code == EFBIG) ? CopyStep::writeFailed
                                                                          : CopyStep::readFailed;
        result.error = code;
        return result;
    }
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        const ssize_t got = ::read(from, buffer.get(), kChunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {CopyStep::readFailed, result.bytes, errno};
        }
        if (got == 0)
            return result;
        ssize_t written = 0;
        while (written < got) {
            const ssize_t put = ::write(to, buffer.get() + written, std::size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return {CopyStep::writeFailed, result.bytes, errno};
            }
            written += put;
        }
        result.bytes += got;
    }
}

void removeRootAtQuit(const QString& root)
{
    static bool registered = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (registered || !app)
        return;
    registered = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [root] { QDir(root).removeRecursively(); });
}

} // namespace

QString mimeTypeForExtension(const QString& suffix)
{
    static const QHash<QString, QString> table{
        {u"pdf"_s, u"application/pdf"_s},
        {u"jpg"_s, u"image/jpeg"_s},
        {u"jpeg"_s, u"image/jpeg"_s},
        {u"png"_s, u"image/png"_s},
        {u"gif"_s, u"image/gif"_s},
        {u"txt"_s, u"text/plain"_s},
        {u"doc"_s, u"application/msword"_s},
        {u"docx"_s, u"application/msword"_s},
        {u"xls"_s, u"application/vnd.ms-excel"_s},
        {u"xlsx"_s, u"application/vnd.ms-excel"_s},
    };
    return table.value(suffix.toLower(), u"application/octet-stream"_s);
}

QString mimeTypeForFile(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.isValid() && !type.isDefault())
        return type.name();
    return mimeTypeForExtension(QFileInfo(path).suffix());
}

QString composeAttachmentRoot()
{
    const QString root = platform::AppPaths::privateTempDir() + u"/compose-"_s +
                         QString::number(QCoreApplication::applicationPid());
    platform::AppPaths::ensurePrivateDir(root);
    removeRootAtQuit(root);
    return root;
}

tarno::Result<EmailAttachment, AttachmentImportError> copyAttachmentFile(const QString& path, const QString& root)
{
    using Kind = AttachmentImportError::Kind;
    const QFileInfo info(path);
    const QByteArray source = QFile::encodeName(info.absoluteFilePath());
    // O_NONBLOCK: a FIFO or device chosen by mistake must not hang the window
    // in open(); it is refused below as not a regular file.
    FileDescriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status
    {
    };
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return AttachmentImportError{Kind::inaccessible, {}};

    EmailAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = info.fileName();
    attachment.mimeType = mimeTypeForFile(info.absoluteFilePath());
    attachment.isInline = false;

    const QString folder = root + u'/' + attachment.id.toString(QUuid::WithoutBraces).toUpper();
    if (!platform::AppPaths::ensurePrivateDir(root) ||
        !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return AttachmentImportError{Kind::saveFailed, u"无法创建文件夹 "_s + folder};
    const QString target = folder + u'/' + EmailService::safeFileName(attachment.filename);
    FileDescriptor out(::open(QFile::encodeName(target).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (out.fd < 0) {
        const int code = errno;
        QDir(folder).removeRecursively();
        return AttachmentImportError{Kind::saveFailed, systemError(code)};
    }
    const CopyResult copied = copyContents(in.fd, out.fd);
    const int fd = std::exchange(out.fd, -1);
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (copied.step != CopyStep::done || !closed) {
        QDir(folder).removeRecursively();
        if (copied.step == CopyStep::readFailed)
            return AttachmentImportError{Kind::unreadable, systemError(copied.error)};
        return AttachmentImportError{Kind::saveFailed,
                                     systemError(copied.step == CopyStep::done ? closeError : copied.error)};
    }
    attachment.size = copied.bytes;
    attachment.localPath = target;
    return attachment;
}

} // namespace tarno::mail
