#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::test {

// The record files beside a defaults store, read once the writes handed
// over before are on disk.
class RecordFiles final
{
public:
    static QString path(const platform::DefaultsStore& defaults, const QString& key);
    static QString unreadablePath(const platform::DefaultsStore& defaults, const QString& key);
    // None when the file is missing.
    static std::optional<QByteArray> read(const platform::DefaultsStore& defaults, const QString& key);
    static std::optional<QByteArray> readUnreadable(const platform::DefaultsStore& defaults,
                                                    const QString& key);
    static void write(const platform::DefaultsStore& defaults, const QString& key, const QByteArray& bytes);
    // Waits for the writer of a file and reads it.
    static std::optional<QByteArray> readFile(const QString& path);
    // Changes with every write of the file (each write puts a new inode in
    // place); empty when the file is missing.
    static QString identity(const QString& path);
};

} // namespace tarno::test
