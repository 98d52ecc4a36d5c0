#include "intel/WordClassTagger.h"

#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tarno::intel {
namespace {

constexpr QLatin1StringView otherClass = "x"_L1;
constexpr QLatin1StringView numberClass = "m"_L1;
constexpr QLatin1StringView latinClass = "eng"_L1;

bool isIdeograph(char32_t c)
{
    return c >= 0x4E00 && c <= 0x9FD5;
}

bool isAsciiLetter(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char32_t c)
{
    return c >= u'0' && c <= u'9';
}

// What the lexicon's runs are made of.
bool inRun(char32_t c)
{
    return isIdeograph(c) || isAsciiLetter(c) || isDigit(c) || c == u'+' || c == u'#' || c == u'&' ||
           c == u'.' || c == u'_';
}

// The length of the character at `at`, a surrogate pair counting as one.
qsizetype characterLength(QStringView text, qsizetype at)
{
    return text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
}

} // namespace

WordClassTagger::WordClassTagger(const WordClassLexicon& lexicon)
    : m_lexicon(lexicon), m_logTotal(std::log(double(lexicon.totalFrequency())))
{
}

void WordClassTagger::runs(QStringView text, QList<Run>& result)
{
    qsizetype start = 0;
    // Only BMP characters can belong to a run.
    auto tagged = [&](qsizetype i) { return inRun(text.at(i).unicode()); };
    while (start < text.size()) {
        const bool kind = tagged(start);
        qsizetype end = start + 1;
        while (end < text.size() && tagged(end) == kind)
            ++end;
        result.append({text.sliced(start, end - start), kind});
        start = end;
    }
}

QList<WordClassTagger::Word> WordClassTagger::tag(QStringView text) const
{
    QList<Word> words;
    QList<Run> pieces;
    runs(text, pieces);
    for (const Run& run : std::as_const(pieces)) {
        if (run.tagged) {
            tagRun(run.text, words);
            continue;
        }
        for (qsizetype i = 0; i < run.text.size();) {
            const qsizetype length =
                run.text.sliced(i).startsWith(u"\r\n") ? 2 : characterLength(run.text, i);
            words.append({run.text.sliced(i, length), otherClass});
            i += length;
        }
    }
    return words;
}

void WordClassTagger::tagRun(QStringView run, QList<Word>& words) const
{
    const qsizetype length = run.size();
    // end[i]: where the word of the most probable route from i ends; the
    // route's score is the sum of the log relative frequencies of its words.
    // The tables are kept from run to run, as a count over many entries
    // would otherwise spend its time in the allocator.
    thread_local std::vector<qsizetype> end;
    end.assign(std::size_t(length) + 1, 0);
    thread_local std::vector<double> score;
    score.assign(std::size_t(length) + 1, 0.0);
    // The class of the word the route takes at i, and of the character at i
    // as a word of its own ("x" when the lexicon does not hold it).
    thread_local std::vector<QLatin1StringView> routeClass;
    routeClass.resize(std::size_t(length));
    thread_local std::vector<QLatin1StringView> characterClass;
    characterClass.resize(std::size_t(length));
    const double logTotal = m_logTotal;
    auto orOther = [](QLatin1StringView wordClass) { return wordClass.isEmpty() ? otherClass : wordClass; };
    m_lexicon.prepare(run);
    for (qsizetype i = length - 1; i >= 0; --i) {
        bool first = true;
        // The words come shortest first, and equal scores go to the longer.
        const QLatin1StringView alone = m_lexicon.visitWordsAt(
            run, i, [&](qsizetype wordEnd, quint32, double logFrequency, QLatin1StringView wordClass) {
                const double p = logFrequency - logTotal + score[std::size_t(wordEnd)];
                if (first || p >= score[std::size_t(i)]) {
                    score[std::size_t(i)] = p;
                    end[std::size_t(i)] = wordEnd;
                    routeClass[std::size_t(i)] = wordClass;
                    first = false;
                }
            });
        characterClass[std::size_t(i)] = orOther(alone);
        // A character that begins no word stands alone, as if seen once.
        if (first) {
            score[std::size_t(i)] = 0.0 - logTotal + score[std::size_t(i) + 1];
            end[std::size_t(i)] = i + 1;
            routeClass[std::size_t(i)] = alone;
        }
        routeClass[std::size_t(i)] = orOther(routeClass[std::size_t(i)]);
    }

    // Single characters in a row gather in a stretch; unless the stretch is
    // a word itself, the model cuts it.
    qsizetype stretch = 0;
    auto flush = [&](qsizetype upTo) {
        const QStringView text = run.sliced(stretch, upTo - stretch);
        if (text.size() == 1) {
            words.append({text, characterClass[std::size_t(stretch)]});
        } else if (text.size() > 1 && m_lexicon.frequency(text) == 0) {
            tagUnknown(text, words);
        } else {
            for (qsizetype i = 0; i < text.size(); ++i)
                words.append({text.sliced(i, 1), characterClass[std::size_t(stretch + i)]});
        }
    };
    for (qsizetype i = 0; i < length; i = end[i]) {
        if (end[i] - i == 1)
            continue;
        flush(i);
        words.append({run.sliced(i, end[i] - i), routeClass[std::size_t(i)]});
        stretch = end[i];
    }
    flush(length);
}

void WordClassTagger::tagUnknown(QStringView stretch, QList<Word>& words) const
{
    const WordClassModel* model = m_lexicon.model();
    qsizetype i = 0;
    qsizetype other = 0;
    auto flushOther = [&] {
        if (other < i)
            words.append({stretch.sliced(other, i - other), otherClass});
    };
    while (i < stretch.size()) {
        const char16_t c = stretch.at(i).unicode();
        qsizetype j = i + 1;
        QLatin1StringView wordClass;
        if (isIdeograph(c)) {
            while (j < stretch.size() && isIdeograph(stretch.at(j).unicode()))
                ++j;
        } else if (isDigit(c) || c == u'.') {
            while (j < stretch.size() && (isDigit(stretch.at(j).unicode()) || stretch.at(j) == u'.'))
                ++j;
            wordClass = numberClass;
        } else if (isAsciiLetter(c)) {
            while (j < stretch.size() &&
                   (isAsciiLetter(stretch.at(j).unicode()) || isDigit(stretch.at(j).unicode())))
                ++j;
            wordClass = latinClass;
        } else {
            // "+", "#", "&" and "_" gather into one word of class "x".
            ++i;
            continue;
        }
        flushOther();
        const QStringView piece = stretch.sliced(i, j - i);
        if (!wordClass.isEmpty()) {
            words.append({piece, wordClass});
        } else if (model) {
            model->cut(piece, words);
        } else {
            // Without the model the run is one word the lexicon does not hold.
            words.append({piece, {}});
        }
        i = j;
        other = j;
    }
    flushOther();
}

} // namespace tarno::intel
