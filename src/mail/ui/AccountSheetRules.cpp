/*
 * Holds the decisions behind the account sheet: which choices are listed, which hints and labels
 * go with them, how the server section looks and when its buttons may be pressed. The functions
 * keep no state and touch no widgets. serverSectionForm chooses the form from service and mode,
 * and serverSectionFooter takes that form to find the text below it.
 */
#include "mail/ui/AccountSheetRules.h"

#include "preferences/L10n.h"

using namespace Qt::StringLiterals;

namespace tarno::mail {

// A service type added to the enum stays out of this list until it is added here too.
QList<EmailServiceType> serviceTypesInOrder()
{
    return {EmailServiceType::gmail, EmailServiceType::outlook, EmailServiceType::aliyun,
            EmailServiceType::tencent, EmailServiceType::custom};
}

QList<EmailEncryption> encryptionsInOrder()
{
    return {EmailEncryption::none, EmailEncryption::ssl, EmailEncryption::startTLS};
}

std::optional<QString> passwordHint(EmailServiceType type)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // type not handled here.
    switch (type) {
    case EmailServiceType::gmail:
        return preferences::localized(u"客户端登录密码与网页登录密码不同，需要使用应用专用密码");
    case EmailServiceType::outlook:
        return preferences::localized(u"客户端登录密码与网页登录密码可能不同，请使用应用专用密码");
    case EmailServiceType::aliyun:
    case EmailServiceType::tencent:
        return preferences::localized(u"客户端登录密码与网页登录密码可能不同，请查看邮箱服务商说明");
    case EmailServiceType::custom:
        break;
    }
    return std::nullopt;
}

QUrl gmailAppPasswordUrl()
{
    return QUrl(u"https://myaccount.google.com/apppasswords"_s);
}

QString encryptionPickerLabel(EmailEncryption encryption)
{
    switch (encryption) {
    case EmailEncryption::none:
        return preferences::localized(u"无");
    case EmailEncryption::ssl:
        return preferences::localized(u"SSL/TLS");
    case EmailEncryption::startTLS:
        break;
    }
    // Reached for startTLS, and also for a value outside the enum.
    return preferences::localized(u"STARTTLS");
}

QString encryptionSummaryLabel(EmailEncryption encryption)
{
    switch (encryption) {
    case EmailEncryption::none:
        return u"无加密"_s;
    case EmailEncryption::ssl:
        return u"SSL/TLS"_s;
    case EmailEncryption::startTLS:
        break;
    }
    return u"STARTTLS"_s;
}

// The custom check comes first, so `editing` makes no difference to a custom service. For gmail,
// adding gives presetSummary and editing gives expandedFields.
ServerSectionForm serverSectionForm(EmailServiceType type, bool editing)
{
    if (type == EmailServiceType::custom)
        return ServerSectionForm::collapsibleFields;
    return editing ? ServerSectionForm::expandedFields : ServerSectionForm::presetSummary;
}

std::optional<QString> serverSectionFooter(ServerSectionForm form)
{
    switch (form) {
    case ServerSectionForm::presetSummary:
        return preferences::localized(u"这些设置已根据您选择的邮箱服务自动配置");
    case ServerSectionForm::expandedFields:
        return preferences::localized(u"修改服务器配置后请点击「测试连接」验证");
    case ServerSectionForm::collapsibleFields:
        break;
    }
    return std::nullopt;
}

// The address is tested only for being non-empty, not for its form. With an address and an empty
// password the result is true when editing and false when adding, so the code that saves an edit
// must cope with an empty password.
bool canConfirmAccount(const QString& emailAddress, const QString& password, bool editing, bool testing,
                       bool saving)
{
    return !emailAddress.isEmpty() && !testing && !saving && (editing || !password.isEmpty());
}

// Takes no account of a running save, unlike canConfirmAccount.
bool canTestConnection(const QString& emailAddress, const QString& password, bool editing, bool testing)
{
    return !emailAddress.isEmpty() && !testing && (editing || !password.isEmpty());
}

} // namespace tarno::mail
