#include "mail/store/MailHeaders.h"

#include "mail/store/MimeDecoding.h"

#include <QVariant>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <initializer_list>
#include <memory>

namespace tarno::mail {
namespace {

std::optional<QString> textValue(const QVariantMap& headers, const QString& key)
{
    const auto it = headers.constFind(key);
    if (it == headers.constEnd() || it->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

constexpr std::array<const char16_t*, 3> kDatePatterns{
    u"EEE, d MMM yyyy HH:mm:ss Z",
    u"d MMM yyyy HH:mm:ss Z",
    u"EEE, d MMM yyyy HH:mm:ss zzz",
};

// Formatters are costly to make and not safe to share, so each thread keeps
// its own three.
icu::SimpleDateFormat* formatter(std::size_t index)
{
    thread_local std::array<std::unique_ptr<icu::SimpleDateFormat>, kDatePatterns.size()> formatters;
    thread_local bool made = false;
    if (!made) {
        made = true;
        const icu::Locale posix("en_US_POSIX");
        for (std::size_t i = 0; i < kDatePatterns.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            auto f = std::make_unique<icu::SimpleDateFormat>(
                icu::UnicodeString(reinterpret_cast<const UChar*>(kDatePatterns[i])), posix, status);
            if (U_SUCCESS(status)) {
                f->setLenient(false);
                formatters[i] = std::move(f);
            }
        }
    }
    return formatters[index].get();
}

std::optional<QDateTime> parseWhole(std::size_t index, const icu::UnicodeString& text)
{
    icu::SimpleDateFormat* f = formatter(index);
    if (!f)
        return std::nullopt;
    icu::ParsePosition position(0);
    const UDate date = f->parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date), Qt::UTC);
}

// Digits at s[from, from + count), or -1.
int digits(QStringView s, qsizetype from, qsizetype count)
{
    if (from + count > s.size())
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The index of the three-letter English name at s[from] (any case), or -1.
int nameIndex(QStringView s, qsizetype from, std::initializer_list<const char16_t*> names)
{
    if (from + 3 > s.size())
        return -1;
    int index = 0;
    for (const char16_t* name : names) {
        if (s.mid(from, 3).compare(QStringView(name, 3), Qt::CaseInsensitive) == 0)
            return index;
        ++index;
    }
    return -1;
}

// "Mon, 2 Jan 2006 15:04:05 +0700", the form nearly every message carries,
// read without ICU (whose parse costs some microseconds a date): the same
// instant as the first pattern gives, which reads the names in any case and
// ignores the day's name. Anything else, a year before 1600 included (ICU's
// calendar is Julian before 1582), is left to the patterns.
std::optional<QDateTime> parseCommonForm(QStringView s)
{
    if (nameIndex(s, 0, {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"}) < 0 || s.size() < 6
        || s[3] != u',' || s[4] != u' ')
        return std::nullopt;
    qsizetype at = 5;
    const qsizetype dayLength = s.size() > 6 && s[6] != u' ' ? 2 : 1;
    const int day = digits(s, at, dayLength);
    at += dayLength;
    // " Jan 2006 15:04:05 +0700" is 24 characters.
    if (day < 0 || s.size() != at + 24 || s[at] != u' ' || s[at + 4] != u' ' || s[at + 9] != u' '
        || s[at + 12] != u':' || s[at + 15] != u':' || s[at + 18] != u' ')
        return std::nullopt;
    const int month = nameIndex(s, at + 1, {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug",
                                            u"Sep", u"Oct", u"Nov", u"Dec"});
    const int year = digits(s, at + 5, 4);
    const int hour = digits(s, at + 10, 2);
    const int minute = digits(s, at + 13, 2);
    const int second = digits(s, at + 16, 2);
    const char16_t sign = s[at + 19].unicode();
    const int zoneHours = digits(s, at + 20, 2);
    const int zoneMinutes = digits(s, at + 22, 2);
    if (month < 0 || year < 1600 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59 || (sign != u'+' && sign != u'-') || zoneHours < 0 || zoneHours > 23 || zoneMinutes < 0
        || zoneMinutes > 59)
        return std::nullopt;
    const QDate date(year, month + 1, day);
    if (!date.isValid())
        return std::nullopt;
    const qint64 offset = (qint64(zoneHours) * 60 + zoneMinutes) * 60 * (sign == u'-' ? -1 : 1);
    const qint64 local = QDateTime(date, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch((local - offset) * 1000, Qt::UTC);
}

// The date's text without its comments (nested ones and quoted pairs
// included), every run of folding white space one space, trimmed. An
// unclosed comment runs to the end.
QString withoutCommentsOrFolding(QStringView text)
{
    QString out;
    out.reserve(text.size());
    int depth = 0;
    bool blank = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (depth > 0) {
            if (c == u'\\')
                ++i;
            else if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            if (depth == 0)
                blank = true;
            continue;
        }
        if (c == u'(') {
            depth = 1;
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty())
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

// The value of a number of 1 to maxCount ASCII digits, or -1.
int number(QStringView s, qsizetype maxCount)
{
    if (s.isEmpty() || s.size() > maxCount)
        return -1;
    return digits(s, 0, s.size());
}

// Whether the word is the English name (any case), whole or shortened to
// its first three letters.
int fullOrShortName(QStringView word, std::initializer_list<const char16_t*> names)
{
    int index = 0;
    for (const char16_t* name : names) {
        const QStringView full(name);
        if ((word.size() == 3 && word.compare(full.first(3), Qt::CaseInsensitive) == 0)
            || word.compare(full, Qt::CaseInsensitive) == 0)
            return index;
        ++index;
    }
    return -1;
}

// The zone's offset east of UTC in seconds: "+hhmm", "-hhmm", the names of
// RFC 5322 4.3 (military letters and unknown names count as -0000, which
// says nothing of the local time), or none when it is not a zone at all.
std::optional<int> zoneOffset(QStringView zone)
{
    if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        const int hours = digits(zone, 1, 2);
        const int minutes = digits(zone, 3, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return std::nullopt;
        return (hours * 60 + minutes) * 60 * (zone[0] == u'-' ? -1 : 1);
    }
    if (zone.isEmpty() || zone.size() > 5)
        return std::nullopt;
    for (QChar c : zone) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return std::nullopt;
    }
    static const std::pair<const char16_t*, int> kNamed[] = {
        {u"UT", 0},        {u"GMT", 0},       {u"EST", -5 * 3600}, {u"EDT", -4 * 3600}, {u"CST", -6 * 3600},
        {u"CDT", -5 * 3600}, {u"MST", -7 * 3600}, {u"MDT", -6 * 3600}, {u"PST", -8 * 3600}, {u"PDT", -7 * 3600},
    };
    for (const auto& [name, offset] : kNamed) {
        if (zone.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return offset;
    }
    return 0;
}

// RFC 5322 3.3 with the obsolete forms of 4.3: an optional day name, the
// day, the month's name, a year of two (00-49 the 2000s, 50-99 the 1900s),
// three (+1900) or four digits, hh:mm with optional seconds and an
// optional zone (none: -0000). Four-digit years before 1600 are left to
// the patterns, as in the common form.
std::optional<QDateTime> parseObsoleteForm(QStringView s)
{
    QString spaced = s.toString();
    spaced.replace(u',', u' ');
    QList<QStringView> words;
    for (QStringView w : QStringView(spaced).split(u' ', Qt::SkipEmptyParts))
        words.append(w);
    if (!words.isEmpty()
        && fullOrShortName(words.front(), {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday",
                                           u"Sunday"})
               >= 0)
        words.removeFirst();
    if (words.size() < 4 || words.size() > 5)
        return std::nullopt;
    const int day = number(words[0], 2);
    const int month = fullOrShortName(words[1], {u"January", u"February", u"March", u"April", u"May", u"June", u"July",
                                                u"August", u"September", u"October", u"November", u"December"});
    int year = number(words[2], 4);
    if (day < 1 || month < 0 || year < 0)
        return std::nullopt;
    if (words[2].size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (words[2].size() == 3)
        year += 1900;
    else if (year < 1600)
        return std::nullopt;
    const QList<QStringView> clock = words[3].split(u':');
    if (clock.size() < 2 || clock.size() > 3)
        return std::nullopt;
    const int hour = number(clock[0], 2);
    const int minute = clock[1].size() == 2 ? number(clock[1], 2) : -1;
    const int second = clock.size() == 3 ? (clock[2].size() == 2 ? number(clock[2], 2) : -1) : 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const std::optional<int> offset = words.size() == 5 ? zoneOffset(words[4]) : std::optional<int>(0);
    const QDate date(year, month + 1, day);
    if (!offset || !date.isValid())
        return std::nullopt;
    const qint64 local = QDateTime(date, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch((local - *offset) * 1000, Qt::UTC);
}

QString trimQuotes(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'"')
        ++start;
    while (end > start && text.at(end - 1) == u'"')
        --end;
    return text.mid(start, end - start);
}

// A recipient that is only the server's stand-in is no recipient; one
// with a name keeps the name without an address.
QList<EmailContact> withoutStandIns(QList<EmailContact> contacts)
{
    QList<EmailContact> out;
    for (EmailContact& c : contacts) {
        if (!isServerStandIn(c.email)) {
            out.append(std::move(c));
        } else if (c.name) {
            c.email.clear();
            out.append(std::move(c));
        }
    }
    return out;
}

} // namespace

bool isServerStandIn(QStringView address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    const QStringView mailbox = at < 0 ? address : address.first(at);
    const QStringView host = at < 0 ? QStringView() : address.sliced(at + 1);
    return mailbox.compare(u"MISSING_MAILBOX", Qt::CaseInsensitive) == 0
           || host.compare(u"MISSING_DOMAIN", Qt::CaseInsensitive) == 0
           || host.compare(u".MISSING-HOST-NAME.", Qt::CaseInsensitive) == 0;
}

EmailMessage parseMessageHeaders(const QVariantMap& headers, const QUuid& accountId, const QUuid& folderId,
                                 quint32 uid)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.accountId = accountId;
    m.folderId = folderId;
    m.uid = uid;
    // The msg-id itself: the field's folding white space is not part of it.
    if (const auto id = textValue(headers, QStringLiteral("message-id")); id && !id->trimmed().isEmpty())
        m.messageId = id->trimmed();
    m.references = parseMessageIds(textValue(headers, QStringLiteral("references")).value_or(QString()));
    if (m.references.isEmpty()) {
        // RFC 5322 3.6.4: a parent with only In-Reply-To names its own parent there.
        const QList<QString> parents =
            parseMessageIds(textValue(headers, QStringLiteral("in-reply-to")).value_or(QString()));
        if (parents.size() == 1)
            m.references = parents;
    }
    m.subject = decodeMIMEEncodedWords(textValue(headers, QStringLiteral("subject")).value_or(QString()));
    m.from = parseEmailAddress(
        decodeMIMEEncodedWords(textValue(headers, QStringLiteral("from")).value_or(QString())));
    if (isServerStandIn(m.from.email))
        m.from.email.clear();
    m.to = withoutStandIns(parseEmailAddressList(
        decodeMIMEEncodedWords(textValue(headers, QStringLiteral("to")).value_or(QString()))));
    m.cc = withoutStandIns(parseEmailAddressList(
        decodeMIMEEncodedWords(textValue(headers, QStringLiteral("cc")).value_or(QString()))));
    m.preview = m.subject;
    const std::optional<QDateTime> date =
        parseEmailDate(textValue(headers, QStringLiteral("date")).value_or(QString()));
    m.date = date.value_or(now);
    m.hasHeaderDate = date.has_value();
    m.receivedDate = m.date;
    m.isNoReply = isNoReplyAddress(m.from.email);
    if (const auto seen = headers.constFind(QStringLiteral("seen"));
        seen != headers.constEnd() && seen->typeId() == QMetaType::Bool) {
        m.isRead = seen->toBool();
        m.isStarred = headers.value(QStringLiteral("flagged")).toBool();
        m.serverFlagsAt = now;
    }
    m.syncedAt = now;
    m.updatedAt = now;
    return m;
}

QList<QString> parseMessageIds(QStringView text)
{
    QList<QString> ids;
    qsizetype at = 0;
    while ((at = text.indexOf(u'<', at)) >= 0) {
        const qsizetype end = text.indexOf(u'>', at + 1);
        if (end < 0)
            break;
        const QStringView id = text.mid(at, end - at + 1);
        // An identifier holds no blanks and no second '<'.
        bool plain = id.size() > 2;
        for (QChar c : id.mid(1, id.size() - 2))
            plain = plain && !c.isSpace() && c != u'<';
        if (plain && !ids.contains(id))
            ids.append(id.toString());
        at = plain ? end + 1 : at + 1;
    }
    return ids;
}

std::optional<QDateTime> parseEmailDate(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (auto common = parseCommonForm(text))
        return common;
    const QString candidate = withoutCommentsOrFolding(text);
    if (candidate.isEmpty())
        return std::nullopt;
    if (auto common = parseCommonForm(candidate))
        return common;
    if (auto obsolete = parseObsoleteForm(candidate))
        return obsolete;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(candidate.utf16()),
                                   static_cast<int32_t>(candidate.size()));
    for (std::size_t i = 0; i < kDatePatterns.size(); ++i) {
        if (auto date = parseWhole(i, input))
            return date;
    }
    return std::nullopt;
}

EmailContact parseEmailAddress(QStringView text)
{
    const QString decoded = decodeMIMEEncodedWords(text.trimmed().toString());
    EmailContact contact;
    const qsizetype open = decoded.lastIndexOf(u'<');
    const qsizetype close = open < 0 ? -1 : decoded.indexOf(u'>', open + 1);
    if (open >= 0 && close > open) {
        contact.email = decoded.mid(open + 1, close - open - 1);
        const QString name = trimQuotes(decoded.left(open).trimmed());
        if (!name.isEmpty())
            contact.name = name;
    } else {
        contact.email = decoded;
    }
    return contact;
}

QList<EmailContact> parseEmailAddressList(QStringView text)
{
    QList<EmailContact> contacts;
    if (text.isEmpty())
        return contacts;
    for (QStringView piece : text.split(u','))
        contacts.append(parseEmailAddress(trimmedSpaces(piece)));
    return contacts;
}

bool isNoReplyAddress(QStringView address)
{
    const QString lower = address.toString().toLower();
    for (QStringView marker :
         {u"noreply", u"no-reply", u"donotreply", u"do-not-reply", u"mailer-daemon", u"postmaster"}) {
        if (lower.contains(marker))
            return true;
    }
    return false;
}

} // namespace tarno::mail
