#pragma once

#include "correction/CommonMistake.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace tarno::correction {

class CommonMistakeManager;

// The state and actions of the common-mistake management screen: search,
// sort, the add and edit sheets and the list they produce. Every change of
// the dictionary goes through the manager. GUI thread only.
class CommonMistakeManagementViewModel final : public QObject
{
    Q_OBJECT

public:
    enum class SortOption
    {
        frequency,
        confidence,
        alphabetical
    };
    static QList<SortOption> allSortOptions();
    // "出现次数", "置信度", "字母顺序": also the picker's text, never translated.
    static QString rawValue(SortOption option);
    static std::optional<SortOption> sortOptionFromRaw(QStringView raw);

    // Milliseconds on a steady clock, for the list's short memo.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kMemoMilliseconds = 500;

    explicit CommonMistakeManagementViewModel(CommonMistakeManager& manager, QObject* parent = nullptr);
    CommonMistakeManagementViewModel(CommonMistakeManager& manager, Clock clock, QObject* parent = nullptr);

    CommonMistakeManager& mistakeManager() const { return m_manager; }

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    SortOption sortOption() const { return m_sortOption; }
    void setSortOption(SortOption option);
    bool enableAutoCorrection() const;
    void setEnableAutoCorrection(bool enabled);

    bool showAddDialog() const { return m_showAddDialog; }
    bool showEditDialog() const { return m_showEditDialog; }
    const std::optional<CommonMistake>& editingMistake() const { return m_editingMistake; }
    const QString& newWrong() const { return m_newWrong; }
    void setNewWrong(const QString& text);
    const QString& newCorrect() const { return m_newCorrect; }
    void setNewCorrect(const QString& text);
    // Both fields hold something (spaces count).
    bool canSave() const { return !m_newWrong.isEmpty() && !m_newCorrect.isEmpty(); }

    // The entries the list shows: matching the search, in the chosen order.
    QList<CommonMistake> filteredMistakes();
    qsizetype mistakeCount() const;
    qint64 totalFrequency() const;

    void openAddDialog();
    void saveAddDialog();
    void cancelAddDialog();
    void openEditDialog(const CommonMistake& mistake);
    void saveEditDialog();
    void cancelEditDialog();
    void deleteMistake(const CommonMistake& mistake);
    void clearAll();

    // 0.5 -> "50%".
    static QString confidenceText(double confidence);

Q_SIGNALS:
    // The shown list, the totals or the presence of entries may differ.
    void listChanged();
    void enableAutoCorrectionChanged(bool enabled);
    void dialogsChanged();
    void fieldsChanged();

private:
    void dropMemo();

    CommonMistakeManager& m_manager;
    Clock m_clock;
    QString m_searchText;
    bool m_showAddDialog = false;
    bool m_showEditDialog = false;
    std::optional<CommonMistake> m_editingMistake;
    QString m_newWrong;
    QString m_newCorrect;
    SortOption m_sortOption = SortOption::frequency;
    QList<CommonMistake> m_filteredMistakesCache;
    std::optional<qint64> m_lastCacheUpdate;
};

} // namespace tarno::correction
