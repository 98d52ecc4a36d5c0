#pragma once

#include "correction/CommonMistake.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::correction {

// The user's dictionary of common mistakes, kept in the record file
// "commonMistakes.json" and handed to its writer at once after every change,
// and the switch (in the defaults) that turns its automatic correction on.
// applyCorrections replaces whole words, case-sensitively, entries of higher
// confidence first. GUI thread only.
class CommonMistakeManager : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // Reads the switch from defaults, which must outlive this object, and
    // the list from its file; writes nothing unless the stored list has to
    // be kept aside or moved out of the defaults.
    explicit CommonMistakeManager(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    CommonMistakeManager(platform::DefaultsStore& defaults, Clock clock, QObject* parent = nullptr);
    ~CommonMistakeManager() override;

    // The program's instance over DefaultsStore::standard(), made on first use.
    static CommonMistakeManager& shared();

    static QString storageKey();              // "commonMistakes"
    static QString enableAutoCorrectionKey(); // "commonMistakeEnableAutoCorrection"
    // Entries applied to one text at most.
    static constexpr int kMaxCandidates = 50;

    // In stored order; new entries are appended.
    virtual const QList<CommonMistake>& mistakes() const;
    virtual bool enableAutoCorrection() const;
    virtual void setEnableAutoCorrection(bool enabled);

    // Merges into the first entry with the same pair (frequency added,
    // confidence raised to the larger, lastUpdated now), or appends a new one.
    virtual void addMistake(const QString& wrong, const QString& correct, qint64 frequency,
                            double confidence);
    // Remove every entry with the given entry's id, or with any of their ids.
    virtual void deleteMistake(const CommonMistake& mistake);
    virtual void deleteMistakes(const QList<CommonMistake>& mistakes);
    // Replaces the entry with the same id by the given record; nothing when
    // there is none.
    virtual void updateMistake(const CommonMistake& mistake);

    // The text with the dictionary applied; unchanged while the switch is off.
    virtual QString applyCorrections(const QString& text);
    // By confidence, highest first; ties keep their stored order.
    virtual QList<CommonMistake> sortedMistakes();
    // Sum of the frequencies, held at the 64-bit limit.
    virtual qint64 totalFrequency() const;

Q_SIGNALS:
    // After the list changed; the file is written right after.
    void mistakesChanged();
    void enableAutoCorrectionChanged(bool enabled);

protected:
    virtual void saveMistakes();
    virtual void loadMistakes();

private:
    struct State;
    struct SortedEntry;

    void changed();
    const QList<SortedEntry>& sortedEntries();

    platform::DefaultsStore& m_defaults;
    Clock m_clock;
    bool m_enableAutoCorrection = false;
    std::unique_ptr<State> m_state;
};

} // namespace tarno::correction
