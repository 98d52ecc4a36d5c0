#include "intel/WordClassTagger.h"

#include "LogCapture.h"
#include "intel/KeywordExtractionService.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarno::intel;

namespace {

// The installed dictionary with its model, null when python3-jieba is not
// installed.
WordClassLexicon::Pointer installedLexicon()
{
    const WordClassLexicon::Pointer lexicon = WordClassLexicon::shared().get();
    return lexicon && lexicon->model() ? lexicon : nullptr;
}

const char* const notInstalled = "python3-jieba's dictionary or tagging model is missing under "
                                 "/usr/lib/python3/dist-packages/jieba (scripts/install-deps.sh installs it)";

QString joined(const QList<WordClassTagger::Word>& words)
{
    QStringList parts;
    for (const WordClassTagger::Word& word : words)
        parts.append(word.text.toString() + u'/' + word.wordClass);
    return parts.join(u' ');
}

// Lines of Chinese text from Debian's fortune files: the Chinese sayings,
// then Tang poems, without the terminal colour codes they carry.
QStringList debianSentences(int fromSayings, int fromPoems)
{
    QStringList sentences;
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    static const QRegularExpression ideograph(QStringLiteral("[\\x{4e00}-\\x{9fd5}]"));
    for (const auto& [name, wanted] : {std::pair{"chinese", fromSayings}, std::pair{"tang300", fromPoems}}) {
        QFile file(QStringLiteral("/usr/share/games/fortunes/") + QLatin1StringView(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        int taken = 0;
        for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString line = QString(raw).remove(colour);
            if (taken == wanted)
                break;
            if (line == u"%" || !line.contains(ideograph))
                continue;
            sentences.append(line);
            ++taken;
        }
    }
    return sentences;
}

// python3-jieba's own cut and classes of each sentence: lists of [word,
// class]; empty with the reason in `why` when it cannot run.
QJsonArray jiebaWords(const QStringList& sentences, QString& why)
{
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("sentences.json")));
    if (!input.open(QIODevice::WriteOnly))
        return {};
    input.write(QJsonDocument(QJsonArray::fromStringList(sentences)).toJson(QJsonDocument::Compact));
    input.close();
    static const char* script = R"(
import json, sys
import jieba, jieba.posseg
jieba.setLogLevel(60)
sentences = json.load(open(sys.argv[1], encoding='utf-8'))
out = [[[p.word, p.flag] for p in jieba.posseg.cut(s)] for s in sentences]
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode('utf-8'))
)";
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its prefix cache goes to the temporary folder.
    environment.insert(QStringLiteral("TMPDIR"), dir.path());
    python.setProcessEnvironment(environment);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), input.fileName()});
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        why = QStringLiteral("/usr/bin/python3 with python3-jieba did not run: ") +
              QString::fromUtf8(python.readAllStandardError()).right(300);
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST(WordClassTagger, CutsAndClassesAsPythonJiebaOnDebianText)
{
    const QStringList sentences = debianSentences(400, 100);
    if (sentences.isEmpty())
        GTEST_SKIP() << "no Chinese fortune files in /usr/share/games/fortunes (scripts/install-deps.sh "
                        "installs fortunes-zh)";
    QString why;
    const QJsonArray expected = jiebaWords(sentences, why);
    if (expected.isEmpty())
        GTEST_SKIP() << why.toStdString() << " (scripts/install-deps.sh installs python3-jieba)";
    ASSERT_EQ(expected.size(), sentences.size());
    const WordClassLexicon::Pointer lexicon = installedLexicon();
    ASSERT_TRUE(lexicon) << "python3-jieba runs but its data does not load";
    const WordClassTagger tagger(*lexicon);

    // A word agrees when this cut has a word at the same place, of the same
    // length and class.
    qsizetype words = 0;
    qsizetype agreeing = 0;
    QStringList differences;
    for (qsizetype s = 0; s < sentences.size(); ++s) {
        QSet<QString> ours;
        qsizetype at = 0;
        const QList<WordClassTagger::Word> cut = tagger.tag(sentences.at(s));
        for (const WordClassTagger::Word& word : cut) {
            ours.insert(QStringLiteral("%1 %2 %3").arg(at).arg(word.text.size()).arg(word.wordClass));
            at += word.text.size();
        }
        EXPECT_EQ(at, sentences.at(s).size())
            << "characters lost or added: " << sentences.at(s).toStdString();
        at = 0;
        bool same = true;
        for (const QJsonValue& pair : expected.at(s).toArray()) {
            const QString word = pair.toArray().at(0).toString();
            const QString wordClass = pair.toArray().at(1).toString();
            ++words;
            if (ours.contains(QStringLiteral("%1 %2 %3").arg(at).arg(word.size()).arg(wordClass)))
                ++agreeing;
            else
                same = false;
            at += word.size();
        }
        if (!same && differences.size() < 20)
            differences.append(QStringLiteral("%1\n    ours: %2").arg(sentences.at(s), joined(cut)));
    }
    ASSERT_GT(words, 5000);
    const double share = double(agreeing) / double(words);
    std::printf("%lld of %lld words agree (%.2f %%) over %lld sentences\n", (long long)agreeing,
                (long long)words, share * 100.0, (long long)sentences.size());
    EXPECT_GE(share, 0.98) << differences.join(u'\n').toStdString();
}

