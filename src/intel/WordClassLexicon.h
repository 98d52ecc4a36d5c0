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
    };
    // The words of the lexicon that start at `from` in the text, shortest
    // first.
    void wordsAt(QStringView text, qsizetype from, std::vector<Match>& matches) const;

private:
    struct Entry
    {
        quint32 offset;
        quint32 frequency;
        quint8 length;
        quint8 wordClass;
    };

    const Entry* find(QStringView word) const;
    // The entries whose word begins with the code unit.
    std::pair<QList<Entry>::const_iterator, QList<Entry>::const_iterator> startingWith(QChar unit) const;

    QStringView wordAt(const Entry& entry) const
    {
        return QStringView(m_words).mid(entry.offset, entry.length);
    }

    // The file's text, with entries sorted by word pointing into it: a few
    // MB where a hash of strings would take several times that.
    QString m_words;
    QList<Entry> m_entries;
    static constexpr int firstUnitCount = 0x10000;
    // m_firstUnit[u]: the first entry whose word begins with a code unit of
    // u or more.
    std::vector<quint32> m_firstUnit;
    QByteArrayList m_classes;
    quint64 m_total = 0;
    WordClassModel::Pointer m_model;
};

} // namespace tarno::intel
