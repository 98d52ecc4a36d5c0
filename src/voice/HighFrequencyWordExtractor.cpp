/*
 * Counts the tokens of the dictation history and keeps the frequent ones as a ranked list. An
 * extraction is a chain of timer callbacks sharing one Run: a short wait, countFrom() in slices,
 * finish(), then a last wait before the caller's done. Each text goes through the punctuation
 * patterns, is cut at white space, filtered by isCountedToken() and tallied. m_isExtracting spans
 * the whole chain and admits one extraction at a time. The callbacks are bound to this object, so
 * destroying it drops the rest of the chain, done included.
 */
#include "voice/HighFrequencyWordExtractor.h"

#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <unicode/uchar.h>
#include <unicode/uregex.h>

#include <algorithm>
#include <string_view>

namespace tarno::voice {
namespace {

// Full-width and CJK punctuation (the ASCII quotes twice, as written).
constexpr std::u16string_view kPatternA =
    u"[，。！？；：、\"\"''（）【】《》〈〉「」『』〔〕〖〗〘〙〚〛…—–·～]";
// Every ASCII punctuation mark but the backslash, which stays in its token.
constexpr std::u16string_view kPatternB = u"[!\"#$%&'()*+,\\-./:;<=>?@\\[\\]^_`{|}~]";

constexpr int kFirstWaitMs = 100;
constexpr int kLastWaitMs = 500;
constexpr int kYieldEvery = 100;

bool isCJKIdeograph(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2CEAF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// The full code point at i, joining a surrogate pair. A lone surrogate comes back as its own
// value, which no test in isCJKIdeograph() matches.
char32_t scalarAt(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    return c.unicode();
}

} // namespace

// The two punctuation patterns, compiled once; ICU matchers are not shared
// between threads, and the extractor uses them on its own thread only.
class HighFrequencyWordExtractor::Patterns
{
public:
    // A pattern that does not compile stays null, and spaced() then passes the text through
    // unchanged.
    Patterns() : m_a(compile(kPatternA)), m_b(compile(kPatternB)) {}
    ~Patterns()
    {
        if (m_a)
            uregex_close(m_a);
        if (m_b)
            uregex_close(m_b);
    }
    Patterns(const Patterns&) = delete;
    Patterns& operator=(const Patterns&) = delete;

    // Marks become spaces rather than vanishing, so the words on either side stay apart:
    // "你好，world" turns into "你好 world", two tokens instead of one.
    QString apply(const QString& text) const { return spaced(m_b, spaced(m_a, text)); }

private:
    static URegularExpression* compile(std::u16string_view pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        URegularExpression* re =
            uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
        if (U_FAILURE(status)) {
            if (re)
                uregex_close(re);
            return nullptr;
        }
        return re;
    }

    // Every match replaced by one space.
    static QString spaced(URegularExpression* re, const QString& text)
    {
        if (!re || text.isEmpty())
            return text;
        // ICU keeps this pointer without copying the text, so the string must outlive both replace
        // calls below. The next call sets a new text before matching.
        const auto* source = reinterpret_cast<const UChar*>(text.constData());
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(re, source, static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status))
            return text;
        // A first pass without a buffer only measures the result. ICU reports the missing room as
        // U_BUFFER_OVERFLOW_ERROR, which is therefore the expected outcome here and not a failure.
        const int32_t needed = uregex_replaceAll(re, u" ", 1, nullptr, 0, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
            return text;
        QString result(needed, Qt::Uninitialized);
        // ICU functions do nothing when handed a failed status, so the overflow must be cleared
        // before the second pass.
        status = U_ZERO_ERROR;
        uregex_replaceAll(re, u" ", 1, reinterpret_cast<UChar*>(result.data()), needed, &status);
        return U_FAILURE(status) ? text : result;
    }

