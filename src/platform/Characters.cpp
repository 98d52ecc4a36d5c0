#include "platform/Characters.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace tarno {
namespace {

// The grapheme boundaries of the text, its start and end included.
QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        out.append(at);
    if (out.isEmpty() || out.last() != text.size())
        out.append(text.size());
    return out;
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
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    const qsizetype characters = bounds.size() - 1;
    if (count >= characters)
        return QString();
    return text.mid(bounds[count]).toString();
}

QString dropLastCharacters(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.toString();
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    const qsizetype characters = bounds.size() - 1;
    if (count >= characters)
        return QString();
    return text.left(bounds[characters - count]).toString();
}

} // namespace tarno
