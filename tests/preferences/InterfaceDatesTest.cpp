// Calendar headings in each interface language while the system's locale is
// C (the test runs with LC_ALL=C): the interface language decides, never the
// system.
#include "TestPrinters.h"
#include "preferences/InterfaceDates.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tarno::preferences;

namespace {

TEST(InterfaceDates, HeadingsFollowTheInterfaceLanguageNotTheSystem)
{
    ASSERT_EQ(QLocale::system().name(), u"C") << "run with LC_ALL=C";
    struct Case
    {
        const char16_t* language;
        const char16_t* yearAndMonth;
        const char16_t* month;
        const char16_t* dayAndWeekday;
    };
    const Case cases[] = {
        {u"zh-Hans", u"2026年12月", u"12月", u"12月16日 星期三"},
        {u"en", u"December 2026", u"Dec", u"Wednesday, December 16"},
        {u"ja", u"2026年12月", u"12月", u"12月16日水曜日"},
        {u"ko", u"2026년 12월", u"12월", u"12월 16일 수요일"},
        {u"yue", u"2026年12月", u"12月", u"12月16日 星期三"},
    };
    const QDate day(2026, 12, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.language).toStdString());
        EXPECT_EQ(dateHeading(day, DateHeading::yearAndMonth, c.language), c.yearAndMonth);
        EXPECT_EQ(dateHeading(day, DateHeading::month, c.language), c.month);
        EXPECT_EQ(dateHeading(day, DateHeading::dayAndWeekday, c.language), c.dayAndWeekday);
    }
    // The first and last days of a month stay in it whatever the zone.
    EXPECT_EQ(dateHeading(QDate(2026, 1, 1), DateHeading::yearAndMonth, u"en"), u"January 2026");
    EXPECT_EQ(dateHeading(QDate(2026, 1, 31), DateHeading::yearAndMonth, u"zh-Hans"), u"2026年1月");
}

TEST(InterfaceDates, EachLanguageHasItsLocale)
{
    EXPECT_EQ(icuLocaleFor(u"zh-Hans"), u"zh_CN");
    EXPECT_EQ(icuLocaleFor(u"en"), u"en_US");
    EXPECT_EQ(icuLocaleFor(u"ko"), u"ko_KR");
    EXPECT_EQ(icuLocaleFor(u"fr"), u"zh_CN") << "an unknown code, as the tables fall back";
}

} // namespace
