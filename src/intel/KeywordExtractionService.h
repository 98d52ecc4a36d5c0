#pragma once

#include "intel/IntelEntry.h"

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

// Splits text into words with ICU's word break rules (its dictionary splits
// Chinese into words) and keeps the letter, kana and ideographic words as
// keyword candidates. ICU names no people, places or organisations, so the
// entity groups stay empty. The keywords extracted for counting are kept by
// text, so a redraw of the word cloud does not split the same texts again;
// one thread uses an instance.
class KeywordExtractionService final
{
public:
    static constexpr int defaultLimit = 20;

    KeywordExtraction extract(const QString& text, int limit = defaultLimit) const;
    // How many entries of the range carry each keyword; an entry without
    // stored keywords counts those extracted from its text (not stored).
    QHash<QString, int> keywordFrequency(const QList<IntelEntry>& entries,
                                         const std::optional<DayRange>& range) const;

    // The lower-case words never taken as keywords.
    static const QStringList& stopWords();

private:
    mutable QHash<QString, QStringList> m_extracted;
};

} // namespace tarno::intel
