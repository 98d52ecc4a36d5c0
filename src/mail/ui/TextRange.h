#pragma once

#include <QtGlobal>

namespace tarno::mail {

// A range of a text in UTF-16 units (QString indices, QTextCursor positions).
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace tarno::mail
