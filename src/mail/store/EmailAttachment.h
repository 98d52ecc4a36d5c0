#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// One attachment of a message: its metadata and, when there is one, the path
// of a local copy of its content. Identified by id.
struct EmailAttachment
{
    QUuid id;
    QString filename;
    QString mimeType;
    qint64 size = 0;
    std::optional<QString> contentId; // inline parts only
    bool isInline = false;
    std::optional<QString> localPath;
};

} // namespace tarno::mail
