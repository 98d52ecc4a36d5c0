#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailEncryption.h"
#include "mail/store/EmailServiceType.h"
#include "mail/store/MailSettings.h"

#include <QString>

#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::mail {

// The servers of a provider preset.
struct MailServerPreset
{
    QString imapHost;
    qint64 imapPort = 993;
    EmailEncryption imapEncryption = EmailEncryption::ssl;
    QString smtpHost;
    qint64 smtpPort = 465;
    EmailEncryption smtpEncryption = EmailEncryption::ssl;
};

namespace mailSettings {
// The providers' public hosts; settings so that tests and odd networks can
// point them elsewhere.
inline constexpr MailTextSetting gmailIMAPHost{"emailPresetGmailIMAPHost", "imap.gmail.com"};
inline constexpr MailTextSetting gmailSMTPHost{"emailPresetGmailSMTPHost", "smtp.gmail.com"};
inline constexpr MailTextSetting outlookIMAPHost{"emailPresetOutlookIMAPHost", "outlook.office365.com"};
inline constexpr MailTextSetting outlookSMTPHost{"emailPresetOutlookSMTPHost", "smtp.office365.com"};
inline constexpr MailTextSetting aliyunIMAPHost{"emailPresetAliyunIMAPHost", "imap.qiye.aliyun.com"};
inline constexpr MailTextSetting aliyunSMTPHost{"emailPresetAliyunSMTPHost", "smtp.qiye.aliyun.com"};
inline constexpr MailTextSetting tencentIMAPHost{"emailPresetTencentIMAPHost", "imap.exmail.qq.com"};
inline constexpr MailTextSetting tencentSMTPHost{"emailPresetTencentSMTPHost", "smtp.exmail.qq.com"};
} // namespace mailSettings

// The preset of a provider type; none for custom.
std::optional<MailServerPreset> mailServerPreset(EmailServiceType type, const platform::DefaultsStore& defaults);

// A port as typed: a decimal number with an optional sign, else the default.
qint64 portFromText(const QString& text, qint64 fallback);

} // namespace tarno::mail
