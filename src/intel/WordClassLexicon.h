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
    qsizetype size() const { return m_size; }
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
    // The same words handed one by one to visit(end, frequency,
    // logFrequency, wordClass), with no list made; returns what wordsAt()
    // gives `characterClass`.
    template <typename Visit>
    QLatin1StringView visitWordsAt(QStringView text, qsizetype from, Visit&& visit) const;
    // Asks the processor to fetch the look-up tables of each character of
    // the text ahead of the wordsAt() calls, so their reads overlap.
    void prepare(QStringView text) const;

private:
    // A node of the lexicon's trie: the words that begin with the code units
    // on the way to it. The root's children are the first 65,536 nodes, one
    // for each code unit, so a look-up starts without a search.
    struct Node
    {
        // std::log of the frequency of the word that ends here, read beside
        // the node rather than from a table of its own.
        double logFrequency;
        // Its children, consecutive nodes in order of their code unit.
        quint32 firstChild;
        quint32 childCount : 17;
        // noClass where no word of the lexicon ends.
        quint32 wordClass : 8;
        // Whether that word's frequency is above 0.
        quint32 counted : 1;
    };
    static constexpr quint8 noClass = 0xFF;
    static constexpr std::size_t firstUnitCount = 0x10000;

    // The node of the word, null where no word of the lexicon ends.
    const Node* find(QStringView word) const;
    // The child of `node` reached by `unit`, null when it has none.
    const Node* child(const Node& node, char16_t unit) const;
    // The node of the two code units, null when no word begins with them.
    const Node* pair(char16_t first, char16_t second) const;

    quint32 frequencyOf(const Node* node) const { return m_frequencies[std::size_t(node - m_nodes.data())]; }

    // The nodes, each one's children together: a look-up's step from one
    // character to the next searches the few code units of one node's
    // children and reads the one node it reaches.
    std::vector<Node> m_nodes;
    // m_units[n]: the code unit that leads to node n, and m_frequencies[n]
    // the frequency of the word that ends there.
    std::vector<char16_t> m_units;
    std::vector<quint32> m_frequencies;
    // The nodes of the words' first two code units by a hash of the two:
    // every look-up takes that step, and a common first character has
    // hundreds of children, which a search would take ten reads to find
    // the one among. Open addressing; node 0 (a first code unit) marks an
    // empty slot.
    struct PairSlot
    {
        quint32 units;
        quint32 node;
    };
    static std::size_t pairSlot(quint32 units, std::size_t mask)
    {
        return std::size_t((quint64(units) * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    }
    std::vector<PairSlot> m_pairs;
    qsizetype m_size = 0;
    QByteArrayList m_classes;
    // m_classes' texts, as the look-ups hand them out.
    std::vector<QLatin1StringView> m_classViews;
    quint64 m_total = 0;
    WordClassModel::Pointer m_model;
};

template <typename Visit>
QLatin1StringView WordClassLexicon::visitWordsAt(QStringView text, qsizetype from, Visit&& visit) const
{
    if (from >= text.size() || m_nodes.empty())
        return {};
    const Node* node = m_nodes.data() + text[from].unicode();
    QLatin1StringView characterClass;
    if (node->wordClass != noClass) {
        characterClass = m_classViews[node->wordClass];
        if (node->counted)
            visit(from + 1, frequencyOf(node), node->logFrequency, characterClass);
    }
    if (from + 1 >= text.size() || node->childCount == 0)
        return characterClass;
    // Each step goes on to the words that begin with text[from, i].
    node = pair(text[from].unicode(), text[from + 1].unicode());
    for (qsizetype i = from + 1; node; node = ++i < text.size() ? child(*node, text[i].unicode()) : nullptr) {
        if (node->counted)
            visit(i + 1, frequencyOf(node), node->logFrequency, m_classViews[node->wordClass]);
    }
    return characterClass;
}

} // namespace tarno::intel
