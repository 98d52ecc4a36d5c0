/*
 * Checks that expense records go through JSON without losing a digit, and that the number scanner
 * behind them agrees with Qt's own JSON reader. An item is read from two views of the same text:
 * the parsed QJsonObject, whose numbers are doubles, and the scanner's table of number texts,
 * which keeps each number as it was spelled. The middle tests compare the two views over odd
 * spellings, random byte edits, duplicate keys and lists. The last test runs a stored list through
 * load, save and reload, where the exact amount and the set-aside text of a partly unreadable list
 * must both survive.
 */
#include "expense/ExpenseRecords.h"
#include "platform/JsonNumberTexts.h"

#include "RecordFiles.h"
#include "platform/DefaultsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace tarno;
using namespace tarno::expense;
using platform::JsonNumberTexts;
using platform::ExactRecordStore;

namespace {

// The amount goes in at %1 without quotes, so a test can pass a number, a quoted string or null.
// Since %2 follows the last member, extra text has to bring its own leading comma.
const char* const kItem =
    R"({"id":"6F1B1C1E-2A3B-4C5D-8E9F-0A1B2C3D4E5F","amount":%1,"type":"expense",)"
    R"("categoryId":"11111111-2222-3333-4444-555555555555","date":726000000.5,"createdAt":726000000,"updatedAt":726000001%2})";

// Both markers are filled by one arg call, so a percent sign in the first text is not taken for a
// marker when the second goes in. The extra text is decoded as UTF-8 because it can hold Chinese
// notes.
QByteArray itemText(const QByteArray& amount, const QByteArray& extra = {})
{
    return QString::fromLatin1(kItem).arg(QString::fromLatin1(amount), QString::fromUtf8(extra)).toUtf8();
}

// An empty result means either that the scanner refused the text or that the item refused its
// fields. Both views come from the same bytes, so they cannot disagree about which record they
// describe.
std::optional<ExpenseItem> readItem(const QByteArray& json)
{
    const auto numbers = JsonNumberTexts::ofObject(json);
    if (!numbers)
        return std::nullopt;
    return ExpenseItem::fromJson(QJsonDocument::fromJson(json).object(), *numbers);
}

TEST(ExpenseRecordsTest, ItemAmountsKeepTheirDigits)
{
    // Each token is paired with the form it is written back in: trailing zeros go (35.00 becomes
    // 35) and exponents are spelled out (1.5E3 becomes 1500). The 29-digit amount is far beyond
    // what a double can hold, so it fails if any step goes through one.
    const struct
    {
        const char* token;
        const char* written;
    } cases[] = {
        {"35", "35"},
        {"35.00", "35"},
        {"1.5E3", "1500"},
        {"0.1", "0.1"},
        {"123456789012345678901234.56789", "123456789012345678901234.56789"},
        {"-12.345", "-12.345"},
    };
    for (const auto& c : cases) {
        const auto item = readItem(itemText(c.token));
        ASSERT_TRUE(item) << c.token;
        EXPECT_EQ(item->amount.toText(), QByteArray(c.written));
        const QByteArray written = item->toJsonText();
        // The amount is looked up as text, since reading it through QJsonObject would round the
        // long case before the comparison.
        EXPECT_EQ(JsonNumberTexts::ofObject(written)->value(QStringLiteral("amount")), QByteArray(c.written))
            << written.constData();
        // What was written reads back the same, byte for byte.
        EXPECT_EQ(readItem(written)->toJsonText(), written);
    }
}

TEST(ExpenseRecordsTest, ItemKeysAndUnreadableForms)
{
    const auto plain = readItem(itemText("35"));
    ASSERT_TRUE(plain);
    // Seven members are those of the template. An unset note or image is left out altogether
    // rather than written as null, which would make it nine.
    EXPECT_EQ(QJsonDocument::fromJson(plain->toJsonText()).object().size(), 7);
    EXPECT_FALSE(plain->note);

    ExpenseItem full = *plain;
    full.note = QStringLiteral("午饭");
    // The length is given because the bytes are data, not text. Nine bytes make exactly twelve
    // base64 characters, so the expected string has no padding.
    full.imageData = QByteArray("\x89PNG\r\n\x1a\n\xff", 9);
    const QJsonObject object = QJsonDocument::fromJson(full.toJsonText()).object();
    EXPECT_EQ(object.size(), 9);
    EXPECT_EQ(object.value(QStringLiteral("imageData")).toString(), QStringLiteral("iVBORw0KGgr/"));
    EXPECT_EQ(readItem(full.toJsonText())->imageData, full.imageData);

    // For the optional members null means the same as absent, and an unknown member is passed over
    // with whatever is nested in it.
    EXPECT_FALSE(readItem(itemText("35", R"(,"note":null,"imageData":null,"extra":[1,{"a":2}])"))->note);
    // From here on one bad member refuses the whole record: an amount that is a string or null, a
    // type in the wrong case, a note that is not a string, an image that is not base64, or a
    // required key that is gone. None falls back to a default.
    EXPECT_FALSE(readItem(itemText("\"35\"")));
    EXPECT_FALSE(readItem(itemText("null")));
    EXPECT_FALSE(readItem(QByteArray(itemText("35")).replace("\"expense\"", "\"Expense\"")));
    EXPECT_FALSE(readItem(itemText("35", R"(,"note":5)")));
    EXPECT_FALSE(readItem(itemText("35", R"(,"imageData":"@@@")")));
    EXPECT_FALSE(readItem(QByteArray(itemText("35")).replace("\"categoryId\"", "\"category\"")));
}

TEST(ExpenseRecordsTest, CategoriesAndTypes)
{
    // The order is part of the check, not just the membership. Raw names are matched with their
    // case, so "Income" is no type.
    EXPECT_EQ(allExpenseTypes(), (QList<ExpenseType>{ExpenseType::income, ExpenseType::expense, ExpenseType::transfer}));
    EXPECT_FALSE(expenseTypeFromRaw(QStringLiteral("Income")));
    // The time ends in 123 ms, so the round trip fails if the fraction of a second is dropped.
    const ExpenseCategory a{QUuid::createUuid(), QStringLiteral("餐饮"), QStringLiteral("fork.knife"),
                            QStringLiteral("#FF6B6B"), true, ExpenseType::expense, 0,
                            QDateTime::fromMSecsSinceEpoch(1700000000123)};
    EXPECT_EQ(ExpenseCategory::fromJson(a.toJson()), a);
    EXPECT_EQ(a.toJson().size(), 8);
    ExpenseCategory b = a;
    b.order = 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.name = QStringLiteral("交通");
    EXPECT_FALSE(a == b);
    QJsonObject missing = a.toJson();
    missing.remove(QStringLiteral("isDefault"));
    EXPECT_FALSE(ExpenseCategory::fromJson(missing));
}

TEST(ExpenseRecordsTest, NumberTextsFollowTheStructure)
{
    const auto numbers = JsonNumberTexts::ofObject(
        R"( {"a" : -1.50e+2, "b":"7", "c":{"a":9}, "d\u0041":0.10, "e":[1,2], "f":true, "a2":null} )");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->value(QStringLiteral("a")), QByteArray("-1.50e+2"));
    EXPECT_EQ(numbers->value(QStringLiteral("dA")), QByteArray("0.10"));
    EXPECT_FALSE(numbers->contains(QStringLiteral("b")));
    EXPECT_FALSE(numbers->contains(QStringLiteral("c")));
    EXPECT_EQ(numbers->size(), 2);
    // In the sixth text the backslash escapes the closing quote, so the string runs to the end and
    // the object never closes. The others are an empty text, an array, an open object, a leading
    // zero, a trailing comma and text after the end.
    for (const char* bad : {"", "[]", "{", R"({"a":01})", R"({"a":1,})", R"({"a":"x\"})", R"({"a":1} x)"})
        EXPECT_FALSE(JsonNumberTexts::ofObject(bad)) << bad;
    // Elements that are not objects still take a place, which keeps indexes in step with the list.
    // The last one is empty because its only number is one level further down.
    const auto elements = JsonNumberTexts::ofArrayElements(R"([{"x":1.0},5,"s",{"y":{"z":2}}])");
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 4);
    EXPECT_EQ(elements->at(0).value(QStringLiteral("x")), QByteArray("1.0"));
    EXPECT_TRUE(elements->at(3).isEmpty());
}

