#include "ai/AIRecordCoding.h"

#include "platform/RecordStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tarno::ai {
namespace {

template <class T> DecodedRecords<T> decodeArray(const QByteArray& data)
{
    DecodedRecords<T> out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        out.complete = false;
        return out;
    }
    for (const QJsonValue& element : doc.array()) {
        auto record = T::fromJson(element);
        if (record)
            out.records.append(std::move(record).value());
        else
            out.complete = false;
    }
    return out;
}

} // namespace

QByteArray encodeProfiles(const QList<AIServiceProfile>& profiles)
{
    QJsonArray array;
    for (AIServiceProfile p : profiles) {
        p.apiKey.clear();
        array.append(p.toJson());
    }
    return platform::RecordArrayStorage::encodeArray(array);
}

QByteArray ProfileListEncoder::encode(const QList<AIServiceProfile>& profiles)
{
    // A compact array is its compact elements between brackets, separated
    // by commas.
    QHash<QUuid, Entry> entries;
    entries.reserve(profiles.size());
    QByteArray out;
    out.reserve(qsizetype(m_entries.isEmpty() ? 0 : m_entries.begin()->record.size() + 1) * profiles.size() + 2);
    out.append('[');
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        AIServiceProfile p = profiles.at(i);
        p.apiKey.clear();
        QByteArray record;
        const auto kept = m_entries.constFind(p.id);
        if (kept != m_entries.constEnd() && kept->profile == p)
            record = kept->record;
        else
            record = QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact);
        if (i > 0)
            out.append(',');
        out.append(record);
        entries.insert(p.id, Entry{std::move(p), std::move(record)});
    }
    out.append(']');
    m_entries = std::move(entries);
    return out;
}

QByteArray encodeBindings(const QList<AIScenarioBinding>& bindings)
{
    QJsonArray array;
    for (const AIScenarioBinding& b : bindings)
        array.append(b.toJson());
    return platform::RecordArrayStorage::encodeArray(array);
}

DecodedRecords<AIServiceProfile> decodeProfiles(const QByteArray& data)
{
    return decodeArray<AIServiceProfile>(data);
}

DecodedRecords<AIScenarioBinding> decodeBindings(const QByteArray& data)
{
    return decodeArray<AIScenarioBinding>(data);
}

} // namespace tarno::ai
