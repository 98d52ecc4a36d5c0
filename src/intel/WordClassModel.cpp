#include "intel/WordClassModel.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <limits>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace tarno::intel {
namespace {

// What the tables give a missing emission: no probability at all, yet
// above a missing transition, which is minus infinity.
constexpr double missingEmission = -3.14e100;
constexpr double impossible = -std::numeric_limits<double>::infinity();

using StateKey = std::pair<char, QByteArray>;

// Reads the one assignment "P=<literal>" of a generated Python module: dicts,
// tuples, quoted strings and numbers, nothing else.
class LiteralReader final
{
public:
    explicit LiteralReader(const QByteArray& source)
        : m_at(source.constData()), m_end(source.constData() + source.size())
    {
        const qsizetype assignment = source.startsWith("P=") ? 0 : source.indexOf("\nP=");
        if (assignment < 0)
            fail();
        else
            m_at += assignment + (source.startsWith("P=") ? 2 : 3);
    }

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    bool take(char c)
    {
        skipBlank();
        if (m_ok && m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    void expect(char c)
    {
        if (!take(c))
            fail();
    }

    // Calls `item` for each element up to `close`, commas between them and
    // one allowed after the last.
    void items(char close, const std::function<void()>& item)
    {
        if (take(close))
            return;
        while (m_ok) {
            item();
            if (take(close))
                return;
            expect(',');
            if (take(close))
                return;
        }
    }

    QString string()
    {
        skipBlank();
        if (!m_ok || m_at >= m_end || (*m_at != '\'' && *m_at != '"')) {
            fail();
            return {};
        }
        const char quote = *m_at++;
        QString text;
        const char* plain = m_at;
        auto flush = [&] { text += QString::fromUtf8(plain, m_at - plain); };
        while (m_at < m_end && *m_at != quote) {
            if (*m_at != '\\') {
                ++m_at;
                continue;
            }
            flush();
            ++m_at;
            if (m_at >= m_end)
                break;
            const char kind = *m_at++;
            const int digits = kind == 'u' ? 4 : kind == 'U' ? 8 : kind == 'x' ? 2 : 0;
            if (digits > 0) {
                uint code = 0;
                const auto [end, error] = std::from_chars(m_at, std::min(m_at + digits, m_end), code, 16);
                if (error != std::errc() || end != m_at + digits) {
                    fail();
                    return {};
                }
                m_at = end;
                const char32_t point = code;
                text += QString::fromUcs4(&point, 1);
            } else {
                switch (kind) {
                case 'n':
                    text += u'\n';
                    break;
                case 't':
                    text += u'\t';
                    break;
                case 'r':
                    text += u'\r';
                    break;
                default:
                    text += QLatin1Char(kind);
                    break;
                }
            }
            plain = m_at;
        }
        flush();
        if (m_at >= m_end) {
            fail();
            return {};
        }
        ++m_at;
        return text;
    }

    double number()
    {
        skipBlank();
        double value = 0;
        const auto [end, error] = std::from_chars(m_at, m_end, value);
        if (error != std::errc())
            fail();
        else
            m_at = end;
        return value;
    }

    // A state tuple such as ('B', 'nr').
    StateKey state()
    {
        expect('(');
        const QString position = string();
        expect(',');
        const QString wordClass = string();
        take(',');
        expect(')');
        if (position.size() != 1 || !QStringLiteral("BEMS").contains(position) || wordClass.isEmpty())
            fail();
        return {m_ok ? char(position.at(0).unicode()) : 'S', wordClass.toLatin1()};
    }

private:
    void skipBlank()
    {
        while (m_at < m_end) {
            if (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t') {
                ++m_at;
            } else if (*m_at == '#') {
                while (m_at < m_end && *m_at != '\n')
                    ++m_at;
            } else {
                break;
            }
        }
    }

    const char* m_at;
    const char* m_end;
    bool m_ok = true;
};

bool readFile(const QString& path, QByteArray& contents, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取 %1").arg(path);
        return false;
    }
    contents = file.readAll();
    return true;
}

// A table key naming one BMP character.
bool singleCharacter(const QString& key)
{
    return key.size() == 1 && !key.at(0).isSurrogate();
}

} // namespace

QString WordClassModel::installedFolder()
{
    return QStringLiteral("/usr/lib/python3/dist-packages/jieba/posseg");
}

WordClassModel::Pointer WordClassModel::load(const QString& folder, QString* error)
{
    const QStringList names{u"prob_start.py"_s, u"prob_trans.py"_s, u"prob_emit.py"_s,
                            u"char_state_tab.py"_s};
    QList<QByteArray> sources;
    for (const QString& name : names) {
        QByteArray contents;
        if (!readFile(folder + u'/' + name, contents, error))
            return nullptr;
        sources.append(contents);
    }
    auto failed = [&](const QString& name) {
        if (error)
            *error = QStringLiteral("无法解析 %1").arg(folder + u'/' + name);
        return nullptr;
    };

    // Every state the start table names, in the order of the tie-break.
    std::map<StateKey, double> start;
    {
        LiteralReader reader(sources.at(0));
        reader.expect('{');
        reader.items('}', [&] {
            const StateKey key = reader.state();
            reader.expect(':');
            start[key] = reader.number();
        });
        if (!reader.ok() || start.empty())
            return failed(names.at(0));
    }
    auto model = std::make_shared<WordClassModel>();
    std::map<StateKey, quint16> ids;
    for (const auto& [key, probability] : start) {
        ids.emplace(key, quint16(model->m_states.size()));
        model->m_states.push_back({key.first, key.second});
        model->m_start.push_back(probability);
    }
    const std::size_t count = model->m_states.size();
    model->m_allStates.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        model->m_allStates[i] = quint16(i);
    auto idOf = [&](LiteralReader& reader, const StateKey& key) -> int {
        const auto found = ids.find(key);
        if (found == ids.end()) {
            reader.fail();
            return 0;
        }
        return found->second;
    };

    model->m_transition.assign(count * count, impossible);
    model->m_next.resize(count);
    {
        LiteralReader reader(sources.at(1));
        reader.expect('{');
        reader.items('}', [&] {
            const int from = idOf(reader, reader.state());
            reader.expect(':');
            reader.expect('{');
            reader.items('}', [&] {
                const int to = idOf(reader, reader.state());
                reader.expect(':');
                const double probability = reader.number();
                if (!reader.ok())
                    return;
                if (model->m_transition[from * count + to] == impossible)
                    model->m_next[from].push_back(quint16(to));
                model->m_transition[from * count + to] = probability;
            });
        });
        if (!reader.ok())
            return failed(names.at(1));
    }
    model->m_rowWords = (count + 63) / 64;
    model->m_linked.assign(count * model->m_rowWords, 0);
    model->m_leadsOn.assign(count, 0);
    for (std::size_t from = 0; from < count; ++from) {
        for (quint16 to : model->m_next[from])
            model->m_linked[from * model->m_rowWords + to / 64] |= quint64(1) << (to % 64);
        model->m_leadsOn[from] = !model->m_next[from].empty();
    }
    if (model->m_rowWords <= 64) {
        model->m_linkedWords.assign(count, 0);
        for (std::size_t from = 0; from < count; ++from) {
            for (std::size_t w = 0; w < model->m_rowWords; ++w) {
                if (model->m_linked[from * model->m_rowWords + w] != 0)
                    model->m_linkedWords[from] |= quint64(1) << w;
            }
        }
    }
    {
        LiteralReader reader(sources.at(2));
        reader.expect('{');
        reader.items('}', [&] {
            const int state = idOf(reader, reader.state());
            reader.expect(':');
            reader.expect('{');
            reader.items('}', [&] {
                const QString key = reader.string();
                reader.expect(':');
                const double probability = reader.number();
                if (reader.ok() && singleCharacter(key))
                    model->m_characters[key.at(0).unicode()].emissions.emplace_back(quint16(state),
                                                                                    probability);
            });
        });
        if (!reader.ok())
            return failed(names.at(2));
    }
    {
        LiteralReader reader(sources.at(3));
        reader.expect('{');
        reader.items('}', [&] {
            const QString key = reader.string();
            reader.expect(':');
            reader.expect('(');
            std::vector<quint16> states;
            reader.items(')', [&] { states.push_back(quint16(idOf(reader, reader.state()))); });
            if (reader.ok() && singleCharacter(key)) {
                std::sort(states.begin(), states.end());
                states.erase(std::unique(states.begin(), states.end()), states.end());
                model->m_characters[key.at(0).unicode()].states = std::move(states);
            }
        });
        if (!reader.ok())
            return failed(names.at(3));
    }
    for (Character& character : model->m_characters)
        std::sort(character.emissions.begin(), character.emissions.end());
    return model;
}

void WordClassModel::bestStates(QStringView run, std::vector<quint16>& path) const
{
    const std::size_t count = m_states.size();
    const qsizetype length = run.size();
    auto characterAt = [this](qsizetype i, QStringView text) -> const Character* {
        const auto found = m_characters.constFind(text.at(i).unicode());
        return found == m_characters.cend() ? nullptr : &*found;
    };
    auto knownStates = [&](const Character* character) -> const std::vector<quint16>& {
        return character && !character->states.empty() ? character->states : m_allStates;
    };

    // Per character: the states reached and, for each, the state before it
    // on its best path; the best scores of the last character and of the
    // one before it. The tables are kept from run to run: made anew, a
    // count over many entries spent as long in the allocator as here.
    thread_local std::vector<std::vector<quint16>> reached;
    if (reached.size() < std::size_t(length))
        reached.resize(std::size_t(length));
    // Only the entries of states reached are written and read.
    thread_local std::vector<quint16> back;
    if (back.size() < std::size_t(length) * count)
        back.resize(std::size_t(length) * count);
    // Only the scores of the states reached are read.
    thread_local std::vector<double> score;
    score.resize(count);
    thread_local std::vector<double> before;
    before.resize(count);
    // The emissions of the character's states, both in order of state: one
    // walk finds them all.
    thread_local std::vector<double> emitted;
    emitted.resize(count);
    auto emissions = [&](const Character* character, const std::vector<quint16>& states) {
        const std::pair<quint16, double>* e = character ? character->emissions.data() : nullptr;
        const std::pair<quint16, double>* const end = character ? e + character->emissions.size() : nullptr;
        for (quint16 y : states) {
            while (e != end && e->first < y)
                ++e;
            emitted[y] = e != end && e->first == y ? e->second : missingEmission;
        }
    };

    const Character* first = characterAt(0, run);
    reached[0].assign(knownStates(first).cbegin(), knownStates(first).cend());
    emissions(first, reached[0]);
    for (quint16 y : reached[0])
        score[y] = m_start[y] + emitted[y];

    // Per state, the step at which it was last given a score: a mark that
    // needs no clearing between steps. The character's states as bits, in
    // rows of m_linked's width.
    thread_local std::vector<quint32> scoredAt;
    thread_local quint32 step = 0;
    if (scoredAt.size() != count || step > std::numeric_limits<quint32>::max() - quint32(length)) {
        scoredAt.assign(count, 0);
        step = 0;
    }
    thread_local std::vector<quint64> knownBits;
    thread_local std::vector<char> expected;
    thread_local std::vector<quint16> previous;
    thread_local std::vector<quint16> candidates;
    for (qsizetype t = 1; t < length; ++t) {
        ++step;
        std::swap(score, before);
        previous.clear();
        for (quint16 x : reached[t - 1]) {
            if (m_leadsOn[x])
                previous.push_back(x);
        }
        // States without any way on are dropped; should every state be such
        // a dead end, all stay, so the path goes on improbable but whole.
        if (previous.empty())
            previous.assign(reached[t - 1].cbegin(), reached[t - 1].cend());
        const Character* character = characterAt(t, run);
        const std::vector<quint16>& known = knownStates(character);
        knownBits.assign(m_rowWords, 0);
        quint64 knownWords = 0;
        for (quint16 y : known) {
            knownBits[y / 64] |= quint64(1) << (y % 64);
            knownWords |= y / 64 < 64 ? quint64(1) << (y / 64) : 0;
        }
        emissions(character, known);
        quint16* backs = back.data() + std::size_t(t) * count;
        // From each state before along its transitions: a state of the
        // character that none leads to is not reached. Of equal scores the
        // later state before wins, whatever the order they are met in.
        for (quint16 x : previous) {
            const double from = before[x];
            const double* row = m_transition.data() + std::size_t(x) * count;
            auto relax = [&](quint16 y) {
                // Summed in this order, as the tables' own scores were.
                const double p = from + row[y] + emitted[y];
                if (scoredAt[y] != step) {
                    scoredAt[y] = step;
                    score[y] = p;
                    backs[y] = x;
                } else if (p > score[y] || (p == score[y] && x > backs[y])) {
                    score[y] = p;
                    backs[y] = x;
                }
            };
            // The character's states that x leads to, a word of bits at a time.
            const quint64* linked = m_linked.data() + std::size_t(x) * m_rowWords;
            auto relaxWord = [&](std::size_t w) {
                for (quint64 bits = linked[w] & knownBits[w]; bits != 0; bits &= bits - 1)
                    relax(quint16(w * 64 + std::size_t(std::countr_zero(bits))));
            };
            if (!m_linkedWords.empty()) {
                // Only the words both rows have bits in.
                for (quint64 words = m_linkedWords[x] & knownWords; words != 0; words &= words - 1)
                    relaxWord(std::size_t(std::countr_zero(words)));
            } else {
                for (std::size_t w = 0; w < m_rowWords; ++w)
                    relaxWord(w);
            }
        }
        candidates.clear();
        for (quint16 y : known) {
            if (scoredAt[y] == step)
                candidates.push_back(y);
        }
        if (!candidates.empty()) {
            // Where every way in is impossible, each state before scores
            // alike and the last of them wins.
            const quint16 last = *std::max_element(previous.cbegin(), previous.cend());
            for (quint16 y : candidates) {
                if (score[y] == impossible)
                    backs[y] = last;
            }
        } else {
            // None of the character's states can follow: any state the
            // states before lead to, or every state when they lead nowhere.
            expected.assign(count, 0);
            bool anyExpected = false;
            for (quint16 x : previous) {
                for (quint16 y : m_next[x])
                    expected[y] = 1, anyExpected = true;
            }
            for (quint16 y = 0; y < count; ++y) {
                if (!anyExpected || expected[y])
                    candidates.push_back(y);
            }
            // The candidates are in order of state, as the walk needs.
            emissions(character, candidates);
            for (quint16 y : candidates) {
                const double emission = emitted[y];
                double best = 0;
                int bestFrom = -1;
                for (quint16 x : previous) {
                    const double p = before[x] + m_transition[x * count + y] + emission;
                    if (bestFrom < 0 || p > best || (p == best && x > bestFrom))
                        best = p, bestFrom = x;
                }
                score[y] = best;
                backs[y] = quint16(bestFrom);
            }
        }
        reached[t].assign(candidates.cbegin(), candidates.cend());
    }

    double best = 0;
    int state = -1;
    for (quint16 y : reached[length - 1]) {
        const double p = score[y];
        if (state < 0 || p > best || (p == best && y > state))
            best = p, state = y;
    }
    path.resize(std::size_t(length));
    for (qsizetype i = length - 1; i >= 0; --i) {
        path[i] = quint16(state);
        if (i > 0)
            state = back[std::size_t(i) * count + state];
    }
}

QList<WordClassModel::Word> WordClassModel::cut(QStringView run) const
{
    QList<Word> words;
    cut(run, words);
    return words;
}

void WordClassModel::cut(QStringView run, QList<Word>& words) const
{
    if (run.isEmpty())
        return;
    thread_local std::vector<quint16> path;
    bestStates(run, path);
    qsizetype begin = 0;
    qsizetype next = 0;
    for (qsizetype i = 0; i < run.size(); ++i) {
        const State& state = m_states[path[i]];
        if (state.position == 'B') {
            begin = i;
        } else if (state.position == 'E') {
            words.append({run.sliced(begin, i + 1 - begin), QLatin1StringView(state.wordClass)});
            next = i + 1;
        } else if (state.position == 'S') {
            words.append({run.sliced(i, 1), QLatin1StringView(state.wordClass)});
            next = i + 1;
        }
    }
    if (next < run.size())
        words.append({run.sliced(next), QLatin1StringView(m_states[path[next]].wordClass)});
}

} // namespace tarno::intel
