#include "intel/WordClassLexicon.h"

#include "platform/Log.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

namespace tarno::intel {
namespace {

const QString logType = QStringLiteral("KeywordExtractionService");

} // namespace

QString WordClassLexicon::installedPath()
{
    return QStringLiteral("/usr/lib/python3/dist-packages/jieba/dict.txt");
}

WordClassLexicon::Pointer WordClassLexicon::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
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
        // "word frequency class"; a line without a class names no word class.
        const qsizetype firstSpace = line.indexOf(u' ');
        const qsizetype lastSpace = line.lastIndexOf(u' ');
        if (firstSpace <= 0 || firstSpace > 255 || lastSpace <= firstSpace || lastSpace + 1 >= line.size())
            continue;
        const QByteArray wordClass = line.sliced(lastSpace + 1).toLatin1();
        qsizetype classIndex = lexicon->m_classes.indexOf(wordClass);
        if (classIndex < 0) {
            if (lexicon->m_classes.size() >= 255)
                continue;
            classIndex = lexicon->m_classes.size();
            lexicon->m_classes.append(wordClass);
        }
        lexicon->m_entries.append({quint32(start), quint8(firstSpace), quint8(classIndex)});
    }
    if (lexicon->m_entries.isEmpty())
        return nullptr;
    const WordClassLexicon& l = *lexicon;
    // Stable, so of a word listed twice the first line holds.
    std::stable_sort(lexicon->m_entries.begin(), lexicon->m_entries.end(),
                     [&l](const Entry& a, const Entry& b) { return l.wordAt(a) < l.wordAt(b); });
    return lexicon;
}

WordClassLexicon::Pointer WordClassLexicon::loadReported(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    Pointer lexicon = load(path);
    if (lexicon) {
        logLine(u"✅", logType,
                QStringLiteral("词性词典已加载: %1 个词, 用时 %2 ms").arg(lexicon->size()).arg(timer.elapsed()));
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

QLatin1StringView WordClassLexicon::wordClass(QStringView word) const
{
    const auto found = std::lower_bound(m_entries.cbegin(), m_entries.cend(), word,
                                        [this](const Entry& entry, QStringView w) { return wordAt(entry) < w; });
    if (found == m_entries.cend() || wordAt(*found) != word)
        return {};
    return QLatin1StringView(m_classes.at(found->wordClass));
}

} // namespace tarno::intel
