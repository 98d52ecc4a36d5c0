#include "intel/WordClassLexicon.h"

#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>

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
    // Entries point into the decoded text itself.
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
        lexicon->m_entries.append({quint32(start), frequency, quint8(firstSpace), quint8(classIndex)});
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
    // Where the words of each first code unit begin: a look-up starts in the
    // few words of its first character instead of the whole list.
    lexicon->m_firstUnit.assign(firstUnitCount + 1, 0);
    qsizetype at = 0;
    for (int unit = 0; unit <= firstUnitCount; ++unit) {
        while (at < entries.size() && int(lexicon->m_words.at(entries.at(at).offset).unicode()) < unit)
            ++at;
        lexicon->m_firstUnit[std::size_t(unit)] = quint32(at);
    }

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

std::pair<QList<WordClassLexicon::Entry>::const_iterator, QList<WordClassLexicon::Entry>::const_iterator>
WordClassLexicon::startingWith(QChar unit) const
{
    const std::size_t u = unit.unicode();
    if (m_firstUnit.empty())
        return {m_entries.cend(), m_entries.cend()};
    return {m_entries.cbegin() + m_firstUnit[u], m_entries.cbegin() + m_firstUnit[u + 1]};
}

const WordClassLexicon::Entry* WordClassLexicon::find(QStringView word) const
{
    if (word.isEmpty())
        return nullptr;
    const auto [low, high] = startingWith(word.front());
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

void WordClassLexicon::wordsAt(QStringView text, qsizetype from, std::vector<Match>& matches) const
{
    matches.clear();
    // [low, high) holds the words that begin with text[from, i): each step
    // narrows it by the next character, a word that ends there sorting first.
    if (from >= text.size())
        return;
    auto [low, high] = startingWith(text.at(from));
    for (qsizetype i = from; i < text.size() && low != high; ++i) {
        const qsizetype depth = i - from;
        const int c = text.at(i).unicode();
        auto unitAt = [this, depth](const Entry& entry) {
            return entry.length > depth ? int(m_words.at(entry.offset + depth).unicode()) : -1;
        };
        if (depth > 0) {
            low = std::lower_bound(low, high, c, [&](const Entry& e, int v) { return unitAt(e) < v; });
            high = std::upper_bound(low, high, c, [&](int v, const Entry& e) { return v < unitAt(e); });
        }
        if (low != high && low->length == depth + 1 && low->frequency > 0)
            matches.push_back({i + 1, low->frequency});
    }
}

} // namespace tarno::intel
