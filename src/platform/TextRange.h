#pragma once

#include <QtGlobal>

namespace tarno::platform {

// A half-open stretch [start, end) of UTF-16 positions in a text.
struct TextRange
{
    qsizetype start = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - start; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

} // namespace tarno::platform
