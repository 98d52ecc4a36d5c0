#pragma once

#include "correction/CommonMistake.h"
#include "correction/CommonMistakeManagementViewModel.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tarno {
class LazyRowList;
}

namespace tarno::correction {

class AddMistakeDialog;
class CommonMistakeManager;
class CommonMistakeRow;
class EditMistakeDialog;

// The screen on which the user looks after the dictionary of common
// mistakes: totals, the auto-correction switch, search and sort, the list,
// and the add, edit, delete and clear actions. Deleting asks first.
class CommonMistakeManagementView final : public QWidget
{
    Q_OBJECT

public:
    using SortOption = CommonMistakeManagementViewModel::SortOption;
    enum class ListState
    {
        empty,
        noMatch,
        list
    };

    // Over CommonMistakeManager::shared().
    explicit CommonMistakeManagementView(QWidget* parent = nullptr);
    explicit CommonMistakeManagementView(CommonMistakeManager& manager, QWidget* parent = nullptr);
    ~CommonMistakeManagementView() override;

    CommonMistakeManagementViewModel& viewModel() { return m_model; }
    ListState listState() const;
    // The rows built so far; more are built as they come into view.
    QList<CommonMistakeRow*> rows() const;
    LazyRowList* list() const { return m_list; }
    // The open sheets and the open confirmation, or null.
    AddMistakeDialog* addDialog() const;
    EditMistakeDialog* editDialog() const;
    QMessageBox* confirmation() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void refreshStatistics();
    void refreshList();
    void syncDialogs();
    void confirmClearAll();
    void askToConfirm(const QString& text, const QString& destructiveText, std::function<void()> action);

    CommonMistakeManagementViewModel m_model;
    QLabel* m_count = nullptr;
    QLabel* m_total = nullptr;
    QCheckBox* m_switch = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QWidget* m_searchBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QComboBox* m_sortPicker = nullptr;
    QStackedWidget* m_listArea = nullptr;
    QWidget* m_emptyPanel = nullptr;
    QWidget* m_noMatchPanel = nullptr;
    LazyRowList* m_list = nullptr;
    QList<CommonMistake> m_shown;
    QPointer<AddMistakeDialog> m_addDialog;
    QPointer<EditMistakeDialog> m_editDialog;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace tarno::correction
