#pragma once

#include "expense/ExpenseItemEdit.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarno::expense {

class ExpenseViewModel;

// The sheet that corrects one item: amount, type, category, note and date.
// Save writes the changed copy through the store; both buttons close it.
class EditExpenseItemView final : public QDialog
{
    Q_OBJECT

public:
    EditExpenseItemView(const ExpenseItem& item, ExpenseViewModel& viewModel, QWidget* parent = nullptr);

    QLineEdit* amountField() const { return m_amount; }
    // Says why a typed amount cannot be saved; hidden otherwise.
    QLabel* amountProblemLabel() const { return m_amountProblem; }
    QToolButton* typeButton(ExpenseType type) const;
    QComboBox* categoryPicker() const { return m_category; }
    QPlainTextEdit* noteField() const { return m_note; }
    QDateTimeEdit* dateField() const { return m_date; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    const ExpenseItemEdit& edit() const { return m_edit; }

    void saveChanges();
    void cancelEditing();
    void reject() override;

private:
    void changeType(ExpenseType type);
    void fillCategories();
    void amountChanged();

    ExpenseViewModel& m_viewModel;
    ExpenseItemEdit m_edit;
    QLineEdit* m_amount;
    QLabel* m_amountProblem;
    QList<QToolButton*> m_typeButtons;
    QComboBox* m_category;
    QPlainTextEdit* m_note;
    QDateTimeEdit* m_date;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace tarno::expense
