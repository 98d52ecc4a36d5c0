// The two correction steps of a dictation over their edge cases: the fast
// tables first (when on), then the user's dictionary.
#include "correction/CommonMistakeManager.h"
#include "correction/TextCorrectionService.h"
#include "platform/DefaultsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using correction::CommonMistakeManager;
using correction::TextCorrectionService;

namespace {

struct Entry
{
    const char16_t* wrong;
    const char16_t* correct;
    double confidence = 0.5;
};

struct Case
{
    const char* name;
    std::vector<Entry> entries; // the dictionary, in list order
    bool fast;                  // the fast tables run first
    const char16_t* input;
    const char16_t* expected;
    bool autoCorrection = true;
};

QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // Whole words, case-sensitive.
        {"inside a longer word", {{u"cat", u"dog"}}, false, u"concatenate cat", u"concatenate dog"},
        {"case differs", {{u"Hello", u"Hi"}}, false, u"hello world", u"hello world"},
        {"case matches", {{u"hello", u"hi"}}, false, u"hello world", u"hi world"},
        {"case: only the exact form", {{u"Teh", u"The"}}, false, u"teh Teh", u"teh The"},
        // CJK text without spaces is one word up to punctuation.
        {"CJK word before punctuation", {{u"你好", u"您好"}}, false, u"你好，世界", u"您好，世界"},
        {"CJK inside a run", {{u"你好", u"您好"}}, false, u"我说你好", u"我说你好"},
        {"CJK whole run", {{u"今天天气很好", u"今天天气不错"}}, false, u"今天天气很好。", u"今天天气不错。"},
        {"kana run", {{u"ペン", u"ぺん"}}, false, u"これはペンです", u"これはペンです"},
        {"hangul word", {{u"안녕", u"안녕하세요"}}, false, u"안녕 친구", u"안녕하세요 친구"},
        // The wrong form is text, not a pattern.
        {"dot is literal", {{u"a.b", u"x"}}, false, u"a.b acb", u"x acb"},
        {"star is literal", {{u".*", u"x"}}, false, u"a.*b ab", u"axb ab"},
        {"plus signs", {{u"c++", u"C++"}}, false, u"c++x and c++ ", u"C++x and c++ "},
        {"trailing non-word character", {{u"etc.", u"et cetera"}}, false, u"etc. and more", u"etc. and more"},
        {"trailing non-word before a letter",
         {{u"etc.", u"et cetera"}},
         false,
         u"see etc.x",
         u"see et ceterax"},
        {"brackets and backslash", {{u"(a)\\", u"b"}}, false, u"x(a)\\y", u"xby"},
        // The correct form is inserted literally.
        {"dollar group reference", {{u"x", u"$1"}}, false, u"x y x", u"$1 y $1"},
        {"backslash escape", {{u"y", u"a\\b"}}, false, u"x y", u"x a\\b"},
        {"named group reference", {{u"y", u"${0}"}}, false, u"y", u"${0}"},
        // Candidates are chosen on the input, applied in confidence order.
        {"chain from the input only", {{u"a", u"b", 0.9}, {u"b", u"c", 0.8}}, false, u"a", u"b"},
        {"chain when both occur", {{u"a", u"b", 0.9}, {u"b", u"c", 0.8}}, false, u"a b", u"c c"},
        {"overlap: higher confidence wins",
         {{u"ab cd", u"X", 0.9}, {u"cd ef", u"Y", 0.8}},
         false,
         u"ab cd ef",
         u"X ef"},
        {"overlap: order follows confidence",
         {{u"ab cd", u"X", 0.4}, {u"cd ef", u"Y", 0.8}},
         false,
         u"ab cd ef",
         u"ab Y"},
        {"equal confidence keeps list order",
         {{u"ab cd", u"X"}, {u"cd ef", u"Y"}},
         false,
         u"ab cd ef",
         u"X ef"},
        {"non-overlapping scan", {{u"aa aa", u"b"}}, false, u"aa aa aa", u"b aa"},
        {"empty wrong form", {{u"", u"x"}}, false, u"abc", u"abc"},
        {"empty text", {{u"a", u"b"}}, false, u"", u""},
        {"switch off", {{u"hello", u"hi"}}, false, u"hello world", u"hello world", false},

