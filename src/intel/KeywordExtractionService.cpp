#include "intel/KeywordExtractionService.h"

#include "platform/Characters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include <QSet>

#include <memory>

namespace tarno::intel {
namespace {

// Letters, kana and ideographs count as nouns: ICU gives word kinds, not
// word classes, so numbers, blanks and punctuation are the tokens left out.
bool isCandidateStatus(int32_t status)
{
    return status >= UBRK_WORD_LETTER && status < UBRK_WORD_IDEO_LIMIT;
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
    // The name-type pass of a tagger would come first; ICU tags no names,
    // so the word pass alone fills the keywords.
    QSet<QString> seen;
    for (const QString& word : candidateWords(text)) {
        if (characterCount(word) < 2 || seen.contains(word) || stops.contains(word.toLower()))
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
