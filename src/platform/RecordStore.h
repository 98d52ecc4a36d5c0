#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QTimer;

namespace tarno::platform {

class DefaultsStore;

// The JSON forms shared by every stored record: dates are seconds since
// 2001-01-01 00:00:00 UTC with their fraction (kept to the millisecond of
// QDateTime), identifiers the 36-character UUID text in upper case.
struct RecordCodec final
{
    // 2001-01-01 00:00:00 UTC in Unix seconds.
    static constexpr qint64 kReferenceEpoch = 978307200;

    static double encodeDate(const QDateTime& date);
    // A JSON number; anything else, or a date out of range, is none.
    static std::optional<QDateTime> decodeDate(const QJsonValue& value);
    static QString encodeUuid(const QUuid& id);
    // The canonical 36-character form in either case; braces are refused.
    static std::optional<QUuid> decodeUuid(const QJsonValue& value);

    // Required fields: none when the key is missing or holds another type.
    static std::optional<QString> stringField(const QJsonObject& object, const QString& key);
    // Integral numbers (also a double with no fraction) within 64 bits.
    static std::optional<qint64> integerField(const QJsonObject& object, const QString& key);
    static std::optional<double> numberField(const QJsonObject& object, const QString& key);
    static std::optional<bool> boolField(const QJsonObject& object, const QString& key);
    static std::optional<QDateTime> dateField(const QJsonObject& object, const QString& key);
    static std::optional<QUuid> uuidField(const QJsonObject& object, const QString& key);
    // Optional fields are left out when absent; a null reads as absent too.
    static bool isAbsent(const QJsonObject& object, const QString& key);
};

class AtomicFileWriter;

// Keeps one record list as its own file, "<key>.json" in the defaults'
// records folder (0700; the file 0600): the compact JSON text of the list.
// Saves are debounced (a zero delay saves at once); each save takes a
// snapshot on this object's thread and hands it to the file's writer, which
// encodes and writes it on its own thread, in order, so a newer snapshot is
// never overwritten by an older one. Pending saves are written when the
// application quits and when this object is destroyed.
// A file that does not decode, wholly or in one record, is copied to
// "<key>.unreadable.json" before anything can overwrite it; the records that
// do decode still load. A list an older version left inside the defaults
// moves to its file on load, and leaves the defaults only once the file is
// on disk.
class RecordArrayStorage final : public QObject
{
    Q_OBJECT

public:
    // Runs on the writer's thread: the bytes to store, or none for "do not
    // write this time".
    using Snapshot = std::function<std::optional<QByteArray>()>;
    // Runs on this object's thread and captures what Snapshot encodes.
    using Snapshotter = std::function<Snapshot()>;
    // Takes one stored object; false when it does not decode.
    using Decoder = std::function<bool(const QJsonObject&)>;

    struct LoadReport
    {
        bool present = false;   // something was stored under the key
        int loaded = 0;         // records accepted
        int rejected = 0;       // records that did not decode
        bool keptAside = false; // the stored text was copied to unreadablePath()
        bool migrated = false;  // the list came out of the defaults file
    };

    // What the file held when read.
    struct StoredText
    {
        bool present = false;
        QByteArray bytes;
    };

    // logType names the owner in log lines ("CommonMistakeManager").
    RecordArrayStorage(DefaultsStore& defaults, QString key, std::chrono::milliseconds debounce,
                       QString logType, QObject* parent = nullptr);
    ~RecordArrayStorage() override;

    RecordArrayStorage(const RecordArrayStorage&) = delete;
    RecordArrayStorage& operator=(const RecordArrayStorage&) = delete;

    QString key() const { return m_key; }
    QString filePath() const { return m_path; }
    QString unreadablePath() const { return m_unreadablePath; }
    DefaultsStore& defaults() const { return m_defaults; }
    // The delay before the real timer, as given (TimeScale applies on top).
    std::chrono::milliseconds debounce() const { return m_debounce; }

    void setSnapshotter(Snapshotter snapshotter) { m_snapshotter = std::move(snapshotter); }

    // migrate(), read(), then every stored object to decode, in stored
    // order, keeping the text aside when it does not decode whole.
    LoadReport load(const Decoder& decode);

    // The steps of load() for owners that decode elsewhere.
    // Moves what an older version kept under the key in the defaults to the
    // files; this object's thread. True when something moved. A list that
    // cannot move stays in the defaults, read() answers with it, and it
    // leaves the defaults once a save reaches the file.
    bool migrate(LoadReport* report = nullptr);
    // The file as it is once the writes handed over before are done; any
    // thread.
    StoredText read() const;
    // Copies raw to unreadablePath() and logs a warning that says why; any
    // thread.
    void keepAside(const QByteArray& raw, const QString& why) const;
    // Hands every object of a stored array to decode; false when the text is
    // no JSON array. Any thread.
    static bool decodeArray(const QByteArray& bytes, const Decoder& decode, LoadReport& report);
    // For an array whose whole text does not read: each element read on its
    // own, so that one that does not (a number beyond a double, a bad escape,
    // a broken bracket) costs only itself. `read` gets the element's value
    // and its text as a one-element array. False when the text does not
    // open an array. Any thread.
    using ElementReader = std::function<bool(const QJsonValue& element, const QByteArray& asArray)>;
    static bool decodeEachElement(const QByteArray& bytes, const ElementReader& read, LoadReport& report,
                                  const std::function<void(qsizetype)>& expect = {});

