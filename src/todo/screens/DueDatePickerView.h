#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QDateTimeEdit;
class QPushButton;

namespace tarno::todo {

// Edits a due date with or without its time of day; "ok" reports the date
// (its start of day without the time), "clear" reports none.
class DueDatePickerView final : public QWidget
{
    Q_OBJECT

public:
    using OnSelect = std::function<void(const std::optional<QDateTime>&)>;
    DueDatePickerView(const std::optional<QDateTime>& selectedDate, OnSelect onSelect, QWidget* parent = nullptr);

    QDateTimeEdit* dateEdit() const { return m_edit; }
    QCheckBox* includeTime() const { return m_hasTime; }
    QPushButton* clearButton() const { return m_clear; }
    QPushButton* okButton() const { return m_ok; }
    // What "ok" reports now.
    QDateTime chosenDate() const;

private:
    void showParts();

    QDateTimeEdit* m_edit;
    QCheckBox* m_hasTime;
    QPushButton* m_clear;
    QPushButton* m_ok;
};

} // namespace tarno::todo
