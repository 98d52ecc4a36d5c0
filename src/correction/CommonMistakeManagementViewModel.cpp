/*
 * Backs a management screen for the correction dictionary: it holds the search text, the sort
 * choice and the state of the sheets, and derives the displayed list from the manager's entries.
 * Edits go to the manager, whose mistakesChanged signal comes back here, drops the memoised list
 * and is passed on as listChanged. Changing the search or the sort order takes the same two steps.
 * Both sheets share one pair of text fields, so opening either one overwrites them.
 */
#include "correction/CommonMistakeManagementViewModel.h"

#include "correction/CommonMistakeManager.h"
#include "platform/RawValues.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tarno::correction {
namespace {

using SortOption = CommonMistakeManagementViewModel::SortOption;

constexpr auto kSortOptionRawValues = rawValueTable<SortOption>({
    {SortOption::frequency, u"出现次数"},
    {SortOption::confidence, u"置信度"},
    {SortOption::alphabetical, u"字母顺序"},
});

qint64 steadyMilliseconds()
{
    // The timer starts at the first call and then keeps running, so only the difference between
    // two readings means anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Code points after canonical composition: capitals before small letters,
// Han by code point.
QList<uint> alphabeticalKey(const QString& text)
{
    // Comparing code points instead of UTF-16 units matters above U+FFFF: U+20000 sorts after
    // U+FF01 here, although its first surrogate, 0xD840, is the smaller unit.
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

QList<CommonMistakeManagementViewModel::SortOption> CommonMistakeManagementViewModel::allSortOptions()
{
    static constexpr auto options = valuesIn(kSortOptionRawValues);
    return QList<SortOption>(options.begin(), options.end());
}

QString CommonMistakeManagementViewModel::rawValue(SortOption option)
{
    return rawValueIn(kSortOptionRawValues, option).toString();
}

std::optional<CommonMistakeManagementViewModel::SortOption>
CommonMistakeManagementViewModel::sortOptionFromRaw(QStringView raw)
{
    return fromRawIn(kSortOptionRawValues, raw);
}

CommonMistakeManagementViewModel::CommonMistakeManagementViewModel(CommonMistakeManager& manager,
                                                                   QObject* parent)
    : CommonMistakeManagementViewModel(manager, &steadyMilliseconds, parent)
{
}

CommonMistakeManagementViewModel::CommonMistakeManagementViewModel(CommonMistakeManager& manager, Clock clock,
                                                                   QObject* parent)
    : QObject(parent), m_manager(manager), m_clock(std::move(clock))
{
    // Any change of the dictionary, not only of its size, makes the memo stale.
    connect(&m_manager, &CommonMistakeManager::mistakesChanged, this, [this] {
        // The memo goes first, because a slot that calls filteredMistakes during the signal would
        // otherwise get the old list.
        dropMemo();
        Q_EMIT listChanged();
    });
    connect(&m_manager, &CommonMistakeManager::enableAutoCorrectionChanged, this,
            &CommonMistakeManagementViewModel::enableAutoCorrectionChanged);
}

void CommonMistakeManagementViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    dropMemo();
    Q_EMIT listChanged();
}

void CommonMistakeManagementViewModel::setSortOption(SortOption option)
{
    if (option == m_sortOption)
        return;
    m_sortOption = option;
    dropMemo();
    Q_EMIT listChanged();
}

bool CommonMistakeManagementViewModel::enableAutoCorrection() const
{
    return m_manager.enableAutoCorrection();
}

void CommonMistakeManagementViewModel::setEnableAutoCorrection(bool enabled)
{
    m_manager.setEnableAutoCorrection(enabled);
}

void CommonMistakeManagementViewModel::setNewWrong(const QString& text)
{
    if (text == m_newWrong)
        return;
    m_newWrong = text;
    Q_EMIT fieldsChanged();
}

void CommonMistakeManagementViewModel::setNewCorrect(const QString& text)
{
    if (text == m_newCorrect)
        return;
    m_newCorrect = text;
    Q_EMIT fieldsChanged();
}

void CommonMistakeManagementViewModel::dropMemo()
{
    m_filteredMistakesCache.clear();
    m_lastCacheUpdate.reset();
}

QList<CommonMistake> CommonMistakeManagementViewModel::filteredMistakes()
{
    const qint64 now = m_clock();
    // A list made at 1000 is reused at 1499 and rebuilt at 1500. An empty list is never reused, so
    // a search without hits is computed again on each call.
    if (m_lastCacheUpdate && now - *m_lastCacheUpdate < kMemoMilliseconds &&
        !m_filteredMistakesCache.isEmpty())
        return m_filteredMistakesCache;

    QList<CommonMistake> result;
    for (const CommonMistake& m : m_manager.mistakes()) {
        if (m_searchText.isEmpty() || m.wrong.contains(m_searchText, Qt::CaseInsensitive) ||
            m.correct.contains(m_searchText, Qt::CaseInsensitive))
            result.append(m);
    }
    switch (m_sortOption) {
    case SortOption::frequency:
        // A stable sort leaves entries of equal frequency in the manager's stored order.
        std::stable_sort(result.begin(), result.end(), [](const CommonMistake& a, const CommonMistake& b) {
            return a.frequency > b.frequency;
        });
        break;
    case SortOption::confidence:
        std::stable_sort(result.begin(), result.end(), [](const CommonMistake& a, const CommonMistake& b) {
            return a.confidence > b.confidence;
        });
        break;
    case SortOption::alphabetical: {
        // Each key is computed once per entry instead of in every comparison. The entries are
        // moved out of result, which is then cleared and refilled in key order.
        QList<std::pair<QList<uint>, CommonMistake>> keyed;
        keyed.reserve(result.size());
        for (CommonMistake& m : result)
            keyed.append({alphabeticalKey(m.wrong), std::move(m)});
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        result.clear();
        for (auto& [key, m] : keyed)
            result.append(std::move(m));
        break;
    }
    }
    m_filteredMistakesCache = result;
    m_lastCacheUpdate = now;
    return result;
}

qsizetype CommonMistakeManagementViewModel::mistakeCount() const
{
    return m_manager.mistakes().size();
}

qint64 CommonMistakeManagementViewModel::totalFrequency() const
{
    return m_manager.totalFrequency();
}

void CommonMistakeManagementViewModel::openAddDialog()
{
    setNewWrong(QString());
    setNewCorrect(QString());
    m_showAddDialog = true;
    Q_EMIT dialogsChanged();
}

void CommonMistakeManagementViewModel::saveAddDialog()
{
    if (canSave()) {
        // A pair typed by hand starts with frequency 1 and confidence 0.5; if it already exists,
        // the manager adds 1 to its frequency and keeps the larger confidence. The fields are
        // passed by reference, so they are emptied only afterwards.
        m_manager.addMistake(m_newWrong, m_newCorrect, 1, 0.5);
        setNewWrong(QString());
        setNewCorrect(QString());
    }
    m_showAddDialog = false;
    Q_EMIT dialogsChanged();
}

void CommonMistakeManagementViewModel::cancelAddDialog()
{
    // The typed text stays in the fields; openAddDialog empties them the next time.
    m_showAddDialog = false;
    Q_EMIT dialogsChanged();
}

void CommonMistakeManagementViewModel::openEditDialog(const CommonMistake& mistake)
{
    // This is a copy, since the manager's entry may change or go while the sheet is open.
    m_editingMistake = mistake;
    setNewWrong(mistake.wrong);
    setNewCorrect(mistake.correct);
    m_showEditDialog = true;
    Q_EMIT dialogsChanged();
}

void CommonMistakeManagementViewModel::saveEditDialog()
{
    // The sheet's save button is disabled while a field is empty.
    if (m_editingMistake && canSave()) {
        // Starting from the copy carries over the id, by which updateMistake finds the entry,
        // along with the frequency, the confidence and both dates. If the entry has been deleted
        // meanwhile, the manager does nothing.
        CommonMistake edited = *m_editingMistake;
        edited.wrong = m_newWrong;
        edited.correct = m_newCorrect;
        m_manager.updateMistake(edited);
    }
    m_showEditDialog = false;
    Q_EMIT dialogsChanged();
}

void CommonMistakeManagementViewModel::cancelEditDialog()
{
    m_showEditDialog = false;
    Q_EMIT dialogsChanged();
}

void CommonMistakeManagementViewModel::deleteMistake(const CommonMistake& mistake)
{
    m_manager.deleteMistake(mistake);
}

void CommonMistakeManagementViewModel::clearAll()
{
    // The argument refers to the manager's own list, which works because deleteMistakes gathers
    // the ids before it removes anything.
    m_manager.deleteMistakes(m_manager.mistakes());
}

QString CommonMistakeManagementViewModel::confidenceText(double confidence)
{
    // Rounds to a whole percent without clamping: 0.856 gives "86%" and 1.2 gives "120%".
    return QString::asprintf("%.0f%%", confidence * 100.0);
}

} // namespace tarno::correction