    // Saves after the debounce delay from the last call, or at once when the
    // delay is zero.
    void scheduleSave();
    // Hands a snapshot to the writer now and drops a pending save.
    void saveNow();
    // Hands over this snapshot instead of the snapshotter's.
    void submit(Snapshot snapshot);
    // Hands over a pending save and waits until everything handed over is on
    // disk (trying a failed write once more); false when it is not.
    bool flush();
    // A debounced save waits for its delay.
    bool isSavePending() const { return m_pending; }
    // Snapshots handed over whose write has not ended.
    int writesInFlight() const;

    // The bytes of an array of objects.
    static QByteArray encodeArray(const QJsonArray& array);
    static QString fileNameFor(const QString& key) { return key + QStringLiteral(".json"); }
    static QString unreadableFileNameFor(const QString& key)
    {
        return key + QStringLiteral(".unreadable.json");
    }
    // Where older versions kept a value that did not decode, in the defaults
    // (the AI records still do).
    static QString unreadableKeyFor(const QString& key) { return key + QStringLiteral(".unreadable"); }

Q_SIGNALS:
    // After a snapshot handed over has ended: on disk when written is true.
    void saved(bool written);

private:
    DefaultsStore& m_defaults;
    QString m_key;
    QString m_path;
    QString m_unreadablePath;
    std::chrono::milliseconds m_debounce;
    QString m_logType;
    std::shared_ptr<AtomicFileWriter> m_writer;
    std::shared_ptr<std::atomic<int>> m_inFlight;
    Snapshotter m_snapshotter;
    // The list that could not move out of the defaults.
    std::optional<QByteArray> m_unmoved;
    QTimer* m_timer = nullptr;
    bool m_pending = false;
};

// A record type stored through RecordStore has
//   QJsonObject toJson() const;   (or std::optional<QJsonObject> when encoding can fail)
//   static std::optional<Record> fromJson(const QJsonObject&);
template <class Record>
concept StoredRecord = requires(const Record& r, const QJsonObject& o)
{
    {
        Record::fromJson(o)
        } -> std::same_as<std::optional<Record>>;
    r.toJson();
};

// The records of one store in memory, kept in their file through
// RecordArrayStorage. The owner changes the list, then calls scheduleSave()
// or saveNow(); the save takes the list as it is when it runs (a shared copy)
// and encodes it on the writer's thread.
template <StoredRecord Record> class RecordStore final
{
public:
    // Lives on the thread that creates it.
    RecordStore(DefaultsStore& defaults, QString key, std::chrono::milliseconds debounce, QString logType)
        : m_storage(
              std::make_unique<RecordArrayStorage>(defaults, std::move(key), debounce, std::move(logType)))
    {
        m_storage->setSnapshotter([this] { return snapshot(); });
    }
    ~RecordStore()
    {
        m_storage->flush();
        m_storage->setSnapshotter({});
    }

    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Replaces the records in memory with the stored ones.
    RecordArrayStorage::LoadReport load()
    {
        QList<Record> loaded;
        const auto report = m_storage->load([&loaded](const QJsonObject& object) {
            std::optional<Record> record = Record::fromJson(object);
            if (!record)
                return false;
            loaded.append(std::move(*record));
            return true;
        });
        m_records = std::move(loaded);
        return report;
    }

    const QList<Record>& records() const { return m_records; }
    QList<Record>& records() { return m_records; }
    void setRecords(QList<Record> records) { m_records = std::move(records); }

    void scheduleSave() { m_storage->scheduleSave(); }
    void saveNow() { m_storage->saveNow(); }
    bool flush() { return m_storage->flush(); }
    RecordArrayStorage& storage() { return *m_storage; }

    static std::optional<QByteArray> encode(const QList<Record>& records)
    {
        QJsonArray array;
        for (const Record& record : records) {
            if constexpr (std::is_same_v<std::decay_t<decltype(record.toJson())>, QJsonObject>) {
                array.append(record.toJson());
            } else {
                std::optional<QJsonObject> object = record.toJson();
                if (!object)
                    return std::nullopt;
                array.append(*object);
            }
        }
        return RecordArrayStorage::encodeArray(array);
    }

private:
    RecordArrayStorage::Snapshot snapshot() const
    {
        return [records = m_records]() mutable {
            // Copied out first, so a change made while this encodes need not
            // copy the whole list on the owner's thread.
            const QList<Record> own(records.cbegin(), records.cend());
            records = QList<Record>();
            return encode(own);
        };
    }

    QList<Record> m_records;
    std::unique_ptr<RecordArrayStorage> m_storage;
};

} // namespace tarno::platform
