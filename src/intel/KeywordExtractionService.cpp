#include "intel/KeywordExtractionService.h"

#include "intel/WordClassTagger.h"
#include "platform/Characters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tarno::intel {
namespace {

constexpr qsizetype extractedBound = 4096;

// Only letters, kana and ideographs can carry a class: numbers, blanks and
// punctuation are never tagged.
bool isCandidateStatus(int32_t status)
{
    return status >= UBRK_WORD_LETTER && status < UBRK_WORD_IDEO_LIMIT;
}

// The entity group of a lexicon class, tested organisation, person, place;
// the lexicon's other proper-name classes (other names, transliterated
// names) are "其他", and every other class names no entity.
QString entityGroup(QLatin1StringView wordClass)
{
    if (wordClass == "nt"_L1)
        return QStringLiteral("公司");
    if (wordClass == "nr"_L1 || wordClass == "nrfg"_L1)
        return QStringLiteral("人名");
    if (wordClass == "ns"_L1)
        return QStringLiteral("地点");
    if (wordClass == "nz"_L1 || wordClass == "nrt"_L1)
        return QStringLiteral("其他");
    return {};
}

// Nouns (n…), abbreviations (j: 美联储, 央行, mostly names of bodies) and
// adjectives (a, an, ag; "ad" is an adjective used as an adverb). A word the
// lexicon does not hold counts as a noun.
bool isKeywordClass(QLatin1StringView wordClass)
{
    if (wordClass.isEmpty() || wordClass.startsWith(u'n') || wordClass == "j"_L1)
        return true;
    return wordClass == "a"_L1 || wordClass == "an"_L1 || wordClass == "ag"_L1;
}

// The word in lower case, in a buffer kept from call to call: most words
// are ideographs or ASCII, which need no new string.
const QString& lowered(QStringView word)
{
    thread_local QString buffer;
    const auto ascii = [](QChar c) { return c.unicode() < 0x80; };
    // The unified ideographs have no case.
    const auto ideograph = [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; };
    if (std::all_of(word.begin(), word.end(), ascii)) {
        buffer.resize(word.size());
        QChar* out = buffer.data();
        for (QChar c : word)
            *out++ = c.unicode() >= u'A' && c.unicode() <= u'Z' ? QChar(char16_t(c.unicode() + 0x20)) : c;
    } else if (std::all_of(word.begin(), word.end(), ideograph)) {
        buffer.resize(word.size());
        std::copy(word.begin(), word.end(), buffer.data());
    } else {
        buffer = word.toString().toLower();
    }
    return buffer;
}

struct Candidate
{
    // A view into the text being cut.
    QStringView word;
    // Empty for a word the lexicon does not hold.
    QLatin1StringView wordClass;
    // Its user-perceived characters.
    qsizetype characters;
};

// ICU's letter, kana and ideographic words of texts, none with a class;
// the break iterator is made at the first text with a letter.
class IcuWords final
{
public:
    void append(QStringView text, std::vector<Candidate>& words)
    {
        if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetter() || c.isSurrogate(); }))
            return;
        if (!m_iterator) {
            UErrorCode error = U_ZERO_ERROR;
            m_iterator.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), error));
            if (U_FAILURE(error))
                m_iterator.reset();
            if (!m_iterator)
                return;
        }
        const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        m_iterator->setText(source);
        int32_t start = m_iterator->first();
        for (int32_t end = m_iterator->next(); end != icu::BreakIterator::DONE;
             start = end, end = m_iterator->next()) {
            if (isCandidateStatus(m_iterator->getRuleStatus())) {
                const QStringView word = text.sliced(start, end - start);
                words.push_back({word, {}, characterCount(word)});
            }
        }
    }

private:
    std::unique_ptr<icu::BreakIterator> m_iterator;
};

// The tagger's words of the Chinese and ASCII runs, those of class "x"
// (signs, lone characters nothing knows) left out and Latin words counted
// as words the lexicon does not hold; ICU's words of the rest of the text
// (other scripts), without a class. Its lists and break iterator are kept
// from text to text: made anew for each, a count over many entries spent
// as long in the allocator as in the cutting.
class CandidateWords final
{
public:
    // The views into the text hold until the next call.
    const std::vector<Candidate>& of(QStringView text, const WordClassLexicon* lexicon)
    {
        m_words.clear();
        if (!lexicon) {
            m_icu.append(text, m_words);
            return m_words;
        }
        const WordClassTagger tagger(*lexicon);
        m_runs.clear();
        WordClassTagger::runs(text, m_runs);
        for (const WordClassTagger::Run& run : std::as_const(m_runs)) {
            if (!run.tagged) {
                m_icu.append(run.text, m_words);
                continue;
            }
            m_tagged.clear();
            tagger.tagRun(run.text, m_tagged);
            for (const WordClassTagger::Word& word : std::as_const(m_tagged)) {
                if (word.wordClass == "x"_L1)
                    continue;
                // The tagger's runs hold ideographs and ASCII alone: one code
                // unit to a character.
                m_words.push_back({word.text, word.wordClass == "eng"_L1 ? QLatin1StringView() : word.wordClass,
                                   word.text.size()});
            }
        }
        return m_words;
    }

private:
    std::vector<Candidate> m_words;
    QList<WordClassTagger::Run> m_runs;
    QList<WordClassTagger::Word> m_tagged;
    IcuWords m_icu;
};

