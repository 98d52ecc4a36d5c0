#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarno::mail {

// The provider preset an account was set up from; the raw value is both its
// stored form and the label of the service picker.
enum class EmailServiceType
{
    gmail,
    outlook,
    aliyun,
    tencent,
    custom,
};

// In the picker's order.
inline constexpr std::array allEmailServiceTypes{EmailServiceType::gmail, EmailServiceType::outlook,
                                                 EmailServiceType::aliyun, EmailServiceType::tencent,
                                                 EmailServiceType::custom};

QString rawValue(EmailServiceType type);
// Exact and case-sensitive; anything else is no type.
std::optional<EmailServiceType> emailServiceTypeFromRaw(QStringView raw);

// The SMTP host of the Gmail preset; the start-up repair of stored Gmail
// accounts compares against it.
inline constexpr QStringView kGmailSMTPHost = u"smtp.gmail.com";

} // namespace tarno::mail
