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
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

} // namespace

QString WordClassLexicon::installedPath()
{
    return QStringLiteral("/usr/lib/python3/dist-packages/jieba/dict.txt");
}

WordClassLexicon::Pointer WordClassLexicon::load(const QString& path, QString* modelError)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The model's tables are read meanwhile.
    const QString modelFolder = QFileInfo(path).dir().filePath(QStringLiteral("posseg"));
    std::future<WordClassModel::Pointer> model = std::async(std::launch::async, [modelFolder, modelError] {
        return WordClassModel::load(modelFolder, modelError);
    });
    auto lexicon = std::make_shared<WordClassLexicon>();
    // Entries point into the decoded text until they are sorted.
    lexicon->m_words = QString::fromUtf8(file.readAll());
    const QStringView text(lexicon->m_words);
    lexicon->m_entries.reserve(text.count(u'\n') + 1);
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
        if (firstSpace <= 0 || firstSpace > 255 || lastSpace <= firstSpace || lastSpace + 1 >= line.size())
            continue;
        const QByteArray digits = line.sliced(firstSpace + 1, lastSpace - firstSpace - 1).toLatin1();
        quint32 frequency = 0;
        const auto [end, error] = std::from_chars(digits.cbegin(), digits.cend(), frequency);
        if (error != std::errc() || end != digits.cend())
            continue;
        const QByteArray wordClass = line.sliced(lastSpace + 1).toLatin1();
        qsizetype classIndex = lexicon->m_classes.indexOf(wordClass);
        if (classIndex < 0) {
            if (lexicon->m_classes.size() >= 255)
                continue;
            classIndex = lexicon->m_classes.size();
            lexicon->m_classes.append(wordClass);
        }
        lexicon->m_total += frequency;
        lexicon->m_entries.append(
            {quint32(start), frequency, quint8(firstSpace), quint8(classIndex), noLogFrequency});
    }
    if (lexicon->m_entries.isEmpty())
        return nullptr;
    const WordClassLexicon& l = *lexicon;
    auto before = [&l](const Entry& a, const Entry& b) { return wordBefore(l.wordAt(a), l.wordAt(b)); };
    // Of a word listed twice the last line holds: stable, then the last of
    // each run of equal words kept.
    std::stable_sort(lexicon->m_entries.begin(), lexicon->m_entries.end(), before);
    QList<Entry>& entries = lexicon->m_entries;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && !before(entries.at(i), entries.at(i + 1)))
            continue;
        entries[kept++] = entries.at(i);
    }
    entries.resize(kept);
    entries.squeeze();
    // The words alone, in their order; the lines' frequencies, classes and
    // words listed twice are let go with the file's text.
    qsizetype wordUnits = 0;
    for (const Entry& entry : std::as_const(entries))
        wordUnits += entry.length;
    QString words;
    words.reserve(wordUnits);
    std::unordered_map<quint32, quint16> logIndex;
    for (Entry& entry : entries) {
        const quint32 offset = quint32(words.size());
        words.append(lexicon->wordAt(entry));
        entry.offset = offset;
        const auto [found, added] = logIndex.try_emplace(entry.frequency, noLogFrequency);
        if (added && lexicon->m_logFrequencies.size() < noLogFrequency) {
            found->second = quint16(lexicon->m_logFrequencies.size());
            lexicon->m_logFrequencies.push_back(logOf(entry.frequency));
        }
        entry.logFrequency = found->second;
    }
    lexicon->m_words = std::move(words);
    // Where the words of each first code unit begin: a look-up starts in the
    // few words of its first character instead of the whole list.
    lexicon->m_firstUnit.assign(firstUnitCount + 1, {0, 0, 0, noLogFrequency, noClass});
    qsizetype at = 0;
    for (int unit = 0; unit <= firstUnitCount; ++unit) {
        while (at < entries.size() && int(lexicon->m_words.at(entries.at(at).offset).unicode()) < unit)
            ++at;
        UnitStart& start = lexicon->m_firstUnit[std::size_t(unit)];
        start.entry = quint32(at);
        if (at < entries.size() && entries.at(at).length == 1 &&
            int(lexicon->m_words.at(entries.at(at).offset).unicode()) == unit) {
            start.frequency = entries.at(at).frequency;
            start.logFrequency = entries.at(at).logFrequency;
            start.wordClass = entries.at(at).wordClass;
        }
    }
    for (int unit = 0; unit < firstUnitCount; ++unit) {
        const quint32 first = quint32(lexicon->m_pairUnit.size());
        lexicon->m_firstUnit[std::size_t(unit)].group = first;
        for (quint32 e = lexicon->m_firstUnit[std::size_t(unit)].entry;
             e < lexicon->m_firstUnit[std::size_t(unit) + 1].entry; ++e) {
            const Entry& entry = entries.at(e);
            if (entry.length < 2)
                continue;
            const char16_t second = lexicon->m_words.at(entry.offset + 1).unicode();
            if (lexicon->m_pairUnit.size() == first || lexicon->m_pairUnit.back() != second) {
                lexicon->m_pairUnit.push_back(second);
                lexicon->m_pairStart.push_back(e);
            }
        }
    }
    lexicon->m_firstUnit[firstUnitCount].group = quint32(lexicon->m_pairUnit.size());
    lexicon->m_pairUnit.shrink_to_fit();
    lexicon->m_pairStart.shrink_to_fit();

    lexicon->m_model = model.get();
    return lexicon;
}

