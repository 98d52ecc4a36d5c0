#pragma once

#include "expense/Decimal.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarno::expense {

// What a model read out of a bookkeeping sentence or a receipt. "amount" is
// read from its number token (35.00 stays 35.00). Missing keys and nulls
// are none; a key of the wrong kind makes the answer undecodable.
struct ExpenseParsingResult
{
    std::optional<Decimal> amount;
    std::optional<QString> type;
    std::optional<QString> categoryName;
    std::optional<QString> note;
    std::optional<QString> date;
    // Receipts only; nobody reads it.
    std::optional<QString> receiptType;

    static std::optional<ExpenseParsingResult> decode(const QByteArray& json, bool withReceiptType);
};

} // namespace tarno::expense
