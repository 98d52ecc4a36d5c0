#include "platform/ExactRecordStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tarno::platform {

RecordArrayStorage::LoadReport ExactRecordArray::load(RecordArrayStorage& storage, const Decoder& decode,
                                                      const Expect& expect)
{
    // The steps of RecordArrayStorage::load() with the exact reader.
    RecordArrayStorage::LoadReport report;
    storage.migrate(&report);
    const RecordArrayStorage::StoredText stored = storage.read();
    if (!stored.present)
        return report;
    report.present = true;
    if (!decodeArray(stored.bytes, decode, report, expect)) {
        storage.keepAside(stored.bytes, QStringLiteral("无法解析"));
        report.keptAside = true;
    } else if (report.rejected > 0) {
        storage.keepAside(stored.bytes, QString::number(report.rejected) + QStringLiteral(" 条记录无法读取"));
        report.keptAside = true;
    }
    return report;
}

bool ExactRecordArray::decodeArray(const QByteArray& bytes, const Decoder& decode,
                                   RecordArrayStorage::LoadReport& report, const Expect& expect)
{
    const std::optional<ArrayNumberTexts> numbers = JsonNumberTexts::ofArray(bytes);
    QJsonParseError error{};
    const QJsonDocument doc = numbers ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
    if (!numbers || error.error != QJsonParseError::NoError || !doc.isArray() ||
        doc.array().size() != numbers->size())
        return RecordArrayStorage::decodeEachElement(
            bytes,
            [&decode](const QJsonValue& item, const QByteArray& asArray) {
                const std::optional<ArrayNumberTexts> one = JsonNumberTexts::ofArray(asArray);
                return one && one->size() == 1 && item.isObject() && decode(item.toObject(), one->element(0));
            },
            report, expect);
    const QJsonArray array = doc.array();
    if (expect)
        expect(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue item = array.at(i);
        if (item.isObject() && decode(item.toObject(), numbers->element(i)))
            ++report.loaded;
        else
            ++report.rejected;
    }
    return true;
}

QByteArray ExactRecordArray::encodeObject(const QJsonObject& object, const NumberMembers& numbers)
{
    QByteArray out = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (numbers.isEmpty())
        return out;
    out.chop(1); // the closing brace
    bool first = object.isEmpty();
    for (const auto& [key, text] : numbers) {
        if (!first)
            out.append(',');
        first = false;
        // The key's JSON text, escapes and all, out of a one-element array.
        const QByteArray quoted = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
        out.append(quoted.mid(1, quoted.size() - 2));
        out.append(':');
        out.append(text);
    }
    out.append('}');
    return out;
}

} // namespace tarno::platform