WordClassLexicon::Pointer WordClassLexicon::loadReported(const QString& path)
{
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
    static const std::shared_future<Pointer> future =
        std::async(std::launch::async, [] { return loadReported(installedPath()); }).share();
    return future;
}

bool WordClassLexicon::pairRange(const UnitStart* unit, char16_t second, QList<Entry>::const_iterator& low,
                                 QList<Entry>::const_iterator& high) const
{
    const auto groups = m_pairUnit.cbegin();
    const auto first = groups + unit[0].group;
    const auto last = groups + unit[1].group;
    const auto group = std::lower_bound(first, last, second);
    if (group == last || *group != second)
        return false;
    const std::size_t g = std::size_t(group - groups);
    low = m_entries.cbegin() + m_pairStart[g];
    high = m_entries.cbegin() + (group + 1 != last ? m_pairStart[g + 1] : unit[1].entry);
    return true;
}

const WordClassLexicon::Entry* WordClassLexicon::find(QStringView word) const
{
    if (word.isEmpty() || m_firstUnit.empty())
        return nullptr;
    const UnitStart* const unit = m_firstUnit.data() + word.front().unicode();
    auto low = m_entries.cbegin() + unit[0].entry;
    auto high = m_entries.cbegin() + unit[1].entry;
    // Only the group of the first two characters can hold a longer word.
    if (word.size() > 1 && !pairRange(unit, word.at(1).unicode(), low, high))
        return nullptr;
    const auto found = std::lower_bound(
        low, high, word, [this](const Entry& entry, QStringView w) { return wordBefore(wordAt(entry), w); });
    if (found == high || wordAt(*found) != word)
        return nullptr;
    return &*found;
}

QLatin1StringView WordClassLexicon::wordClass(QStringView word) const
{
    const Entry* entry = find(word);
    return entry ? QLatin1StringView(m_classes.at(entry->wordClass)) : QLatin1StringView();
}

quint32 WordClassLexicon::frequency(QStringView word) const
{
    const Entry* entry = find(word);
    return entry ? entry->frequency : 0;
}

double WordClassLexicon::logOf(quint32 frequency)
{
    return std::log(double(frequency));
}

void WordClassLexicon::prepare(QStringView text) const
{
    if (m_firstUnit.empty())
        return;
    for (QChar c : text)
        __builtin_prefetch(m_firstUnit.data() + c.unicode());
}

void WordClassLexicon::wordsAt(QStringView text, qsizetype from, std::vector<Match>& matches,
                               QLatin1StringView* characterClass) const
{
    matches.clear();
    if (characterClass)
        *characterClass = {};
    if (from >= text.size() || m_firstUnit.empty())
        return;
    const UnitStart* const unit = m_firstUnit.data() + text.at(from).unicode();
    if (unit->wordClass != noClass) {
        const QLatin1StringView wordClass(m_classes.at(unit->wordClass));
        if (characterClass)
            *characterClass = wordClass;
        if (unit->frequency > 0)
            matches.push_back({from + 1, unit->frequency, logFrequency(unit->logFrequency, unit->frequency), wordClass});
    }
    if (from + 1 >= text.size())
        return;
    // The words that go on with the second character, by their group.
    QList<Entry>::const_iterator low;
    QList<Entry>::const_iterator high;
    if (!pairRange(unit, text.at(from + 1).unicode(), low, high))
        return;
    // [low, high) holds the words that begin with text[from, i]: each step
    // narrows it by the next character, a word that ends there sorting first.
    for (qsizetype i = from + 1; i < text.size() && low != high; ++i) {
        const qsizetype depth = i - from;
        const int c = text.at(i).unicode();
        auto unitAt = [this, depth](const Entry& entry) {
            return entry.length > depth ? int(m_words.at(entry.offset + depth).unicode()) : -1;
        };
        if (depth > 1) {
            low = std::lower_bound(low, high, c, [&](const Entry& e, int v) { return unitAt(e) < v; });
            if (low == high || unitAt(*low) != c)
                break;
            // Few words go on with the same character: their end is sought
            // by strides from the first of them, not across the whole range.
            auto same = low + 1;
            qsizetype stride = 1;
            while (high - same > stride && unitAt(same[stride - 1]) == c) {
                same += stride;
                stride *= 2;
            }
            high = std::upper_bound(same, high - same > stride ? same + stride : high, c,
                                    [&](int v, const Entry& e) { return v < unitAt(e); });
        }
        if (low->length == depth + 1 && low->frequency > 0)
            matches.push_back({i + 1, low->frequency, logFrequency(low->logFrequency, low->frequency),
                               QLatin1StringView(m_classes.at(low->wordClass))});
    }
}

} // namespace tarno::intel
