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
