#pragma once

#include "expense/ExpenseRecords.h"
#include "platform/screens/RoundedPanel.h"

class QLabel;
class QToolButton;

namespace tarno {
class StateAnimation;
}

namespace tarno::expense {

class ExpenseViewModel;

// One item: type icon, "¥" and the amount, the category chip, the note and
// the date; pointing at it shows the edit and delete buttons.
class ExpenseRow final : public QWidget
{
    Q_OBJECT

public:
    ExpenseRow(const ExpenseItem& item, ExpenseViewModel& viewModel, QWidget* parent = nullptr);

    // The date in the locale's medium date and short time style.
    static QString dateText(const QDateTime& date, const QString& locale);

    const ExpenseItem& item() const { return m_item; }
    bool isHovered() const { return m_hovered; }
    // How far the hover look has come: 0 at rest, 1 hovered (the spring may
    // pass it).
    qreal hoverAmount() const;
    QToolButton* editButton() const { return m_edit; }
    QToolButton* deleteButton() const { return m_delete; }
    QLabel* amountLabel() const { return m_amount; }
    // The chip's name label; none without a category.
    QLabel* categoryLabel() const { return m_category; }
    QWidget* categoryChip() const { return m_chip; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* dateLabel() const { return m_date; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void showHover(qreal amount);
    void deleteItem();

    ExpenseItem m_item;
    ExpenseViewModel& m_viewModel;
    bool m_hovered = false;
    StateAnimation* m_hover = nullptr;
    RoundedPanel* m_background;
    QLabel* m_amount = nullptr;
    QWidget* m_chip = nullptr;
    QLabel* m_category = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_date = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace tarno::expense
