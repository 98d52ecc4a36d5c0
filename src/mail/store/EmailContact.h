#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarno::mail {

// One mailbox of a header. Contacts are equal when name and address are
// (case-sensitive; an absent name equals only an absent name).
struct EmailContact
{
    std::optional<QString> name;
    QString email;

    // "name <email>" when the name is present and not empty, else the address.
    QString displayString() const;

    // {"name": ..., "email": ...}; the name is left out when absent.
    QJsonObject toJson() const;
    // Needs a string "email"; "name" may be missing or null. Other keys are
    // ignored.
    static std::optional<EmailContact> fromJson(const QJsonValue& value);

    friend bool operator==(const EmailContact&, const EmailContact&) = default;
};

size_t qHash(const EmailContact& contact, size_t seed = 0) noexcept;

// The stored forms of the contact and tag lists of a message row: compact
// UTF-8 JSON arrays. Decoding fails as a whole (none) when the text is not
// such an array.
QByteArray encodeContactList(const QList<EmailContact>& contacts);
std::optional<QList<EmailContact>> decodeContactList(const QByteArray& json);
QByteArray encodeTagList(const QList<QString>& tags);
std::optional<QList<QString>> decodeTagList(const QByteArray& json);

} // namespace tarno::mail
