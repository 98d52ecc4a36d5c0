#pragma once

#include "expense/ExpenseRecords.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::expense {

class ExpenseStore;

// The editor's form values over the item it opened with, and the rules that
// turn them into the saved copy.
struct ExpenseItemEdit
{
    ExpenseItem item;
    QString locale;
    // The amount text the form opened with: the item's two-digit form.
    QString openingAmountText;
    QString amountText;
    ExpenseType type = ExpenseType::expense;
    QUuid categoryId;
    QString note;
    QDateTime date;

    ExpenseItemEdit(const ExpenseItem& item, const QString& locale);

    // The amount to save: the item's own exact amount while the text is
    // still the opening one, else the parsed text; none unless above zero
    // and within the range an item can keep.
    std::optional<Decimal> amount() const;
    // The message for a text that reads as a number the item cannot keep;
    // none for every other text.
    std::optional<QString> amountProblem() const;
    bool canSave() const { return amount().has_value(); }
    // The type changes and the category follows to the first category of
    // that type in stored order, if there is one.
    void changeType(ExpenseType newType, const ExpenseStore& store);
    // The copy to store, stamped `now`; none while the amount is invalid.
    // An empty note field removes the note.
    std::optional<ExpenseItem> edited(const QDateTime& now) const;
};

} // namespace tarno::expense
