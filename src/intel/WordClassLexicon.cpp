/*
 * Turns a dictionary text file into a trie kept in flat arrays and looks words up in it. Loading
 * parses the lines, sorts them, drops repeats, lays the nodes out breadth first and then indexes
 * the first two characters in a hash table, while the tagging model is read on another thread. A
 * lookup takes the first code unit as a node index, the second through that table and later ones
 * by bisecting a node's children, so it relies on the order loading leaves behind. The installed
 * dictionary is loaded once, in the background, and shared.
 */
#include "intel/WordClassLexicon.h"

#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

namespace tarno::intel {
namespace {

const QString logType = QStringLiteral("KeywordExtractionService");

// Code unit by code unit, a shorter word before the longer words it begins,
// so the words sharing a beginning lie together.
bool wordBefore(QStringView a, QStringView b)
{
    // Raw unit order, not a locale's: child() bisects siblings by unit value, and load() expects
    // equal beginnings side by side.
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

} // namespace

// The dictionary of a system-wide Python jieba; load() looks for the model in the posseg folder
// beside it.
QString WordClassLexicon::installedPath()
{
    return QStringLiteral("/usr/lib/python3/dist-packages/jieba/dict.txt");
}

// Null when the file cannot be opened or has no usable line; a null model does not fail the load.
// The other thread is given modelError, so it must stay alive, and be left unread, until this
// returns.
WordClassLexicon::Pointer WordClassLexicon::load(const QString& path, QString* modelError)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The model's tables are read meanwhile.
    const QString modelFolder = QFileInfo(path).dir().filePath(QStringLiteral("posseg"));
    // A future from std::async waits in its destructor, so the early return below also ends only
    // after the model's thread has finished.
    std::future<WordClassModel::Pointer> model = std::async(std::launch::async, [modelFolder, modelError] {
        return WordClassModel::load(modelFolder, modelError);
    });
    auto lexicon = std::make_shared<WordClassLexicon>();
    // The lines' words, pointing into the decoded text.
    struct Line
    {
        quint32 offset;
        quint32 frequency;
        // One byte is enough, as words of more than 255 units are skipped below.
        quint8 length;
        quint8 wordClass;
    };
    // Owns the characters that every Line's offset refers to, so it has to live until the trie is
    // built; the nodes copy their units and do not need it.
    const QString contents = QString::fromUtf8(file.readAll());
    const QStringView text(contents);
    std::vector<Line> lines;
    lines.reserve(std::size_t(text.count(u'\n')) + 1);
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const qsizetype start = lineStart;
        QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);
        // "word frequency class"; a line without a class or a whole
        // frequency names no word.
        const qsizetype firstSpace = line.indexOf(u' ');
        const qsizetype lastSpace = line.lastIndexOf(u' ');
        // In "中国 12 ns" the spaces are at 2 and 5: the word has 2 units, the frequency is the 2
        // characters from 3, and the class starts at 6. The first space is thus also the word's
        // length.
        if (firstSpace <= 0 || firstSpace > 255 || lastSpace <= firstSpace || lastSpace + 1 >= line.size())
            continue;
        const QByteArray digits = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1).toLatin1();
        quint32 frequency = 0;
        const auto [end, error] = std::from_chars(digits.cbegin(), digits.cend(), frequency);
        // The whole field must be read: "12.5" stops at the point, an empty field has no number
        // and a value beyond 32 bits is out of range, so each is skipped.
        if (error != std::errc() || end != digits.cend())
            continue;
        const QByteArray wordClass = line.sliced(lastSpace + 1).toLatin1();
        qsizetype classIndex = lexicon->m_classes.indexOf(wordClass);
        if (classIndex < 0) {
            // Class indexes stay below noClass, which marks a node where no word ends. Once the
            // list is full, lines with a new class are dropped while those with a known class
            // still count.
            if (lexicon->m_classes.size() >= noClass)
                continue;
            classIndex = lexicon->m_classes.size();
            lexicon->m_classes.append(wordClass);
        }
        // Counts each accepted line, including those of repeated words dropped below.
        lexicon->m_total += frequency;
        lines.push_back({quint32(start), frequency, quint8(firstSpace), quint8(classIndex)});
    }
    if (lines.empty())
        return nullptr;
    auto wordOf = [text](const Line& line) { return text.sliced(line.offset, line.length); };
    auto before = [&wordOf](const Line& a, const Line& b) { return wordBefore(wordOf(a), wordOf(b)); };
    // Of a word listed twice the last line holds: stable, then the last of
    // each run of equal words kept.
    std::stable_sort(lines.begin(), lines.end(), before);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Sorted, so "not before the next" means equal to it. With 中国 listed at 5 and then 9, the
        // first is passed over and 9 is kept. Writing in place is possible as kept never exceeds
        // i.
        if (i + 1 < lines.size() && !before(lines[i], lines[i + 1]))
            continue;
        lines[kept++] = lines[i];
    }
    lines.resize(kept);
    lexicon->m_size = qsizetype(kept);
    // These views point into the arrays of m_classes and share their indexes, so the list must be
    // complete by now and stay unchanged.
    for (const QByteArray& wordClass : std::as_const(lexicon->m_classes))
        lexicon->m_classViews.emplace_back(wordClass);

    // The trie, a node's children made together, breadth first, one depth
    // after the other: a pending node holds the sorted words [low, high)
    // that begin with its `depth` code units, the word that ends there (if
    // any) first among them.
    struct Pending
    {
        quint32 node;
        quint32 low;
        quint32 high;
    };
    auto unitOf = [text](const Line& line, quint32 depth) { return text.at(line.offset + depth).unicode(); };
    // A node for each distinct beginning of two code units or more: in
    // sorted order, those of a word that the word before does not share.
    std::size_t nodeCount = firstUnitCount;
    for (std::size_t i = 0; i < kept; ++i) {
        const QStringView word = wordOf(lines[i]);
        // Starts at 1 because first units have nodes of their own. For ab, abc and abd the
        // additions are 1, 1 and 1: the nodes ab, abc and abd.
        qsizetype shared = 1;
        if (i > 0) {
            const QStringView previous = wordOf(lines[i - 1]);
            while (shared < word.size() && shared < previous.size() && word[shared] == previous[shared] &&
                   word[0] == previous[0])
                ++shared;
        }
        nodeCount += std::size_t(std::max<qsizetype>(word.size() - shared, 0));
    }
    std::vector<Node>& nodes = lexicon->m_nodes;
    std::vector<char16_t>& units = lexicon->m_units;
    std::vector<quint32>& frequencies = lexicon->m_frequencies;
    nodes.reserve(nodeCount);
    units.reserve(nodeCount);
    frequencies.reserve(nodeCount);
    // The first nodes are indexed by the code unit itself; a unit that begins no word keeps
    // noClass and no children.
    nodes.assign(firstUnitCount, {0.0, 0, 0, noClass, 0});
    units.resize(firstUnitCount);
    for (std::size_t unit = 0; unit < firstUnitCount; ++unit)
        units[unit] = char16_t(unit);
    frequencies.assign(firstUnitCount, 0);
    std::vector<Pending> pending;
    std::vector<Pending> deeper;
    for (quint32 low = 0; low < kept;) {
        const char16_t unit = unitOf(lines[low], 0);
        quint32 high = low + 1;
        while (high < kept && unitOf(lines[high], 0) == unit)
            ++high;
        pending.push_back({unit, low, high});
        low = high;
    }
    // std::log of each distinct frequency (a few thousand of them), worked
    // out once.
    std::unordered_map<quint32, double> logs;
    for (quint32 depth = 1; !pending.empty(); ++depth) {
        deeper.clear();
        for (const Pending& at : pending) {
            quint32 low = at.low;
            // At most one word ends here, and it sorts first; stepping past it keeps unitOf()
            // below from reading beyond a word's end.
            if (lines[low].length == depth) {
                const Line& line = lines[low++];
                Node& node = nodes[at.node];
                frequencies[at.node] = line.frequency;
                node.wordClass = line.wordClass;
                // A word listed with frequency 0 keeps its class, but its logarithm is minus
                // infinity; counted tells it apart.
                node.counted = line.frequency > 0;
                const auto [found, added] = logs.try_emplace(line.frequency, 0.0);
                if (added)
                    found->second = std::log(double(line.frequency));
                node.logFrequency = found->second;
            }
            const quint32 firstChild = quint32(nodes.size());
            while (low < at.high) {
                const char16_t unit = unitOf(lines[low], depth);
                quint32 high = low + 1;
                while (high < at.high && unitOf(lines[high], depth) == unit)
                    ++high;
                deeper.push_back({quint32(nodes.size()), low, high});
                nodes.push_back({0.0, 0, 0, noClass, 0});
                units.push_back(unit);
                frequencies.push_back(0);
                low = high;
            }
            // A leaf gets an index that is not its own child, possibly past the last node, so
            // childCount has to be tested before firstChild is used.
            nodes[at.node].firstChild = firstChild;
            nodes[at.node].childCount = quint32(nodes.size()) - firstChild;
        }
        pending.swap(deeper);
    }
    // Room for twice the first characters' children, or more.
    std::size_t pairCount = 0;
    for (std::size_t unit = 0; unit < firstUnitCount; ++unit)
        pairCount += nodes[unit].childCount;
    // A power of two, so that a mask can wrap the slot number, and at least half empty, so that a
    // probe meets an empty slot: 5000 pairs give 16384 slots.
    std::size_t slotCount = 16;
    while (slotCount < 2 * pairCount)
        slotCount *= 2;
    // Node 0 can mark an empty slot, since it is a first-unit node and never the node of a pair.
    lexicon->m_pairs.assign(slotCount, {0, 0});
    for (std::size_t unit = 0; unit < firstUnitCount; ++unit) {
        const Node& first = nodes[unit];
        for (quint32 n = first.firstChild; n < first.firstChild + first.childCount; ++n) {
            // Both units side by side: 中 (4E2D) and 国 (56FD) give 4E2D56FD, so different pairs
            // never share a key.
            const quint32 key = quint32(unit) << 16 | units[n];
            std::size_t slot = pairSlot(key, slotCount - 1);
            while (lexicon->m_pairs[slot].node != 0)
                slot = (slot + 1) & (slotCount - 1);
            lexicon->m_pairs[slot] = {key, n};
        }
    }

    // Waits for the model's thread; after this modelError may be read.
    lexicon->m_model = model.get();
    return lexicon;
}

