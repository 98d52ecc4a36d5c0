/*
 * Keeps the list of intel entries in a RecordStore and announces changes through entriesChanged().
 * Construction loads the list and, once the event loop runs, fills in missing keywords. Day
 * queries build one LocalDays and scan the list with it. replaceEntries() schedules its own save
 * and the backfill saves at once, whereas setEntries() leaves saving to its caller.
 */
#include "intel/IntelStore.h"

#include "platform/DefaultsStore.h"

#include <QTimer>

#include <algorithm>

namespace tarno::intel {

IntelStore::IntelStore(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent),
      m_store(defaults, storageKey(), std::chrono::milliseconds(saveDelayMs), QStringLiteral("IntelStore"))
{
    load();
    // With `this` as context, the queued call is dropped if the store is destroyed first.
    QTimer::singleShot(0, this, [this] { backfillMissingKeywords(); });
}

IntelStore::~IntelStore() = default;

IntelStore& IntelStore::shared()
{
    // Never deleted, so its destructor does not run among those of static objects at exit.
    static IntelStore* store = new IntelStore(platform::DefaultsStore::standard());
    return *store;
}

QString IntelStore::storageKey()
{
    return QStringLiteral("intelEntries");
}

void IntelStore::setEntries(QList<IntelEntry> entries)
{
    m_store.setRecords(std::move(entries));
    Q_EMIT entriesChanged();
}

QList<IntelEntry> IntelStore::entriesForDay(const QDateTime& date) const
{
    const LocalDays day(date);
    QList<IntelEntry> out;
    for (const IntelEntry& entry : entries()) {
        if (day.contains(entry.date))
            out.append(entry);
    }
    return out;
}

bool IntelStore::hasEntriesOn(const QDateTime& date) const
{
    const LocalDays day(date);
    return std::any_of(entries().cbegin(), entries().cend(),
                       [&day](const IntelEntry& entry) { return day.contains(entry.date); });
}

void IntelStore::replaceEntries(const QList<IntelEntry>& newEntries, const QDateTime& date)
{
    QList<IntelEntry>& list = m_store.records();
    const LocalDays day(date);
    list.removeIf([&day](const IntelEntry& entry) { return day.contains(entry.date); });
    // Directly connected listeners run here and see the day without entries; the second signal
    // shows them the new ones.
    Q_EMIT entriesChanged();
    for (IntelEntry entry : newEntries) {
        // Overrides the entry's own date, so that a later replacement of this day finds it again.
        entry.date = date.toUTC();
        list.append(std::move(entry));
    }
    Q_EMIT entriesChanged();
    scheduleSave();
}

void IntelStore::scheduleSave()
{
    m_store.scheduleSave();
}

void IntelStore::save()
{
    m_store.saveNow();
}

void IntelStore::load()
{
    m_store.load();
    QList<IntelEntry>& list = m_store.records();
    std::stable_sort(list.begin(), list.end(),
                     [](const IntelEntry& a, const IntelEntry& b) { return a.date > b.date; });
    Q_EMIT entriesChanged();
}

int IntelStore::backfillMissingKeywords()
{
    int processed = 0;
    QList<IntelEntry>& list = m_store.records();
    for (IntelEntry& entry : list) {
        if (!entry.keywords.isEmpty())
            continue;
        KeywordExtraction found = m_keywords.extract(entry.keywordText(), KeywordExtractionService::defaultLimit);
        entry.keywords = std::move(found.keywords);
        entry.entities = std::move(found.entities);
        ++processed;
    }
    // Signalled only after the loop, so that no listener can change the list while it is being
    // walked.
    if (processed > 0) {
        Q_EMIT entriesChanged();
        save();
    }
    return processed;
}

} // namespace tarno::intel