// Every number member Qt's reader reads, with the value it reads.
void expectSameNumbers(const QByteArray& json, const platform::NumberTexts& numbers)
{
    // With duplicate keys this object holds just the last member, so comparing against it also
    // checks which duplicate the scanner kept.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    qsizetype count = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble())
            continue;
        ++count;
        const auto text = numbers.text(it.key());
        ASSERT_TRUE(text) << json.constData() << " " << it.key().toStdString();
        EXPECT_EQ(text->toByteArray().toDouble(), it.value().toDouble()) << json.constData();
    }
    // The loop shows that no number is missing; the equal count shows that none is left over, such
    // as a number whose key came back later as a string.
    EXPECT_EQ(numbers.size(), count) << json.constData();
}

TEST(ExpenseRecordsTest, NumberTextsReadWhatQtsReaderReads)
{
    // The table records where Qt's reader is looser than the JSON standard: raw control characters
    // inside strings, and numbers with no digit before or after the point. It still wants a digit
    // somewhere, and a vertical tab is not white space.
    const struct
    {
        const char* json;
        bool read;
    } cases[] = {
        {"{\"note\":\"a\tb\nc\x01\",\"amount\":1}", true},
        {R"({"amount":.5,"b":-.5,"c":12.,"d":1.e5,"e":0.,"f":-0})", true},
        {R"({"amount":.e5})", false},
        {R"({"amount":-})", false},
        {R"({"amount":.})", false},
        {R"({"amount":1e})", false},
        {R"({"amount":01})", false},
        {R"({"amount":+1})", false},
        {"{\"amount\":1\x0b}", false},
    };
    for (const auto& c : cases) {
        QJsonParseError error{};
        QJsonDocument::fromJson(c.json, &error);
        // Qt's own verdict is checked against the table first, so a change in Qt fails here and is
        // not mistaken for a change in the scanner.
        ASSERT_EQ(error.error == QJsonParseError::NoError, c.read) << c.json;
        const auto numbers = JsonNumberTexts::ofObject(c.json);
        EXPECT_EQ(numbers.has_value(), c.read) << c.json;
        if (numbers)
            expectSameNumbers(c.json, *numbers);
    }

    // Byte edits of a record: whatever Qt's reader still reads, the scanner
    // reads too, to the same numbers.
    const QByteArray seed = itemText(".5", ",\"note\":\"午饭\t35\",\"x\":[1,{\"y\":2.}],\"z\":-1.5E+3");
    // Made of structure, number and white-space characters, so that edits land on the grammar
    // instead of merely changing letters in strings.
    const QByteArray alphabet = "{}[]\",:.-+eE0159 \t\n\\u";
    // A fixed start gives the same 4000 texts on each run, so a failure can be repeated.
    quint32 state = 12345;
    // The unsigned state wraps at 32 bits by design. The low eight bits are shifted out because in
    // such a generator they repeat after a short cycle. The bound must not be zero.
    const auto next = [&state](quint32 bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    int read = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray json = seed;
        for (quint32 edits = 1 + next(3); edits > 0; --edits) {
            // The position is below the current size, so removing and overwriting always hit an
            // existing byte. At most three edits cannot empty the seed, which keeps the bound
            // above zero.
            const auto at = static_cast<qsizetype>(next(static_cast<quint32>(json.size())));
            const char c = alphabet.at(static_cast<qsizetype>(next(static_cast<quint32>(alphabet.size()))));
            switch (next(3)) {
            case 0:
                json.insert(at, c);
                break;
            case 1:
                json.remove(at, 1);
                break;
            default:
                json[at] = c;
            }
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        // The check goes one way: a text that Qt refuses, or reads as something other than an
        // object, is skipped without asking the scanner.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        ++read;
        const auto numbers = JsonNumberTexts::ofObject(json);
        ASSERT_TRUE(numbers) << json.constData();
        expectSameNumbers(json, *numbers);
    }
    EXPECT_GT(read, 200) << "too few edits left a readable text to say anything";
}

// Large objects look their members up by key; duplicates still end as
// Qt's reader ends them, the last member winning.
TEST(ExpenseRecordsTest, ManyNumberMembersAndTheirDuplicates)
{
    QByteArray json("{");
    for (int i = 0; i < 300; ++i)
        json += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    // Continues after the comma left by the loop and redefines earlier keys. k5 turns into a
    // string and back into a number, k9 goes through null to 9.5, and k11 ends as an array and so
    // must lose its number.
    json += R"("k5":"s","k7":99,"k9":null,"k9":9.5,"k11":[1],"k250":-1,"k5":3.25})";
    const auto object = JsonNumberTexts::ofObject(json);
    ASSERT_TRUE(object);
    expectSameNumbers(json, *object);
    EXPECT_EQ(object->value(QStringLiteral("k5")), QByteArray("3.25"));
    EXPECT_EQ(object->value(QStringLiteral("k7")), QByteArray("99"));
    EXPECT_EQ(object->value(QStringLiteral("k9")), QByteArray("9.5"));
    EXPECT_FALSE(object->contains(QStringLiteral("k11")));
    EXPECT_EQ(object->value(QStringLiteral("k250")), QByteArray("-1"));
    // Keys coming back again and again, as numbers and as other kinds.
    QByteArray mixed("{");
    // 7919 and 400 share no factor, so all 400 keys come up before one repeats, and 3000 rounds
    // bring each back seven or eight times: i = 0 and i = 400 both give m0.
    for (int i = 0; i < 3000; ++i) {
        const QByteArray key = "\"m" + QByteArray::number((i * 7919) % 400) + "\":";
        // Two members in five are not numbers: i = 0 writes a string, i = 1 a null, and i = 2 the
        // number 2.25.
        const int kind = (i * 31) % 5;
        mixed += key + (kind == 0 ? QByteArray("\"s\"") : kind == 1 ? QByteArray("null") : QByteArray::number(i) + ".25");
        mixed += i + 1 < 3000 ? "," : "}";
    }
    const auto many = JsonNumberTexts::ofObject(mixed);
    ASSERT_TRUE(many);
    expectSameNumbers(mixed, *many);
    // A small object stands between two large ones, so keys remembered from one element would show
    // up in the next.
    const QByteArray list = "[" + json + ",{\"a\":1}," + json + "]";
    const auto elements = JsonNumberTexts::ofArray(list);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 3);
    EXPECT_EQ(elements->element(1).size(), 1);
    for (const qsizetype i : {qsizetype(0), qsizetype(2)}) {
        expectSameNumbers(json, elements->element(i));
        EXPECT_FALSE(elements->element(i).contains(QStringLiteral("a")));
    }
}

