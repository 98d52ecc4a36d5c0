#pragma once

#include <QString>

namespace tarno::mail {

// A user's text (a subject) fit for a log line: as it is when short, else
// its first 40 characters, "…" and its length.
QString logExcerpt(const QString& text);

} // namespace tarno::mail
