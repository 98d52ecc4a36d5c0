/*
 * Checks the list, the search and the add and edit sheets of the view model against a real manager
 * whose defaults file lies in a temporary directory. Entries go in through the manager or the add
 * sheet, and filteredMistakes() gives them back searched and sorted. What the sheets save is
 * looked up in the manager itself. Time is a plain counter that stands still unless a test moves
 * it, so the half-second memo can be tested without waiting.
 */
#include "correction/CommonMistakeManagementViewModel.h"

#include "correction/CommonMistakeManager.h"
#include "platform/DefaultsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using namespace Qt::StringLiterals;
using correction::CommonMistake;
using correction::CommonMistakeManager;
using ViewModel = correction::CommonMistakeManagementViewModel;
using SortOption = ViewModel::SortOption;

namespace {

class ViewModelTest : public ::testing::Test
{
protected:
    // The model gets a function that reads now at each call, not a copy of its value, so a test
    // moves the model's time just by changing now.
    ViewModelTest()
        : defaults(dir.filePath(QStringLiteral("d.json"))), manager(defaults),
          model(manager, [this] { return now; })
    {
    }

    void add(const char16_t* wrong, const char16_t* correct, qint64 frequency = 1, double confidence = 0.5)
    {
        manager.addMistake(QString::fromUtf16(wrong), QString::fromUtf16(correct), frequency, confidence);
    }

    QStringList shownWrongForms()
    {
        QStringList out;
        for (const CommonMistake& m : model.filteredMistakes())
            out.append(m.wrong);
        return out;
    }

