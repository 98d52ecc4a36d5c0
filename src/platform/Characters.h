#pragma once

#include <QString>
#include <QStringView>

namespace tarno {

// User-perceived characters (extended grapheme clusters): what a person
// counts, so "👍🏽" and "é" written with a combining accent are one each.
qsizetype characterCount(QStringView text);

// The text's first `count` user-perceived characters (all of it when it has
// no more); empty for a count of 0 or less.
QString firstCharacters(QStringView text, qsizetype count);
// The text without its first, or its last, `count` user-perceived
// characters; all of it for a count of 0 or less, empty when it has no more.
QString dropFirstCharacters(QStringView text, qsizetype count);
QString dropLastCharacters(QStringView text, qsizetype count);

} // namespace tarno