    URegularExpression* m_a;
    URegularExpression* m_b;
};

// The state of one extraction, held by shared_ptr because it has to survive from one timer
// callback to the next.
struct HighFrequencyWordExtractor::Run
{
    QList<VoiceInputHistoryItem> records;
    // Number of records already taken, and so the position of the next one.
    qsizetype next = 0;
    // Canonically equivalent tokens count as one; the first form met is kept.
    QHash<QString, qsizetype> index;
    // In order of first appearance; index maps a normalized token to its position here, so entries
    // must not move while counting goes on.
    QList<WordCount> counts;
    std::function<void()> done;
};

HighFrequencyWordExtractor::HighFrequencyWordExtractor(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_store(defaults, storageKey(), std::chrono::milliseconds{0},
                               QStringLiteral("HighFrequencyWordExtractor")),
      m_patterns(std::make_unique<Patterns>())
{
    load();
}

HighFrequencyWordExtractor::~HighFrequencyWordExtractor() = default;

HighFrequencyWordExtractor& HighFrequencyWordExtractor::shared()
{
    // Never deleted, so it lives until the process ends. Its timers run on the thread that makes
    // the first call.
    static auto* extractor = new HighFrequencyWordExtractor(platform::DefaultsStore::standard());
    return *extractor;
}

void HighFrequencyWordExtractor::setHighFrequencyWords(QList<HighFrequencyWord> words)
{
    m_store.setRecords(std::move(words));
    Q_EMIT highFrequencyWordsChanged();
}

void HighFrequencyWordExtractor::setExtracting(bool extracting)
{
    if (m_isExtracting == extracting)
        return;
    m_isExtracting = extracting;
    Q_EMIT isExtractingChanged(extracting);
}

void HighFrequencyWordExtractor::setProgress(const QString& progress)
{
    m_extractionProgress = progress;
    Q_EMIT extractionProgressChanged(progress);
}

void HighFrequencyWordExtractor::extractHighFrequencyWords(QList<VoiceInputHistoryItem> records,
                                                           std::function<void()> done)
{
    // The flag is raised before the first timer starts, so a call made during the opening wait is
    // turned away too.
    if (m_isExtracting) {
        if (done)
            done();
        return;
    }
    setExtracting(true);
    setProgress(QStringLiteral("开始分析历史记录..."));
    auto run = std::make_shared<Run>();
    run->records = std::move(records);
    run->done = std::move(done);
    QTimer::singleShot(platform::TimeScale::scaled(kFirstWaitMs), this, [this, run] {
        setProgress(QStringLiteral("正在统计词频..."));
        countFrom(run);
    });
}

// Counts records until a multiple of 100 is reached, then queues itself and returns to the event
// loop. With 250 records it yields after 100 and 200 and finishes after the last 50; with exactly
// 200 the third call finds nothing left and goes straight to finish().
void HighFrequencyWordExtractor::countFrom(const std::shared_ptr<Run>& run)
{
    const qsizetype total = run->records.size();
    while (run->next < total) {
        // Advanced before the work, so the next slice resumes behind this record; n counts from
        // one, hence n - 1 below.
        const qsizetype n = ++run->next;
        if (n % kYieldEvery == 0)
            setProgress(QStringLiteral("已处理 %1/%2 条记录...").arg(n).arg(total));
        for (const QString& token : tokenizeForWordFrequency(run->records[n - 1].text)) {
            if (!isCountedToken(token))
                continue;
            // NFC makes an "é" typed as one code point and one typed as "e" plus accent share a
            // count.
            const QString key = token.normalized(QString::NormalizationForm_C);
            const auto found = run->index.constFind(key);
            if (found == run->index.cend()) {
                run->index.insert(key, run->counts.size());
                run->counts.append({token, 1});
            } else {
                ++run->counts[*found].second;
            }
        }
        if (n % kYieldEvery == 0) {
            // Let the interface draw before the next hundred.
            QTimer::singleShot(0, this, [this, run] { countFrom(run); });
            return;
        }
    }
    finish(run);
}

void HighFrequencyWordExtractor::finish(const std::shared_ptr<Run>& run)
{
    setProgress(QStringLiteral("正在筛选高频词..."));
    QList<WordCount> kept;
    for (const WordCount& count : std::as_const(run->counts)) {
        if (count.second >= minFrequency)
            kept.append(count);
    }
    // Sorting has to come before the cut, or frequent words met late would be lost. Ties keep the
    // order of first appearance, which also decides who gets the last places.
    sortWordCountsByFrequency(kept);
    if (kept.size() > maxWords)
        kept.resize(maxWords);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<HighFrequencyWord> words;
    words.reserve(kept.size());
    for (const WordCount& count : std::as_const(kept))
        words.append(HighFrequencyWord{QUuid::createUuid(), count.first, count.second, now});
    // Must precede the progress text, which reads the size of the new list.
    setHighFrequencyWords(std::move(words));
    setProgress(QStringLiteral("提取完成，共找到 %1 个高频词").arg(highFrequencyWords().size()));
    save();

    QTimer::singleShot(platform::TimeScale::scaled(kLastWaitMs), this, [this, run] {
        // The flag and the text are cleared before done runs, so done may start another extraction
        // without being refused or having its progress wiped.
        setExtracting(false);
        setProgress(QString());
        if (run->done)
            run->done();
    });
}

QString HighFrequencyWordExtractor::promptText() const
{
    const QList<HighFrequencyWord>& words = highFrequencyWords();
    if (words.isEmpty())
        return QStringLiteral("暂无高频词数据");
    QStringList parts;
    // Takes the list in its stored order without sorting; an entry reads like "会议(5次)".
    for (qsizetype i = 0; i < words.size() && i < promptWords; ++i)
        parts << words[i].word + u'(' + QString::number(words[i].frequency) + QStringLiteral("次)");
    return QStringLiteral("用户常用词汇（按频率排序）：") + parts.join(QStringLiteral(", "));
}

void HighFrequencyWordExtractor::save()
{
    m_store.saveNow();
}

void HighFrequencyWordExtractor::load()
{
    m_store.load();
    Q_EMIT highFrequencyWordsChanged();
}

// Cuts at each white space character; start marks where the current piece begins. Neighbouring
// spaces yield empty pieces, which take() drops, so "你好, world" gives "你好" and "world".
QStringList HighFrequencyWordExtractor::tokenizeForWordFrequency(const QString& text) const
{
    const QString spaced = m_patterns->apply(text);
    QStringList tokens;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QString piece = spaced.mid(start, end - start).trimmed();
        if (!piece.isEmpty())
            tokens << piece;
    };
    for (qsizetype i = 0; i < spaced.size(); ++i) {
        // White space and line breaks (Unicode White_Space) are all in the BMP.
        if (u_isUWhiteSpace(spaced.at(i).unicode())) {
            take(i);
            start = i + 1;
        }
    }
    // The last piece has no white space behind it to trigger the cut.
    take(spaced.size());
    return tokens;
}

// Length is measured in grapheme clusters, so an accented letter or a joined emoji is one
// character. "2024" fails as all numbers, "3月" passes, and a token of emoji alone fails for want
// of a word character.
bool HighFrequencyWordExtractor::isCountedToken(const QString& token)
{
    if (token.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, token);
    qsizetype characters = 0;
    bool allNumbers = true;
    bool hasWordCharacter = false;
    qsizetype begin = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // Stops at the 21st character, so a long unbroken run is not scanned to its end.
        if (++characters > maxWordLength)
            return false;
        // A character's class is that of its first scalar.
        const char32_t first = scalarAt(token, begin);
        // Numeric type covers more than decimal digits: Chinese numerals have one as well, so "三十"
        // counts as all numbers and is refused.
        const bool number =
            u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        allNumbers = allNumbers && number;
        if (number || u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_ALPHABETIC) ||
            isCJKIdeograph(first))
            hasWordCharacter = true;
        begin = end;
    }
    return characters >= minWordLength && !allNumbers && hasWordCharacter;
}

void HighFrequencyWordExtractor::sortWordCountsByFrequency(QList<WordCount>& counts)
{
    std::stable_sort(counts.begin(), counts.end(),
                     [](const WordCount& a, const WordCount& b) { return a.second > b.second; });
}

} // namespace tarno::voice
