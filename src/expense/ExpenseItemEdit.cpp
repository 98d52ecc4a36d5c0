#include "expense/ExpenseItemEdit.h"

#include "expense/ExpenseFormat.h"
#include "expense/ExpenseStore.h"

namespace tarno::expense {

ExpenseItemEdit::ExpenseItemEdit(const ExpenseItem& original, const QString& localeId)
    : item(original), locale(localeId), openingAmountText(formatAmount(original.amount, localeId)),
      amountText(openingAmountText), type(original.type), categoryId(original.categoryId),
      note(original.note.value_or(QString())), date(original.date)
{
}

ExpenseItemEdit::AmountCheck ExpenseItemEdit::checkAmount() const
{
    // Reading back the two-digit text would round 12.345 to 12.34 on a save
    // that only touched the note.
    if (amountText == openingAmountText)
        return {item.amount.isPositive() ? std::optional<Decimal>(item.amount) : std::nullopt, std::nullopt};
    const auto parsed = parseAmountText(amountText, locale);
    if (!parsed)
        return {};
    if (!parsed->isInAmountRange())
        return {std::nullopt, amountOutOfRangeMessage()};
    return {parsed->isPositive() ? parsed : std::nullopt, std::nullopt};
}

void ExpenseItemEdit::changeType(ExpenseType newType, const ExpenseStore& store)
{
    type = newType;
    for (const ExpenseCategory& c : store.categories()) {
        if (c.type == newType) {
            categoryId = c.id;
            return;
        }
    }
}

std::optional<ExpenseItem> ExpenseItemEdit::edited(const QDateTime& now) const
{
    const auto value = amount();
    if (!value)
        return std::nullopt;
    ExpenseItem copy = item;
    copy.amount = *value;
    copy.type = type;
    copy.categoryId = categoryId;
    copy.note = note.isEmpty() ? std::nullopt : std::optional<QString>(note);
    copy.date = date;
    copy.updatedAt = now;
    return copy;
}

} // namespace tarno::expense
