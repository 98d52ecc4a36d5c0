#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <optional>
#include <utility>

namespace tarno::mail {

// How a MIME entity's header block, its body and a multipart's parts are
// found, on text and on bytes alike. Lines end in LF or CR LF.

namespace detail {

inline qsizetype findLineFeed(QStringView text, qsizetype from)
{
    return text.indexOf(u'\n', from);
}
inline qsizetype findLineFeed(QByteArrayView bytes, qsizetype from)
{
    return bytes.indexOf('\n', from);
}
inline int unit(QChar c)
{
    return c.unicode();
}
inline int unit(char c)
{
    return static_cast<unsigned char>(c);
}

template <class View>
bool startsWithAscii(View text, const char* prefix)
{
    qsizetype i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || unit(text.at(i)) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

template <class View>
qsizetype lineEnd(View text, qsizetype from)
{
    const qsizetype at = findLineFeed(text, from);
    return at < 0 ? text.size() : at;
}

// The line from `from` to `end` without its CR.
template <class View>
View lineContent(View text, qsizetype from, qsizetype end)
{
    const qsizetype length = end > from && unit(text.at(end - 1)) == '\r' ? end - from - 1 : end - from;
    return text.sliced(from, length);
}

// A header field ("Name: value", the name printable ASCII without a colon),
// a continuation (leading space or tab) or a "From " line.
template <class View>
bool isHeaderLine(View line)
{
    if (line.isEmpty())
        return false;
    const int first = unit(line.at(0));
    if (first == ' ' || first == '\t' || startsWithAscii(line, "From "))
        return true;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const int c = unit(line.at(i));
        if (c == ':')
            return true;
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return false;
}

} // namespace detail

// The header block and the body of a part. The block ends at the first
// empty line, so a part that begins with one has no headers; without an
// empty line it ends before the first line that cannot be a header, and
// what follows is the body.
template <class View>
std::pair<View, View> splitPartEntity(View part)
{
    for (qsizetype start = 0; start < part.size();) {
        const qsizetype end = detail::lineEnd(part, start);
        const View line = detail::lineContent(part, start, end);
        if (line.isEmpty()) {
            const qsizetype body = end < part.size() ? end + 1 : end;
            return {part.first(start), part.sliced(body)};
        }
        if (!detail::isHeaderLine(line))
            return {part.first(start), part.sliced(start)};
        start = end + 1;
    }
    return {part, part.sliced(part.size())};
}

// The parts between the "--boundary" lines of a multipart body (a line that
// holds the delimiter and then only blanks, or "--" for the last), without
// the line break before each delimiter; the preamble and the epilogue are
// left out. A body without the closing delimiter ends its last part.
template <class View>
QList<View> splitMultipartParts(View body, View delimiter)
{
    QList<View> parts;
    qsizetype partStart = -1;
    for (qsizetype start = 0; start < body.size();) {
        const qsizetype end = detail::lineEnd(body, start);
        const View line = body.sliced(start, end - start);
        if (line.startsWith(delimiter)) {
            const View rest = line.sliced(delimiter.size()).trimmed();
            const bool closing = rest.size() == 2 && detail::startsWithAscii(rest, "--");
            if (rest.isEmpty() || closing) {
                if (partStart >= 0) {
                    qsizetype partEnd = start;
                    if (partEnd > partStart && detail::unit(body.at(partEnd - 1)) == '\n')
                        --partEnd;
                    if (partEnd > partStart && detail::unit(body.at(partEnd - 1)) == '\r')
                        --partEnd;
                    parts.append(body.sliced(partStart, partEnd - partStart));
                }
                if (closing)
                    return parts;
                partStart = end < body.size() ? end + 1 : end;
            }
        }
        start = end + 1;
    }
    if (partStart >= 0 && partStart < body.size())
        parts.append(body.sliced(partStart));
    return parts;
}

// The boundary a multipart body's first delimiter line gives ("--" and at
// least one more character, trailing blanks dropped), for a Content-Type
// that names none: what the sender meant in nearly every case. None
// without such a line.
template <class View>
std::optional<View> firstDelimiterLine(View body)
{
    for (qsizetype start = 0; start < body.size();) {
        const qsizetype end = detail::lineEnd(body, start);
        View line = detail::lineContent(body, start, end);
        if (detail::startsWithAscii(line, "--")) {
            line = line.sliced(2);
            while (!line.isEmpty() && (detail::unit(line.back()) == ' ' || detail::unit(line.back()) == '\t'))
                line.chop(1);
            if (!line.isEmpty())
                return line;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace tarno::mail
