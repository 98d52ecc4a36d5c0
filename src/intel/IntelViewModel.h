/*
 * Holds what the intel screen shows, next to the store, preferences and AI service it works with,
 * which are borrowed by reference. Views read the state through getters and learn of changes by
 * signals; only generationFinished carries a value, so after a change signal a listener reads the
 * getter again. Keywords come from an extraction service the object owns.
 */
#pragma once

#include "intel/IntelChatMessage.h"
#include "intel/IntelEntry.h"
#include "intel/IntelTab.h"
#include "intel/KeywordExtractionService.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::intel {

// Named only, since this header holds them by reference; code that calls into them needs their own
// headers.
class IntelAIService;
class IntelStore;

// The state of the intel screen: the selected day's entries, the history
// filters, the calendar's months, the chat, and the day's automatic
// generation. Results of a generation or a chat edit reach the store even
// when this object is gone by then. GUI thread.
class IntelViewModel final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The store, preferences and service must outlive every request; `now`
    // defaults to the real time.
    IntelViewModel(IntelStore& store, preferences::UserPreferences& preferences, IntelAIService& service,
                   Clock now = {}, QObject* parent = nullptr);
    ~IntelViewModel() override;

    QDateTime now() const;

    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime& date);
    // A reference to the live list, not a snapshot: code that iterates while calling something
    // that may change the entries should take a copy first, which is cheap as QList shares its
    // data until one side is modified.
    const QList<IntelEntry>& entries() const { return m_entries; }
    bool isLoadingTodayAutoIntel() const { return m_loading; }
    QString chatInput() const { return m_chatInput; }
    void setChatInput(const QString& text);
    const QList<IntelChatMessage>& chatMessages() const { return m_chatMessages; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // The selection is a whole entry held by value, not an index into entries(), so replacing or
    // shrinking that list does not by itself change or clear it.
    const std::optional<IntelEntry>& selectedEntry() const { return m_selectedEntry; }
    void setSelectedEntry(const std::optional<IntelEntry>& entry);
    IntelTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(IntelTab tab);
    QString historySearchText() const { return m_historySearchText; }
    void setHistorySearchText(const QString& text);
    double chatSectionHeight() const { return m_chatSectionHeight; }
    void setChatSectionHeight(double height);
    double inputFieldHeight() const { return m_inputFieldHeight; }
    void setInputFieldHeight(double height);
    std::optional<QString> selectedKeyword() const { return m_selectedKeyword; }
    void setSelectedKeyword(const std::optional<QString>& keyword);
    const QList<QDateTime>& calendarDisplayMonths() const { return m_calendarDisplayMonths; }

    bool hasCheckedTodayIntel() const { return m_hasCheckedTodayIntel; }
    // This flag has no change signal, so code that depends on it has to ask for it.
    void setHasCheckedTodayIntel(bool value) { m_hasCheckedTodayIntel = value; }

    void loadEntries();
    void checkAndGenerateTodayIntel();
    void deleteEntry(const QUuid& id);
    void setupCalendarMonths();
    void showNextMonths();
    void showPreviousMonths();
    QHash<QString, int> keywordFrequency(const QDateTime& from, const QDateTime& to) const;
    QHash<QString, int> displayedKeywordFrequency() const;
    bool hasIntel(const QDateTime& date) const;
    QList<IntelEntry> historyEntries() const;

    void sendChatMessage();

    // The first instant of the month of `date`, local time.
    static QDateTime monthStart(const QDateTime& date);

Q_SIGNALS:
    void selectedDateChanged();
    void entriesChanged();
    void isLoadingTodayAutoIntelChanged();
    void chatInputChanged();
    void chatMessagesChanged();
    void errorMessageChanged();
    void selectedEntryChanged();
    void selectedTabChanged();
    void historySearchTextChanged();
    void chatSectionHeightChanged();
    void inputFieldHeightChanged();
    void selectedKeywordChanged();
    void calendarDisplayMonthsChanged();
    // A generation has ended, stored or failed.
    void generationFinished(bool succeeded);
    // A chat request has been answered or has failed.
    void chatReplyArrived();

private:
    void generateTodayIntel();
    void processChatMessage(const QString& text);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString>& message);
    void appendChatMessage(IntelChatMessage::ChatRole role, const QString& content);
    void setCalendarDisplayMonths(QList<QDateTime> months);

    IntelStore& m_store;
    preferences::UserPreferences& m_preferences;
    IntelAIService& m_service;
    // Default-constructed, so it uses the shared lexicon: building this object starts that load if
    // nothing has yet, without waiting for it; the first extraction waits. Its const methods write
    // to a cache of extracted keywords, so constness does not make them fit for several threads.
    KeywordExtractionService m_keywords;
    // Must hold a callable by the time it is used: calling an empty std::function throws.
    Clock m_now;

    // Null and invalid until assigned, as a default QDateTime is.
    QDateTime m_selectedDate;
    QList<IntelEntry> m_entries;
    bool m_loading = false;
    QString m_chatInput;
    QList<IntelChatMessage> m_chatMessages;
    std::optional<QString> m_errorMessage;
    std::optional<IntelEntry> m_selectedEntry;
    IntelTab m_selectedTab = IntelTab::today;
    QString m_historySearchText;
    double m_chatSectionHeight = 200;
    double m_inputFieldHeight = 60;
    std::optional<QString> m_selectedKeyword;
    QList<QDateTime> m_calendarDisplayMonths;
    bool m_hasCheckedTodayIntel = false;
};

} // namespace tarno::intel