// The words an extraction has taken: a short list searched in turn, as an
// entry gives some twenty; a set once it holds more.
class SeenWords final
{
public:
    void clear()
    {
        m_list.clear();
        m_set.clear();
    }
    bool contains(QStringView word) const
    {
        if (!m_set.isEmpty())
            return m_set.contains(word);
        return std::find(m_list.cbegin(), m_list.cend(), word) != m_list.cend();
    }
    // A word not yet held.
    void insert(QStringView word)
    {
        if (m_set.isEmpty() && m_list.size() < listBound) {
            m_list.push_back(word);
            return;
        }
        if (m_set.isEmpty())
            m_set = QSet<QStringView>(m_list.cbegin(), m_list.cend());
        m_set.insert(word);
    }

private:
    static constexpr std::size_t listBound = 32;
    std::vector<QStringView> m_list;
    QSet<QStringView> m_set;
};

bool isAsciiOrIdeograph(QChar c)
{
    return c.unicode() < 0x80 || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
}

// Whether the word in lower case is one of stopWords(). A word of ASCII and
// ideographs keeps its length and its first unit's fold in lower case, so
// the lengths of the stop words that begin with that unit rule out most
// words before any string is made.
bool isStopWord(QStringView word)
{
    static const QSet<QString> stops(KeywordExtractionService::stopWords().cbegin(),
                                     KeywordExtractionService::stopWords().cend());
    static const std::vector<quint8> lengths = [] {
        std::vector<quint8> table(0x10000, 0);
        for (const QString& stop : stops) {
            if (!stop.isEmpty() && stop.size() < 8)
                table[stop.front().unicode()] |= quint8(1u << stop.size());
            else if (!stop.isEmpty())
                table[stop.front().unicode()] |= 1u;
        }
        return table;
    }();
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), isAsciiOrIdeograph)) {
        char16_t first = word.front().unicode();
        if (first >= u'A' && first <= u'Z')
            first = char16_t(first + 0x20);
        // Bit 0 stands for the stop words of eight units or more.
        const quint8 mask = word.size() < 8 ? quint8(1u << word.size()) : quint8(1u);
        if ((lengths[first] & mask) == 0)
            return false;
    }
    return stops.contains(lowered(word));
}

// How many times each keyword is added: a count of many entries adds up
// thousands of keywords, each of which a QHash<QString, int> would hash
// through its seeded string hash and compare again; here a plain hash of
// the code units finds the slot, and only the distinct keywords go into
// the QHash at the end.
class KeywordCounts final
{
public:
    void add(const QString& word)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        const quint64 hash = hashOf(word);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.count == 0) {
                slot = {word, hash, 1};
                ++m_used;
                return;
            }
            if (slot.hash == hash && slot.word == word) {
                ++slot.count;
                return;
            }
        }
    }

    QHash<QString, int> counts() const
    {
        QHash<QString, int> counts;
        counts.reserve(qsizetype(m_used));
        for (const Slot& slot : m_slots) {
            if (slot.count > 0)
                counts.insert(slot.word, slot.count);
        }
        return counts;
    }

private:
    struct Slot
    {
        QString word;
        quint64 hash = 0;
        // 0 for an empty slot.
        int count = 0;
    };

    static quint64 hashOf(QStringView word)
    {
        quint64 hash = 0xcbf29ce484222325ULL;
        for (QChar c : word)
            hash = (hash ^ c.unicode()) * 0x100000001b3ULL;
        // The low bits pick the slot: fold the high ones in.
        return hash ^ (hash >> 29);
    }

    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(256, 2 * m_slots.size()));
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (Slot& slot : old) {
            if (slot.count == 0)
                continue;
            std::size_t i = std::size_t(slot.hash) & mask;
            while (m_slots[i].count > 0)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
};

} // namespace

KeywordExtractionService::KeywordExtractionService()
    : m_lexicon(WordClassLexicon::shared())
{
}

KeywordExtractionService::KeywordExtractionService(WordClassLexicon::Pointer lexicon)
{
    std::promise<WordClassLexicon::Pointer> given;
    given.set_value(std::move(lexicon));
    m_lexicon = given.get_future().share();
}

const WordClassLexicon* KeywordExtractionService::lexicon() const
{
    return m_lexicon.get().get();
}

