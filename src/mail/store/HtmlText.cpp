/*
 * Turns HTML into plain text in one forward pass, without building a tree. The input is first
 * checked for unpaired surrogates; then a loop hands each '<' to the tag code and each '&' to the
 * reference code, both of which return the index where reading resumes. All else goes out as text.
 * The output, a pending-space flag and the <pre> depth are the shared state: white space is only
 * noted, and becomes one space when visible text follows on the same line. "<p>a</p> <p>b</p>"
 * gives "a\nb\n".
 */
#include "mail/store/HtmlText.h"

#include <QHash>
#include <QSet>

namespace tarno::mail {
namespace {

// Keys are case-sensitive, since "Auml" and "auml" differ, so "&AMP;" is not found and stays as
// written.
const QHash<QString, char32_t>& namedEntities()
{
    static const QHash<QString, char32_t> entities{
        {QStringLiteral("amp"), U'&'},     {QStringLiteral("lt"), U'<'},
        {QStringLiteral("gt"), U'>'},      {QStringLiteral("quot"), U'"'},
        {QStringLiteral("apos"), U'\''},   {QStringLiteral("nbsp"), 0xa0},
        {QStringLiteral("copy"), 0xa9},    {QStringLiteral("reg"), 0xae},
        {QStringLiteral("trade"), 0x2122}, {QStringLiteral("hellip"), 0x2026},
        {QStringLiteral("mdash"), 0x2014}, {QStringLiteral("ndash"), 0x2013},
        {QStringLiteral("lsquo"), 0x2018}, {QStringLiteral("rsquo"), 0x2019},
        {QStringLiteral("ldquo"), 0x201c}, {QStringLiteral("rdquo"), 0x201d},
        {QStringLiteral("sbquo"), 0x201a}, {QStringLiteral("bdquo"), 0x201e},
        {QStringLiteral("laquo"), 0xab},   {QStringLiteral("raquo"), 0xbb},
        {QStringLiteral("middot"), 0xb7},  {QStringLiteral("bull"), 0x2022},
        {QStringLiteral("euro"), 0x20ac},  {QStringLiteral("yen"), 0xa5},
        {QStringLiteral("pound"), 0xa3},   {QStringLiteral("cent"), 0xa2},
        {QStringLiteral("sect"), 0xa7},    {QStringLiteral("deg"), 0xb0},
        {QStringLiteral("plusmn"), 0xb1},  {QStringLiteral("times"), 0xd7},
        {QStringLiteral("divide"), 0xf7},  {QStringLiteral("ensp"), 0x2002},
        {QStringLiteral("emsp"), 0x2003},  {QStringLiteral("thinsp"), 0x2009},
        {QStringLiteral("zwnj"), 0x200c},  {QStringLiteral("zwj"), 0x200d},
        {QStringLiteral("shy"), 0xad},     {QStringLiteral("iexcl"), 0xa1},
        {QStringLiteral("iquest"), 0xbf},  {QStringLiteral("larr"), 0x2190},
        {QStringLiteral("rarr"), 0x2192},  {QStringLiteral("uarr"), 0x2191},
        {QStringLiteral("darr"), 0x2193},  {QStringLiteral("auml"), 0xe4},
        {QStringLiteral("ouml"), 0xf6},    {QStringLiteral("uuml"), 0xfc},
        {QStringLiteral("Auml"), 0xc4},    {QStringLiteral("Ouml"), 0xd6},
        {QStringLiteral("Uuml"), 0xdc},    {QStringLiteral("szlig"), 0xdf},
        {QStringLiteral("eacute"), 0xe9},  {QStringLiteral("egrave"), 0xe8},
        {QStringLiteral("agrave"), 0xe0},  {QStringLiteral("ccedil"), 0xe7},
    };
    return entities;
}

// Elements whose content is never shown.
bool isHiddenElement(QStringView name)
{
    // The comparison is exact, so the name must already be in lower case, as markup() makes it.
    return name == u"script" || name == u"style" || name == u"head" || name == u"title" ||
           name == u"template" || name == u"noscript";
}

// Expects a lower-case name. markup() tests br, td, th and pre before it asks here, so the "pre"
// entry does not decide how <pre> is handled.
bool isBlockElement(QStringView name)
{
    static const QSet<QString> blocks{
        QStringLiteral("p"),        QStringLiteral("div"),     QStringLiteral("li"),
        QStringLiteral("ul"),       QStringLiteral("ol"),      QStringLiteral("dl"),
        QStringLiteral("dt"),       QStringLiteral("dd"),      QStringLiteral("table"),
        QStringLiteral("tr"),       QStringLiteral("thead"),   QStringLiteral("tbody"),
        QStringLiteral("tfoot"),    QStringLiteral("caption"), QStringLiteral("blockquote"),
        QStringLiteral("pre"),      QStringLiteral("hr"),      QStringLiteral("h1"),
        QStringLiteral("h2"),       QStringLiteral("h3"),      QStringLiteral("h4"),
        QStringLiteral("h5"),       QStringLiteral("h6"),      QStringLiteral("section"),
        QStringLiteral("article"),  QStringLiteral("header"),  QStringLiteral("footer"),
        QStringLiteral("nav"),      QStringLiteral("aside"),   QStringLiteral("main"),
        QStringLiteral("address"),  QStringLiteral("center"),  QStringLiteral("form"),
        QStringLiteral("fieldset"), QStringLiteral("figure"),  QStringLiteral("figcaption"),
        QStringLiteral("details"),  QStringLiteral("summary"), QStringLiteral("body"),
        QStringLiteral("html"),
    };
    return blocks.contains(name.toString());
}

// Narrower than QChar::isSpace() on purpose of the result: U+00A0 is not in the set, so a no-break
// space is kept as visible text and never collapsed.
bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool hasUnpairedSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            // Steps over the low half just checked; otherwise the next round would take it for a
            // lone one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

class Converter
{
public:
    explicit Converter(QStringView html) : m_html(html) {}