// Names the dictionary does not hold are the model's; companies and nouns it
// holds stay whole.
TEST(WordClassTagger, NamesOfPeopleAndWholeWords)
{
    const WordClassLexicon::Pointer lexicon = installedLexicon();
    if (!lexicon)
        GTEST_SKIP() << notInstalled;
    const WordClassTagger tagger(*lexicon);
    struct Case
    {
        const char* text;
        const char* word;
        const char* wordClass;
    };
    const Case cases[] = {
        {"昨天张伟在上海开会", "张伟", "nr"}, {"我和王芳是同学", "王芳", "nr"},
        {"李娜赢得了冠军", "李娜", "nr"},     {"记者刘洋报道", "刘洋", "nr"},
        {"华为发布了新手机", "华为", "nr"},   {"腾讯的游戏业务", "腾讯", "nz"},
        {"在京东买的书", "京东", "ns"},       {"气象卫星发射成功", "气象卫星", "n"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString expected = QString::fromUtf8(c.word) + u'/' + QLatin1StringView(c.wordClass);
        const QString cut = joined(tagger.tag(text));
        EXPECT_TRUE((u' ' + cut + u' ').contains(u' ' + expected + u' '))
            << c.text << ": " << cut.toStdString();
    }

    const KeywordExtractionService service(lexicon);
    const KeywordExtraction result =
        service.extract(QStringLiteral("张伟和王芳、李娜、刘洋在腾讯和京东工作，气象卫星发射成功。"), 20);
    EXPECT_EQ(result.entities.value(QStringLiteral("人名")),
              QStringList({QStringLiteral("张伟"), QStringLiteral("王芳"), QStringLiteral("李娜"),
                           QStringLiteral("刘洋")}));
    for (const QString& word : {QStringLiteral("腾讯"), QStringLiteral("京东"), QStringLiteral("气象卫星")})
        EXPECT_TRUE(result.keywords.contains(word)) << result.keywords.join(u'|').toStdString();
}

// The signs, numbers, Latin words and other scripts around Chinese text.
TEST(WordClassTagger, EveryCharacterLandsInOneWord)
{
    const WordClassLexicon::Pointer lexicon = installedLexicon();
    if (!lexicon)
        GTEST_SKIP() << notInstalled;
    const WordClassTagger tagger(*lexicon);
    struct Case
    {
        const char* text;
        const char* cut;
    };
    const Case cases[] = {
        {"", ""},
        {"v1.2 a_b+c", "v1/eng .2/m  /x a/eng _/x b/eng +/x c/eng"},
        {"C++和c#", "C++/nz 和/c c#/nz"},
        // "\r\n" is one word; a character beyond the BMP is one word.
        {"行\r\n😀", "行/zg \r\n/x 😀/x"},
        {"Москва", "М/x о/x с/x к/x в/x а/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(tagger.tag(QString::fromUtf8(c.text))), QString::fromUtf8(c.cut)) << c.text;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// A model small enough to follow by hand: 甲 and 乙 make a person's name,
// 丙 stands alone, a verb after a name and a sign before one.
const QByteArray smallStart = R"(P={('B', 'nr'): -0.5, ('E', 'nr'): -3.14e+100, ('S', 'x'): -1.0,
 ('S', 'v'): -2.0})";
const QByteArray smallTransition = R"(from __future__ import unicode_literals

P={('B', 'nr'): {('E', 'nr'): 0.0},
 ('E', 'nr'): {('B', 'nr'): -1.0, ('S', 'v'): -0.7, ('S', 'x'): -1.0},
 ('S', 'x'): {('B', 'nr'): -1.0, ('S', 'v'): -1.0},
 ('S', 'v'): {('B', 'nr'): -0.5, ('S', 'x'): -1.0}}
)";
const QByteArray smallEmission = R"(P={('B', 'nr'): {'\u7532': -0.1},
 ('E', 'nr'): {'\u4e59': -0.1},
 ('S', 'x'): {'\u4e19': -0.5, '\u7532': -5.0},
 ('S', 'v'): {'\u4e19': -0.2}})";
