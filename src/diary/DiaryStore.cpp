/*
 * Keeps the diary entries in memory, answers searches and day lookups, and hands saving to the
 * record store. Lookups go through an index that is built when first needed and holds positions in
 * the entry list. Any change to the list must therefore go through changed(), which drops the
 * index and tells listeners. Publishing and saving are separate steps: updateEntry() does both,
 * while setEntries() leaves the save to its caller.
 */
#include "diary/DiaryStore.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"

#include <algorithm>

namespace tarno::diary {

// Everything here refers to entries by position: days, lowerTitles and lowerContents run parallel
// to the record list, and byDay holds positions in it.
struct DiaryStore::Index
{
    QHash<QDate, QList<qsizetype>> byDay;
    QList<QDate> days;
    QStringList lowerTitles;
    QStringList lowerContents;
};

DiaryStore::DiaryStore(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_store(defaults, storageKey(), saveDelay, QStringLiteral("DiaryStore"))
{
    const auto report = m_store.load();
    QList<DiaryEntry> loaded = m_store.records();
    // Newest first; the stable sort keeps entries with equal dates in their stored order. This is
    // the only sort, so later changes keep the order the caller gives.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const DiaryEntry& a, const DiaryEntry& b) { return a.date > b.date; });
    m_store.setRecords(std::move(loaded));
    if (report.rejected > 0)
        logLine(u"⚠️", u"DiaryStore",
                QStringLiteral("%1 条日记无法读取，已跳过").arg(report.rejected));
}

DiaryStore::~DiaryStore() = default;

DiaryStore& DiaryStore::shared()
{
    // The store is never deleted, so its destructor does not run at exit; a save still pending
    // then needs flush().
    static DiaryStore* store = new DiaryStore(platform::DefaultsStore::standard());
    return *store;
}

QString DiaryStore::storageKey()
{
    return QStringLiteral("diaryEntries");
}

const QList<DiaryEntry>& DiaryStore::entries() const
{
    return m_store.records();
}

void DiaryStore::setEntries(QList<DiaryEntry> entries)
{
    m_store.setRecords(std::move(entries));
    changed();
}

void DiaryStore::updateEntry(const DiaryEntry& entry)
{
    // This is a reference to the live list, so the assignment below changes the stored entry
    // itself.
    QList<DiaryEntry>& list = m_store.records();
    const auto it = std::find_if(list.begin(), list.end(), [&](const DiaryEntry& e) { return e.id == entry.id; });
    if (it == list.end())
        return;
    *it = entry;
    changed();
    scheduleSave();
}

const DiaryStore::Index& DiaryStore::index() const
{
    if (m_index)
        return *m_index;
    auto index = std::make_unique<Index>();
    const QList<DiaryEntry>& list = m_store.records();
    index->lowerTitles.reserve(list.size());
    index->lowerContents.reserve(list.size());
    index->days.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The day is taken in local time: an entry at 23:30 UTC on the 1st belongs to the 2nd
        // where local time is UTC+8. The index keeps these days until the next change to the list.
        const QDate day = list[i].date.toLocalTime().date();
        index->byDay[day].append(i);
        index->days.append(day);
        index->lowerTitles.append(list[i].title.toLower());
        index->lowerContents.append(list[i].content.toLower());
    }
    m_index = std::move(index);
    return *m_index;
}

QList<DiaryEntry> DiaryStore::searchEntries(const QString& query) const
{
    const QList<DiaryEntry>& list = m_store.records();
    if (query.isEmpty())
        return list;
    const QString lower = query.toLower();
    // The index must match the list position for position, because i is used for both.
    const Index& idx = index();
    QList<DiaryEntry> out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (idx.lowerTitles[i].contains(lower) || idx.lowerContents[i].contains(lower))
            out.append(list[i]);
    }
    return out;
}

QList<DiaryEntry> DiaryStore::entriesOfDay(const QDateTime& day) const
{
    return entriesOfDay(day.toLocalTime().date());
}

QList<DiaryEntry> DiaryStore::entriesOfDay(QDate day) const
{
    const Index& idx = index();
    const auto it = idx.byDay.constFind(day);
    QList<DiaryEntry> out;
    if (it == idx.byDay.constEnd())
        return out;
    const QList<DiaryEntry>& list = m_store.records();
    out.reserve(it->size());
    // Positions were added in ascending order, so the result keeps store order.
    for (const qsizetype i : *it)
        out.append(list[i]);
    return out;
}

bool DiaryStore::hasEntriesOn(QDate day) const
{
    return index().byDay.contains(day);
}

// Uses the same match as searchEntries(), but an empty query gives no days here, whereas there it
// gives every entry.
QSet<QDate> DiaryStore::daysMatching(const QString& query) const
{
    QSet<QDate> days;
    if (query.isEmpty())
        return days;
    const QString lower = query.toLower();
    const Index& idx = index();
    for (qsizetype i = 0; i < idx.days.size(); ++i) {
        if (idx.lowerTitles[i].contains(lower) || idx.lowerContents[i].contains(lower))
            days.insert(idx.days[i]);
    }
    return days;
}

void DiaryStore::scheduleSave()
{
    m_store.scheduleSave();
}

bool DiaryStore::isSavePending() const
{
    // The cast reaches the storage from a const method; only its pending flag is read.
    return const_cast<platform::RecordStore<DiaryEntry>&>(m_store).storage().isSavePending();
}

bool DiaryStore::flush()
{
    return m_store.flush();
}

platform::RecordArrayStorage& DiaryStore::storage()
{
    return m_store.storage();
}

void DiaryStore::changed()
{
    // The index goes first, because a slot may query the store during the signal and would
    // otherwise read positions and texts of the old list.
    m_index.reset();
    Q_EMIT entriesChanged();
}

} // namespace tarno::diary
