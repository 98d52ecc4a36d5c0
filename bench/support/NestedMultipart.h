#pragma once

#include <QByteArray>

namespace tarno::samples {

enum class NestedBoundaries {
    // "b<n>x": no boundary is a prefix of another.
    distinct,
    // "p<n>": most are prefixes of deeper ones, so each level splits into
    // many pieces.
    prefixes,
};

// A message of depth multipart/mixed parts each inside the one before, the
// innermost holding one text/plain part, "too deep".
QByteArray nestedMultipartMessage(int depth, NestedBoundaries boundaries);

} // namespace tarno::samples
