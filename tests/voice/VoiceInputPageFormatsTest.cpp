/*
 * Pins the texts that the voice input page's formatting functions return. Unit words are looked up
 * with localized() rather than spelled out, so a change of wording does not break the checks,
 * while digits, commas and key names are compared literally. Functions with many input shapes get
 * a table of cases, and the loop prints the input next to a failing row.
 */
#include "voice/VoiceInputPageFormats.h"

#include "preferences/L10n.h"

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::preferences::localized;

namespace {

TEST(VoiceInputPageFormats, TheCountLine)
{
    const QString records = localized(u"records");
    EXPECT_EQ(historyCountLine(100, 100), QStringLiteral("100 ") + records);
    // Equal numbers collapse into one; once they differ, both are shown, here as 100/101.
    EXPECT_EQ(historyCountLine(100, 101), QStringLiteral("100/101 ") + records);
    EXPECT_EQ(historyCountLine(3, 3), QStringLiteral("3 ") + records);
}

TEST(VoiceInputPageFormats, TotalInputTime)
{
    const QString m = localized(u"minutes");
    const QString h = localized(u"hours");
    struct Case
    {
        double minutes;
        QString text;
    };
    // Minutes are cut, not rounded: 59.9 gives 59 and 125.7 gives 2 hours 5 minutes. From 60 on
    // the hours appear, and the minutes stay even at 0.
    const QList<Case> cases = {
        {0, QStringLiteral("0") + m},
        {0.5, QStringLiteral("0") + m},
        {1, QStringLiteral("1") + m},
        {59.9, QStringLiteral("59") + m},
        {60, QStringLiteral("1") + h + QStringLiteral("0") + m},
        {125.7, QStringLiteral("2") + h + QStringLiteral("5") + m},
    };
    for (const Case& c : cases)
        EXPECT_EQ(totalInputTimeText(c.minutes), c.text) << c.minutes;
}

TEST(VoiceInputPageFormats, CharactersAreGroupedWithCommas)
{
    const QString chars = localized(u"characters");
    EXPECT_EQ(totalCharactersText(0), QStringLiteral("0") + chars);
    EXPECT_EQ(totalCharactersText(999), QStringLiteral("999") + chars);
    EXPECT_EQ(totalCharactersText(10000), QStringLiteral("10,000") + chars);
    EXPECT_EQ(totalCharactersText(1234567), QStringLiteral("1,234,567") + chars);
    EXPECT_EQ(averageSpeedText(154), QStringLiteral("154 ") + localized(u"characters.per.minute"));
}

TEST(VoiceInputPageFormats, ShortcutKeyCaps)
{
    struct Case
    {
        bool enabled;
        quint16 keyCode;
        quint64 modifiers;
        QStringList caps;
    };
    // Modifiers come before the key, Shift ahead of Super. Code 0 is a real key, A, not "no key";
    // code 10 has no name and falls back to its number. A disabled shortcut has no caps even with
    // a key set.
    const QList<Case> cases = {
        {true, 9, 0x80000, {QStringLiteral("Alt"), QStringLiteral("V")}},
        {true, 0, 0x100000 | 0x20000, {QStringLiteral("Shift"), QStringLiteral("Super"), QStringLiteral("A")}},
        {true, 13, 0, {QStringLiteral("W")}},
        {true, 63, 0, {QStringLiteral("Fn")}},
        {true, 65535, 0, {QStringLiteral("Ctrl")}},
        {true, 49, 0x40000, {QStringLiteral("Ctrl"), QStringLiteral("Space")}},
        {true, 36, 0, {QStringLiteral("Return")}},
        {true, 53, 0, {QStringLiteral("Esc")}},
        {true, 10, 0, {QStringLiteral("键10")}},
        {false, 9, 0x80000, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcutKeyCaps(c.enabled, c.keyCode, c.modifiers), c.caps) << c.keyCode;
}

} // namespace