// The pieces a damaged list is read in: each element ends where its
// brackets and strings say, whatever is wrong inside it.
TEST(ExpenseRecordsTest, ListsSplitIntoTheirElements)
{
    // The pieces are raw bytes without the white space around them, and nothing in them is
    // validated, so 1e999 passes. A list cut off inside an element yields the rest as its last
    // piece, and two commas in a row yield an empty one. The flag is false when the list never
    // closes or when text follows its bracket.
    const struct
    {
        const char* json;
        std::vector<const char*> elements;
        bool whole;
    } cases[] = {
        {" [ ] ", {}, true},
        {R"([{"a":1e999}, {"b":"x,]"} ,3])", {R"({"a":1e999})", R"({"b":"x,]"})", "3"}, true},
        {R"([{"a":[1,{"c":"\"]"}]},{"d":2}] trailing)", {R"({"a":[1,{"c":"\"]"}]})", R"({"d":2})"}, false},
        {R"([{"a":1},{"b":)", {R"({"a":1})", R"({"b":)"}, false},
        {"[1,,2]", {"1", "", "2"}, true},
    };
    for (const auto& c : cases) {
        const auto split = JsonNumberTexts::splitArray(c.json);
        ASSERT_TRUE(split) << c.json;
        ASSERT_EQ(split->texts.size(), qsizetype(c.elements.size())) << c.json;
        for (size_t i = 0; i < c.elements.size(); ++i)
            EXPECT_EQ(split->texts.at(qsizetype(i)), QByteArrayView(c.elements[i])) << c.json;
        EXPECT_EQ(split->whole, c.whole) << c.json;
    }
    // A text that does not open a list gives no result at all, which keeps it apart from an empty
    // list, whose result has no pieces.
    for (const char* notAList : {"", "  ", "{}", "x["})
        EXPECT_FALSE(JsonNumberTexts::splitArray(notAList)) << notAList;
}

