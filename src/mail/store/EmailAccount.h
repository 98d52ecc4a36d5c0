#pragma once

#include "mail/store/ConnectionStatus.h"
#include "mail/store/EmailEncryption.h"
#include "mail/store/EmailServiceType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// One configured mail account. Two records stand for the same account
// exactly when their ids are equal; the password is never a field (the
// credential store keeps it under the id).
struct EmailAccount
{
    QUuid id;
    QString emailAddress;
    QString displayName;
    EmailServiceType serviceType = EmailServiceType::custom;
    QString imapHost;
    qint64 imapPort = 993;
    EmailEncryption imapEncryption = EmailEncryption::ssl;
    QString smtpHost;
    qint64 smtpPort = 587;
    EmailEncryption smtpEncryption = EmailEncryption::startTLS;
    bool isEnabled = true;
    bool isDefault = false;
    std::optional<QDateTime> lastSyncDate;
    ConnectionStatus connectionStatus = ConnectionStatus::disconnected;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> passwordKeychainIdentifier;
};

} // namespace tarno::mail