    QString run()
    {
        const qsizetype n = m_html.size();
        qsizetype i = 0;
        // Each round moves forward: markup() either passes i or leaves the '<' to be written as
        // text, and reference() returns at least i + 1.
        while (i < n) {
            const QChar c = m_html.at(i);
            if (c == u'<') {
                const qsizetype next = markup(i);
                if (next > i) {
                    i = next;
                    continue;
                }
            }
            if (c == u'&') {
                i = reference(i);
                continue;
            }
            text(c);
            ++i;
        }
        return finish();
    }

private:
    // Handles the markup that starts at `at`; returns where text resumes,
    // or `at` when the '<' is only a character.
    qsizetype markup(qsizetype at)
    {
        const qsizetype n = m_html.size();
        // Must come before the "<!" test below, because a comment may contain '>' and ends only at
        // "-->". An unclosed one swallows the rest of the input.
        if (m_html.mid(at).startsWith(u"<!--")) {
            const qsizetype end = m_html.indexOf(u"-->", at + 4);
            return end < 0 ? n : end + 3;
        }
        if (at + 1 < n && (m_html.at(at + 1) == u'!' || m_html.at(at + 1) == u'?')) {
            const qsizetype end = m_html.indexOf(u'>', at + 2);
            return end < 0 ? n : end + 1;
        }
        qsizetype p = at + 1;
        const bool closing = p < n && m_html.at(p) == u'/';
        if (closing)
            ++p;
        const qsizetype nameStart = p;
        while (p < n && (m_html.at(p).isLetterOrNumber()))
            ++p;
        // A tag name starts with a letter right after '<' or "</", so the '<' in "a < b" or "<3"
        // stays text.
        if (p == nameStart || !m_html.at(nameStart).isLetter())
            return at;
        const QString name = m_html.mid(nameStart, p - nameStart).toString().toLower();
        const qsizetype end = tagEnd(p);
        // A tag that is never closed, such as a trailing "<a href=x", is not dropped: its '<' is
        // written and the rest follows as text.
        if (end < 0)
            return at;
        const bool selfClosing = end > 0 && m_html.at(end - 1) == u'/';
        const qsizetype after = end + 1;

        if (!closing && !selfClosing && isHiddenElement(name)) {
            // Skips straight to the first matching end tag, so markup and references inside are
            // not looked at and nested elements of the same name are not counted.
            const qsizetype close = findClosing(name, after);
            if (close >= 0)
                return close;
            // An unclosed script or style runs to the end, as in a browser;
            // an unclosed head or title hides nothing.
            return name == u"script" || name == u"style" ? n : after;
        }
        if (name == u"br") {
            lineBreak(true);
        } else if (name == u"td" || name == u"th") {
            // Only the end tag writes the tab, so "<td>a </td><td>b</td>" gives "a\tb\t"; the
            // space pending after "a" is discarded.
            if (closing)
                append(u'\t');
        } else if (name == u"pre") {
            lineBreak(false);
            // A depth, not a flag, so an inner </pre> does not end the outer one. A stray </pre>
            // stops at 0, and <pre/> opens nothing.
            m_pre = closing ? qMax(0, m_pre - 1) : m_pre + (selfClosing ? 0 : 1);
        } else if (isBlockElement(name)) {
            lineBreak(false);
        }
        return after;
    }

    // The '>' that ends a tag whose name ended at `from`, outside quoted
    // attribute values; -1 when there is none.
    qsizetype tagEnd(qsizetype from) const
    {
        // A null QChar means outside quotes. In <a title="x>y"> the first '>' is passed over
        // because the quote is still open.
        QChar quote;
        for (qsizetype p = from; p < m_html.size(); ++p) {
            const QChar c = m_html.at(p);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                return p;
            }
        }
        return -1;
    }

