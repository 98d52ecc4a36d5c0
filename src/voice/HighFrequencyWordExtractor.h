#pragma once

#include "platform/RecordStore.h"
#include "voice/HighFrequencyWord.h"
#include "voice/VoiceInputHistoryItem.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::voice {

// Finds the words the user dictates most often: on request it cuts every
// history text into tokens at punctuation and white space (no dictionary
// segmentation: a run of Chinese between two marks is one token), keeps the
// tokens seen at least 3 times, at most 500, most frequent first, and keeps
// them in the record file "highFrequencyWords.json". promptText() renders the
// 50 most frequent for the AI's system prompt. An extraction runs on this
// object's thread (the GUI thread) in steps, yielding every 100 records.
class HighFrequencyWordExtractor final : public QObject
{
    Q_OBJECT

public:
    static QString storageKey() { return QStringLiteral("highFrequencyWords"); }
    static constexpr int minFrequency = 3;
    static constexpr int minWordLength = 2;
    static constexpr int maxWordLength = 20;
    static constexpr int maxWords = 500;
    static constexpr int promptWords = 50;

    using WordCount = QPair<QString, qint64>;

    // Loads at once.
    explicit HighFrequencyWordExtractor(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ~HighFrequencyWordExtractor() override;

    // The program's extractor over DefaultsStore::standard(); made on first use.
    static HighFrequencyWordExtractor& shared();

    const QList<HighFrequencyWord>& highFrequencyWords() const { return m_store.records(); }
    // Replaces the result (the management view clears it this way); call
    // save() to keep it.
    void setHighFrequencyWords(QList<HighFrequencyWord> words);
    bool isExtracting() const { return m_isExtracting; }
    QString extractionProgress() const { return m_extractionProgress; }

    // Replaces the result by a new extraction over records; done runs when
    // it has ended. While one runs, a second call changes nothing and done
    // runs at once.
    void extractHighFrequencyWords(QList<VoiceInputHistoryItem> records, std::function<void()> done = {});

    QString promptText() const;
    void save();
    void load();

    // The tokens of one text, in text order.
    QStringList tokenizeForWordFrequency(const QString& text) const;
    // Whether a token is counted: 2 to 20 characters, not all digits, at
    // least one letter, digit or CJK ideograph.
    static bool isCountedToken(const QString& token);
    // Stable, by count, highest first.
    static void sortWordCountsByFrequency(QList<WordCount>& counts);

Q_SIGNALS:
    void highFrequencyWordsChanged();
    void isExtractingChanged(bool extracting);
    void extractionProgressChanged(const QString& progress);

private:
    struct Run;
    class Patterns;

    void countFrom(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run);
    void setExtracting(bool extracting);
    void setProgress(const QString& progress);

    platform::RecordStore<HighFrequencyWord> m_store;
    std::unique_ptr<Patterns> m_patterns;
    bool m_isExtracting = false;
    QString m_extractionProgress;
};

} // namespace tarno::voice
