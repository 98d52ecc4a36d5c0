#include "expense/Decimal.h"
#include "expense/ExpenseFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tarno::expense;

namespace {

Decimal dec(const char* text)
{
    const auto value = Decimal::fromText(QByteArrayView(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Decimal());
}

TEST(DecimalTest, ReadsAndWritesPlainText)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"35.00", "35"},
        {"1.5E3", "1500"},
        {"1.5e-3", "0.0015"},
        {"-0.10", "-0.1"},
        {"0", "0"},
        {"-0.0", "0"},
        {"12.345", "12.345"},
        {"00012.50", "12.5"},
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
        {"0.00000000000000000000000000000000000001", "0.00000000000000000000000000000000000001"},
        {"1234567890123456789012345.1234567890123", "1234567890123456789012345.1234567890123"},
        // 39 digits round half-even to 38.
        {"123456789012345678901234567890123456785", "123456789012345678901234567890123456780"},
        {"123456789012345678901234567890123456795", "123456789012345678901234567890123456800"},
        {"12345678901234567890123456789012345678.51", "12345678901234567890123456789012345679"},
        // Forms Qt's JSON reader takes: digits on one side of the point only.
        {".5", "0.5"},
        {"-.5", "-0.5"},
        {"12.", "12"},
        {"1.e2", "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec(c.in).toText(), QByteArray(c.out)) << c.in;
}

TEST(DecimalTest, RefusesWhatIsNoNumber)
{
    for (const char* text : {"", "-", ".", "-.", ".e5", "abc", "1e", "1e+", "12a", " 1", "1 ", "1,5", "1e99999"})
        EXPECT_FALSE(Decimal::fromText(QByteArrayView(text)).has_value()) << text;
}

// What an item may hold: the 38 digits either side of the point, nothing
// the stored list's reader could not read back.
TEST(DecimalTest, AmountRange)
{
    const struct
    {
        const char* text;
        bool inRange;
    } cases[] = {
        {"0", true},
        {"35.00", true},
        {"-35", true},
        {"99999999999999999999999999999999999999", true},
        {"9.9e37", true},
        {"0.00000000000000000000000000000000000001", true},
        {"-1e-38", true},
        {"1e38", false},
        {"1234567890123456789012345678901234567890", false},
        {"1e308", false},
        {"2e308", false},
        {"1e309", false},
        {"9e-39", false},
        {"1e-330", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dec(c.text).isInAmountRange(), c.inRange) << c.text;
    // A sum can leave the range its parts are in.
    EXPECT_FALSE((dec("6e37") + dec("6e37")).isInAmountRange());
}

TEST(DecimalTest, AddsAndComparesExactly)
{
    EXPECT_EQ(dec("0.1") + dec("0.2"), dec("0.3"));
    EXPECT_EQ((dec("0.1") + dec("0.2")).toText(), QByteArray("0.3"));
    EXPECT_EQ((dec("19.90") + dec("0.10")).toText(), QByteArray("20"));
    EXPECT_EQ((dec("99999999999999999999999999999999999998") + dec("1")).toText(),
              QByteArray("99999999999999999999999999999999999999"));
    EXPECT_EQ((dec("12345678901234567890.123456789") - dec("0.000000009")).toText(),
              QByteArray("12345678901234567890.12345678"));
    EXPECT_EQ((dec("5") - dec("7.5")).toText(), QByteArray("-2.5"));
    EXPECT_LT(dec("-1"), dec("0"));
    EXPECT_LT(dec("0.1"), dec("0.10000000000000000000000000000000000001"));
    EXPECT_GT(dec("1E3"), dec("999.99"));
    EXPECT_EQ(dec("35.00"), dec("35"));
    EXPECT_TRUE(dec("0.00").isZero());
    EXPECT_FALSE(dec("-5").isPositive());
}

TEST(DecimalTest, DividesToThirtyEightDigits)
{
    EXPECT_EQ(dec("1").dividedBy(dec("3"))->toText(), QByteArray("0.33333333333333333333333333333333333333"));
    EXPECT_EQ(dec("2").dividedBy(dec("3"))->toText(), QByteArray("0.66666666666666666666666666666666666667"));
    EXPECT_EQ(dec("30").dividedBy(dec("40"))->toText(), QByteArray("0.75"));
    EXPECT_EQ(dec("-1").dividedBy(dec("8"))->toText(), QByteArray("-0.125"));
    EXPECT_FALSE(dec("1").dividedBy(dec("0")).has_value());
    EXPECT_EQ(dec("0.75").multipliedBy(360).toText(), QByteArray("270"));
}

TEST(AmountFormatTest, FormatsWithTheLocale)
{
    const struct
    {
        const char* amount;
        const char* locale;
        const char16_t* text;
    } cases[] = {
        {"5000.005", "zh_CN", u"5,000.00"}, {"12.345", "zh_CN", u"12.34"}, {"12.355", "en_US", u"12.36"},
        {"1234.5", "en_US", u"1,234.50"},   {"0", "zh_CN", u"0.00"},       {"35", "zh_CN", u"35.00"},
        {"12345678901234567890.125", "en_US", u"12,345,678,901,234,567,890.12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatAmount(dec(c.amount), QString::fromLatin1(c.locale)), QString::fromUtf16(c.text)) << c.amount;
}

TEST(AmountFormatTest, CompactAmountsAndPercentages)
{
    EXPECT_EQ(formatCompactAmount(1000.0, QStringLiteral("zh_CN")), QStringLiteral("1.0k"));
    EXPECT_EQ(formatCompactAmount(12345.0, QStringLiteral("zh_CN")), QStringLiteral("12.3k"));
    EXPECT_EQ(formatCompactAmount(999.6, QStringLiteral("en_US")), QStringLiteral("1,000"));
    EXPECT_EQ(formatCompactAmount(35.2, QStringLiteral("zh_CN")), QStringLiteral("35"));
    EXPECT_EQ(percentageText(dec("30"), dec("40"), QStringLiteral("zh_CN")), QStringLiteral("75.0%"));
    EXPECT_EQ(percentageText(dec("10"), dec("40"), QStringLiteral("zh_CN")), QStringLiteral("25.0%"));
    EXPECT_EQ(percentageText(dec("1"), dec("3"), QStringLiteral("en_US")), QStringLiteral("33.3%"));
    EXPECT_EQ(percentageText(dec("1"), dec("0"), QStringLiteral("en_US")), QStringLiteral("0%"));
}

TEST(AmountFormatTest, SliceAnglesRunClockwiseFromTheTop)
{
    const QList<Decimal> amounts{dec("30"), dec("10")};
    EXPECT_DOUBLE_EQ(sliceAngle(amounts, 0), -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(sliceAngle(amounts, 1), std::numbers::pi);
    EXPECT_DOUBLE_EQ(sliceAngle(amounts, 2), 3 * std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(sliceAngle(amounts, -1), 0.0);
    EXPECT_DOUBLE_EQ(sliceAngle({dec("0"), dec("0")}, 1), 0.0);
}

TEST(AmountFormatTest, LargestIsTheFirstOfEqualValues)
{
    EXPECT_FALSE(decimalArrayMax({}).has_value());
    EXPECT_EQ(decimalArrayMax({dec("1"), dec("20"), dec("3")})->toText(), QByteArray("20"));
    // Equal values: the first one's representation is kept.
    EXPECT_EQ(decimalArrayMax({dec("2.0"), dec("2.00")})->exponent(), -1);
}

TEST(AmountFormatTest, ParsesEditorTexts)
{
    const struct
    {
        const char* text;
        const char* locale;
        const char* value; // nullptr: no valid amount
    } cases[] = {
        {"12", "zh_CN", "12"},           {"12.5", "zh_CN", "12.5"},   {"1,234.50", "en_US", "1234.5"},
        {"1,234.50", "zh_CN", "1234.5"}, {"1.5E3", "en_US", "1500"},  {"0", "zh_CN", nullptr},
        {"0.00", "en_US", nullptr},      {"-5", "zh_CN", nullptr},     {"abc", "zh_CN", nullptr},
        {"", "zh_CN", nullptr},          {"12.345", "en_US", "12.345"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseAmountText(QString::fromLatin1(c.text), QString::fromLatin1(c.locale));
        const bool valid = parsed && parsed->isPositive();
        EXPECT_EQ(valid, c.value != nullptr) << c.text;
        if (valid && c.value) {
            EXPECT_EQ(parsed->toText(), QByteArray(c.value)) << c.text;
        }
    }
}

TEST(ColorFromHexTest, ReadsTheCategoryColours)
{
    const struct
    {
        const char* text;
        QColor color;
    } cases[] = {
        {"#FF6B6B", QColor(255, 107, 107)}, {"FF6B6B", QColor(255, 107, 107)}, {"#F00", QColor(255, 0, 0)},
        {"  #00FF00  ", QColor(0, 255, 0)}, {"#80FF0000", QColor(255, 0, 0, 128)}, {"#12345", QColor(0, 0, 0)},
        {"#1234", QColor(0, 0, 0)},         {"", QColor(0, 0, 0)},               {"#ZZZZZZ", QColor(0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorFromHex(QString::fromLatin1(c.text)).rgba(), c.color.rgba()) << c.text;
}

} // namespace