WordClassLexicon::Pointer WordClassLexicon::loadReported(const QString& path)
{
    // The time covers the wait for the model too, as load() returns only after it.
    QElapsedTimer timer;
    timer.start();
    QString modelError;
    Pointer lexicon = load(path, &modelError);
    if (lexicon) {
        logLine(
            u"✅", logType,
            QStringLiteral("词性词典已加载: %1 个词, 用时 %2 ms").arg(lexicon->size()).arg(timer.elapsed()));
        if (!lexicon->model()) {
            logLine(u"⚠️", logType,
                    QStringLiteral("词性标注模型不可用（%1），词典未收的词不再识别人名").arg(modelError));
        }
    } else {
        logLine(u"⚠️", logType,
                QStringLiteral("未找到词性词典 %1，关键词只按分词提取，不识别人名、地点和公司").arg(path));
    }
    return lexicon;
}

std::shared_future<WordClassLexicon::Pointer> WordClassLexicon::shared()
{
    // The first call starts the load and later ones get the same result; initialisation of a local
    // static is thread-safe. If the load is still running at exit, releasing the last future waits
    // for it.
    static const std::shared_future<Pointer> future =
        std::async(std::launch::async, [] { return loadReported(installedPath()); }).share();
    return future;
}

const WordClassLexicon::Node* WordClassLexicon::child(const Node& node, char16_t unit) const
{
    if (node.childCount == 0)
        return nullptr;
    // The last child whose unit is not above `unit`, found without a branch
    // on the comparisons.
    const char16_t* base = m_units.data() + node.firstChild;
    // The answer, if present, stays within the length units from base. Looking for e in a, c, e,
    // g: half 2 moves base to e, half 1 sees g and stays. A unit below all children leaves base on
    // the first, and the final comparison fails.
    for (quint32 length = node.childCount; length > 1;) {
        const quint32 half = length / 2;
        base = base[half] <= unit ? base + half : base;
        length -= half;
    }
    // m_units runs parallel to m_nodes, so the position in one is the index in the other.
    return *base == unit ? m_nodes.data() + (base - m_units.data()) : nullptr;
}

