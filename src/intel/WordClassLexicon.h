#pragma once

#include <QByteArrayList>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <future>
#include <memory>

namespace tarno::intel {

// A Chinese lexicon giving each word its word class ("n", "nr", "ns", "v",
// ...), read from a text file of lines "word frequency class": the
// dictionary that Debian's python3-jieba installs (only its data is read).
class WordClassLexicon final
{
public:
    using Pointer = std::shared_ptr<const WordClassLexicon>;

    // Where the Debian package installs the file.
    static QString installedPath();
    // Reads the file; null when it cannot be read or holds no entry.
    static Pointer load(const QString& path);
    // load(), saying in the log how long it took or that the file is missing.
    static Pointer loadReported(const QString& path);
    // The installed file, read once on a worker thread started by the first
    // call; null when the file is missing (said once in the log).
    static std::shared_future<Pointer> shared();

    // The word's class, empty when the lexicon does not hold the word.
    QLatin1StringView wordClass(QStringView word) const;
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry
    {
        quint32 offset;
        quint8 length;
        quint8 wordClass;
    };

    QStringView wordAt(const Entry& entry) const { return QStringView(m_words).mid(entry.offset, entry.length); }

    // The file's text, with entries sorted by word pointing into it: a few
    // MB where a hash of strings would take several times that.
    QString m_words;
    QList<Entry> m_entries;
    QByteArrayList m_classes;
};

} // namespace tarno::intel
