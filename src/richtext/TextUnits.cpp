#include "richtext/TextUnits.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarno::richtext::text {

bool isWhiteSpace(QChar c)
{
    // The only space separator in ASCII is the space itself.
    if (c.unicode() < 0x80)
        return c == u'\t' || c == u' ';
    return c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

namespace {

template <typename Pred> QStringView trimmedBy(QStringView s, Pred strip)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && strip(s.at(begin)))
        ++begin;
    while (end > begin && strip(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

// The position after the n-th character, or -1 when s has fewer.
qsizetype positionAfter(QStringView s, qsizetype n)
{
    if (n <= 0)
        return 0;
    // Whether a position is a cluster boundary depends on the text before it
    // and the code point at it only, so a leading part of the text answers
    // for every position before its end: for a short count a short part is
    // read, not the whole text.
    qsizetype length = std::min(s.size(), 4 * n + 16);
    while (true) {
        // The part ends after a whole code point.
        if (length < s.size() && s[length - 1].isHighSurrogate())
            ++length;
        const QStringView part = s.first(length);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part.data(), part.size());
        qsizetype count = 0;
        qsizetype position = 0;
        while ((position = finder.toNextBoundary()) != -1) {
            // The end of a part is no boundary of the text until the text ends there.
            if (position == length && length < s.size())
                break;
            if (++count == n)
                return position;
        }
        if (length == s.size())
            return -1;
        length = std::min(s.size(), 4 * length);
    }
}

} // namespace

QString trimmed(QStringView s)
{
    return trimmedView(s).toString();
}

QStringView trimmedView(QStringView s)
{
    return trimmedBy(s, isWhiteSpace);
}

QString trimmed(const QString& s)
{
    const QStringView kept = trimmedView(s);
    return kept.size() == s.size() ? s : kept.toString();
}

QString trimmedFully(QStringView s)
{
    return trimmedBy(s, [](QChar c) { return isWhiteSpace(c) || isLineBreak(c); }).toString();
}


bool hasMoreCharactersThan(QStringView s, qsizetype n)
{
    // A cluster is at least one code unit.
    if (s.size() <= n)
        return false;
    const qsizetype end = positionAfter(s, n);
    return end >= 0 && end < s.size();
}

} // namespace tarno::richtext::text