        // The fast tables: plain substrings, no word boundaries.
        {"fast: empty", {}, true, u"", u""},
        {"fast: doubled English word", {}, true, u"the the cat", u"the cat"},
        {"fast: doubled Chinese word", {}, true, u"我我们", u"我们"},
        {"fast: keys match inside words (so)", {}, true, u"also", u"al"},
        {"fast: keys match inside words (er)", {}, true, u"very", u"vy"},
        {"fast: 天天 inside 今天天气", {}, true, u"今天天气", u"今天气"},
        {"fast: fillers go, full-width comma stays", {}, true, u"嗯，我觉得可以", u"，我可以"},
        {"fast: longest key first", {}, true, u"嗯那个我想", u"我想"},
        {"fast: 其实呢 before 其实", {}, true, u"其实呢好", u"好"},
        {"fast: leading space trimmed", {}, true, u"I mean it", u"it"},
        {"fast: !! runs before !!!", {}, true, u"!!!", u"!!"},
        {"fast: doubled 这个 deleted", {}, true, u"这个这个", u""},
        {"fast: four spaces", {}, true, u"a    b", u"a b"},
        {"fast: trailing line break survives", {}, true, u"ok \n", u"ok \n"},
        {"fast: tabs and Unicode spaces trimmed", {}, true, u"\t\u3000ok\u00a0", u"ok"},
        {"fast: doubled full stop", {}, true, u"好。。。。", u"好。"},
        {"fast: doubled colon and semicolon", {}, true, u"好：：：；；", u"好：；"},
        {"fast: Japanese filler and double kana", {}, true, u"えーとそれそれ", u"とそれ"},
        {"fast: full-width commas thrice", {}, true, u"好，，，吧", u"好，吧"},
        {"fast: um before um um", {}, true, u"um um ok", u"ok"},

        // Both steps, in the pipeline's order.
        {"both: filler removed, then the word stands alone",
         {{u"你好", u"您好"}},
         true,
         u"嗯你好，世界",
         u"您好，世界"},
        {"both: dictionary sees the cleaned text",
         {{u"the cat", u"the dog"}},
         true,
         u"the the cat",
         u"the dog"},
    };
    return all;
}

class CorrectionEdgeCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(CorrectionEdgeCases, CorrectsAsExpected)
{
    const Case& c = GetParam();
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("d.json")));
    CommonMistakeManager manager(defaults);
    manager.setEnableAutoCorrection(c.autoCorrection);
    for (const Entry& e : c.entries)
        manager.addMistake(s(e.wrong), s(e.correct), 1, e.confidence);

    QString text = s(c.input);
    if (c.fast)
        text = TextCorrectionService::shared().correct(text);
    text = manager.applyCorrections(text);
    EXPECT_EQ(text, s(c.expected));
    // The same text always corrects the same way, cached or not.
    QString again = s(c.input);
    if (c.fast)
        again = TextCorrectionService::shared().correct(again);
    EXPECT_EQ(manager.applyCorrections(again), s(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, CorrectionEdgeCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(CorrectionCandidateLimit, OnlyTheFiftyOfHighestConfidenceApply)
{
    // 51 matching entries "w0" … "w50"; the text holds every one of them.
    struct Variant
    {
        const char* name;
        std::function<double(int)> confidence;
        int skipped; // the entry left out
    };
    const Variant variants[] = {
        {"equal confidence: the last in the list is left out", [](int) { return 0.5; }, 50},
        {"the lowest confidence is left out", [](int i) { return i == 7 ? 0.1 : 0.5; }, 7},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        QTemporaryDir dir;
        platform::DefaultsStore defaults(dir.filePath(QStringLiteral("d.json")));
        CommonMistakeManager manager(defaults);
        manager.setEnableAutoCorrection(true);
        QStringList words;
        for (int i = 0; i <= 50; ++i) {
            manager.addMistake(QStringLiteral("w%1").arg(i), QStringLiteral("W%1").arg(i), 1,
                               v.confidence(i));
            words.append(QStringLiteral("w%1").arg(i));
        }
        const QStringList out = manager.applyCorrections(words.join(u' ')).split(u' ');
        ASSERT_EQ(out.size(), 51);
        for (int i = 0; i <= 50; ++i)
            EXPECT_EQ(out[i], (i == v.skipped ? QStringLiteral("w%1") : QStringLiteral("W%1")).arg(i)) << i;
    }
}

TEST(CorrectionCandidateLimit, EntriesNotInTheTextDoNotCountTowardsTheLimit)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("d.json")));
    CommonMistakeManager manager(defaults);
    manager.setEnableAutoCorrection(true);
    for (int i = 0; i < 200; ++i)
        manager.addMistake(QStringLiteral("absent%1").arg(i), QStringLiteral("x"), 1, 0.9);
    manager.addMistake(QStringLiteral("teh"), QStringLiteral("the"), 1, 0.1);
    EXPECT_EQ(manager.applyCorrections(QStringLiteral("teh end")), QStringLiteral("the end"));
}

} // namespace
