#pragma once

#include "intel/IntelEntry.h"
#include "intel/WordClassLexicon.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tarno::intel {

// Keywords and named entities of one text.
struct KeywordExtraction
{
    // No duplicates, in the order found, at most the limit.
    QStringList keywords;
    IntelEntities entities;
};

// Both ends taken as whole days.
using DayRange = std::pair<QDateTime, QDateTime>;

// Cuts text into words and tags them with a word-class lexicon and its
// tagging model (WordClassTagger): people, places, organisations and other
// names become entities, nouns and adjectives keywords; a word the lexicon
// and the model do not class, Latin words among them, counts as a noun.
// Text in other scripts is split by ICU's word break rules, its words
// counted as nouns. Without a lexicon every ICU word is a noun and no
// entity is found. The keywords extracted for counting are kept by summary
// and body, so a redraw of the word cloud does not split the same texts
// again; one thread uses an instance.
class KeywordExtractionService final
{
public:
    static constexpr int defaultLimit = 20;

    // The shared lexicon, waited for at the first extraction if its load
    // has not finished by then.
    KeywordExtractionService();
    // A given lexicon; null for none.
    explicit KeywordExtractionService(WordClassLexicon::Pointer lexicon);

    KeywordExtraction extract(const QString& text, int limit = defaultLimit) const;
    // How many entries of the range carry each keyword; an entry without
    // stored keywords counts those extracted from its text (not stored).
    QHash<QString, int> keywordFrequency(const QList<IntelEntry>& entries,
                                         const std::optional<DayRange>& range) const;

    // The lower-case words never taken as keywords.
    static const QStringList& stopWords();

private:
    const WordClassLexicon* lexicon() const;

    std::shared_future<WordClassLexicon::Pointer> m_lexicon;
    // Keyed by the entry's own strings, which it shares: the first count
    // of many entries makes no copy of their texts. Empty until extracted,
    // so an entry is looked up once whether or not it is kept yet.
    mutable QHash<std::pair<QString, QString>, std::optional<QStringList>> m_extracted;
};

} // namespace tarno::intel
