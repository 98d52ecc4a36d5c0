/*
 * Turns lists of profiles and scenario bindings into stored JSON arrays and reads them back.
 * Decoding goes element by element through each type's fromJson, so one bad record costs only
 * itself. ProfileListEncoder does the work of encodeProfiles for repeated saves: it matches each
 * profile against the entries of its last call and reuses the text of those unchanged. Both ways
 * of writing blank the API key first.
 */
#include "ai/AIRecordCoding.h"

#include "platform/RecordStore.h"

#include <QHash>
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
    // Of three elements with a bad second one, two records come back and complete is false; an
    // empty array is complete.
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
        // The loop variable is a copy, so the caller's profile keeps its key.
        p.apiKey.clear();
        array.append(p.toJson());
    }
    return platform::RecordArrayStorage::encodeArray(array);
}

QByteArray ProfileListEncoder::encode(const QList<AIServiceProfile>& profiles)
{
    // Where each profile of the last list was, looked up only when a
    // profile is not where it was before (a list reordered, one removed).
    QHash<QUuid, qsizetype> previous;
    const auto keptEntry = [&](qsizetype i) -> const Entry* {
        const AIServiceProfile& p = profiles.at(i);
        if (i < m_entries.size() && m_entries.at(i).profile.id == p.id)
            return m_entries.at(i).profile == p ? &m_entries.at(i) : nullptr;
        // Filled at the first profile that has moved, at most once per call unless the last list
        // was empty.
        if (previous.isEmpty()) {
            previous.reserve(m_entries.size());
            for (qsizetype j = 0; j < m_entries.size(); ++j)
                previous.insert(m_entries.at(j).profile.id, j);
        }
        const auto found = previous.constFind(p.id);
        if (found == previous.constEnd() || !(m_entries.at(*found).profile == p))
            return nullptr;
        return &m_entries.at(*found);
    };

    // A compact array is its compact elements between brackets, separated
    // by commas.
    QList<Entry> entries;
    entries.reserve(profiles.size());
    QByteArray out;
    // Only a size guess: the first old record plus 16 bytes for each profile, and two for the
    // brackets.
    out.reserve((m_entries.isEmpty() ? 0 : m_entries.first().record.size() + 16) * profiles.size() + 2);
    out.append('[');
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        Entry entry;
        if (const Entry* kept = keptEntry(i)) {
            entry = *kept;
        } else {
            AIServiceProfile written = profiles.at(i);
            written.apiKey.clear();
            // The profile is kept with its key because keptEntry compares whole profiles; a
            // blanked copy would never equal a keyed one.
            entry.profile = profiles.at(i);
            entry.record = QJsonDocument(written.toJson()).toJson(QJsonDocument::Compact);
        }
        if (i > 0)
            out.append(',');
        out.append(entry.record);
        entries.append(std::move(entry));
    }
    out.append(']');
    // Replaced only after the loop, since keptEntry returns pointers into the old entries.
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
