#include "intel/KeywordExtractionService.h"

#include "platform/Characters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <QSet>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tarno::intel {
namespace {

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

QStringList candidateWords(const QString& text)
{
    QStringList words;
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), error));
    if (U_FAILURE(error) || !it)
        return words;
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(source);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (isCandidateStatus(it->getRuleStatus()))
            words.append(text.mid(start, end - start));
    }
    return words;
}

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
    static const QSet<QString> stops(stopWords().cbegin(), stopWords().cend());
    KeywordExtraction result;
    if (text.isEmpty())
        return result;
    const WordClassLexicon* const lexicon = this->lexicon();
    const QStringList words = candidateWords(text);
    QList<QLatin1StringView> classes;
    classes.reserve(words.size());
    for (const QString& word : words)
        classes.append(lexicon ? lexicon->wordClass(word) : QLatin1StringView());

    QSet<QString> seen;
    // Names first, with no stop-word test. A single character is no name
    // here: out of context the lexicon's 美, 华 or 云 are as often no place.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString group = characterCount(words.at(i)) < 2 ? QString() : entityGroup(classes.at(i));
        if (group.isEmpty())
            continue;
        QStringList& members = result.entities[group];
        if (!members.contains(words.at(i)))
            members.append(words.at(i));
        if (!seen.contains(words.at(i))) {
            seen.insert(words.at(i));
            result.keywords.append(words.at(i));
        }
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (characterCount(word) < 2 || !isKeywordClass(classes.at(i)) || seen.contains(word) ||
            stops.contains(word.toLower()))
            continue;
        seen.insert(word);
        result.keywords.append(word);
    }
    if (limit >= 0 && result.keywords.size() > limit)
        result.keywords.resize(limit);
    return result;
}

QHash<QString, int> KeywordExtractionService::keywordFrequency(const QList<IntelEntry>& entries,
                                                               const std::optional<DayRange>& range) const
{
    QHash<QString, int> counts;
    const std::optional<LocalDays> days =
        range ? std::optional<LocalDays>(std::in_place, range->first.toLocalTime().date(),
                                         range->second.toLocalTime().date())
              : std::nullopt;
    for (const IntelEntry& entry : entries) {
        if (days && !days->contains(entry.date))
            continue;
        if (!entry.keywords.isEmpty()) {
            for (const QString& keyword : entry.keywords)
                ++counts[keyword];
            continue;
        }
        const QString text = entry.keywordText();
        auto found = m_extracted.constFind(text);
        if (found == m_extracted.cend()) {
            // A bound on what a long session keeps; a year at ten a day fits.
            if (m_extracted.size() >= 4096)
                m_extracted.clear();
            found = m_extracted.insert(text, extract(text, defaultLimit).keywords);
        }
        for (const QString& keyword : *found)
            ++counts[keyword];
    }
    return counts;
}

} // namespace tarno::intel
