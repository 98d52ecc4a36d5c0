#pragma once

#include "platform/screens/BusyIndicator.h"

#include <QList>
#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tarno::chat {
class ChatTextEditor;
}

namespace tarno::intel {

class ChatBubble;
class HistoryIntelGrid;
class IntelDetailPane;
class IntelViewModel;
class ResizableDivider;
class ResizableInputDivider;
class ThreeMonthCalendarView;
class WordCloudContainerView;

// The intel screen: the date bar, today's list with its detail, the chat
// panel below them, and the history tab with its calendar, word cloud and
// cards. Made anew on each selection; its view model lives as long as it
// does.
class IntelView final : public QWidget
{
    Q_OBJECT
public:
    explicit IntelView(QWidget* parent = nullptr);
    // Over a view model of the caller's (tests).
    explicit IntelView(IntelViewModel* viewModel, QWidget* parent = nullptr);
    ~IntelView() override;

    IntelViewModel& viewModel() const { return *m_viewModel; }

    QDateEdit* dateEdit() const { return m_dateEdit; }
    QLabel* busyText() const { return m_busyText; }
    QLabel* errorLabel() const { return m_error; }
    QTabBar* tabBar() const { return m_tabs; }
    QLabel* countLabel() const { return m_count; }
    QListWidget* list() const { return m_list; }
    QWidget* emptyList() const { return m_emptyList; }
    IntelDetailPane* detailPane() const { return m_detail; }
    IntelDetailPane* historyDetailPane() const { return m_historyDetail; }
    ResizableDivider* divider() const { return m_divider; }
    QWidget* chatPanel() const { return m_chatPanel; }
    QList<ChatBubble*> chatBubbles() const;
    QScrollArea* chatScroll() const { return m_chatScroll; }
    chat::ChatTextEditor* inputEditor() const { return m_input; }
    ResizableInputDivider* inputDivider() const { return m_inputDivider; }
    QPushButton* sendButton() const { return m_send; }
    QLineEdit* searchField() const { return m_search; }
    QWidget* keywordChip() const { return m_keywordChip; }
    QLabel* keywordText() const { return m_keywordText; }
    ThreeMonthCalendarView* calendar() const { return m_calendar; }
    WordCloudContainerView* wordCloud() const { return m_wordCloud; }
    HistoryIntelGrid* historyGrid() const { return m_historyGrid; }
    QLabel* historyEmptyText() const { return m_historyEmptyText; }
    QWidget* historyEmpty() const { return m_historyEmpty; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildTodayPage();
    QWidget* buildChatPanel();
    QWidget* buildHistoryPage();
    void selectDate(const QDateTime& date);
    void refreshDateBar();
    void refreshList();
    void refreshGeneratingHint();
    void refreshChat();
    void refreshHistory();
    void refreshSelection();
    void refreshTab();
    void layoutChat();
    void fillHistory();

    IntelViewModel* m_viewModel;
    QWidget* m_dateBar = nullptr;
    QDateEdit* m_dateEdit = nullptr;
    tarno::BusyIndicator* m_busy = nullptr;
    QLabel* m_busyText = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_region = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_count = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_emptyList = nullptr;
    QLabel* m_emptyGenerating = nullptr;
    IntelDetailPane* m_detail = nullptr;
    ResizableDivider* m_divider = nullptr;
    QWidget* m_chatPanel = nullptr;
    QScrollArea* m_chatScroll = nullptr;
    QVBoxLayout* m_bubbles = nullptr;
    QList<ChatBubble*> m_bubbleList;
    bool m_scrollToEnd = false;
    chat::ChatTextEditor* m_input = nullptr;
    ResizableInputDivider* m_inputDivider = nullptr;
    QPushButton* m_send = nullptr;
    QScrollArea* m_historyScroll = nullptr;
    ThreeMonthCalendarView* m_calendar = nullptr;
    WordCloudContainerView* m_wordCloud = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_keywordChip = nullptr;
    QLabel* m_keywordText = nullptr;
    HistoryIntelGrid* m_historyGrid = nullptr;
    QWidget* m_historyEmpty = nullptr;
    QLabel* m_historyEmptyText = nullptr;
    QWidget* m_historySide = nullptr;
    IntelDetailPane* m_historyDetail = nullptr;
};

} // namespace tarno::intel
