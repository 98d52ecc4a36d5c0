#include "expense/ExpenseAIResults.h"

#include "platform/JsonNumberTexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tarno::expense {
namespace {

bool readText(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

std::optional<ExpenseParsingResult> ExpenseParsingResult::decode(const QByteArray& json, bool withReceiptType)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const auto numbers = platform::JsonNumberTexts::ofObject(json);
    if (!numbers)
        return std::nullopt;
    const QJsonObject object = doc.object();
    ExpenseParsingResult result;
    const QString amountKey = QStringLiteral("amount");
    const QJsonValue amount = object.value(amountKey);
    if (!amount.isUndefined() && !amount.isNull()) {
        if (!amount.isDouble() || !numbers->contains(amountKey))
            return std::nullopt;
        result.amount = Decimal::fromText(QByteArrayView(numbers->value(amountKey)));
        if (!result.amount)
            return std::nullopt;
    }
    if (!readText(object, QStringLiteral("type"), result.type) ||
        !readText(object, QStringLiteral("categoryName"), result.categoryName) ||
        !readText(object, QStringLiteral("note"), result.note) ||
        !readText(object, QStringLiteral("date"), result.date))
        return std::nullopt;
    if (withReceiptType && !readText(object, QStringLiteral("receiptType"), result.receiptType))
        return std::nullopt;
    return result;
}

} // namespace tarno::expense