const QStringList& KeywordExtractionService::stopWords()
{
    static const QStringList words{
        QStringLiteral("的"),    QStringLiteral("了"),    QStringLiteral("在"),     QStringLiteral("是"),
        QStringLiteral("我"),    QStringLiteral("有"),    QStringLiteral("和"),     QStringLiteral("就"),
        QStringLiteral("不"),    QStringLiteral("人"),    QStringLiteral("都"),     QStringLiteral("一"),
        QStringLiteral("一个"),  QStringLiteral("上"),    QStringLiteral("也"),     QStringLiteral("很"),
        QStringLiteral("到"),    QStringLiteral("说"),    QStringLiteral("要"),     QStringLiteral("去"),
        QStringLiteral("你"),    QStringLiteral("会"),    QStringLiteral("着"),     QStringLiteral("没有"),
        QStringLiteral("看"),    QStringLiteral("好"),    QStringLiteral("自己"),   QStringLiteral("这"),
        QStringLiteral("the"),   QStringLiteral("be"),    QStringLiteral("to"),     QStringLiteral("of"),
        QStringLiteral("and"),   QStringLiteral("a"),     QStringLiteral("in"),     QStringLiteral("that"),
        QStringLiteral("have"),  QStringLiteral("i"),     QStringLiteral("it"),     QStringLiteral("for"),
        QStringLiteral("not"),   QStringLiteral("on"),    QStringLiteral("with"),   QStringLiteral("he"),
        QStringLiteral("as"),    QStringLiteral("you"),   QStringLiteral("do"),     QStringLiteral("at"),
        QStringLiteral("this"),  QStringLiteral("but"),   QStringLiteral("his"),    QStringLiteral("by"),
        QStringLiteral("from"),  QStringLiteral("they"),  QStringLiteral("we"),     QStringLiteral("say"),
        QStringLiteral("her"),   QStringLiteral("she"),   QStringLiteral("or"),     QStringLiteral("an"),
        QStringLiteral("will"),  QStringLiteral("my"),    QStringLiteral("one"),    QStringLiteral("all"),
        QStringLiteral("would"), QStringLiteral("there"), QStringLiteral("their"),
    };
    return words;
}

KeywordExtraction KeywordExtractionService::extract(const QString& text, int limit) const
{
    KeywordExtraction result;
    if (text.isEmpty())
        return result;
    thread_local CandidateWords candidates;
    const std::vector<Candidate>& words = candidates.of(text, lexicon());

    // The keywords past the limit would be dropped: they are never made.
    const qsizetype count = qsizetype(words.size());
    const qsizetype most = limit >= 0 ? std::min(qsizetype(limit), count) : count;
    result.keywords.reserve(most);
    thread_local SeenWords seen;
    seen.clear();
    const auto full = [&result, limit] { return limit >= 0 && result.keywords.size() >= limit; };
    // Names first, with no stop-word test. A single character is no name
    // here: out of context the lexicon's 美, 华 or 云 are as often no place.
    for (const Candidate& candidate : words) {
        const QStringView word = candidate.word;
        const QString group = candidate.characters < 2 ? QString() : entityGroup(candidate.wordClass);
        if (group.isEmpty())
            continue;
        QStringList& members = result.entities[group];
        const bool member = members.contains(word);
        const bool keyword = !full() && !seen.contains(word);
        if (member && !keyword)
            continue;
        const QString name = word.toString();
        if (!member)
            members.append(name);
        if (keyword) {
            seen.insert(word);
            result.keywords.append(name);
        }
    }
    for (const Candidate& candidate : words) {
        if (full())
            break;
        const QStringView word = candidate.word;
        if (candidate.characters < 2 || !isKeywordClass(candidate.wordClass) || seen.contains(word) ||
            isStopWord(word))
            continue;
        seen.insert(word);
        result.keywords.append(word.toString());
    }
    return result;
}

QHash<QString, int> KeywordExtractionService::keywordFrequency(const QList<IntelEntry>& entries,
                                                               const std::optional<DayRange>& range) const
{
    KeywordCounts counts;
    const std::optional<LocalDays> days =
        range ? std::optional<LocalDays>(std::in_place, range->first.toLocalTime().date(),
                                         range->second.toLocalTime().date())
              : std::nullopt;
    // The first count makes room for every entry at once instead of growing
    // (and hashing each kept text again) step by step.
    if (m_extracted.isEmpty())
        m_extracted.reserve(std::min(entries.size(), extractedBound));
    for (const IntelEntry& entry : entries) {
        if (days && !days->contains(entry.date))
            continue;
        if (!entry.keywords.isEmpty()) {
            for (const QString& keyword : entry.keywords)
                counts.add(keyword);
            continue;
        }
        const std::pair<QString, QString> texts(entry.summary, entry.body);
        // A bound on what a long session keeps; a year at ten a day fits.
        if (m_extracted.size() >= extractedBound && !m_extracted.contains(texts))
            m_extracted.clear();
        std::optional<QStringList>& found = m_extracted[texts];
        if (!found)
            found = extract(entry.keywordText(), defaultLimit).keywords;
        for (const QString& keyword : std::as_const(*found))
            counts.add(keyword);
    }
    return counts.counts();
}

} // namespace tarno::intel
