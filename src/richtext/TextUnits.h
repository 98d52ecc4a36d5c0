#pragma once

#include "platform/Characters.h"

#include <QString>
#include <QStringView>

// The text measures of the Markdown rules: characters are grapheme clusters,
// white space is the tab and the space separators (Zs), line breaks are
// LF, VT, FF, CR, NEL, LS and PS.
namespace tarno::richtext::text {

bool isWhiteSpace(QChar c);
bool isLineBreak(QChar c);

// Without white space at both ends; line breaks stay.
QString trimmed(QStringView s);
// The same part of s, not copied.
QStringView trimmedView(QStringView s);
// The same; a string with nothing to trim is handed back as it is, not copied.
QString trimmed(const QString& s);
// Without white space and line breaks at both ends.
QString trimmedFully(QStringView s);

using tarno::characterCount;
// Whether s has more than n characters, without counting all of a long text.
bool hasMoreCharactersThan(QStringView s, qsizetype n);

} // namespace tarno::richtext::text
