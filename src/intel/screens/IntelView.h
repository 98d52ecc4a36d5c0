#pragma once

#include "platform/screens/BusyIndicator.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tarno::chat {
class ChatTextEditor;
}

namespace tarno::intel {

class IntelViewModel;
class ResizableDivider;

// The intel screen: the date bar, today's list with its detail, the chat
// panel below them, and the history tab. Made anew on each selection; its
// view model lives as long as it does.
class IntelView final : public QWidget
{
    Q_OBJECT
public:
    explicit IntelView(QWidget* parent = nullptr);
    // Over a view model of the caller's (tests).
    explicit IntelView(IntelViewModel* viewModel, QWidget* parent = nullptr);
    ~IntelView() override;

    IntelViewModel& viewModel() const { return *m_viewModel; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void selectDate(const QDateTime& date);
    void refreshDateBar();
    void refreshList();
    void refreshDetail();
    void refreshChat();
    void refreshHistory();
    void refreshTab();
    void layoutChat();

    IntelViewModel* m_viewModel;
    QWidget* m_dateBar = nullptr;
    QDateEdit* m_dateEdit = nullptr;
    tarno::BusyIndicator* m_busy = nullptr;
    QLabel* m_busyText = nullptr;
    QLabel* m_error = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_count = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_emptyList = nullptr;
    QWidget* m_detail = nullptr;
    QLabel* m_detailPlaceholder = nullptr;
    QLabel* m_detailDate = nullptr;
    QLabel* m_detailSummary = nullptr;
    QLabel* m_detailBody = nullptr;
    QWidget* m_sources = nullptr;
    ResizableDivider* m_divider = nullptr;
    QWidget* m_chatPanel = nullptr;
    QListWidget* m_chatList = nullptr;
    chat::ChatTextEditor* m_input = nullptr;
    QPushButton* m_send = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_keywordChip = nullptr;
    QLabel* m_keywordText = nullptr;
    QListWidget* m_historyList = nullptr;
    QLabel* m_historyEmpty = nullptr;
};

} // namespace tarno::intel
