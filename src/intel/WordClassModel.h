#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace tarno::intel {

// A hidden Markov model that cuts a run of ideographs into words and gives
// each its word class. A state is a position in a word (B begin, M middle,
// E end, S single) with a class: ('B', "nr") begins a person's name. The
// tables are the start, transition and emission log probabilities and each
// character's possible states, read from the four Python literal files
// (prob_start.py, prob_trans.py, prob_emit.py, char_state_tab.py) that
// Debian's python3-jieba installs in jieba/posseg/; only their data is read.
class WordClassModel final
{
public:
    using Pointer = std::shared_ptr<const WordClassModel>;

    struct Word
    {
        QStringView text;
        QLatin1StringView wordClass;
    };

    // The folder beside the installed dictionary.
    static QString installedFolder();
    // Reads the four files of the folder; null when one is missing or does
    // not parse, with the reason in `error` when given.
    static Pointer load(const QString& folder, QString* error = nullptr);

    // The run's words, in order. The run holds ideographs only.
    QList<Word> cut(QStringView run) const;
    // The same words appended to `words`.
    void cut(QStringView run, QList<Word>& words) const;

    qsizetype stateCount() const { return qsizetype(m_states.size()); }

private:
    struct State
    {
        char position;
        QByteArray wordClass;
    };
    struct Character
    {
        std::vector<quint16> states;
        // Sorted by state.
        std::vector<std::pair<quint16, double>> emissions;
    };

    // The most probable state of each character of the run, into `path`.
    void bestStates(QStringView run, std::vector<quint16>& path) const;

    // Sorted by position, then class, as the tie-break between equally
    // probable paths goes by that order.
    std::vector<State> m_states;
    std::vector<double> m_start;
    // m_transition[from * stateCount + to]; minus infinity where the table
    // has no transition.
    std::vector<double> m_transition;
    std::vector<std::vector<quint16>> m_next;
    // Whether m_next[from] holds any state, in a table a step reads whole.
    std::vector<quint8> m_leadsOn;
    // Row `from` of m_rowWords words: bit `to` set where m_next[from]
    // holds to.
    std::vector<quint64> m_linked;
    std::size_t m_rowWords = 0;
    // Per state, bit w set where word w of its row has a bit set: a state
    // leads to the states of a few positions in a word (B and M to M and
    // E, E and S to B and S), and the states lie in order of position, so
    // most of a row's words are empty. Empty when a row has more than 64
    // words.
    std::vector<quint64> m_linkedWords;
    // Every state, for a character the tables give no states of.
    std::vector<quint16> m_allStates;
    QHash<char16_t, Character> m_characters;
};

} // namespace tarno::intel
