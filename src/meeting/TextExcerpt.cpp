/*
 * Cuts a text after a given number of grapheme clusters, so a letter with combining accents counts
 * once and is not split.
 */
#include "meeting/TextExcerpt.h"

#include <QTextBoundaryFinder>

namespace tarno::meeting {

QString leadingCharacters(QStringView text, qsizetype count)
{
    if (text.isEmpty() || count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before count, so end already covers all of it.
        if (next == -1)
            break;
        end = next;
        ++seen;
    }
    return text.first(end).toString();
}

} // namespace tarno::meeting
