#include "mail/ui/ReplyBody.h"

#include "mail/store/MimeDecoding.h"
#include "platform/IcuDates.h"

#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace tarno::mail {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimSpacesAndTabs(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

// Line breaks as the editor hands its text back: each "\r\n", "\r" and
// Unicode line or paragraph separator becomes "\n".
QString editorLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Typed text inside an HTML body: escaped, its line breaks as <br>.
QString plainTextAsHtml(const QString& text)
{
    QString html = text.toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

} // namespace

ReplyBodyParts splitReplyBody(const QString& body)
{
    static const QStringList markers{
        QStringLiteral("\n\n--- 原始邮件 ---"),
        QStringLiteral("\n\n--- 转发邮件 ---"),
        QStringLiteral("\n\n在 "),
        QStringLiteral("\n\n> "),
        QStringLiteral("\n\nOn "),
        QStringLiteral("\n\nFrom:"),
        QStringLiteral("\n\n发件人:"),
    };
    for (const QString& marker : markers) {
        const qsizetype at = body.indexOf(marker);
        if (at >= 0)
            return {body.left(at).trimmed(), body.mid(at)};
    }

    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (isLineBreak(body[i])) {
            lines.append(body.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(body.mid(start));

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString bare = trimSpacesAndTabs(lines[i]);
        if (bare.startsWith(u'>') || bare.startsWith(u'|'))
            return {lines.mid(0, i).join(u'\n').trimmed(), lines.mid(i).join(u'\n')};
    }
    return {body, QString()};
}

QString formatQuoteDate(const QDateTime& date)
{
    const QString text = icuDateText(date, QStringLiteral("zh_CN"), IcuStyle::medium, IcuStyle::shortStyle,
                                     QTimeZone::systemTimeZoneId());
    if (!text.isEmpty())
        return text;
    // Without ICU's data: the same order, year, month, day, then the time.
    const QDateTime local = date.toLocalTime();
    return QStringLiteral("%1年%2月%3日 %4")
        .arg(local.date().year())
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

QString quotedLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line.prepend(QStringLiteral("> "));
    return lines.join(u'\n');
}

QString replyQuote(const QDateTime& date, const EmailContact& from, const QString& text)
{
    return QStringLiteral("\n\n在 ") + formatQuoteDate(date) + QStringLiteral("，") + from.displayString() +
           QStringLiteral(" 写道：\n\n") + quotedLines(text);
}

QString htmlShownText(const QString& html)
{
    QString text = stripHTMLTags(html);
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    text.truncate(end);
    return text;
}

std::optional<QString> htmlBodyToSend(const QString& body, const std::optional<QString>& html)
{
    if (!html)
        return std::nullopt;
    const QString shown = editorLineBreaks(htmlShownText(*html));
    const QString typed = editorLineBreaks(body);
    if (typed == shown)
        return html;
    if (typed.endsWith(shown))
        return plainTextAsHtml(typed.chopped(shown.size())) + *html;
    if (typed.startsWith(shown))
        return *html + plainTextAsHtml(typed.mid(shown.size()));
    return std::nullopt;
}

bool mentionsAttachment(const QString& subject, const QString& body)
{
    const QString s = subject.toLower();
    const QString b = body.toLower();
    return s.contains(QStringLiteral("附件")) || s.contains(QStringLiteral("attachment")) ||
           b.contains(QStringLiteral("附件")) || b.contains(QStringLiteral("attachment"));
}

ReplyAllRecipients replyAllRecipients(const QList<EmailContact>& primary,
                                      const QList<EmailContact>& messageTo,
                                      const QList<EmailContact>& messageCc, const QString& ownAddress)
{
    const auto own = [&](const EmailContact& c) {
        return c.email.compare(ownAddress, Qt::CaseInsensitive) == 0;
    };
    ReplyAllRecipients out;
    // By address: headers give the sender's name but the copied recipients
    // often bare, and one person must not get the answer twice.
    QSet<QString> addressed;
    const auto add = [&](QList<EmailContact>& list, const EmailContact& c) {
        const QString key = c.email.toLower();
        if (own(c) || addressed.contains(key))
            return;
        addressed.insert(key);
        list.append(c);
    };
    for (const EmailContact& c : primary)
        add(out.to, c);
    for (const EmailContact& c : messageTo)
        add(out.to, c);
    // A note the user sent only to themselves still needs someone to go to.
    if (out.to.isEmpty() && !primary.isEmpty()) {
        out.to.append(primary.first());
        addressed.insert(primary.first().email.toLower());
    }
    for (const EmailContact& c : messageCc)
        add(out.cc, c);
    return out;
}

qsizetype positionAfterCharacters(const QString& text, qsizetype characters)
{
    if (characters <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < characters) {
        if (finder.toNextBoundary() < 0)
            return text.size();
        ++seen;
    }
    return finder.position();
}

} // namespace tarno::mail
