#include "mail/store/MailHeaders.h"

#include "platform/IcuRegex.h"
#include "mail/store/MimeDecoding.h"

#include <QVariant>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <array>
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

const platform::IcuRegex& trailingCommentPattern()
{
    static const platform::IcuRegex pattern(uR"(\s*\([^()]*\)\s*$)");
    return pattern;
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

} // namespace

EmailMessage parseMessageHeaders(const QVariantMap& headers, const QUuid& accountId, const QUuid& folderId,
                                 quint32 uid)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.accountId = accountId;
    m.folderId = folderId;
    m.uid = uid;
    m.messageId = textValue(headers, QStringLiteral("message-id"));
    m.subject = decodeMIMEEncodedWords(textValue(headers, QStringLiteral("subject")).value_or(QString()));
    m.from = parseEmailAddress(
        decodeMIMEEncodedWords(textValue(headers, QStringLiteral("from")).value_or(QString())));
    m.to = parseEmailAddressList(
        decodeMIMEEncodedWords(textValue(headers, QStringLiteral("to")).value_or(QString())));
    m.cc = parseEmailAddressList(
        decodeMIMEEncodedWords(textValue(headers, QStringLiteral("cc")).value_or(QString())));
    m.preview = m.subject;
    m.date = parseEmailDate(textValue(headers, QStringLiteral("date")).value_or(QString())).value_or(now);
    m.receivedDate = m.date;
    m.isNoReply = isNoReplyAddress(m.from.email);
    m.syncedAt = now;
    m.updatedAt = now;
    return m;
}

std::optional<QDateTime> parseEmailDate(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString candidate = text.toString();
    if (const auto comment = trailingCommentPattern().firstMatch(candidate))
        candidate.truncate(comment->whole.start);
    if (candidate.isEmpty())
        return std::nullopt;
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
