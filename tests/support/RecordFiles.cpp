/*
 * Finds, reads and writes the files that hold a store's records, so a test can look at the bytes
 * on disk. Reads, writes and identity checks all go through AtomicFileWriter for the path
 * concerned; reading and identity() wait on it first, so they don't see a state from before a
 * pending write.
 */
#include "RecordFiles.h"

#include "platform/AtomicFileWriter.h"
#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"

#include <QFile>

#include <sys/stat.h>

namespace tarno::test {

using platform::AtomicFileWriter;
using platform::RecordArrayStorage;

QString RecordFiles::path(const platform::DefaultsStore& defaults, const QString& key)
{
    return defaults.recordsDirectory() + u'/' + RecordArrayStorage::fileNameFor(key);
}

QString RecordFiles::unreadablePath(const platform::DefaultsStore& defaults, const QString& key)
{
    return defaults.recordsDirectory() + u'/' + RecordArrayStorage::unreadableFileNameFor(key);
}

std::optional<QByteArray> RecordFiles::readFile(const QString& path)
{
    AtomicFileWriter::forPath(path, QStringLiteral("RecordFiles"))->wait();
    QFile file(path);
    // A file that can't be opened for another reason gives nullopt too, while an empty file gives
    // an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> RecordFiles::read(const platform::DefaultsStore& defaults, const QString& key)
{
    return readFile(path(defaults, key));
}

std::optional<QByteArray> RecordFiles::readUnreadable(const platform::DefaultsStore& defaults,
                                                      const QString& key)
{
    return readFile(unreadablePath(defaults, key));
}

void RecordFiles::write(const platform::DefaultsStore& defaults, const QString& key, const QByteArray& bytes)
{
    AtomicFileWriter::forPath(path(defaults, key), QStringLiteral("RecordFiles"))->writeNow(bytes);
}

QString RecordFiles::identity(const QString& path)
{
    AtomicFileWriter::forPath(path, QStringLiteral("RecordFiles"))->wait();
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Inode 42 changed at 100 s and 7 ns gives "42:100.7". The nanoseconds are not padded, so
    // compare identities for equality and don't order them.
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

} // namespace tarno::test
