#pragma once

#include "richtext/MarkdownElement.h"

#include <QStringList>

namespace tarno::richtext::test {

// One line per element, e.g. "heading(2) Title", "bullet[a|b]",
// "table[a,b]{1,2;3,4}", so that a parse compares as a string list.
QString describe(const MarkdownElement& element);
QStringList describe(const QList<MarkdownElement>& elements);
// e.g. "bold [a] 0-5", "link(label|target) [label] 0-12".
QString describe(const InlineFormatSegment& segment);
QStringList describe(const QList<InlineFormatSegment>& segments);

} // namespace tarno::richtext::test
