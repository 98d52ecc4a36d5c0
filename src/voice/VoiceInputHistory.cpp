/*
 * Keeps the dictation records in m_store and works out the totals by a fresh pass over them on
 * each call. Construction loads the stored records. Later changes edit the list in place, emit
 * itemsChanged and then save: delayed after an add or delete, at once after a clear. Listeners
 * therefore see the new list before its save is requested.
 */
#include "voice/VoiceInputHistory.h"

#include "platform/DefaultsStore.h"
#include "voice/TextMetrics.h"

#include <cmath>

namespace tarno::voice {

VoiceInputHistory::VoiceInputHistory(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_store(defaults, storageKey(), saveDelay, QStringLiteral("VoiceInputHistory"))
{
    load();
}

VoiceInputHistory::~VoiceInputHistory() = default;

VoiceInputHistory& VoiceInputHistory::shared()
{
    // Never deleted, so its destructor does not run at program exit.
    static auto* history = new VoiceInputHistory(platform::DefaultsStore::standard());
    return *history;
}

void VoiceInputHistory::addItem(const QString& text, double duration, bool pasted)
{
    if (text.trimmed().isEmpty())
        return;
    // A duration JSON cannot hold would make every later save fail.
    if (!std::isfinite(duration))
        duration = 0;
    QList<VoiceInputHistoryItem>& items = m_store.records();
    items.prepend(
        VoiceInputHistoryItem{QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), duration, pasted});
    // New records go in front, so cutting the tail drops the oldest one.
    if (items.size() > maxItems)
        items.resize(maxItems);
    Q_EMIT itemsChanged();
    scheduleSave();
}

void VoiceInputHistory::deleteItem(const VoiceInputHistoryItem& item)
{
    const qsizetype removed =
        m_store.records().removeIf([&item](const VoiceInputHistoryItem& r) { return r.id == item.id; });
    // An unknown id emits no signal, though a save is still scheduled.
    if (removed > 0)
        Q_EMIT itemsChanged();
    scheduleSave();
}

void VoiceInputHistory::clearAll()
{
    m_store.records().clear();
    Q_EMIT itemsChanged();
    save();
}

double VoiceInputHistory::totalDurationMinutes() const
{
    double seconds = 0;
    for (const VoiceInputHistoryItem& item : items())
        seconds += item.duration;
    return seconds / 60.0;
}

qint64 VoiceInputHistory::totalCharacterCount() const
{
    qint64 characters = 0;
    for (const VoiceInputHistoryItem& item : items())
        characters += dictatedCharacterCount(item.text);
    return characters;
}

qint64 VoiceInputHistory::averageCharactersPerMinute() const
{
    const double minutes = totalDurationMinutes();
    // The negated test also catches NaN, and it keeps the division below from a zero divisor.
    // Otherwise the fraction is dropped: 250 characters in 90 s are 1.5 minutes, so 166.
    if (!(minutes > 0))
        return 0;
    return static_cast<qint64>(std::trunc(static_cast<double>(totalCharacterCount()) / minutes));
}

void VoiceInputHistory::scheduleSave()
{
    m_store.scheduleSave();
}

void VoiceInputHistory::save()
{
    m_store.saveNow();
}

bool VoiceInputHistory::isSavePending()
{
    return m_store.storage().isSavePending();
}

void VoiceInputHistory::load()
{
    QList<VoiceInputHistoryItem> loaded;
    bool converted = false;
    m_store.storage().load([&](const QJsonObject& object) {
        if (auto item = VoiceInputHistoryItem::fromJson(object)) {
            loaded.append(std::move(*item));
            return true;
        }
        // Tried only after the current form fails; an object that fits neither is left out of the
        // list.
        if (auto item = VoiceInputHistoryItem::fromLegacyJson(object)) {
            loaded.append(std::move(*item));
            converted = true;
            return true;
        }
        return false;
    });
    m_store.setRecords(std::move(loaded));
    Q_EMIT itemsChanged();
    // Converted records got random new ids, so they are written back now; otherwise the next load
    // would give them different ones.
    if (converted)
        m_store.saveNow();
}

} // namespace tarno::voice
