#pragma once

#include <QString>

#include <optional>

namespace tarno::platform {

// Tells one version of a file from another without reading it: two stamps
// of a path are equal while it names the same, unchanged file.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;

    // None when the path names nothing that can be looked at.
    static std::optional<FileStamp> of(const QString& path);
};

} // namespace tarno::platform
