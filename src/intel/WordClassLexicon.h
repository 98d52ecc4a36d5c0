#pragma once

#include "intel/WordClassModel.h"

#include <QByteArrayList>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace tarno::intel {

// A Chinese lexicon giving each word its frequency and word class ("n",
// "nr", "ns", "v", ...), read from a text file of lines "word frequency
// class": the dictionary that Debian's python3-jieba installs. Beside it
// lives the tagging model for the words the dictionary does not hold (only
// the package's data is read).
class WordClassLexicon final
{
public:
    using Pointer = std::shared_ptr<const WordClassLexicon>;

    // Where the Debian package installs the file.
    static QString installedPath();
    // Reads the file, and the tagging model from the folder "posseg" beside
    // it; null when the file cannot be read or holds no entry. A lexicon
    // whose model is missing has no model(), with the reason in
    // `modelError` when given.
    static Pointer load(const QString& path, QString* modelError = nullptr);
    // load(), saying in the log how long it took or what is missing.
    static Pointer loadReported(const QString& path);
    // The installed file, read once on a worker thread started by the first
    // call; null when the file is missing (said once in the log).
    static std::shared_future<Pointer> shared();

    // The word's class, empty when the lexicon does not hold the word.
    QLatin1StringView wordClass(QStringView word) const;
    // The word's frequency, 0 when the lexicon does not hold the word.
    quint32 frequency(QStringView word) const;
    qsizetype size() const { return m_entries.size(); }
    // The sum of the frequencies of every line, a word listed twice counted
    // twice.
    quint64 totalFrequency() const { return m_total; }
    // Null when the model's files were missing.
    const WordClassModel* model() const { return m_model.get(); }

    struct Match
    {
        // Where the word ends in the text (one past its last character).
        qsizetype end;
        quint32 frequency;
        // std::log of the frequency, worked out once per frequency.
        double logFrequency;
        QLatin1StringView wordClass;
    };
    // The words of the lexicon that start at `from` in the text, shortest
    // first, those of frequency 0 left out. When given, `characterClass`
    // gets the class of the character at `from` as a word of its own,
    // whatever its frequency (empty when the lexicon does not hold it).
    void wordsAt(QStringView text, qsizetype from, std::vector<Match>& matches,
                 QLatin1StringView* characterClass = nullptr) const;
    // Asks the processor to fetch the look-up tables of each character of
    // the text ahead of the wordsAt() calls, so their reads overlap.
    void prepare(QStringView text) const;

private:
    struct Entry
    {
        quint32 offset;
        quint32 frequency;
        quint8 length;
        quint8 wordClass;
        // Into m_logFrequencies; noLogFrequency past its size.
        quint16 logFrequency;
    };
    static constexpr quint16 noLogFrequency = 0xFFFF;

    const Entry* find(QStringView word) const;

    QStringView wordAt(const Entry& entry) const
    {
        return QStringView(m_words).mid(entry.offset, entry.length);
    }
    double logFrequency(quint16 index, quint32 frequency) const
    {
        return index < m_logFrequencies.size() ? m_logFrequencies[index] : logOf(frequency);
    }
    static double logOf(quint32 frequency);

    // The words one after the other in their sorted order, the entries
    // pointing into it: a look-up's steps through the words of one
    // beginning read neighbouring text, and the list takes a few MB where
    // a hash of strings would take several times that.
    QString m_words;
    QList<Entry> m_entries;
    static constexpr int firstUnitCount = 0x10000;
    // m_firstUnit[u].entry: the first entry whose word begins with a code
    // unit of u or more; .group: the first such group of words below. The
    // unit as a word of its own is copied beside them (wordClass noClass
    // when the lexicon does not hold it), as every look-up asks for it.
    struct UnitStart
    {
        quint32 entry;
        quint32 group;
        quint32 frequency;
        quint16 logFrequency;
        quint8 wordClass;
    };
    static constexpr quint8 noClass = 0xFF;
    // The entries whose words begin with the unit's character and then
    // `second`, as [low, high); false when the lexicon holds none.
    bool pairRange(const UnitStart* unit, char16_t second, QList<Entry>::const_iterator& low,
                   QList<Entry>::const_iterator& high) const;
    std::vector<UnitStart> m_firstUnit;
    // The words of two code units or more, in groups by their first two:
    // group g's second unit and first entry. A look-up's second character
    // is found among a few hundred units, not among the entries.
    std::vector<char16_t> m_pairUnit;
    std::vector<quint32> m_pairStart;
    QByteArrayList m_classes;
    // std::log of each distinct frequency (a few thousand of them).
    std::vector<double> m_logFrequencies;
    quint64 m_total = 0;
    WordClassModel::Pointer m_model;
};

} // namespace tarno::intel
