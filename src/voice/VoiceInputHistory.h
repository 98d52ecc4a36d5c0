#pragma once

#include "platform/RecordStore.h"
#include "voice/VoiceInputHistoryItem.h"

#include <QList>
#include <QObject>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::voice {

// Every dictation the push-to-talk pipeline inserted, newest first, at most
// 10000, kept as one JSON array in the record file "voiceInputHistory.json"
// and saved 2 s after the last change (and at quit). The older stored form
// without durations still loads: its records get a new id and duration 0,
// and the array is written back at once in the current form. Lives on the
// GUI thread.
class VoiceInputHistory final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxItems = 10000;
    // How many of the newest records the voice input page lists.
    static constexpr int displayLimit = 100;
    static QString storageKey() { return QStringLiteral("voiceInputHistory"); }
    static constexpr std::chrono::milliseconds saveDelay{2000};

    // Loads at once.
    explicit VoiceInputHistory(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ~VoiceInputHistory() override;

    // The program's history over DefaultsStore::standard(); made on first use.
    static VoiceInputHistory& shared();

    const QList<VoiceInputHistoryItem>& items() const { return m_store.records(); }

    // Ignores a text that is blank once trimmed; the text is kept untrimmed.
    void addItem(const QString& text, double duration, bool pasted = true);
    // Removes every record with the item's id.
    void deleteItem(const VoiceInputHistoryItem& item);
    // Empties the history and saves at once.
    void clearAll();

    double totalDurationMinutes() const;
    // Characters of all records (spaces U+0020 not counted).
    qint64 totalCharacterCount() const;
    // Characters per minute over the whole history; 0 without input time.
    qint64 averageCharactersPerMinute() const;

    void scheduleSave();
    void save();
    void load();
    bool isSavePending();

Q_SIGNALS:
    void itemsChanged();

private:
    platform::RecordStore<VoiceInputHistoryItem> m_store;
};

} // namespace tarno::voice
