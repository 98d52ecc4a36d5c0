/*
 * Checks a table that pairs enum values with their texts. The static_asserts look up texts and
 * list values at compile time; the tests go the other way, from text to value.
 */
#include "platform/RawValues.h"

#include <QString>

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

enum class Shade
{
    light,
    dark,
    unlisted,
};

// Listed out of declaration order, with one value left out.
constexpr auto kShadeRawValues = tarno::rawValueTable<Shade>({
    {Shade::dark, u"Dark"},
    {Shade::light, u"light-mode"},
});

// QStringView's own comparison is no constant expression.
constexpr std::u16string_view text(QStringView view)
{
    return {view.utf16(), static_cast<std::size_t>(view.size())};
}

static_assert(text(tarno::rawValueIn(kShadeRawValues, Shade::dark)) == u"Dark");
static_assert(tarno::rawValueIn(kShadeRawValues, Shade::unlisted).isNull());
// The fallback is used only because `unlisted` has no row; without one the answer is a null view.
static_assert(text(tarno::rawValueIn(kShadeRawValues, Shade::unlisted, u"light-mode")) == u"light-mode");
// The values come in the table's order, not in the enum's.
static_assert(tarno::valuesIn(kShadeRawValues) == std::array{Shade::dark, Shade::light});

TEST(RawValues, EveryListedValueReadsBackFromItsText)
{
    for (const auto& entry : kShadeRawValues)
        EXPECT_EQ(tarno::fromRawIn(kShadeRawValues, tarno::rawValueIn(kShadeRawValues, entry.value)),
                  entry.value);
}

TEST(RawValues, OnlyTheExactTextNamesAValue)
{
    // Matching is by exact case and length, and neither an empty nor a null view may find a row.
    const std::vector<QStringView> unknown{u"dark",       u"DARK",  u" Dark", u"Dark ",
                                           u"Light-mode", u"light", u"",      QStringView()};
    for (const QStringView raw : unknown)
        EXPECT_EQ(tarno::fromRawIn(kShadeRawValues, raw), std::nullopt) << raw.toString().toStdString();
}

} // namespace
