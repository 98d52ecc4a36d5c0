/*
 * Flattens parsed Markdown elements and inline segments into short strings by switching on their
 * kind. The two list overloads run the single-value ones over their input in order, so an empty
 * list gives an empty list. Bullet, numbered and checkbox lists go through children(), while the
 * other kinds print their own content and type data. Nothing is escaped, so a separator inside a
 * text looks the same as one added here.
 */
#include "ElementDescription.h"

namespace tarno::richtext::test {
namespace {

// Reads one level of children: contents a and b give [a|b]. A missing child list and an empty one
// both give [].
QString children(const MarkdownElement& element)
{
    QStringList items;
    for (const MarkdownElement& child : element.children.value_or(QList<MarkdownElement>()))
        items.append(child.content);
    return u'[' + items.join(u'|') + u']';
}

} // namespace

QString describe(const MarkdownElement& e)
{
    using Kind = MarkdownElementType::Kind;
    switch (e.type.kind()) {
    case Kind::heading:
        // The content is appended after arg() has run, so a percent sign and digit in a title stay
        // as written.
        return QStringLiteral("heading(%1) ").arg(e.type.level()) + e.content;
    case Kind::codeBlock: {
        // No language prints "code x". A language that is present but empty prints "code() x",
        // which keeps the two cases apart.
        const auto language = e.type.language();
        return QStringLiteral("code") + (language ? u'(' + *language + u')' : QString()) + u' ' + e.content;
    }
    case Kind::image:
        return QStringLiteral("image(") + e.type.url() + u'|' + e.type.altText() + QStringLiteral(") ") +
               e.content;
    case Kind::table: {
        // Rows are not padded to the header count: headers a,b with rows 1,2 and 3 give
        // table[a,b]{1,2;3}.
        QStringList rows;
        for (const QStringList& row : e.type.rows())
            rows.append(row.join(u','));
        return QStringLiteral("table[") + e.type.headers().join(u',') + QStringLiteral("]{") +
               rows.join(u';') + u'}';
    }
    case Kind::link:
        return QStringLiteral("link(") + e.type.text() + u'|' + e.type.url() + QStringLiteral(") ") +
               e.content;
    case Kind::paragraph:
        return QStringLiteral("p ") + e.content;
    case Kind::bulletList:
        return QStringLiteral("bullet") + children(e);
    case Kind::numberedList:
        return QStringLiteral("numbered") + children(e);
    case Kind::checkboxList:
        return QStringLiteral("checkbox") + children(e);
    case Kind::blockquote:
        return QStringLiteral("quote ") + e.content;
    case Kind::horizontalRule:
        // The space comes only with content, so a bare rule is exactly "hr".
        return QStringLiteral("hr") + (e.content.isEmpty() ? QString() : u' ' + e.content);
    case Kind::latexBlock:
        return QStringLiteral("latex ") + e.content;
    }
    // The switch has no default label, so compilers that warn about unhandled enumerators can
    // report a new kind; at run time such a kind gives an empty string.
    return {};
}

QStringList describe(const QList<MarkdownElement>& elements)
{
    QStringList out;
    for (const MarkdownElement& e : elements)
        out.append(describe(e));
    return out;
}

QString describe(const InlineFormatSegment& s)
{
    QString kind;
    switch (s.type.kind()) {
    case InlineFormatType::Kind::bold:
        kind = QStringLiteral("bold");
        break;
    case InlineFormatType::Kind::italic:
        kind = QStringLiteral("italic");
        break;
    case InlineFormatType::Kind::code:
        kind = QStringLiteral("code");
        break;
    case InlineFormatType::Kind::inlineLatex:
        kind = QStringLiteral("latex");
        break;
    case InlineFormatType::Kind::link:
        kind = QStringLiteral("link(") + s.type.text() + u'|' + s.type.url() + u')';
        break;
    }
    return QStringLiteral("%1 [%2] %3-%4").arg(kind, s.text).arg(s.range.start).arg(s.range.end);
}

QStringList describe(const QList<InlineFormatSegment>& segments)
{
    QStringList out;
    for (const InlineFormatSegment& s : segments)
        out.append(describe(s));
    return out;
}

} // namespace tarno::richtext::test
