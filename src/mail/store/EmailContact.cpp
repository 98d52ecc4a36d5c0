#include "mail/store/EmailContact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace tarno::mail {

QString EmailContact::displayString() const
{
    if (name && !name->isEmpty())
        return *name + QStringLiteral(" <") + email + u'>';
    return email;
}

QJsonObject EmailContact::toJson() const
{
    QJsonObject object;
    if (name)
        object.insert(QStringLiteral("name"), *name);
    object.insert(QStringLiteral("email"), email);
    return object;
}

std::optional<EmailContact> EmailContact::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue email = object.value(QStringLiteral("email"));
    if (!email.isString())
        return std::nullopt;
    EmailContact contact;
    contact.email = email.toString();
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (name.isString())
        contact.name = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return std::nullopt;
    return contact;
}

size_t qHash(const EmailContact& contact, size_t seed) noexcept
{
    return qHashMulti(seed, contact.name.has_value(), contact.name.value_or(QString()), contact.email);
}

namespace {

std::optional<QJsonArray> arrayOf(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

} // namespace

QByteArray encodeContactList(const QList<EmailContact>& contacts)
{
    // Most lists of a fetched message are empty; a batch writes thousands.
    if (contacts.isEmpty())
        return QByteArrayLiteral("[]");
    QJsonArray array;
    for (const EmailContact& contact : contacts)
        array.append(contact.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<EmailContact>> decodeContactList(const QByteArray& json)
{
    const auto array = arrayOf(json);
    if (!array)
        return std::nullopt;
    QList<EmailContact> contacts;
    contacts.reserve(array->size());
    for (const QJsonValue& value : *array) {
        auto contact = EmailContact::fromJson(value);
        if (!contact)
            return std::nullopt;
        contacts.append(std::move(*contact));
    }
    return contacts;
}

QByteArray encodeTagList(const QList<QString>& tags)
{
    if (tags.isEmpty())
        return QByteArrayLiteral("[]");
    return QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact);
}

std::optional<QList<QString>> decodeTagList(const QByteArray& json)
{
    const auto array = arrayOf(json);
    if (!array)
        return std::nullopt;
    QList<QString> tags;
    tags.reserve(array->size());
    for (const QJsonValue& value : *array) {
        if (!value.isString())
            return std::nullopt;
        tags.append(value.toString());
    }
    return tags;
}

} // namespace tarno::mail