const QByteArray smallStates = R"(P={'\u7532': (('B', 'nr'), ('S', 'x')),
 '\u4e59': (('E', 'nr'),),
 '\u4e19': (('S', 'x'), ('S', 'v'))})";

TEST(WordClassTagger, ReadsTheModelFilesAndSaysWhatIsBroken)
{
    QTemporaryDir dir;
    const QString posseg = dir.filePath(QStringLiteral("posseg"));
    ASSERT_TRUE(QDir().mkpath(posseg));
    // Two lines of one word: the last one holds.
    writeFile(dir.filePath(QStringLiteral("dict.txt")), "北京 50 n\n北京 100 ns\n");
    writeFile(posseg + QStringLiteral("/prob_start.py"), smallStart);
    writeFile(posseg + QStringLiteral("/prob_trans.py"), smallTransition);
    writeFile(posseg + QStringLiteral("/prob_emit.py"), smallEmission);
    writeFile(posseg + QStringLiteral("/char_state_tab.py"), smallStates);

    const WordClassLexicon::Pointer lexicon =
        WordClassLexicon::load(dir.filePath(QStringLiteral("dict.txt")));
    ASSERT_TRUE(lexicon && lexicon->model());
    EXPECT_EQ(lexicon->model()->stateCount(), 4);
    EXPECT_EQ(lexicon->totalFrequency(), 150u);
    EXPECT_EQ(QString(lexicon->wordClass(u"北京")), QStringLiteral("ns"));
    const WordClassTagger tagger(*lexicon);
    EXPECT_EQ(joined(tagger.tag(u"甲乙丙北京丙甲乙")), QStringLiteral("甲乙/nr 丙/v 北京/ns 丙/x 甲乙/nr"));

    const KeywordExtractionService service(lexicon);
    EXPECT_EQ(service.extract(QStringLiteral("甲乙在北京"), 20).entities.value(QStringLiteral("人名")),
              QStringList{QStringLiteral("甲乙")});

    struct Broken
    {
        const char* file;
        QByteArray contents;
        const char* reason;
    };
    const Broken broken[] = {
        {"prob_emit.py", smallEmission.left(smallEmission.size() / 2), "无法解析"},
        {"prob_trans.py", QByteArray(smallTransition).replace("('S', 'v'): -0.7", "('Q', 'v'): -0.7"),
         "无法解析"},
        {"char_state_tab.py", "nothing assigned here", "无法解析"},
        {"prob_start.py", {}, "无法读取"},
    };
    for (const Broken& b : broken) {
        const QString path = posseg + u'/' + QLatin1StringView(b.file);
        const QByteArray good = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (b.contents.isEmpty())
            QFile::remove(path);
        else
            writeFile(path, b.contents);

        tarno::test::LogCapture log;
        const WordClassLexicon::Pointer without =
            WordClassLexicon::loadReported(dir.filePath(QStringLiteral("dict.txt")));
        ASSERT_TRUE(without) << b.file;
        EXPECT_FALSE(without->model()) << b.file;
        const QStringList warnings = log.matching({QStringLiteral("词性标注模型不可用")});
        ASSERT_EQ(warnings.size(), 1) << b.file;
        EXPECT_TRUE(warnings.first().contains(QString::fromUtf8(b.reason) + u' ' + path))
            << warnings.first().toStdString();

        // Without the model a stretch the dictionary does not hold is one
        // word of no class, a noun.
        const WordClassTagger plain(*without);
        EXPECT_EQ(joined(plain.tag(u"甲乙在北京")), QStringLiteral("甲乙在/ 北京/ns")) << b.file;
        writeFile(path, good);
    }
}

