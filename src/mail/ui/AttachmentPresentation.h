#pragma once

#include <QString>

namespace tarno::mail {

// The symbol of an attachment row by its MIME type, compared as stored.
QString attachmentIconName(const QString& mimeType);

// A byte count as file managers show it, in decimal units ("1.2 MB").
QString attachmentSizeText(qint64 bytes);

} // namespace tarno::mail