const WordClassLexicon::Node* WordClassLexicon::pair(char16_t first, char16_t second) const
{
    const quint32 key = quint32(first) << 16 | second;
    // Needs a loaded table, as with no slots the mask would wrap around; find() returns before
    // this for an empty lexicon.
    const std::size_t mask = m_pairs.size() - 1;
    for (std::size_t slot = pairSlot(key, mask);; slot = (slot + 1) & mask) {
        const PairSlot& at = m_pairs[slot];
        if (at.node == 0)
            return nullptr;
        if (at.units == key)
            return m_nodes.data() + at.node;
    }
}

const WordClassLexicon::Node* WordClassLexicon::find(QStringView word) const
{
    if (word.isEmpty() || m_nodes.empty())
        return nullptr;
    const Node* node = m_nodes.data() + word.front().unicode();
    // A first unit without children begins no longer word, which spares the probe.
    if (word.size() > 1)
        node = node->childCount > 0 ? pair(word.at(0).unicode(), word.at(1).unicode()) : nullptr;
    for (qsizetype i = 2; node && i < word.size(); ++i)
        node = child(*node, word.at(i).unicode());
    // Reaching a node is not enough: if only abc is listed, ab has a node but no class and is not
    // found.
    return node && node->wordClass != noClass ? node : nullptr;
}

// Empty for a word not held; otherwise a view into the lexicon's own storage, valid only while the
// lexicon lives.
QLatin1StringView WordClassLexicon::wordClass(QStringView word) const
{
    const Node* node = find(word);
    return node ? m_classViews[node->wordClass] : QLatin1StringView();
}

quint32 WordClassLexicon::frequency(QStringView word) const
{
    const Node* node = find(word);
    return node ? frequencyOf(node) : 0;
}

// Only a hint to the processor to fetch the first-unit nodes of the text ahead of lookups; it
// changes no result.
void WordClassLexicon::prepare(QStringView text) const
{
    if (m_nodes.empty())
        return;
    for (QChar c : text)
        __builtin_prefetch(m_nodes.data() + c.unicode());
}

void WordClassLexicon::wordsAt(QStringView text, qsizetype from, std::vector<Match>& matches,
                               QLatin1StringView* characterClass) const
{
    // Clearing keeps the vector's storage, so a caller can pass the same one for position after
    // position without new allocations.
    matches.clear();
    const QLatin1StringView alone =
        visitWordsAt(text, from, [&](qsizetype end, quint32 frequency, double logFrequency, QLatin1StringView wordClass) {
            matches.push_back({end, frequency, logFrequency, wordClass});
        });
    if (characterClass)
        *characterClass = alone;
}

} // namespace tarno::intel
