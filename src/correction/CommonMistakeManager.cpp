/*
 * Keeps a persistent list of wrong and correct forms and rewrites text with it. Methods that alter
 * the list edit the store's records in place and then call changed(), which drops both caches,
 * signals observers and saves; an edit that bypassed it would leave corrections running on old
 * data. applyCorrections narrows the entries down with a cheap index and a substring test, then
 * runs a compiled ICU pattern for each one left. The sorted list and the patterns are built on
 * first need and reused until the next change.
 */
#include "correction/CommonMistakeManager.h"

#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"

#include <QUuid>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bitset>
#include <limits>
#include <unordered_map>

namespace tarno::correction {
namespace {

using namespace std::chrono_literals;

qint64 saturatedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // Overflow needs two operands of the same sign, so the sign of b tells which limit was passed:
    // the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// The wrong form as a literal pattern: ICU treats a backslash before any
// ASCII punctuation as that character itself; nothing else is special.
QString escapedPattern(const QString& text)
{
    // For example, "C++" becomes "C\+\+". The doubled reserve covers a text in which each
    // character needs a backslash.
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x21 && u <= 0x7E &&
            !((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

icu::UnicodeString aliasOf(const QString& text)
{
    // Read-only alias: the QString outlives every use of it.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// Every match replaced by the literal replacement, left to right.
QString replaceMatches(const icu::RegexPattern& pattern, const QString& text, const QString& replacement)
{
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so it has to be a named variable
    // that outlives the matcher.
    const icu::UnicodeString input = aliasOf(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return text;
    QString out;
    qsizetype last = 0;
    bool found = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        // ICU and QString both count UTF-16 units, so the offsets can be used directly. Replacing
        // "teh" by "the" in "a teh b" gives start 2 and end 5: "a " and "the" are appended here,
        // and the tail " b" follows after the loop.
        out.append(QStringView(text).mid(last, start - last));
        out.append(replacement);
        last = end;
        found = true;
    }
    if (!found)
        return text;
    out.append(QStringView(text).mid(last));
    return out;
}

// A quick, lossy index of the runs of two and three code units in a text:
// an entry whose leading run is not in it cannot occur there, so its
// substring test is skipped. Collisions only cost a test.
class PrefixFilter
{
public:
    // The slot of a form's leading run; none for a form of one unit.
    static std::optional<quint32> slotOf(QStringView form)
    {
        if (form.size() >= 3)
            return triple(form[0], form[1], form[2]);
        if (form.size() == 2)
            return pair(form[0], form[1]);
        return std::nullopt;
    }

    explicit PrefixFilter(QStringView text)
    {
        // For "abcd" this sets the pairs ab, bc and cd and the triples abc and bcd. A text of
        // fewer than two units sets nothing.
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            m_bits.set(pair(text[i], text[i + 1]));
            if (i + 2 < text.size())
                m_bits.set(triple(text[i], text[i + 1], text[i + 2]));
        }
    }
    bool mayContain(quint32 slot) const { return m_bits.test(slot); }

private:
    // Pairs use slots 0 to 65535 and triples the 65536 above them, so the two kinds never share a
    // bit. "ab" gives 97 * 31 + 98 = 3105; "abc" gives 96354 % 65536 = 30818, and adding 65536
    // makes slot 96354.
    static constexpr quint32 kHalf = 1u << 16;
    static quint32 pair(QChar a, QChar b) { return (a.unicode() * 31u + b.unicode()) % kHalf; }
    static quint32 triple(QChar a, QChar b, QChar c)
    {
        return kHalf + (a.unicode() * 961u + b.unicode() * 31u + c.unicode()) % kHalf;
    }

    std::bitset<2 * kHalf> m_bits;
};

} // namespace

// A cached entry with its lowered form and filter slot worked out in advance, so that
// applyCorrections need not derive them again for each text.
struct CommonMistakeManager::SortedEntry
{
    CommonMistake mistake;
    QString lowerWrong;
    std::optional<quint32> leadingSlot; // none for one-unit forms
};

struct CommonMistakeManager::State
{
    explicit State(platform::DefaultsStore& defaults)
        : store(defaults, storageKey(), 0ms, QStringLiteral("CommonMistakeManager"))
    {
    }

    platform::RecordStore<CommonMistake> store;
    std::optional<QList<SortedEntry>> sortedMistakesCache;
    // Keyed by the wrong form exactly as stored, case included, because the patterns are
    // case-sensitive.
    std::unordered_map<QString, std::unique_ptr<icu::RegexPattern>> regexCache;
};

CommonMistakeManager::CommonMistakeManager(platform::DefaultsStore& defaults, QObject* parent)
    : CommonMistakeManager(
          defaults, [] { return QDateTime::currentDateTimeUtc(); }, parent)
{
}

CommonMistakeManager::CommonMistakeManager(platform::DefaultsStore& defaults, Clock clock, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_clock(std::move(clock)),
      m_state(std::make_unique<State>(defaults))
{
    m_enableAutoCorrection = m_defaults.boolValue(enableAutoCorrectionKey()).value_or(false);
    // During construction a virtual call would not reach a derived class's override; the qualified
    // name makes that plain.
    CommonMistakeManager::loadMistakes();
}

// Defined here because State is a complete type only from this point on, and unique_ptr needs that
// to delete it.
CommonMistakeManager::~CommonMistakeManager() = default;

CommonMistakeManager& CommonMistakeManager::shared()
{
    // The instance is never deleted, so its destructor does not run at program exit.
    static CommonMistakeManager* manager = new CommonMistakeManager(platform::DefaultsStore::standard());
    return *manager;
}

QString CommonMistakeManager::storageKey()
{
    return QStringLiteral("commonMistakes");
}

QString CommonMistakeManager::enableAutoCorrectionKey()
{
    return QStringLiteral("commonMistakeEnableAutoCorrection");
}

const QList<CommonMistake>& CommonMistakeManager::mistakes() const
{
    return m_state->store.records();
}

bool CommonMistakeManager::enableAutoCorrection() const
{
    return m_enableAutoCorrection;
}

void CommonMistakeManager::setEnableAutoCorrection(bool enabled)
{
    // The stored value is compared too: with nothing stored yet, passing false still signals and
    // writes the setting.
    if (enabled == m_enableAutoCorrection && m_defaults.boolValue(enableAutoCorrectionKey()) == enabled)
        return;
    m_enableAutoCorrection = enabled;
    Q_EMIT enableAutoCorrectionChanged(enabled);
    m_defaults.setBool(enableAutoCorrectionKey(), enabled);
}

void CommonMistakeManager::addMistake(const QString& wrong, const QString& correct, qint64 frequency,
                                      double confidence)
{
    QList<CommonMistake>& list = m_state->store.records();
    // Canonically equivalent text is the same pair.
    const QString wrongKey = wrong.normalized(QString::NormalizationForm_C);
    const QString correctKey = correct.normalized(QString::NormalizationForm_C);
    const auto it = std::find_if(list.begin(), list.end(), [&](const CommonMistake& m) {
        return m.wrong.normalized(QString::NormalizationForm_C) == wrongKey &&
               m.correct.normalized(QString::NormalizationForm_C) == correctKey;
    });
    const QDateTime now = m_clock();
    if (it != list.end()) {
        it->frequency = saturatedAdd(it->frequency, frequency);
        it->confidence = std::max(it->confidence, confidence);
        it->lastUpdated = now;
    } else {
        list.append(CommonMistake{QUuid::createUuid(), wrong, correct, frequency, confidence, now, now});
    }
    changed();
}

void CommonMistakeManager::deleteMistake(const CommonMistake& mistake)
{
    deleteMistakes({mistake});
}

void CommonMistakeManager::deleteMistakes(const QList<CommonMistake>& mistakes)
{
    // The ids are copied out first, since the argument may be the very list that is being edited.
    QSet<QUuid> ids;
    for (const CommonMistake& m : mistakes)
        ids.insert(m.id);
    m_state->store.records().removeIf([&ids](const CommonMistake& m) { return ids.contains(m.id); });
    changed();
}

void CommonMistakeManager::updateMistake(const CommonMistake& mistake)
{
    QList<CommonMistake>& list = m_state->store.records();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const CommonMistake& m) { return m.id == mistake.id; });
    if (it == list.end())
        return;
    *it = mistake;
    changed();
}

void CommonMistakeManager::changed()
{
    // Caches go before observers hear of the change, so a correction they
    // run at once sees the new list.
    m_state->sortedMistakesCache.reset();
    m_state->regexCache.clear();
    Q_EMIT mistakesChanged();
    saveMistakes();
}

// The returned reference points into the cache and holds only until changed() resets it.
const QList<CommonMistakeManager::SortedEntry>& CommonMistakeManager::sortedEntries()
{
    if (!m_state->sortedMistakesCache) {
        QList<SortedEntry> entries;
        entries.reserve(mistakes().size());
        for (const CommonMistake& m : mistakes()) {
            QString lower = m.wrong.toLower();
            // The slot has to come from the lowered form, because applyCorrections builds its
            // filter from lowered text. It is taken before lower is moved away.
            const std::optional<quint32> slot = PrefixFilter::slotOf(lower);
            entries.append(SortedEntry{m, std::move(lower), slot});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const SortedEntry& a, const SortedEntry& b) {
            return a.mistake.confidence > b.mistake.confidence;
        });
        m_state->sortedMistakesCache = std::move(entries);
    }
    return *m_state->sortedMistakesCache;
}

QList<CommonMistake> CommonMistakeManager::sortedMistakes()
{
    QList<CommonMistake> out;
    for (const SortedEntry& e : sortedEntries())
        out.append(e.mistake);
    return out;
}

QString CommonMistakeManager::applyCorrections(const QString& text)
{
    if (!m_enableAutoCorrection || mistakes().isEmpty() || text.isEmpty())
        return text;

    const QString lowered = text.toLower();
    // The filter holds 131072 bits, or 16 KiB, and is placed on the heap instead of the stack.
    const auto filter = std::make_unique<PrefixFilter>(lowered);
    QList<const SortedEntry*> candidates;
    for (const SortedEntry& e : sortedEntries()) {
        // The bit test comes before the costlier substring search; a one-unit form has no slot and
        // goes straight to the search. Ignoring case here only lets more entries through: "Teh"
        // passes for the text "teh", but its case-sensitive pattern then finds nothing.
        if (e.lowerWrong.isEmpty() || (e.leadingSlot && !filter->mayContain(*e.leadingSlot)) ||
            !lowered.contains(e.lowerWrong))
            continue;
        candidates.append(&e);
        // Entries arrive by falling confidence, so the cap leaves out the least confident ones.
        if (candidates.size() == kMaxCandidates)
            break;
    }
    if (candidates.isEmpty())
        return text;

    // Candidates were picked from the original text, but each one works on the result so far. With
    // a -> b at 0.9 and b -> c at 0.5, "a b" becomes "b b" and then "c c", while "a" alone ends as
    // "b", since the second entry was no candidate.
    QString result = text;
    for (const SortedEntry* c : candidates) {
        const QString& wrong = c->mistake.wrong;
        auto it = m_state->regexCache.find(wrong);
        if (it == m_state->regexCache.end()) {
            // The \b at each end demands a word boundary, so "teh" matches in "teh cat" but not in
            // "tehran".
            const QString source = QStringLiteral("\\b") + escapedPattern(wrong) + QStringLiteral("\\b");
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError{};
            std::unique_ptr<icu::RegexPattern> pattern(
                icu::RegexPattern::compile(aliasOf(source), 0, parseError, status));
            // A pattern that does not compile leaves this entry out of this call.
            if (U_FAILURE(status) || !pattern)
                continue;
            it = m_state->regexCache.emplace(wrong, std::move(pattern)).first;
        }
        result = replaceMatches(*it->second, result, c->mistake.correct);
    }
    return result;
}

qint64 CommonMistakeManager::totalFrequency() const
{
    qint64 total = 0;
    for (const CommonMistake& m : mistakes())
        total = saturatedAdd(total, m.frequency);
    return total;
}

void CommonMistakeManager::saveMistakes()
{
    m_state->store.saveNow();
}

void CommonMistakeManager::loadMistakes()
{
    m_state->store.load();
}

} // namespace tarno::correction
