#pragma once

#include "expense/Decimal.h"
#include "platform/ExactRecordStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::expense {

// Whether money came in, went out or moved between the user's accounts.
enum class ExpenseType
{
    income,
    expense,
    transfer,
};

QList<ExpenseType> allExpenseTypes();
QString rawText(ExpenseType type);
// Exact and case-sensitive; none for any other text.
std::optional<ExpenseType> expenseTypeFromRaw(const QString& text);
// "收入", "支出", "转账": the words screens and prompts use.
QString typeLabel(ExpenseType type);

struct ExpenseCategory
{
    QUuid id;
    QString name;
    QString icon;
    QString color;
    bool isDefault = false;
    ExpenseType type = ExpenseType::expense;
    qint64 order = 0;
    QDateTime createdAt;

    friend bool operator==(const ExpenseCategory& a, const ExpenseCategory& b)
    {
        return a.id == b.id && a.name == b.name && a.icon == b.icon && a.color == b.color &&
               a.isDefault == b.isDefault && a.type == b.type && a.order == b.order &&
               a.createdAt.toMSecsSinceEpoch() == b.createdAt.toMSecsSinceEpoch();
    }

    // Eight keys, all required.
    QJsonObject toJson() const;
    static std::optional<ExpenseCategory> fromJson(const QJsonObject& object);
};

// One bookkeeping entry; items are told apart by id only.
struct ExpenseItem
{
    QUuid id;
    Decimal amount;
    ExpenseType type = ExpenseType::expense;
    QUuid categoryId;
    std::optional<QString> note;
    QDateTime date;
    std::optional<QByteArray> imageData;
    QDateTime createdAt;
    QDateTime updatedAt;

    friend bool operator==(const ExpenseItem&, const ExpenseItem&) = default;

    // Seven keys, nine with note and image; "amount" written as the
    // decimal's plain text.
    platform::ExactJson toExactJson() const;
    // The text of the whole object, as stored.
    QByteArray toJsonText() const;
    // "amount" must be a number, read from its source text in numbers; null
    // optionals are absent, unknown keys ignored.
    static std::optional<ExpenseItem> fromJson(const QJsonObject& object, const platform::NumberTexts& numbers);
};

} // namespace tarno::expense
