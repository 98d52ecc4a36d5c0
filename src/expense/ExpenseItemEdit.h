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

    // The amount text read once: the amount to save (the item's own exact
    // amount while the text is still the opening one, else the parsed text;
    // none unless above zero and within the range an item can keep), and
    // the message for a text that reads as a number the item cannot keep.
    struct AmountCheck
    {
        std::optional<Decimal> amount;
        std::optional<QString> problem;
    };
    AmountCheck checkAmount() const;
    std::optional<Decimal> amount() const { return checkAmount().amount; }
    std::optional<QString> amountProblem() const { return checkAmount().problem; }
    bool canSave() const { return amount().has_value(); }
    // The type changes and the category follows to the first category of
    // that type in stored order, if there is one.
    void changeType(ExpenseType newType, const ExpenseStore& store);
    // The copy to store, stamped `now`; none while the amount is invalid.
    // An empty note field removes the note.
    std::optional<ExpenseItem> edited(const QDateTime& now) const;
};

} // namespace tarno::expense