// Where none of a character's states can follow the one before, the path
// goes on through the states that can; a character the tables do not know
// may take any state. The cuts are python3-jieba's own viterbi() on the
// same tables.
TEST(WordClassTagger, ModelCutsWhereNoStateOfACharacterCanFollowAsJiebaDoes)
{
    QTemporaryDir dir;
    const QString posseg = dir.filePath(QStringLiteral("posseg"));
    ASSERT_TRUE(QDir().mkpath(posseg));
    writeFile(dir.filePath(QStringLiteral("dict.txt")), "北京 100 ns\n");
    writeFile(posseg + QStringLiteral("/prob_start.py"), smallStart);
    writeFile(posseg + QStringLiteral("/prob_trans.py"), smallTransition);
    writeFile(posseg + QStringLiteral("/prob_emit.py"), smallEmission);
    writeFile(posseg + QStringLiteral("/char_state_tab.py"), smallStates);
    const WordClassLexicon::Pointer lexicon = WordClassLexicon::load(dir.filePath(QStringLiteral("dict.txt")));
    ASSERT_TRUE(lexicon && lexicon->model());

    struct Case
    {
        const char* run;
        const char* cut;
    };
    const Case cases[] = {
        {"丙乙", "丙/v 乙/x"},          {"乙乙", "乙/nr 乙/x"},       {"甲丙乙", "甲/x 丙/v 乙/x"},
        {"丁丙", "丁/v 丙/x"},          {"丙丁乙", "丙/x 丁乙/nr"},   {"甲甲乙", "甲/x 甲乙/nr"},
        {"乙甲", "乙/nr 甲/x"},         {"甲", "甲/nr"},              {"丙丙丙", "丙/x 丙/v 丙/x"},
        {"甲乙甲乙丙", "甲乙/nr 甲乙/nr 丙/v"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(lexicon->model()->cut(QString::fromUtf8(c.run))), QString::fromUtf8(c.cut)) << c.run;
}

// Whole words and the words found at each place of a text are the file's
// own: words of frequency 0 are no match, yet a single character of
// frequency 0 still gives its class; words that share their first
// characters, whose groups end where the next character's words begin, and
// words beyond the BMP.
TEST(WordClassTagger, LexiconFindsTheWordsOfItsFileWholeAndAtEachPlace)
{
    QTemporaryDir dir;
    const QByteArray lines =
        "北 0 ns\n北京 50 n\n北京 100 ns\n北京大学 30 nt\n北京大 0 n\n京 10 ns\n京城 20 n\n大 40 a\n"
        "大学 60 n\n学 5 v\n一丁 5 n\n丁 7 v\n丁一 3 n\n一丁一丁 2 i\n七 1 m\n\xf0\xa0\x80\x80\xf0\xa0\x80\x81 9 n\n"
        "\xf0\xa0\x80\x80 4 n\n";
    writeFile(dir.filePath(QStringLiteral("dict.txt")), lines);
    const WordClassLexicon::Pointer lexicon = WordClassLexicon::load(dir.filePath(QStringLiteral("dict.txt")));
    ASSERT_TRUE(lexicon);
    // The file's own words, the last line of a word listed twice holding.
    QHash<QString, std::pair<quint32, QString>> listed;
    for (const QString& line : QString::fromUtf8(lines).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ');
        listed.insert(fields.at(0), {fields.at(1).toUInt(), fields.at(2)});
    }
    EXPECT_EQ(lexicon->size(), listed.size());
    for (auto word = listed.cbegin(); word != listed.cend(); ++word) {
        EXPECT_EQ(lexicon->frequency(word.key()), word->first) << word.key().toStdString();
        EXPECT_EQ(QString(lexicon->wordClass(word.key())), word->second) << word.key().toStdString();
    }

    const char* const texts[] = {"北京大学京城大", "一丁一丁一", "丁一丁七", "北北京京", "\xf0\xa0\x80\x80\xf0\xa0\x80\x81北",
                                 "学", "南京"};
    std::vector<WordClassLexicon::Match> matches;
    for (const char* text : texts) {
        const QString t = QString::fromUtf8(text);
        for (qsizetype from = 0; from < t.size(); ++from) {
            QLatin1StringView characterClass("unset");
            lexicon->wordsAt(t, from, matches, &characterClass);
            QStringList expected;
            for (qsizetype end = from + 1; end <= t.size(); ++end) {
                const auto word = listed.constFind(t.sliced(from, end - from));
                if (word != listed.cend() && word->first > 0)
                    expected.append(QStringLiteral("%1 %2 %3").arg(end).arg(word->first).arg(word->second));
            }
            QStringList found;
            for (const WordClassLexicon::Match& match : matches) {
                found.append(QStringLiteral("%1 %2 %3").arg(match.end).arg(match.frequency).arg(match.wordClass));
                EXPECT_EQ(match.logFrequency, std::log(double(match.frequency))) << text << " at " << from;
            }
            EXPECT_EQ(found, expected) << text << " at " << from;
            EXPECT_EQ(QString(characterClass), listed.value(t.sliced(from, 1)).second) << text << " at " << from;
        }
    }
}

// A lexicon far larger than a hand-written one: a character that begins
// words with two thousand different second characters, words that go on
// for a dozen characters and share all but their last, and words whose
// first two characters are the same but swapped. Every word, every
// beginning that is no word, and the words at each place of a text of them
// are the file's own.
TEST(WordClassTagger, LexiconFindsEveryWordOfALargeFile)
{
    QHash<QString, std::pair<quint32, QString>> listed;
    QByteArray lines;
    auto add = [&](const QString& word, quint32 frequency, const char* wordClass) {
        lines += word.toUtf8() + ' ' + QByteArray::number(frequency) + ' ' + wordClass + '\n';
        listed.insert(word, {frequency, QString::fromLatin1(wordClass)});
    };
    const QChar first(u'\u4e00');
    for (int i = 0; i < 2000; ++i) {
        const QChar second(char16_t(0x4e00 + 7 * i));
        add(QString(first) + second, quint32(i % 5), i % 3 ? "n" : "v");
        add(QString(second) + first, quint32(i + 1), "a");
        if (i % 50 == 0) {
            QString word = QString(first) + second;
            for (int depth = 0; depth < 10; ++depth) {
                word += QChar(char16_t(0x5000 + depth));
                if (depth % 3 == 2)
                    add(word, quint32(depth), "nz");
            }
        }
    }
    add(QString(first), 9, "m");
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("dict.txt")), lines);
    const WordClassLexicon::Pointer lexicon =
        WordClassLexicon::load(dir.filePath(QStringLiteral("dict.txt")));
    ASSERT_TRUE(lexicon);
    EXPECT_EQ(lexicon->size(), listed.size());
    for (auto word = listed.cbegin(); word != listed.cend(); ++word) {
        EXPECT_EQ(lexicon->frequency(word.key()), word->first) << word.key().toStdString();
        EXPECT_EQ(QString(lexicon->wordClass(word.key())), word->second) << word.key().toStdString();
        // Its beginnings that the file does not list are no word.
        for (qsizetype length = 1; length < word.key().size(); ++length) {
            const QString beginning = word.key().left(length);
            if (!listed.contains(beginning)) {
                EXPECT_EQ(lexicon->frequency(beginning), 0u) << beginning.toStdString();
                EXPECT_TRUE(lexicon->wordClass(beginning).isEmpty()) << beginning.toStdString();
            }
        }
    }
    EXPECT_TRUE(lexicon->wordClass(QString(first) + QChar(u'\u4e01')).isEmpty());

    // The words one after another, so that each place goes on into others.
    QString text;
    for (auto word = listed.cbegin(); word != listed.cend() && text.size() < 3000; ++word)
        text += word.key();
    std::vector<WordClassLexicon::Match> matches;
    for (qsizetype from = 0; from < text.size(); ++from) {
        lexicon->wordsAt(text, from, matches);
        QStringList expected;
        for (qsizetype end = from + 1; end <= std::min(text.size(), from + 16); ++end) {
            const auto word = listed.constFind(text.sliced(from, end - from));
            if (word != listed.cend() && word->first > 0)
                expected.append(QStringLiteral("%1 %2 %3").arg(end).arg(word->first).arg(word->second));
        }
        QStringList found;
        for (const WordClassLexicon::Match& match : matches)
            found.append(QStringLiteral("%1 %2 %3").arg(match.end).arg(match.frequency).arg(match.wordClass));
        ASSERT_EQ(found, expected) << "at " << from;
    }
}

} // namespace
