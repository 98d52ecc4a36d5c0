/*
 * Pins the text forms and the equality of the small mail types: raw values of the enumerations,
 * folder display names, contacts, and the JSON of contact and tag lists. Each test builds its
 * values in place and compares them with literal text, so a changed spelling shows up here even
 * where encoding and decoding still agree with each other. Lookups and decoders report bad input
 * through a result that tests false, and the tests keep that apart from an empty but valid value.
 */
#include "mail/store/ConnectionStatus.h"
#include "mail/store/EmailContact.h"
#include "mail/store/EmailEncryption.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailFolderType.h"
#include "mail/store/EmailPriority.h"
#include "mail/store/EmailServiceType.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tarno::mail;

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

TEST(MailEnumerations, RawValuesRoundTripAndLookupsAreExact)
{
    // The loop covers the service types listed in allEmailServiceTypes; one left out of that list
    // is not tested here. The literals below are needed too, because a round trip still passes
    // when a raw value is reworded.
    for (EmailServiceType t : allEmailServiceTypes)
        EXPECT_EQ(emailServiceTypeFromRaw(rawValue(t)), t);
    EXPECT_EQ(s(rawValue(EmailServiceType::outlook)), "Outlook/Hotmail");
    EXPECT_EQ(s(rawValue(EmailServiceType::aliyun)), "阿里云企业邮箱");
    EXPECT_EQ(s(rawValue(EmailServiceType::tencent)), "腾讯企业邮箱");
    EXPECT_EQ(s(rawValue(EmailServiceType::custom)), "自定义");
    EXPECT_EQ(s(rawValue(EmailEncryption::startTLS)), "startTLS");
    EXPECT_EQ(s(rawValue(ConnectionStatus::error)), "error");
    EXPECT_EQ(s(rawValue(EmailFolderType::archive)), "archive");
    EXPECT_EQ(s(rawValue(EmailPriority::urgent)), "urgent");

    // Case-sensitive, no trimming.
    EXPECT_FALSE(emailServiceTypeFromRaw(u"gmail"));
    EXPECT_FALSE(emailServiceTypeFromRaw(u" Gmail"));
    EXPECT_FALSE(emailEncryptionFromRaw(u"STARTTLS"));
    EXPECT_FALSE(connectionStatusFromRaw(u"Connected"));
    EXPECT_FALSE(emailFolderTypeFromRaw(u"INBOX"));
    EXPECT_EQ(emailPriorityFromRaw(u"high"), EmailPriority::high);
    EXPECT_FALSE(emailPriorityFromRaw(u"High"));
    EXPECT_FALSE(emailPriorityFromRaw(u""));

    // The repeated value must collapse, which needs a hash that agrees with equality.
    QSet<EmailPriority> set{EmailPriority::low, EmailPriority::low, EmailPriority::high};
    EXPECT_EQ(set.size(), 2);
}

TEST(EmailFolderDisplayName, TakesTheLastPieceOfASlashName)
{
    // Empty pieces at the end are skipped: "Archive/2024/" shows 2024 and "//x//" shows x. When no
    // piece is left, as in "///", the name is shown whole.
    const struct
    {
        const char16_t* name;
        const char16_t* shown;
    } cases[] = {
        {u"INBOX", u"INBOX"}, {u"[Gmail]/Sent Mail", u"Sent Mail"},
        {u"a/b/c", u"c"},     {u"Archive/2024/", u"2024"},
        {u"//x//", u"x"},     {u"///", u"///"},
        {u"", u""},           {u"工作/项目", u"项目"},
    };
    for (const auto& c : cases) {
        EmailFolder f;
        f.name = QString::fromUtf16(c.name);
        // Set to something that would show as "path", so a display name taken from the path
        // instead of the name fails.
        f.path = QStringLiteral("ignored/path");
        EXPECT_EQ(f.displayName(), QString::fromUtf16(c.shown)) << s(f.name);
    }
}

TEST(EmailContactText, DisplayStringAndEquality)
{
    EXPECT_EQ(s(EmailContact{QStringLiteral("张三"), QStringLiteral("z@example.com")}.displayString()),
              "张三 <z@example.com>");
    EXPECT_EQ(s(EmailContact{std::nullopt, QStringLiteral("z@example.com")}.displayString()),
              "z@example.com");
    // An empty name displays like an absent one, yet the two are unequal as values, as checked
    // below.
    EXPECT_EQ(s(EmailContact{QString(), QStringLiteral("z@example.com")}.displayString()), "z@example.com");
    // Names are not trimmed for display: the first space is the name, the second the separator.
    EXPECT_EQ(s(EmailContact{QStringLiteral(" "), QStringLiteral("z@example.com")}.displayString()),
              "  <z@example.com>");

    const EmailContact a{QStringLiteral("A"), QStringLiteral("a@example.com")};
    EXPECT_EQ(a, (EmailContact{QStringLiteral("A"), QStringLiteral("a@example.com")}));
    // Addresses compare with case, even in the domain or the part before the @.
    EXPECT_NE(a, (EmailContact{QStringLiteral("A"), QStringLiteral("A@example.com")}));
    EXPECT_NE((EmailContact{std::nullopt, QStringLiteral("a@x")}),
              (EmailContact{QString(), QStringLiteral("a@x")}));
    // The two copies of a collapse, but the same address without a name is another contact, so two
    // remain.
    QSet<EmailContact> set{a, a, EmailContact{std::nullopt, QStringLiteral("a@example.com")}};
    EXPECT_EQ(set.size(), 2);
}

TEST(MailListJson, IsCompactUtf8AndLeavesOutAbsentNames)
{
    const QList<EmailContact> contacts{{QStringLiteral("李四"), QStringLiteral("li@example.com")},
                                       {std::nullopt, QStringLiteral("x@example.com")}};
    const QByteArray json = encodeContactList(contacts);
    EXPECT_EQ(json.toStdString(), R"([{"email":"li@example.com","name":"李四"},{"email":"x@example.com"}])");
    EXPECT_EQ(decodeContactList(json), contacts);

    EXPECT_EQ(encodeContactList({}), "[]");
    EXPECT_EQ(encodeTagList({}), "[]");
    // An empty array decodes to an empty list, which is a success and must not be confused with
    // the failures below.
    EXPECT_EQ(decodeContactList("[]"), QList<EmailContact>());
    EXPECT_EQ(decodeTagList("[]"), QList<QString>());
    EXPECT_EQ(encodeTagList({QStringLiteral("订阅"), QStringLiteral("a\"b")}).toStdString(),
              R"(["订阅","a\"b"])");

    // Readers take any standard JSON of the same shape; a null name is absent.
    EXPECT_EQ(decodeContactList(R"( [ {"name": null, "email": "n@x", "extra": 1} ] )"),
              (QList<EmailContact>{{std::nullopt, QStringLiteral("n@x")}}));
    // A missing address or a wrong type fails the whole list.
    for (const char* bad : {R"([{"name":"x"}])", R"([{"email":1}])", R"([{"email":"a","name":2}])",
                            R"({"email":"a"})", "not json", R"(["a"])"})
        EXPECT_FALSE(decodeContactList(bad)) << bad;
    // Tags must be strings without exception: a number or a null fails the list, as does JSON that
    // breaks off.
    for (const char* bad : {R"([1])", R"({"a":1})", "[", R"([null])"})
        EXPECT_FALSE(decodeTagList(bad)) << bad;
}

} // namespace
