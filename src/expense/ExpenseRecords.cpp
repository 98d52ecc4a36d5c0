#include "expense/ExpenseRecords.h"

namespace tarno::expense {
namespace {

using platform::RecordCodec;

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kIcon = QStringLiteral("icon");
const QString kColor = QStringLiteral("color");
const QString kIsDefault = QStringLiteral("isDefault");
const QString kExpenseRecordsType = QStringLiteral("type");
const QString kOrder = QStringLiteral("order");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kAmount = QStringLiteral("amount");
const QString kCategoryId = QStringLiteral("categoryId");
const QString kNote = QStringLiteral("note");
const QString kDate = QStringLiteral("date");
const QString kImageData = QStringLiteral("imageData");
const QString kUpdatedAt = QStringLiteral("updatedAt");

std::optional<ExpenseType> typeField(const QJsonObject& object)
{
    const auto text = RecordCodec::stringField(object, kExpenseRecordsType);
    if (!text)
        return std::nullopt;
    return expenseTypeFromRaw(*text);
}

} // namespace

QList<ExpenseType> allExpenseTypes()
{
    return {ExpenseType::income, ExpenseType::expense, ExpenseType::transfer};
}

QString rawText(ExpenseType type)
{
    switch (type) {
    case ExpenseType::income:
        return QStringLiteral("income");
    case ExpenseType::expense:
        return QStringLiteral("expense");
    case ExpenseType::transfer:
        return QStringLiteral("transfer");
    }
    return {};
}

std::optional<ExpenseType> expenseTypeFromRaw(const QString& text)
{
    for (const ExpenseType type : allExpenseTypes()) {
        if (rawText(type) == text)
            return type;
    }
    return std::nullopt;
}

QString typeLabel(ExpenseType type)
{
    switch (type) {
    case ExpenseType::income:
        return QStringLiteral("收入");
    case ExpenseType::expense:
        return QStringLiteral("支出");
    case ExpenseType::transfer:
        return QStringLiteral("转账");
    }
    return {};
}

QJsonObject ExpenseCategory::toJson() const
{
    return QJsonObject{
        {kId, RecordCodec::encodeUuid(id)},
        {kName, name},
        {kIcon, icon},
        {kColor, color},
        {kIsDefault, isDefault},
        {kExpenseRecordsType, rawText(type)},
        {kOrder, order},
        {kCreatedAt, RecordCodec::encodeDate(createdAt)},
    };
}

std::optional<ExpenseCategory> ExpenseCategory::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, kId);
    const auto name = RecordCodec::stringField(object, kName);
    const auto icon = RecordCodec::stringField(object, kIcon);
    const auto color = RecordCodec::stringField(object, kColor);
    const auto isDefault = RecordCodec::boolField(object, kIsDefault);
    const auto type = typeField(object);
    const auto order = RecordCodec::integerField(object, kOrder);
    const auto createdAt = RecordCodec::dateField(object, kCreatedAt);
    if (!id || !name || !icon || !color || !isDefault || !type || !order || !createdAt)
        return std::nullopt;
    return ExpenseCategory{*id, *name, *icon, *color, *isDefault, *type, *order, *createdAt};
}

platform::ExactJson ExpenseItem::toExactJson() const
{
    QJsonObject object{
        {kId, RecordCodec::encodeUuid(id)},
        {kExpenseRecordsType, rawText(type)},
        {kCategoryId, RecordCodec::encodeUuid(categoryId)},
        {kDate, RecordCodec::encodeDate(date)},
        {kCreatedAt, RecordCodec::encodeDate(createdAt)},
        {kUpdatedAt, RecordCodec::encodeDate(updatedAt)},
    };
    if (note)
        object.insert(kNote, *note);
    if (imageData)
        object.insert(kImageData, QString::fromLatin1(imageData->toBase64()));
    return {object, {{kAmount, amount.toText()}}};
}

QByteArray ExpenseItem::toJsonText() const
{
    const platform::ExactJson json = toExactJson();
    return platform::ExactRecordArray::encodeObject(json.object, json.numbers);
}

std::optional<ExpenseItem> ExpenseItem::fromJson(const QJsonObject& object, const platform::NumberTexts& numbers)
{
    const auto id = RecordCodec::uuidField(object, kId);
    const auto type = typeField(object);
    const auto categoryId = RecordCodec::uuidField(object, kCategoryId);
    const auto date = RecordCodec::dateField(object, kDate);
    const auto createdAt = RecordCodec::dateField(object, kCreatedAt);
    const auto updatedAt = RecordCodec::dateField(object, kUpdatedAt);
    if (!id || !type || !categoryId || !date || !createdAt || !updatedAt)
        return std::nullopt;
    const std::optional<QByteArrayView> amountText = numbers.text(kAmount);
    if (!amountText || !object.value(kAmount).isDouble())
        return std::nullopt;
    // An amount past what an item keeps was never accepted; one from an
    // older file or a hand edit costs only its own record.
    const auto amount = Decimal::fromText(*amountText);
    if (!amount || !amount->isInAmountRange())
        return std::nullopt;
    ExpenseItem item;
    item.id = *id;
    item.amount = *amount;
    item.type = *type;
    item.categoryId = *categoryId;
    item.date = *date;
    item.createdAt = *createdAt;
    item.updatedAt = *updatedAt;
    // One look-up each: absent or null leaves the optional empty.
    const QJsonValue note = object.value(kNote);
    if (!note.isUndefined() && !note.isNull()) {
        if (!note.isString())
            return std::nullopt;
        item.note = note.toString();
    }
    const QJsonValue image = object.value(kImageData);
    if (!image.isUndefined() && !image.isNull()) {
        if (!image.isString())
            return std::nullopt;
        auto decoded =
            QByteArray::fromBase64Encoding(image.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        item.imageData = std::move(decoded.decoded);
    }
    return item;
}

} // namespace tarno::expense
