#pragma once

#include "mail/store/EmailEncryption.h"
#include "mail/store/EmailServiceType.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarno::mail {

// The services in the picker's order.
QList<EmailServiceType> serviceTypesInOrder();
QList<EmailEncryption> encryptionsInOrder();

// The hint under the account section, none for a custom service.
std::optional<QString> passwordHint(EmailServiceType type);
// The provider's app-password page, offered for Gmail.
QUrl gmailAppPasswordUrl();

// "无", "SSL/TLS", "STARTTLS" in the pickers; "无加密" for none in the summary.
QString encryptionPickerLabel(EmailEncryption encryption);
QString encryptionSummaryLabel(EmailEncryption encryption);

// What the server section shows.
enum class ServerSectionForm
{
    collapsibleFields, // custom service: "服务器设置" bound to showAdvancedSettings
    presetSummary,     // a preset being added
    expandedFields,    // a preset being edited: the group held open
};
ServerSectionForm serverSectionForm(EmailServiceType type, bool editing);
std::optional<QString> serverSectionFooter(ServerSectionForm form);

// "添加"/"保存": an address, no test running, no save running, and in add
// mode a password (any character counts, spaces too).
bool canConfirmAccount(const QString& emailAddress, const QString& password, bool editing, bool testing,
                       bool saving);
// "测试连接": an address, no test running, and in add mode a password.
bool canTestConnection(const QString& emailAddress, const QString& password, bool editing, bool testing);

} // namespace tarno::mail
