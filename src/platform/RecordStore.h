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

// Keeps one record array in the defaults store: the UTF-8 bytes of a compact
// JSON array as a data value under its key. Saves are debounced (a zero delay
// saves at once), run on this object's thread one after another, so a newer
// snapshot is never overwritten by an older one, and pending ones are written
// when the application quits and when this object is destroyed.
// A stored value that does not decode, wholly or in one record, is copied to
// "<key>.unreadable" before anything can overwrite it; the records that do
// decode still load.
class RecordArrayStorage final : public QObject
{
    Q_OBJECT

public:
    // Encodes the current records; none means "do not write this time".
    using Encoder = std::function<std::optional<QByteArray>()>;
    // Takes one stored object; false when it does not decode.
    using Decoder = std::function<bool(const QJsonObject&)>;

    struct LoadReport
    {
        bool present = false;   // something was stored under the key
        int loaded = 0;         // records accepted
        int rejected = 0;       // records that did not decode
        bool keptAside = false; // the stored value was copied to unreadableKey()
    };

    // logType names the owner in log lines ("CommonMistakeManager").
    RecordArrayStorage(DefaultsStore& defaults, QString key, std::chrono::milliseconds debounce,
                       QString logType, QObject* parent = nullptr);
    ~RecordArrayStorage() override;

    RecordArrayStorage(const RecordArrayStorage&) = delete;
    RecordArrayStorage& operator=(const RecordArrayStorage&) = delete;

    QString key() const { return m_key; }
    QString unreadableKey() const { return unreadableKeyFor(m_key); }
    DefaultsStore& defaults() const { return m_defaults; }
    // The delay before the real timer, as given (TimeScale applies on top).
    std::chrono::milliseconds debounce() const { return m_debounce; }

    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }

    // Hands every stored object to decode, in stored order.
    LoadReport load(const Decoder& decode);

    // Saves after the debounce delay from the last call, or at once when the
    // delay is zero.
    void scheduleSave();
    // Saves now and drops a pending save. False when nothing was written.
    bool saveNow();
    // Writes a pending save now; does nothing when none is pending.
    void flush();
    bool isSavePending() const { return m_pending; }

    // The stored bytes of an array of objects.
    static QByteArray encodeArray(const QJsonArray& array);
    static QString unreadableKeyFor(const QString& key) { return key + QStringLiteral(".unreadable"); }
    // Copies a stored value that did not decode to unreadableKeyFor(key) and
    // logs a warning that says why, for stores that read their keys themselves.
    static void keepAside(DefaultsStore& defaults, const QString& key, const QByteArray& raw,
                          QStringView logType, const QString& why);

private:

    DefaultsStore& m_defaults;
    QString m_key;
    std::chrono::milliseconds m_debounce;
    QString m_logType;
    Encoder m_encoder;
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

// The records of one store in memory, kept in the defaults through
// RecordArrayStorage. The owner changes the list, then calls scheduleSave()
// or saveNow(); the save encodes the list as it is when it runs.
template <StoredRecord Record> class RecordStore final
{
public:
    // Lives on the thread that creates it.
    RecordStore(DefaultsStore& defaults, QString key, std::chrono::milliseconds debounce, QString logType)
        : m_storage(
              std::make_unique<RecordArrayStorage>(defaults, std::move(key), debounce, std::move(logType)))
    {
        m_storage->setEncoder([this] { return encode(); });
    }
    ~RecordStore()
    {
        m_storage->flush();
        m_storage->setEncoder({});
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
    bool saveNow() { return m_storage->saveNow(); }
    void flush() { m_storage->flush(); }
    RecordArrayStorage& storage() { return *m_storage; }

private:
    std::optional<QByteArray> encode() const
    {
        QJsonArray array;
        for (const Record& record : m_records) {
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

    QList<Record> m_records;
    std::unique_ptr<RecordArrayStorage> m_storage;
};

} // namespace tarno::platform
