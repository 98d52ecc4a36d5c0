#pragma once

#include <QStringView>

namespace tarno {

// User-perceived characters (extended grapheme clusters): what a person
// counts, so "👍🏽" and "é" written with a combining accent are one each.
qsizetype characterCount(QStringView text);

} // namespace tarno
