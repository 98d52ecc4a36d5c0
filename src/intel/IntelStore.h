#pragma once

#include "intel/IntelEntry.h"
#include "intel/KeywordExtractionService.h"
#include "platform/RecordStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <memory>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::intel {

// Every intel entry of the user, kept under "intelEntries", newest first
// once loaded. Changes are announced by entriesChanged(); the store saves
// after direct changes only when asked to. GUI thread.
class IntelStore final : public QObject
{
    Q_OBJECT

public:
    // Loads at once and queues the keyword backfill for the next turn of
    // the event loop.
    explicit IntelStore(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ~IntelStore() override;

    // The program's store over the standard defaults, made on first use.
    static IntelStore& shared();
    static QString storageKey();
    static constexpr int saveDelayMs = 1000;

    const QList<IntelEntry>& entries() const { return m_store.records(); }
    // A direct change; call scheduleSave() afterwards.
    void setEntries(QList<IntelEntry> entries);
    // The entries on the day of `date`, in list order.
    QList<IntelEntry> entriesForDay(const QDateTime& date) const;
    bool hasEntriesOn(const QDateTime& date) const;
    // Makes `entries`, dated exactly `date`, the whole of that day, appended
    // at the end; two changes (the removal, then the append) and a save.
    void replaceEntries(const QList<IntelEntry>& entries, const QDateTime& date);

    // One save 1.0 s after the last call.
    void scheduleSave();
    // Saves now.
    void save();
    // Replaces the list with the stored one, sorted newest first (stable).
    void load();
    // Fills in keywords and entities of the entries without keywords and
    // saves at once when it did; returns how many it processed.
    int backfillMissingKeywords();

    platform::RecordArrayStorage& storage() { return m_store.storage(); }

Q_SIGNALS:
    void entriesChanged();

private:
    platform::RecordStore<IntelEntry> m_store;
    KeywordExtractionService m_keywords;
};

} // namespace tarno::intel
