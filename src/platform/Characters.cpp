/*
 * Counts and cuts text at the grapheme boundaries QTextBoundaryFinder reports, so a cut does not
 * split a surrogate pair or part a letter from its combining accent. Counting and taking from the
 * front walk the boundaries directly, while the two drop functions index into a full list of them.
 */
#include "platform/Characters.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <optional>

namespace tarno {
namespace {

// The grapheme boundaries of the text, its start and end included.
QList<qsizetype> graphemeBoundaries(QStringView text)
{
    // A text of n characters gives n + 1 entries. An "e" with a combining accent followed by "x"
    // is three code units and gives 0, 2, 3; an empty text gives just 0.
    QList<qsizetype> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        out.append(at);
    if (out.isEmpty() || out.last() != text.size())
        out.append(text.size());
    return out;
}

// The boundaries when the text has more than `count` characters, else none.
std::optional<QList<qsizetype>> boundariesBeyond(QStringView text, qsizetype count)
{
    QList<qsizetype> bounds = graphemeBoundaries(text);
    // With exactly count characters nothing would remain, so that is none as well. Callers may
    // therefore index with count from either end.
    if (count >= bounds.size() - 1)
        return std::nullopt;
    return bounds;
}

} // namespace

qsizetype characterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return QString();
    // A character is at least one code unit.
    if (text.size() <= count)
        return text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before count characters were taken, so all of it is the answer.
        if (next < 0)
            return text.toString();
        end = next;
    }
    return text.left(end).toString();
}

QString dropFirstCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.toString();
    const std::optional<QList<qsizetype>> bounds = boundariesBeyond(text, count);
    return bounds ? text.mid(bounds->at(count)).toString() : QString();
}

QString dropLastCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.toString();
    const std::optional<QList<qsizetype>> bounds = boundariesBeyond(text, count);
    // With boundaries 0, 2, 3 and a count of 1 this reads index 1 and keeps the first two code
    // units.
    return bounds ? text.left(bounds->at(bounds->size() - 1 - count)).toString() : QString();
}

} // namespace tarno
