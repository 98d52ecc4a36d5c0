#pragma once

#include "ai/AIServiceManagementViewModel.h"
#include "ai/ProfileConnectionTester.h"
#include "ai/screens/AIProfileEditView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::ai {

// The profile management page: the list of profiles, the editor sheet, the
// delete confirmation and the connection test.
class AIServiceManagementView final : public QWidget
{
    Q_OBJECT

public:
    explicit AIServiceManagementView(preferences::UserPreferences& preferences, QWidget* parent = nullptr);

    AIServiceManagementViewModel& viewModel() { return m_vm; }
    ProfileConnectionTester& tester() { return m_tester; }
    // The open editor sheet and delete confirmation, if any.
    AIProfileEditView* editor() const { return m_editor; }
    QMessageBox* deleteAlert() const { return m_deleteAlert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void refreshFooter();
    void openEditor(bool open);
    void askToDelete();

    ProfileConnectionTester m_tester;
    AIServiceManagementViewModel m_vm;
    QStackedWidget* m_area;
    QWidget* m_rowHost;
    QVBoxLayout* m_rows;
    QLabel* m_keyStoreNotice;
    QWidget* m_resultRow;
    QLabel* m_resultText;
    QPushButton* m_edit;
    QPushButton* m_test;
    QPushButton* m_duplicate;
    QPointer<AIProfileEditView> m_editor;
    QPointer<QMessageBox> m_deleteAlert;
};

} // namespace tarno::ai