    // Where text resumes after "</name ...>", or -1.
    qsizetype findClosing(const QString& name, qsizetype from) const
    {
        const QString needle = QStringLiteral("</") + name;
        qsizetype p = from;
        while ((p = m_html.indexOf(needle, p, Qt::CaseInsensitive)) >= 0) {
            const qsizetype afterName = p + needle.size();
            // Rejects longer names that merely begin with this one: "</styles>" does not close
            // <style>, and the search goes on behind it.
            if (afterName >= m_html.size() || !m_html.at(afterName).isLetterOrNumber()) {
                const qsizetype end = m_html.indexOf(u'>', afterName);
                return end < 0 ? m_html.size() : end + 1;
            }
            p = afterName;
        }
        return -1;
    }

    // Decodes the reference at `at` and returns the index after its ';'. When it cannot be
    // decoded, only the '&' is written and reading resumes right behind it, so in "&x &amp;" the
    // second reference is still found and the result is "&x &".
    qsizetype reference(qsizetype at)
    {
        const qsizetype semicolon = m_html.indexOf(u';', at + 1);
        // Allows at most 11 characters between '&' and ';', enough for "#x10ffff", so an ampersand
        // in prose is not paired with a distant semicolon.
        if (semicolon < 0 || semicolon - at > 12) {
            text(u'&');
            return at + 1;
        }
        const QStringView body = m_html.mid(at + 1, semicolon - at - 1);
        std::optional<char32_t> scalar;
        if (body.startsWith(u'#')) {
            bool ok = false;
            uint value = 0;
            if (body.size() > 1 && (body.at(1) == u'x' || body.at(1) == u'X'))
                value = body.mid(2).toUInt(&ok, 16);
            else
                value = body.mid(1).toUInt(&ok, 10);
            if (ok) {
                // Zero, values past U+10FFFF and surrogates become U+FFFD: "&#55296;" is 0xd800,
                // which would put a lone surrogate in the output. A number too large for uint
                // leaves ok false and stays as written.
                const bool usable = value != 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
                scalar = usable ? char32_t(value) : char32_t(0xfffd);
            }
        } else {
            const auto it = namedEntities().constFind(body.toString());
            if (it != namedEntities().constEnd())
                scalar = *it;
        }
        if (!scalar) {
            text(u'&');
            return at + 1;
        }
        // A referenced character is text, never collapsible white space.
        if (*scalar > 0xffff) {
            // Above U+FFFF one QChar is not enough; fromUcs4 writes the surrogate pair.
            const char32_t s[] = {*scalar};
            appendVisible(QString::fromUcs4(s, 1));
        } else {
            appendVisible(QString(QChar(char16_t(*scalar))));
        }
        return semicolon + 1;
    }

    // Takes one UTF-16 unit at a time. The halves of a pair still end up side by side, since the
    // first uses up any pending space.
    void text(QChar c)
    {
        if (m_pre > 0) {
            // Dropping '\r' turns a CRLF inside <pre> into a single '\n'.
            if (c != u'\r')
                append(c);
            return;
        }
        if (isHtmlSpace(c)) {
            m_pendingSpace = true;
            return;
        }
        appendVisible(QString(c));
    }

    // Writes the noted space first, unless the output is empty or ends in a line break or tab,
    // where it would only indent the text.
    void appendVisible(const QString& s)
    {
        if (m_pendingSpace && !m_out.isEmpty() && !m_out.endsWith(u'\n') && !m_out.endsWith(u'\t'))
            m_out += u' ';
        m_pendingSpace = false;
        m_out += s;
    }

    // Writes the character as it is and discards a pending space, as needed for tabs and <pre>
    // content.
    void append(QChar c)
    {
        m_pendingSpace = false;
        m_out += c;
    }

    // `always`: a <br>, which breaks even an empty line.
    void lineBreak(bool always)
    {
        m_pendingSpace = false;
        // Removes spaces already written, such as those ending a line inside <pre>. Tabs stay, so
        // a row keeps the one after its last cell.
        while (m_out.endsWith(u' '))
            m_out.chop(1);
        // Adjoining block tags share one break, and none opens the output; two <br> give two.
        if (always || (!m_out.isEmpty() && !m_out.endsWith(u'\n')))
            m_out += u'\n';
    }

    // A space still pending is never written. Closing line breaks and tabs are kept.
    QString finish()
    {
        while (m_out.endsWith(u' '))
            m_out.chop(1);
        return m_out;
    }

    // A view, not a copy: the caller's text must outlive the converter.
    QStringView m_html;
    QString m_out;
    bool m_pendingSpace = false;
    int m_pre = 0;
};

} // namespace

std::optional<QString> htmlToPlainText(QStringView html)
{
    // The converter copies units without checking them, so a lone surrogate has to be refused
    // here. Empty input passes and gives an empty string, not none.
    if (hasUnpairedSurrogate(html))
        return std::nullopt;
    return Converter(html).run();
}

} // namespace tarno::mail
