#pragma once

#include "platform/JsonNumberTexts.h"
#include "platform/RecordStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarno::platform {

// The load and save path of RecordArrayStorage for records whose numbers
// must not pass through double: the decoder gets each stored object with
// the source text of its number members, and the encoder writes members
// from number text. Keep-aside, ordered debounced saves and the flush at
// quit stay the storage's.
struct ExactRecordArray final
{
    using Decoder = std::function<bool(const QJsonObject&, const NumberTexts&)>;
    // Number members written from their text, in order.
    using NumberMembers = QList<std::pair<QString, QByteArray>>;
    // Told the number of stored elements before the first is decoded.
    using Expect = std::function<void(qsizetype)>;

    // RecordArrayStorage::load() with this decoder.
    static RecordArrayStorage::LoadReport load(RecordArrayStorage& storage, const Decoder& decode,
                                               const Expect& expect = {});
    // RecordArrayStorage::decodeArray() with each object's number texts.
    static bool decodeArray(const QByteArray& bytes, const Decoder& decode, RecordArrayStorage::LoadReport& report,
                            const Expect& expect = {});
    // The compact text of an object with further number members written as
    // their texts stand (each must be a JSON number token).
    static QByteArray encodeObject(const QJsonObject& object, const NumberMembers& numbers);
};

struct ExactJson
{
    QJsonObject object;
    ExactRecordArray::NumberMembers numbers;
};

// A record type stored through ExactRecordStore has
//   ExactJson toExactJson() const;
//   static std::optional<Record> fromJson(const QJsonObject&, const NumberTexts&);
template <class Record>
concept ExactStoredRecord = requires(const Record& r, const QJsonObject& o, const NumberTexts& n)
{
    {
        Record::fromJson(o, n)
        } -> std::same_as<std::optional<Record>>;
    {
        r.toExactJson()
        } -> std::same_as<ExactJson>;
};

// RecordStore for ExactStoredRecord types.
template <ExactStoredRecord Record> class ExactRecordStore final
{
public:
    ExactRecordStore(DefaultsStore& defaults, QString key, std::chrono::milliseconds debounce, QString logType)
        : m_storage(
              std::make_unique<RecordArrayStorage>(defaults, std::move(key), debounce, std::move(logType)))
    {
        m_storage->setSnapshotter([this] { return snapshot(); });
    }
    ~ExactRecordStore()
    {
        m_storage->flush();
        m_storage->setSnapshotter({});
    }

    ExactRecordStore(const ExactRecordStore&) = delete;
    ExactRecordStore& operator=(const ExactRecordStore&) = delete;

    RecordArrayStorage::LoadReport load()
    {
        QList<Record> loaded;
        const auto report = ExactRecordArray::load(
            *m_storage,
            [&loaded](const QJsonObject& object, const NumberTexts& numbers) {
                std::optional<Record> record = Record::fromJson(object, numbers);
                if (!record)
                    return false;
                loaded.append(std::move(*record));
                return true;
            },
            [&loaded](qsizetype count) { loaded.reserve(count); });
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

    static QByteArray encode(const QList<Record>& records)
    {
        QByteArray out("[");
        for (const Record& record : records) {
            if (out.size() > 1)
                out.append(',');
            const ExactJson json = record.toExactJson();
            out.append(ExactRecordArray::encodeObject(json.object, json.numbers));
        }
        out.append(']');
        return out;
    }

private:
    RecordArrayStorage::Snapshot snapshot() const
    {
        return [records = m_records]() mutable -> std::optional<QByteArray> {
            const QList<Record> own(records.cbegin(), records.cend());
            records = QList<Record>();
            return encode(own);
        };
    }

    QList<Record> m_records;
    std::unique_ptr<RecordArrayStorage> m_storage;
};

} // namespace tarno::platform
