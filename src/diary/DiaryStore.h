#pragma once

#include "diary/DiaryEntry.h"
#include "platform/RecordStore.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::diary {

// Owns every diary entry: loads them newest first, keeps them in one list
// that callers may replace (then they call scheduleSave()), and writes the
// whole list under "diaryEntries" one second after the last change. GUI
// thread.
class DiaryStore final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds saveDelay{1000};

    explicit DiaryStore(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ~DiaryStore() override;

    // The program's store over DefaultsStore::standard(), made on first use.
    static DiaryStore& shared();
    static QString storageKey();

    const QList<DiaryEntry>& entries() const;
    // Publishes the list; the caller then calls scheduleSave().
    void setEntries(QList<DiaryEntry> entries);
    // Replaces the first entry with the same id in place and schedules the
    // save; nothing at all when there is none.
    void updateEntry(const DiaryEntry& entry);
    // Title, then content, lower-cased, containing the lower-cased query;
    // the empty query gives every entry. Store order.
    QList<DiaryEntry> searchEntries(const QString& query) const;
    // The entries whose date falls on the local day of `day`, store order.
    QList<DiaryEntry> entriesOfDay(const QDateTime& day) const;
    QList<DiaryEntry> entriesOfDay(QDate day) const;
    bool hasEntriesOn(QDate day) const;
    // The local days on which an entry matches the query (none for the
    // empty query).
    QSet<QDate> daysMatching(const QString& query) const;

    void scheduleSave();
    bool isSavePending() const;
    // Writes a pending save now and waits for it.
    bool flush();
    platform::RecordArrayStorage& storage();

Q_SIGNALS:
    void entriesChanged();

private:
    struct Index;
    const Index& index() const;
    void changed();

    platform::RecordStore<DiaryEntry> m_store;
    // Day keys and lower-cased texts, built on the first query after a change.
    mutable std::unique_ptr<Index> m_index;
};

} // namespace tarno::diary