    // The order of these members matters: each is built from those above it, and they are
    // destroyed in reverse, so the model goes before the manager it was given and the directory
    // goes last.
    QTemporaryDir dir;
    platform::DefaultsStore defaults;
    CommonMistakeManager manager;
    // Milliseconds: the memo test adds 499 to stay within half a second.
    qint64 now = 1000;
    ViewModel model;
};

TEST(SortOptionTest, RawValuesAreThePickersTexts)
{
    EXPECT_EQ(ViewModel::allSortOptions(),
              (QList<SortOption>{SortOption::frequency, SortOption::confidence, SortOption::alphabetical}));
    EXPECT_EQ(ViewModel::rawValue(SortOption::frequency), QStringLiteral("出现次数"));
    EXPECT_EQ(ViewModel::rawValue(SortOption::confidence), QStringLiteral("置信度"));
    EXPECT_EQ(ViewModel::rawValue(SortOption::alphabetical), QStringLiteral("字母顺序"));
    EXPECT_EQ(ViewModel::sortOptionFromRaw(u"置信度"), SortOption::confidence);
    // The name of the enumerator is not a raw value; an unknown text gives no option instead of a
    // default one.
    EXPECT_EQ(ViewModel::sortOptionFromRaw(u"frequency"), std::nullopt);
}

TEST(SortOptionTest, ConfidenceShowsAsAWholePercentage)
{
    EXPECT_EQ(ViewModel::confidenceText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(ViewModel::confidenceText(0.5), QStringLiteral("50%"));
    EXPECT_EQ(ViewModel::confidenceText(0.0), QStringLiteral("0%"));
    // 87.6 is rounded to the nearest whole number; cutting off the fraction would give 87%.
    EXPECT_EQ(ViewModel::confidenceText(0.876), QStringLiteral("88%"));
}

TEST_F(ViewModelTest, SearchIgnoresCaseInEitherForm)
{
    // All three have frequency 1, so the default order leaves them as stored and the expected
    // lists can be written in that order.
    add(u"teh", u"the");
    add(u"Recieve", u"receive");
    add(u"你好", u"您好");
    struct Case
    {
        const char16_t* search;
        QStringList expected;
    };
    // RECEIVE and THE are found through the correct form, recie through the wrong one. The search
    // text is not trimmed: with its leading space, " teh" matches nothing.
    const Case cases[] = {
        {u"", {QStringLiteral("teh"), QStringLiteral("Recieve"), QStringLiteral("你好")}},
        {u"RECEIVE", {QStringLiteral("Recieve")}},
        {u"recie", {QStringLiteral("Recieve")}},
        {u"您", {QStringLiteral("你好")}},
        {u"THE", {QStringLiteral("teh")}},
        {u" teh", {}},
        {u"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.search).toStdString());
        model.setSearchText(QString::fromUtf16(c.search));
        EXPECT_EQ(shownWrongForms(), c.expected);
    }
}

TEST_F(ViewModelTest, SortOrdersAreStable)
{
    // The values hold ties on purpose. By frequency, a and 中 share 5 and b and B share 2; by
    // confidence, b, a and é share 0.3. Each tied group must keep the order of these calls.
    add(u"b", u"1", 2, 0.3);
    add(u"a", u"2", 5, 0.3);
    add(u"B", u"3", 2, 0.9);
    add(u"中", u"4", 5, 0.1);
    add(u"\u00e9", u"5", 1, 0.3);
    EXPECT_EQ(shownWrongForms(), (QStringList{u"a"_s, u"中"_s, u"b"_s, u"B"_s, u"\u00e9"_s}))
        << "frequency, ties in stored order";
    model.setSortOption(SortOption::confidence);
    EXPECT_EQ(shownWrongForms(), (QStringList{u"B"_s, u"b"_s, u"a"_s, u"\u00e9"_s, u"中"_s}));
    model.setSortOption(SortOption::alphabetical);
    EXPECT_EQ(shownWrongForms(), (QStringList{u"B"_s, u"a"_s, u"b"_s, u"\u00e9"_s, u"中"_s}))
        << "code points: capitals first, Han last";
}

TEST_F(ViewModelTest, AlphabeticalOrderComparesComposedCodePoints)
{
    add(u"e\u0301x", u"1"); // é decomposed sorts like U+00E9
    add(u"f", u"2");
    add(u"\U0001F600", u"3"); // beyond the BMP: after every BMP character
    add(u"\uFF21", u"4");     // full-width A, a BMP character above the surrogates
    model.setSortOption(SortOption::alphabetical);
    // Comparing raw UTF-16 units would give another order: the plain e (U+0065) would come before
    // f (U+0066), and the emoji's leading surrogate D83D before FF21.
    EXPECT_EQ(shownWrongForms(), (QStringList{u"f"_s, u"e\u0301x"_s, u"\uFF21"_s, u"\U0001F600"_s}));
}

TEST_F(ViewModelTest, TheListMemoLastsHalfASecondAndNeverHidesAChange)
{
    add(u"a", u"1", 1);
    add(u"b", u"2", 3);
    EXPECT_EQ(shownWrongForms(), (QStringList{u"b"_s, u"a"_s}));

    // Within 0.5 s the memo answers, however often the list is drawn.
    QList<CommonMistake> first = model.filteredMistakes();
    // The clock goes from 1000 to 1499, one millisecond short of the memo's end, and then stays
    // there. The changes below are thus made while a memo could still answer, so a stale list
    // would show.
    now += 499;
    EXPECT_EQ(model.filteredMistakes(), first);

    // An edit that keeps the count shows at once.
    QSignalSpy redraws(&model, &ViewModel::listChanged);
    // This is a copy of entry a, which has the lowest frequency. Raising it to 9 must also move it
    // ahead of b with 3, while the list still holds two entries.
    CommonMistake edited = manager.mistakes().at(0);
    edited.wrong = QStringLiteral("z");
    edited.frequency = 9;
    manager.updateMistake(edited);
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(shownWrongForms(), (QStringList{u"z"_s, u"b"_s}));

    // So do a new search text and a new order.
    model.setSearchText(QStringLiteral("b"));
    EXPECT_EQ(shownWrongForms(), (QStringList{u"b"_s}));
    model.setSearchText(QString());
    model.setSortOption(SortOption::alphabetical);
    EXPECT_EQ(shownWrongForms(), (QStringList{u"b"_s, u"z"_s}));
    // One signal came from the edit, two from the search texts and one from the new order.
    EXPECT_EQ(redraws.count(), 4);
}

TEST_F(ViewModelTest, AddSheetSavesFilledFieldsAndAlwaysCloses)
{
    model.setNewWrong(QStringLiteral("left over"));
    model.openAddDialog();
    EXPECT_TRUE(model.showAddDialog());
    EXPECT_EQ(model.newWrong(), QString()) << "the add button clears the fields";
    EXPECT_FALSE(model.canSave());

    model.setNewWrong(QStringLiteral("你好"));
    EXPECT_FALSE(model.canSave()) << "one field empty";
    model.setNewCorrect(QStringLiteral("  "));
    EXPECT_TRUE(model.canSave()) << "spaces count as filled";
    model.saveAddDialog();
    EXPECT_FALSE(model.showAddDialog());
    ASSERT_EQ(manager.mistakes().size(), 1);
    EXPECT_EQ(manager.mistakes().at(0).wrong, QStringLiteral("你好"));
    EXPECT_EQ(manager.mistakes().at(0).correct, QStringLiteral("  "));
    EXPECT_EQ(manager.mistakes().at(0).frequency, 1);
    EXPECT_EQ(manager.mistakes().at(0).confidence, 0.5);
    EXPECT_TRUE(model.newWrong().isEmpty());

    // The same pair again merges; equal forms are stored like any other.
    model.openAddDialog();
    model.setNewWrong(QStringLiteral("你好"));
    model.setNewCorrect(QStringLiteral("  "));
    model.saveAddDialog();
    model.openAddDialog();
    model.setNewWrong(QStringLiteral("same"));
    model.setNewCorrect(QStringLiteral("same"));
    model.saveAddDialog();
    ASSERT_EQ(manager.mistakes().size(), 2);
    // The second save of the pair brought its frequency from 1 to 2 without a new entry; the
    // second entry is the pair of equal forms.
    EXPECT_EQ(manager.mistakes().at(0).frequency, 2);

    // Cancel closes and keeps what was typed; an empty save adds nothing.
    model.openAddDialog();
    model.setNewWrong(QStringLiteral("typed"));
    model.cancelAddDialog();
    EXPECT_FALSE(model.showAddDialog());
    EXPECT_EQ(model.newWrong(), QStringLiteral("typed"));
    // Opening the sheet cleared the correct field and nothing has filled it since, so there is no
    // complete pair to save.
    model.saveAddDialog();
    EXPECT_EQ(manager.mistakes().size(), 2);
}

TEST_F(ViewModelTest, EditSheetReplacesOnlyTheFormsByIdentifier)
{
    add(u"teh", u"the", 4, 0.8);
    add(u"adn", u"and");
    const CommonMistake original = manager.mistakes().at(1);

    model.openEditDialog(original);
    EXPECT_TRUE(model.showEditDialog());
    EXPECT_EQ(model.newWrong(), QStringLiteral("adn"));
    EXPECT_EQ(model.newCorrect(), QStringLiteral("and"));
    // Made equal to the other pair: an edit does not merge.
    model.setNewWrong(QStringLiteral("teh"));
    model.setNewCorrect(QStringLiteral("the"));
    model.saveEditDialog();
    EXPECT_FALSE(model.showEditDialog());
    EXPECT_EQ(model.editingMistake()->id, original.id) << "kept after closing";
    ASSERT_EQ(manager.mistakes().size(), 2);
    // Identifier, frequency, confidence and dates must come through unchanged, so the expected
    // entry is the original with just the two forms replaced.
    CommonMistake expected = original;
    expected.wrong = QStringLiteral("teh");
    expected.correct = QStringLiteral("the");
    EXPECT_EQ(manager.mistakes().at(1), expected);

    // Saving an edit of an entry deleted meanwhile changes nothing.
    model.openEditDialog(manager.mistakes().at(0));
    // The sheet still holds the entry deleted here. Saving looks it up by identifier and finds
    // none, and the entry that has moved up to index 0 must not be taken for it.
    manager.deleteMistake(manager.mistakes().at(0));
    model.setNewCorrect(QStringLiteral("changed"));
    model.saveEditDialog();
    ASSERT_EQ(manager.mistakes().size(), 1);
    EXPECT_EQ(manager.mistakes().at(0), expected);

    // Cancel only closes.
    model.openEditDialog(manager.mistakes().at(0));
    model.setNewCorrect(QStringLiteral("other"));
    model.cancelEditDialog();
    EXPECT_FALSE(model.showEditDialog());
    EXPECT_EQ(manager.mistakes().at(0), expected);
}

TEST_F(ViewModelTest, TotalsCountEveryEntryWhateverTheSearch)
{
    EXPECT_EQ(model.mistakeCount(), 0);
    EXPECT_EQ(model.totalFrequency(), 0);
    add(u"a", u"1", 3);
    add(u"b", u"2", 4);
    // The search leaves one entry in the list, yet the totals stay at 2 entries and 3 + 4 = 7.
    model.setSearchText(QStringLiteral("a"));
    EXPECT_EQ(model.mistakeCount(), 2);
    EXPECT_EQ(model.totalFrequency(), 7);
    model.clearAll();
    EXPECT_EQ(model.mistakeCount(), 0);
    EXPECT_TRUE(model.filteredMistakes().isEmpty());
}

} // namespace