TEST(ExpenseRecordsTest, NumberTextsOfEachElementOfAList)
{
    // More distinct keys than the reader keeps decoded, escaped spellings of
    // one key, and duplicates where the last member wins.
    QByteArray list("[");
    for (int i = 0; i < 20; ++i)
        list += "{\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ".5,\"amount\":" +
                QByteArray::number(i) + "e1},";
    // These are elements 20 to 23. The escaped key is another spelling of amount, so 8 replaces 7;
    // a string in last place removes the number of x; a number in last place brings it back; and y
    // between two x members stays untouched.
    list += R"({"am\u006Funt":7,"amount":8},{"x":1,"x":"s"},{"x":"s","x":3},{"x":1,"y":2,"x":4}])";
    const auto numbers = JsonNumberTexts::ofArray(list);
    ASSERT_TRUE(numbers);
    ASSERT_EQ(numbers->size(), 24);
    for (int i = 0; i < 20; ++i) {
        const platform::NumberTexts element = numbers->element(i);
        EXPECT_EQ(element.size(), 2) << i;
        EXPECT_EQ(element.value(QStringLiteral("k%1").arg(i)), QByteArray::number(i) + ".5") << i;
        EXPECT_EQ(element.text(QStringLiteral("amount")), QByteArrayView(QByteArray::number(i) + "e1")) << i;
        EXPECT_FALSE(element.contains(QStringLiteral("k%1").arg(i + 1))) << i;
    }
    EXPECT_EQ(numbers->element(20).value(QStringLiteral("amount")), QByteArray("8"));
    EXPECT_EQ(numbers->element(20).size(), 1);
    EXPECT_TRUE(numbers->element(21).isEmpty());
    EXPECT_FALSE(numbers->element(21).text(QStringLiteral("x")));
    EXPECT_EQ(numbers->element(22).value(QStringLiteral("x")), QByteArray("3"));
    EXPECT_EQ(numbers->element(23).value(QStringLiteral("x")), QByteArray("4"));
    EXPECT_EQ(numbers->element(23).value(QStringLiteral("y")), QByteArray("2"));
    // The list form hands out the same texts, and they outlive the source.
    std::optional<QList<platform::NumberTexts>> elements;
    {
        QByteArray copy = list;
        elements = JsonNumberTexts::ofArrayElements(copy);
        copy.fill('x');
    }
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements->at(19).value(QStringLiteral("amount")), QByteArray("19e1"));
    // Without its closing bracket the list is refused as a whole, unlike in splitArray, which
    // still hands out the pieces.
    EXPECT_FALSE(JsonNumberTexts::ofArray(list.chopped(1)));
}

