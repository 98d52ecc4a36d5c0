#include "platform/IcuRegex.h"

#include <gtest/gtest.h>

using tarno::platform::IcuRegex;
using tarno::platform::TextRange;

TEST(IcuRegexTest, MatchesOverUtf16WithUnicodeClasses)
{
    // Positions are QString indices, past a character outside the BMP.
    const QString text = QStringLiteral("😀 主题：预算 Q3");
    const IcuRegex word(u"(\\w+)：(\\w+)");
    const auto match = word.firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->whole, (TextRange{3, 8}));
    EXPECT_EQ(match->captured(1, text), u"主题");
    EXPECT_EQ(match->captured(2, text), u"预算");
    EXPECT_FALSE(match->captured(3, text));

    // A group that took no part is absent, not empty.
    const IcuRegex optional(u"a(x)?b");
    const auto plain = optional.firstMatch(u"ab");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->groups.size(), 2);
    EXPECT_FALSE(plain->groups.at(1));

    const IcuRegex charset(uR"re(charset="?([^";]+)"?)re", IcuRegex::Case::insensitive);
    EXPECT_EQ(charset.firstMatch(u"text/plain; CHARSET=\"GB2312\"")->captured(1, u"text/plain; CHARSET=\"GB2312\""),
              u"GB2312");
    EXPECT_FALSE(IcuRegex(uR"re(charset=)re").firstMatch(u"CHARSET="));
}

TEST(IcuRegexTest, AllMatchesReplaceAllAndABadPattern)
{
    const IcuRegex tag(u"<[^>]+>");
    EXPECT_EQ(tag.allMatches(u"<p>一<b>二</b></p>").size(), 4);
    EXPECT_EQ(tag.replaceAll(u"<p>一<b>二</b></p>", u""), u"一二");
    EXPECT_EQ(tag.replaceAll(u"no tags", u"$1"), u"no tags");
    EXPECT_EQ(IcuRegex(u"\\d").replaceAll(u"a1b2", u"$0"), u"a$0b$0");

    const IcuRegex broken(u"(unclosed");
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.firstMatch(u"(unclosed"));
    EXPECT_TRUE(broken.allMatches(u"x").isEmpty());
    EXPECT_EQ(broken.replaceAll(u"x", u"y"), u"x");
}
