#include "mail/ui/MailPresets.h"

#include "platform/DefaultsStore.h"

namespace tarno::mail {

std::optional<MailServerPreset> mailServerPreset(EmailServiceType type, const platform::DefaultsStore& defaults)
{
    auto preset = [&](const MailTextSetting& imap, const MailTextSetting& smtp, qint64 smtpPort,
                      EmailEncryption smtpEncryption) {
        return MailServerPreset{imap.read(defaults), 993, EmailEncryption::ssl, smtp.read(defaults), smtpPort,
                                smtpEncryption};
    };
    switch (type) {
    case EmailServiceType::gmail:
        return preset(mailSettings::gmailIMAPHost, mailSettings::gmailSMTPHost, 465, EmailEncryption::ssl);
    case EmailServiceType::outlook:
        return preset(mailSettings::outlookIMAPHost, mailSettings::outlookSMTPHost, 587, EmailEncryption::startTLS);
    case EmailServiceType::aliyun:
        return preset(mailSettings::aliyunIMAPHost, mailSettings::aliyunSMTPHost, 465, EmailEncryption::ssl);
    case EmailServiceType::tencent:
        return preset(mailSettings::tencentIMAPHost, mailSettings::tencentSMTPHost, 465, EmailEncryption::ssl);
    case EmailServiceType::custom:
        break;
    }
    return std::nullopt;
}

qint64 portFromText(const QString& text, qint64 fallback)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        start = 1;
    if (start == text.size())
        return fallback;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return fallback;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : fallback;
}

} // namespace tarno::mail
