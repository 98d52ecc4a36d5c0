#pragma once

#include <QString>

namespace tarno::voice {

// User-perceived characters (tarno::characterCount) after every U+0020 space is taken out: the dictation statistics'
// character count, in which other white space and line breaks still count.
qsizetype dictatedCharacterCount(const QString& text);

} // namespace tarno::voice
