#pragma once

#include "diary/DiaryEntry.h"

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarno::diary {

class DiaryViewModel;

// The sheet in which one entry's title, text, mood and date are corrected.
class EditDiaryEntryView final : public QDialog
{
    Q_OBJECT

public:
    EditDiaryEntryView(const DiaryEntry& entry, DiaryViewModel& viewModel, QWidget* parent = nullptr);

    bool canSave() const;
    void saveChanges();
    void cancelEditing();

    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* contentField() const { return m_content; }
    // Index 0 is "无", then the moods in order.
    QComboBox* moodPicker() const { return m_mood; }
    QDateTimeEdit* datePicker() const { return m_date; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void reject() override;

private:
    DiaryEntry m_entry;
    DiaryViewModel& m_viewModel;
    QLineEdit* m_title;
    QPlainTextEdit* m_content;
    QComboBox* m_mood;
    QDateTimeEdit* m_date;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace tarno::diary
