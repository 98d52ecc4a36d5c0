#pragma once

#include "meeting/RecordListSignals.h"
#include "platform/RecordStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>

namespace tarno::meeting {

// The store both meeting record kinds share: records newest first, at most
// 1000, kept in the record file of their key, saved 2.0 s after the last
// change (one writer, in order) and flushed at quit. The file is read and
// decoded on a worker thread; changes made before that finishes are
// replayed over what loads, and nothing is saved before it, so no stored
// record is lost. A record that does not decode is kept aside with the
// whole text and the others load. GUI thread only.
template <class Record> class RecordListManager : public RecordListSignals
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int maxRecords = 1000;
    // Before TimeScale.
    static constexpr std::chrono::milliseconds saveDelay{2000};

    RecordListManager(platform::DefaultsStore& defaults, const QString& key, const QString& logType,
                      Clock clock, QObject* parent)
        : RecordListSignals(parent)
        , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
        , m_store(defaults, key, saveDelay, logType)
        , m_pool(std::make_unique<QThreadPool>())
    {
        m_pool->setMaxThreadCount(1);
        startLoading();
    }
    ~RecordListManager() override { flush(); }

    const QList<Record>& records() const { return m_store.records(); }
    // The caller saves with scheduleSave() afterwards.
    void setRecords(QList<Record> records)
    {
        if (!m_loaded) {
            QSet<QUuid> kept;
            for (const Record& r : records)
                kept.insert(r.id);
            QList<Record> before = m_store.records();
            m_replay.append([before, records](QList<Record>& list) {
                for (const Record& old : before) {
                    bool stays = false;
                    for (const Record& r : records)
                        stays = stays || r.id == old.id;
                    if (!stays)
                        list.removeIf([&old](const Record& r) { return r.id == old.id; });
                }
                for (const Record& r : records) {
                    auto it = std::find_if(list.begin(), list.end(), [&r](const Record& x) { return x.id == r.id; });
                    if (it != list.end())
                        *it = r;
                }
            });
        }
        m_store.setRecords(std::move(records));
        Q_EMIT recordsChanged();
    }
    std::optional<Record> record(const QUuid& id) const
    {
        for (const Record& r : m_store.records())
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    bool isLoaded() const { return m_loaded; }

    void addRecord(const Record& record)
    {
        apply([record](QList<Record>& list) { insertNewest(list, record); });
        scheduleSave();
    }

    // Stamps updatedAt; an id that is not stored changes nothing.
    void updateRecord(const Record& record)
    {
        Record stamped = record;
        stamped.updatedAt = m_clock();
        const bool known = replaceFirst(m_store.records(), stamped);
        if (!m_loaded)
            m_replay.append([stamped](QList<Record>& list) { replaceFirst(list, stamped); });
        else if (!known)
            return;
        Q_EMIT recordsChanged();
        scheduleSave();
    }

    // Removes the record of that id, when there is one, and saves after the delay.
    void removeRecord(const QUuid& id)
    {
        apply([id](QList<Record>& list) { list.removeIf([&id](const Record& r) { return r.id == id; }); });
        scheduleSave();
    }
    double totalDuration() const
    {
        double total = 0;
        for (const Record& r : m_store.records())
            total += r.duration;
        return total;
    }

    void scheduleSave()
    {
        if (!m_loaded) {
            m_saveAfterLoad = true;
            return;
        }
        m_store.scheduleSave();
    }

    // Hands the list to the writer now instead of after the delay: for a
    // record being written, which a crash should not take with it.
    void saveNow()
    {
        if (!m_loaded) {
            m_saveAfterLoad = true;
            return;
        }
        m_store.saveNow();
    }

    // Finishes the load and writes what is pending; at quit.
    void flush()
    {
        if (!m_loaded)
            finishLoadNow();
        if (m_saveAfterLoad || m_store.storage().isSavePending()) {
            m_saveAfterLoad = false;
            m_store.saveNow();
        }
        m_store.flush();
    }

    platform::RecordArrayStorage& storage() { return m_store.storage(); }

private:
    struct LoadResult
    {
        QList<Record> records;
    };

    static void insertNewest(QList<Record>& list, const Record& record)
    {
        list.prepend(record);
        if (list.size() > maxRecords)
            list.resize(maxRecords);
    }
    static bool replaceFirst(QList<Record>& list, const Record& record)
    {
        auto it = std::find_if(list.begin(), list.end(), [&record](const Record& r) { return r.id == record.id; });
        if (it == list.end())
            return false;
        *it = record;
        return true;
    }

    void apply(std::function<void(QList<Record>&)> change)
    {
        change(m_store.records());
        if (!m_loaded)
            m_replay.append(std::move(change));
        Q_EMIT recordsChanged();
    }

    void startLoading()
    {
        platform::RecordArrayStorage& storage = m_store.storage();
        storage.migrate();
        auto result = std::make_shared<LoadResult>();
        m_load = result;
        m_pool->start([this, result, &storage] {
            const platform::RecordArrayStorage::StoredText stored = storage.read();
            if (stored.present) {
                platform::RecordArrayStorage::LoadReport report;
                const bool parsed = platform::RecordArrayStorage::decodeArray(
                    stored.bytes,
                    [&result](const QJsonObject& object) {
                        std::optional<Record> record = Record::fromJson(object);
                        if (!record)
                            return false;
                        result->records.append(std::move(*record));
                        return true;
                    },
                    report);
                if (!parsed)
                    storage.keepAside(stored.bytes, QStringLiteral("无法解析"));
                else if (report.rejected > 0)
                    storage.keepAside(stored.bytes,
                                      QString::number(report.rejected) + QStringLiteral(" 条记录无法读取"));
            }
            QMetaObject::invokeMethod(
                this,
                [this, result] {
                    if (!m_loaded)
                        applyLoad(*result);
                },
                Qt::QueuedConnection);
        });
    }

    void finishLoadNow()
    {
        m_pool->waitForDone();
        if (!m_loaded && m_load)
            applyLoad(*m_load);
    }

    void applyLoad(const LoadResult& result)
    {
        m_load.reset();
        QList<Record> list = result.records;
        for (const auto& change : std::as_const(m_replay))
            change(list);
        m_replay.clear();
        m_store.setRecords(std::move(list));
        m_loaded = true;
        Q_EMIT recordsChanged();
        Q_EMIT loaded();
        if (m_saveAfterLoad) {
            m_saveAfterLoad = false;
            m_store.scheduleSave();
        }
    }

    Clock m_clock;
    platform::RecordStore<Record> m_store;
    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<LoadResult> m_load;
    QList<std::function<void(QList<Record>&)>> m_replay;
    bool m_loaded = false;
    bool m_saveAfterLoad = false;
};

} // namespace tarno::meeting
