#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "diary/DiaryViewModel.h"

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tarno {
class LazyRowList;
}

namespace tarno::diary {

class DiaryCalendarView;
class DiaryRow;
class EditDiaryEntryView;
class MessageLine;
class MoodFilterView;

// The diary's text box: it grows with its text from 50 to 120 high, and
// Return submits unless an input method is composing.
class DiaryInputEdit final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DiaryInputEdit(QWidget* parent = nullptr);

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void fitHeight();
    bool m_composing = false;
};

// The diary page: input with record and AI buttons and their messages, the
// mood filter, the list/calendar switch and the content, with the editor
// sheet. The view model outlives the page while it still has work running.
class DiaryView final : public QWidget
{
    Q_OBJECT

public:
    explicit DiaryView(QWidget* parent = nullptr);
    // A view model made elsewhere (tests); the page releases it when it goes.
    explicit DiaryView(DiaryViewModel* viewModel, QWidget* parent = nullptr);
    ~DiaryView() override;

    DiaryViewModel& viewModel() const { return *m_viewModel; }
    DiaryInputEdit* inputEdit() const { return m_input; }
    QToolButton* recordButton() const { return m_record; }
    QToolButton* aiButton() const { return m_ai; }
    MessageLine* errorLine() const { return m_error; }
    MessageLine* successLine() const { return m_success; }
    MoodFilterView* moodFilter() const { return m_filter; }
    QToolButton* listModeButton() const { return m_listMode; }
    QToolButton* calendarModeButton() const { return m_calendarMode; }
    // The cards built so far (those near the view), in list order.
    QList<DiaryRow*> rows() const;
    LazyRowList* list() const { return m_list; }
    DiaryCalendarView* calendar() const { return m_calendar; }
    EditDiaryEntryView* editor() const { return m_editor; }
    bool isShowingEmptyState() const;
    bool isShowingNoMatch() const;
    bool isShowingFilterBar() const;
    QToolButton* clearFiltersButton() const { return m_clearFilters; }

private:
    void build();
    void refresh();
    void refreshSoon();
    void updateList();
    QWidget* makeCard(int index, QWidget* parent);
    void syncEditor();

    QPointer<DiaryViewModel> m_viewModel;
    DiaryInputEdit* m_input = nullptr;
    QToolButton* m_record = nullptr;
    QToolButton* m_ai = nullptr;
    QWidget* m_aiSpinner = nullptr;
    MessageLine* m_error = nullptr;
    MessageLine* m_success = nullptr;
    MoodFilterView* m_filter = nullptr;
    QToolButton* m_listMode = nullptr;
    QToolButton* m_calendarMode = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_emptyState = nullptr;
    LazyRowList* m_list = nullptr;
    // The entries the list's cards were made from.
    QList<DiaryEntry> m_shown;
    QWidget* m_listHead = nullptr;
    QWidget* m_filterBar = nullptr;
    QLabel* m_filterMoodSymbol = nullptr;
    QLabel* m_filterSearchSymbol = nullptr;
    QToolButton* m_clearFilters = nullptr;
    QWidget* m_noMatch = nullptr;
    QWidget* m_calendarHost = nullptr;
    DiaryCalendarView* m_calendar = nullptr;
    EditDiaryEntryView* m_editor = nullptr;
    bool m_refreshQueued = false;
    // What the list shows was made from: the store as it was, these filters.
    struct ListFilter
    {
        std::optional<DiaryMood> mood;
        bool normalOnly = false;
        QString search;
        bool operator==(const ListFilter&) const = default;
    };
    bool m_listStale = true;
    std::optional<ListFilter> m_shownFilter;
    std::optional<bool> m_shownRecording;
    std::optional<bool> m_shownProcessing;
    int m_lastMode = -1;
};

} // namespace tarno::diary