TEST(ExpenseRecordsTest, StoredListKeepsExactAmountsAndSetsAsideBrokenRecords)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    const QString key = QStringLiteral("expenseItems");
    const QByteArray good = itemText("12345678901234567890.123456789");
    // One readable record and one whose amount is a quoted string, which the item reader refuses.
    const QByteArray stored = "[" + good + "," + itemText("\"35\"") + "]";
    test::RecordFiles::write(defaults, key, stored);
    {
        ExactRecordStore<ExpenseItem> store(defaults, key, std::chrono::milliseconds(0), QStringLiteral("ExpenseStore"));
        const auto report = store.load();
        EXPECT_EQ(report.loaded, 1);
        EXPECT_EQ(report.rejected, 1);
        ASSERT_EQ(store.records().size(), 1);
        EXPECT_EQ(store.records().first().amount.toText(), QByteArray("12345678901234567890.123456789"));
        // The whole stored text is set aside, not just the refused record, so the bytes as they
        // were can still be found.
        EXPECT_EQ(test::RecordFiles::readUnreadable(defaults, key), stored);
        store.saveNow();
        ASSERT_TRUE(store.flush());
    }
    // The store is gone by now, so this reads what reached the disk and not what was held in
    // memory.
    const auto written = test::RecordFiles::read(defaults, key);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->contains("\"amount\":12345678901234567890.123456789")) << written->constData();
    // Saving the good record alone must leave the copy that was set aside as it was.
    EXPECT_EQ(test::RecordFiles::readUnreadable(defaults, key), stored);
}

} // namespace
