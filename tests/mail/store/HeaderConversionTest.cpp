/*
 * Checks how raw header values turn into a message: decoding, address lists, thread references,
 * dates and no-reply detection. The first tests hand parseMessageHeaders a QVariantMap with
 * lower-case header names and inspect the finished message; the later ones call the date and
 * address functions directly with tables of inputs. Most date tables go through a shared helper
 * that compares instants in seconds since 1970 UTC. The tests share no state, and the one that
 * depends on the clock brackets the call between two readings of it.
 */
#include "mail/store/MailHeaders.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace tarno::mail;

namespace {

std::string s(const std::optional<QString>& text)
{
    return text ? text->toStdString() : std::string("<none>");
}

// A marker of -1 would not do here, because the tables hold real instants before 1970, such as
// -631152000 for 1 January 1950. The smallest qint64 lies far outside them.
constexpr qint64 none = std::numeric_limits<qint64>::min();

struct DateCase
{
    const char* text;
    qint64 epoch; // none: no date
};

// Each text reads as its instant, or as no date.
template <std::size_t N>
void expectDates(const DateCase (&cases)[N])
{
    for (const DateCase& c : cases) {
        // The result is compared as an optional and not dereferenced, so a missing date is simply
        // unequal to the expected one and fails with its text. QDateTime equality goes by the
        // instant, whatever offset the parsed value carries.
        const auto date = parseEmailDate(QString::fromUtf8(c.text));
        if (c.epoch == none)
            EXPECT_FALSE(date) << c.text;
        else
            EXPECT_EQ(date, QDateTime::fromSecsSinceEpoch(c.epoch, Qt::UTC)) << c.text;
    }
}

TEST(HeaderConversion, BuildsAFreshMessage)
{
    const QUuid account = QUuid::createUuid();
    const QUuid folder = QUuid::createUuid();
    // The subject is two encoded words with a space between them. That space only separates the
    // words, so 一份长 and 主题 must join without a gap.
    const QVariantMap headers{
        {QStringLiteral("subject"), QStringLiteral("=?UTF-8?B?5LiA5Lu96ZW/?= =?UTF-8?B?5Li76aKY?=")},
        {QStringLiteral("from"), QStringLiteral("=?UTF-8?B?5byg5LiJ?= <no-reply@example.com>")},
        {QStringLiteral("to"), QStringLiteral("=?UTF-8?Q?A=2C_B?= <ab@example.com>, c@example.com")},
        {QStringLiteral("cc"), QStringLiteral("=?UTF-8?B?5p2O5Zub?= <li@example.com>, d@example.com")},
        {QStringLiteral("date"), QStringLiteral("Mon, 2 Jan 2006 15:04:05 +0200 (CEST)")},
        {QStringLiteral("message-id"), QStringLiteral("<=?x?B?e?=@example.com>")},
    };
    const EmailMessage m = parseMessageHeaders(headers, account, folder, 42);
    EXPECT_EQ(m.accountId, account);
    EXPECT_EQ(m.folderId, folder);
    EXPECT_EQ(m.uid, 42u);
    EXPECT_EQ(m.subject, QStringLiteral("一份长主题"));
    EXPECT_EQ(m.preview, m.subject);
    EXPECT_EQ(s(m.from.name), "张三");
    EXPECT_EQ(m.from.email, QStringLiteral("no-reply@example.com"));
    EXPECT_TRUE(m.isNoReply);
    // Decoded before the split: the comma inside the word splits the entry.
    ASSERT_EQ(m.to.size(), 3);
    EXPECT_EQ(m.to.at(0).email, QStringLiteral("A"));
    EXPECT_EQ(m.to.at(1).email, QStringLiteral("ab@example.com"));
    EXPECT_EQ(s(m.to.at(1).name), "B");
    ASSERT_EQ(m.cc.size(), 2);
    EXPECT_EQ(s(m.cc.at(0).name), "李四");
    EXPECT_EQ(m.cc.at(0).email, QStringLiteral("li@example.com"));
    EXPECT_EQ(m.cc.at(1), (EmailContact{std::nullopt, QStringLiteral("d@example.com")}));
    // The id contains something shaped like an encoded word. It must not be decoded, since other
    // messages refer to this one by the exact text of its id.
    EXPECT_EQ(s(m.messageId), "<=?x?B?e?=@example.com>") << "kept as received";
    // 15:04:05 at +0200 is 13:04:05 UTC, which is 1136214245 - 7200 = 1136207045. The "(CEST)" is
    // a comment and does not shift the time again.
    EXPECT_EQ(m.date, QDateTime::fromSecsSinceEpoch(1136207045, Qt::UTC));
    EXPECT_EQ(m.receivedDate, m.date);
    EXPECT_FALSE(m.isRead || m.isStarred || m.isImportant || m.hasAttachments || m.isBodyLoaded || m.isDraft);
    EXPECT_TRUE(m.bcc.isEmpty() && m.replyTo.isEmpty() && m.tags.isEmpty());
    EXPECT_FALSE(m.textBody || m.htmlBody || m.bodyCachedAt || m.aiPriority);
    // Each call makes a new id, even for the same headers, folder and uid, so the id cannot tell
    // whether a message was seen before.
    EXPECT_NE(parseMessageHeaders(headers, account, folder, 42).id, m.id);
}

// What the envelope carries around the values is not part of them: the
// Message-ID's white space, the server's stand-ins for missing addresses.
TEST(HeaderConversion, ValuesWithoutTheServersWrapping)
{
    const QVariantMap headers{
        {QStringLiteral("message-id"), QStringLiteral(" \r\n <a.b@host.example> ")},
        {QStringLiteral("from"), QStringLiteral("MISSING_MAILBOX@MISSING_DOMAIN")},
        {QStringLiteral("to"), QStringLiteral("nsb@MISSING_DOMAIN, real@example.com, Team <MISSING_MAILBOX@x>")},
        {QStringLiteral("cc"), QStringLiteral("undisclosed@.MISSING-HOST-NAME.")},
    };
    const EmailMessage m = parseMessageHeaders(headers, QUuid::createUuid(), QUuid::createUuid(), 1);
    EXPECT_EQ(s(m.messageId), "<a.b@host.example>");
    EXPECT_EQ(m.from, (EmailContact{std::nullopt, QString()}));
    // In a list, an entry left with neither name nor address drops out: of the three in "to",
    // nsb@MISSING_DOMAIN goes, while the real address and the named Team entry remain.
    ASSERT_EQ(m.to.size(), 2);
    EXPECT_EQ(m.to.at(0), (EmailContact{std::nullopt, QStringLiteral("real@example.com")}));
    EXPECT_EQ(m.to.at(1), (EmailContact{QStringLiteral("Team"), QString()})) << "the name stays, the address goes";
    EXPECT_TRUE(m.cc.isEmpty());

    const EmailMessage blank = parseMessageHeaders({{QStringLiteral("message-id"), QStringLiteral("  ")}},
                                                   QUuid::createUuid(), QUuid::createUuid(), 1);
    // An id of nothing but white space is absent, not an empty string.
    EXPECT_FALSE(blank.messageId);
}

TEST(HeaderConversion, MissingOrNonTextValuesCountAsAbsent)
{
    // Without a usable date the message takes the current time. The two readings bound it, and as
    // they carry milliseconds, a fallback cut down to whole seconds could land before the first
    // one.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // QVariant could convert both values to text. The conversion must look at the stored type
    // instead and treat them like headers that were never sent.
    const QVariantMap headers{{QStringLiteral("subject"), QByteArray("bytes")},
                              {QStringLiteral("date"), 12345}};
    const EmailMessage m = parseMessageHeaders(headers, QUuid::createUuid(), QUuid::createUuid(), 1);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // A null QString equals an empty one, so these checks accept either. The optional fields below
    // are stricter and must hold no value at all.
    EXPECT_EQ(m.subject, QString());
    EXPECT_EQ(m.preview, QString());
    EXPECT_EQ(m.from.email, QString());
    EXPECT_FALSE(m.from.name);
    EXPECT_TRUE(m.to.isEmpty());
    EXPECT_TRUE(m.cc.isEmpty());
    EXPECT_FALSE(m.messageId);
    EXPECT_GE(m.date, before);
    EXPECT_LE(m.date, after);
    EXPECT_EQ(m.receivedDate, m.date);
    EXPECT_FALSE(m.isNoReply);
}

TEST(HeaderConversion, TheThreadChainComesFromReferencesElseASingleInReplyTo)
{
    // References wins whenever it is there: the first case ignores In-Reply-To and keeps the
    // second <b@x> out, so the order is that of first appearance. An id with a space inside, such
    // as <b c@x>, is not an id and is skipped, as is one whose bracket never closes. The ids
    // before and after it still count.
    const struct
    {
        const char* name;
        QVariantMap headers;
        QStringList references;
    } cases[] = {
        {"References in order, folded, each once",
         {{QStringLiteral("references"), QStringLiteral("<a@x> <b@x>\t<c@x> <b@x>")},
          {QStringLiteral("in-reply-to"), QStringLiteral("<c@x>")}},
         {QStringLiteral("<a@x>"), QStringLiteral("<b@x>"), QStringLiteral("<c@x>")}},
        {"comments and phrases between the ids are dropped",
         {{QStringLiteral("references"), QStringLiteral("(old) <a@x> Re: <b c@x> <d@x>")}},
         {QStringLiteral("<a@x>"), QStringLiteral("<d@x>")}},
        {"no References: an In-Reply-To naming one message",
         {{QStringLiteral("in-reply-to"), QStringLiteral("<p@x> (the parent)")}},
         {QStringLiteral("<p@x>")}},
        {"an In-Reply-To naming two messages says nothing of the chain",
         {{QStringLiteral("in-reply-to"), QStringLiteral("<p@x> <q@x>")}},
         {}},
        {"neither", {}, {}},
        {"an unclosed id", {{QStringLiteral("references"), QStringLiteral("<a@x> <b@")}}, {QStringLiteral("<a@x>")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the chain is compared. The random account and folder ids and the uid play no part
        // in it.
        EXPECT_EQ(parseMessageHeaders(c.headers, QUuid::createUuid(), QUuid::createUuid(), 1).references,
                  c.references);
    }
}

TEST(EmailDates, PatternsAndComments)
{
    const struct
    {
        const char* text;
        // Here -1 is enough as the marker, because the real instants in this table are all
        // positive. A row from before 1970 would need DateCase and its marker.
        qint64 epoch; // -1: no date
    } cases[] = {
        {"Mon, 2 Jan 2006 15:04:05 +0700", 1136189045},
        {"Mon, 02 Jan 2006 15:04:05 -0000", 1136214245},
        {"2 Jan 2006 15:04:05 +0100", 1136210645},
        {"Mon, 2 Jan 2006 15:04:05 GMT", 1136214245},
        {"Mon, 2 Jan 2006 15:04:05 PST", 1136243045},
        {"Mon, 2 Jan 2006 15:04:05 +0200 (CEST)", 1136207045},
        {"Mon, 2 Jan 2006 15:04:05 +0000 (UTC)  ", 1136214245},
        {"Mon, 2 Jan 2006 15:04:05 +0200 (a) (b)", 1136207045},
        {"Mon, 2 Jan 2006 15:04 +0700", 1136189040},
        {"2006-01-02T15:04:05Z", -1},
        {"(only a comment)", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        const auto date = parseEmailDate(QString::fromUtf8(c.text));
        if (c.epoch < 0)
            EXPECT_FALSE(date) << c.text;
        else
            EXPECT_EQ(date, QDateTime::fromSecsSinceEpoch(c.epoch, Qt::UTC)) << c.text;
    }
}

// The forms real mail has carried since RFC 822, as RFC 5322 4.3 says to
// read them.
TEST(EmailDates, ObsoleteForms)
{
    // Two-digit years up to 49 belong to the 2000s and from 50 on to the 1900s; three-digit years
    // count from 1900, so 101 is 2001. Named zones work in any case: EST is five hours behind, so
    // midnight there is 1009843200 + 18000 = 1009861200. Unknown names and a missing zone read as
    // UTC. Full month names are accepted but "Sept" is not, and minutes need both digits.
    const DateCase cases[] = {
        {"Thu, 19 Sep 91 12:41:43 EDT", 685298503},
        {"Sun, 7 May 95 16:21:03 GMT", 799863663},
        {"Sat, 1 Jan 00 00:00:00 +0000", 946684800},
        {"Wed, 1 Jan 49 00:00:00 +0000", 2493072000},
        {"Fri, 1 Jan 50 00:00:00 +0000", -631152000},
        {"Fri, 1 Jan 101 00:00:00 +0000", 978307200},
        {"Wed, 20 Sep 1995 00:19:00 (EDT) -0400", 811570740},
        {"Wed, 20 Sep 1995 00:19:00 -0400 (EDT)", 811570740},
        {"Wed,\r\n 20 Sep 1995\t00:19:00\r\n -0400", 811570740},
        {"(sent) Wed, (the day) 20 Sep (month (nested)) 1995 00:19:00 -0400", 811570740},
        {"Wed, 20 Sep 1995 00:19:00 -0400   ", 811570740},
        {"20 Sep 1995 00:19 -0400", 811570740},
        {"Wednesday, 20 September 1995 00:19:00 -0400", 811570740},
        {"Wed, 20 Sep 1995 04:19:00 UT", 811570740},
        {"Wed, 20 Sep 1995 04:19:00 Z", 811570740},
        {"Wed, 20 Sep 1995 04:19:00 A", 811570740}, // military zones say nothing: -0000
        {"Wed, 20 Sep 1995 04:19:00 CEST", 811570740}, // as does a name RFC 5322 does not know
        {"Wed, 20 Sep 1995 04:19:00", 811570740},
        {"Tue, 1 Jan 2002 00:00:00 EST", 1009861200},
        {"Tue, 1 Jan 2002 00:00:00 CDT", 1009861200},
        {"Tue, 1 Jan 2002 00:00:00 pst", 1009861200 + 3 * 3600},
        {"Tue, 1 Jan 2002 00:00:00 MDT", 1009861200 + 3600},
        {"Wed, 20 Sep 1995 00:19:00 -0400 extra", none},
        {"Wed, 31 Sep 1995 00:19:00 -0400", none},
        {"Wed, 20 Sep 1995 24:19:00 -0400", none},
        {"Wed, 20 Sep 1995 00:9:00 -0400", none},
        {"Wed, 20 Sept 1995 00:19:00 -0400", none},
        {"Wed, 20 Sep 1995", none},
        {"(only (nested) comments) ", none},
        {"(unclosed comment", none},
    };
    expectDates(cases);
}

// The usual "Mon, 2 Jan 2006 15:04:05 +0700" is read without the patterns;
// these edges must still come out as the patterns read them.
TEST(EmailDates, TheCommonFormReadsAsThePatternsDo)
{
    // Most rows vary 15:04:05 on 2 January 2006, which is 1136214245 at +0000; +2359 gives
    // 1136214245 - 86340 = 1136127905. A four-digit offset with hours above 23 or minutes above 59
    // yields no date, while the three digits of +000 read as UTC. Second 60 is refused. The row
    // for 1500 lies nine days, 777600 seconds, after what the Gregorian calendar would give for
    // the same date.
    const DateCase cases[] = {
        {"Tue, 2 Jan 2006 15:04:05 +0700", 1136189045}, // the day's name is not checked
        {"mon, 2 jan 2006 15:04:05 +0700", 1136189045},
        {"MON, 2 JAN 2006 15:04:05 +0700", 1136189045},
        {"Mon, 31 Apr 2006 15:04:05 +0000", none},
        {"Sun, 29 Feb 2004 12:00:00 +0000", 1078056000},
        {"Mon, 29 Feb 2005 12:00:00 +0000", none},
        {"Mon, 2 Jan 2006 24:00:00 +0000", none},
        {"Mon, 2 Jan 2006 23:60:00 +0000", none},
        {"Mon, 2 Jan 2006 23:59:60 +0000", none},
        {"Mon, 2 Jan 2006 15:04:05 +1400", 1136163845},
        {"Mon, 2 Jan 2006 15:04:05 -1259", 1136260985},
        {"Mon, 2 Jan 2006 15:04:05 +2359", 1136127905},
        {"Mon, 2 Jan 2006 15:04:05 +2400", none},
        {"Mon, 2 Jan 2006 15:04:05 +0060", none},
        {"Mon, 2 Jan 2006 15:04:05 +07:00", 1136189045},
        {"Mon, 2 Jan 2006 15:04:05 +000", 1136214245},
        {"Mon, 2 Jan 2006 15:04:05 +0700x", none},
        {"Mon, 2 Jan 2006 15:04:05 +0000 ", 1136214245},
        {" Mon, 2 Jan 2006 15:04:05 +0000", 1136214245},
        {"Mon,  2 Jan 2006 15:04:05 +0000", 1136214245},
        {"Mon, 002 Jan 2006 15:04:05 +0000", 1136214245},
        {"Mon, 2 Jan 2006 1:04:05 +0000", 1136163845},
        {"Mon, 2 Jan 06 15:04:05 +0000", 1136214245},
        {"Sat, 2 Jan 1500 15:04:05 +0000", -14830851355}, // Julian before 1582
        {"Fri, 1 Jan 1600 00:00:00 +0000", -11676096000},
        {"Sat, 31 Dec 9999 23:59:59 +0000", 253402300799},
    };
    expectDates(cases);

    // Instants over two centuries, each written in the common form with an
    // offset of its own, read back as themselves.
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (qint64 i = 0; i < 2000; ++i) {
        // The step is 40 days, 12 hours, 13 minutes and 37 seconds, so day, hour, minute and
        // second all change from one round to the next. The instants run from 1906 to 2128.
        const qint64 secs = -2'000'000'000 + i * 3'500'017;
        // 37 shares no factor with 1560, the number of minutes in 26 hours, so the 2000 rounds
        // reach every offset in the range. Round 0 gives -720, written -1200; round 1 gives -683,
        // written -1123.
        const int offset = int((i * 37) % (26 * 60)) - 12 * 60; // minutes, -12:00 to +13:59
        // Adding the offset to a UTC value makes its date and time fields show the local wall
        // clock. The value is only a source of fields to print and no longer the instant itself.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).addSecs(offset * 60);
        const QString text =
            QString::asprintf("%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[local.date().dayOfWeek() - 1],
                              local.date().day(), kMonths[local.date().month() - 1], local.date().year(),
                              local.time().hour(), local.time().minute(), local.time().second(),
                              offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
        // ASSERT stops at the first mismatch, so a fault common to the form does not report up to
        // 2000 times.
        ASSERT_EQ(parseEmailDate(text), QDateTime::fromSecsSinceEpoch(secs, Qt::UTC)) << text.toStdString();
    }
}

TEST(EmailAddresses, ParseByTheLastAngleBracket)
{
    // A null name means no name at all. The last "<" opens the address, so "a <b> c" is a name,
    // and text after the closing ">" is dropped. Spaces inside the brackets stay, quotes around
    // the name go, and a name that is empty once unquoted counts as absent. Without a closing
    // bracket the whole text is the address.
    const struct
    {
        const char16_t* text;
        const char* name;
        const char16_t* email;
    } cases[] = {
        {u"  \"Zhang San\" <zs@example.com>  ", "Zhang San", u"zs@example.com"},
        {u"<only@example.com>", nullptr, u"only@example.com"},
        {u"a <b> c <real@example.com> trailing", "a <b> c", u"real@example.com"},
        {u"Name < spaced @x >", "Name", u" spaced @x "},
        {u"lone < bracket", nullptr, u"lone < bracket"},
        {u"bare@example.com", nullptr, u"bare@example.com"},
        {u"\"\" <q@x>", nullptr, u"q@x"},
        {u"=?UTF-8?B?5byg5LiJ?= <z@x>", "张三", u"z@x"},
    };
    for (const auto& c : cases) {
        const EmailContact contact = parseEmailAddress(QString::fromUtf16(c.text));
        // The null name is replaced before the comparison, because comparing a std::string with a
        // null pointer is undefined.
        EXPECT_EQ(s(contact.name), c.name ? c.name : "<none>") << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(contact.email, QString::fromUtf16(c.email));
    }

    EXPECT_TRUE(parseEmailAddressList(u"").isEmpty());
    // Quotes do not protect a comma. The pieces are "Doe with its opening quote, John" <j@x>, k@x
    // and the nothing after the last comma. Empty text, checked above, gives no contact at all.
    const QList<EmailContact> list = parseEmailAddressList(u"\"Doe, John\" <j@x>, k@x,");
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list.at(0).email, QStringLiteral("\"Doe"));
    EXPECT_EQ(list.at(1).email, QStringLiteral("j@x"));
    // The second piece keeps only the closing quote, which is stripped from the name even without
    // its partner.
    EXPECT_EQ(s(list.at(1).name), "John");
    EXPECT_EQ(list.at(2).email, QStringLiteral("k@x"));
    EXPECT_EQ(list.at(3).email, QString()) << "a trailing comma adds an empty contact";
}

TEST(EmailAddresses, NoReplyMarkersAnywhereInAnyCase)
{
    // The marker may stand in the domain as well, as in x@no-reply.example.com.
    for (const char16_t* yes : {u"NoReply@example.com", u"x@no-reply.example.com", u"DoNotReply@x",
                                u"do-not-reply@x", u"MAILER-DAEMON@x", u"postmaster@x"})
        EXPECT_TRUE(isNoReplyAddress(QString::fromUtf16(yes))) << QString::fromUtf16(yes).toStdString();
    // The underscore spelling is not a marker, and neither is "reply" alone.
    for (const char16_t* no : {u"reply@x", u"no_reply@x", u"", u"support@x"})
        EXPECT_FALSE(isNoReplyAddress(QString::fromUtf16(no)));
}

} // namespace
