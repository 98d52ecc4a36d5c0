/*
 * Builds a nested MIME message as text, writing the multipart headers from the outside in, then
 * the text part, then the closing delimiters from the inside out.
 */
#include "NestedMultipart.h"

namespace tarno::samples {

QByteArray nestedMultipartMessage(int depth, NestedBoundaries boundaries)
{
    const bool distinct = boundaries == NestedBoundaries::distinct;
    // The trailing x keeps "b1x" from starting "b10x", whereas "p1" does start "p10".
    const auto b = [distinct](int i) { return distinct ? "b" + QByteArray::number(i) + 'x' : "p" + QByteArray::number(i); };
    QByteArray raw = "Content-Type: multipart/mixed; boundary=\"" + b(0) + "\"\n\n";
    for (int i = 1; i <= depth; ++i)
        raw += "--" + b(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"" + b(i) + "\"\n\n";
    raw += "--" + b(depth) + "\nContent-Type: text/plain\n\ntoo deep\n--" + b(depth) + "--\n";
    for (int i = depth; i >= 1; --i)
        raw += "\n--" + b(i - 1) + "--\n";
    return raw;
}

} // namespace tarno::samples
