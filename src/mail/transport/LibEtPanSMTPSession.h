#pragma once

#include "mail/transport/MailProxyEnvironment.h"
#include "mail/transport/MailSocket.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

struct mailsmtp;

namespace tarno::mail {

class MailChannel;

// One SMTP session over libetpan, sending one message it writes itself.
// Synchronous, one thread at a time, a 30 s time-out on every exchange.
// Over a connection of our own, as the IMAP session: TLS ("ssl",
// "startTLS") is verified before libetpan reads a byte inside it.
class LibEtPanSMTPSession final
{
public:
    // {"data": QByteArray, "filename": QString, "mimeType": QString}
    using Attachment = QVariantMap;

    // What the message writer needs beyond the session's user name.
    struct Message
    {
        QStringList to;
        std::optional<QStringList> cc;
        QString subject;
        QString body;
        std::optional<QString> htmlBody;
        std::optional<QList<Attachment>> attachments;
        bool readReceipt = false;
        // "Auto-Submitted: auto-replied" (RFC 3834), for automatic replies.
        bool autoReply = false;
        // The thread of a reply (RFC 5322 3.6.4): the answered message's
        // Message-ID, and the chain of ids it belongs to, oldest first.
        std::optional<QString> inReplyTo;
        QStringList references;
    };

    static std::unique_ptr<LibEtPanSMTPSession> create(const QString& host, qint64 port,
                                                       const QString& encryption, const QString& username,
                                                       const QString& password);
    ~LibEtPanSMTPSession();
    LibEtPanSMTPSession(const LibEtPanSMTPSession&) = delete;
    LibEtPanSMTPSession& operator=(const LibEtPanSMTPSession&) = delete;

    void setProxySettings(const MailProxySettings& settings) { m_proxy = settings; }
    // Of the connect, the handshake and every read and write; without a
    // call, MailSocket::standardTimeout.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    Result<void> connect();
    // The detail text of the last failed connect.
    QString lastFailureReason() const { return m_lastFailureReason; }
    Result<void> login();
    // The message was refused for its size, by the server or before it.
    static bool overSizeLimit(const Error& error);
    // The SIZE the server's EHLO answer announced; none without one.
    std::optional<qint64> maxMessageSize() const;
    // Addresses with control characters, and a message over
    // maxMessageSize(), are refused before MAIL FROM.
    Result<void> sendMessage(const QStringList& to, const std::optional<QStringList>& cc,
                             const std::optional<QStringList>& bcc, const QString& subject, const QString& body,
                             const std::optional<QString>& htmlBody,
                             const std::optional<QList<Attachment>>& attachments, bool readReceipt,
                             bool autoReply = false, const std::optional<QString>& inReplyTo = std::nullopt,
                             const QStringList& references = {});
    void disconnect();

    // The whole message text, CR LF line ends.
    static QString buildMessage(const QString& from, const Message& message);
    static QString encodeMimeHeader(const QString& text);
    static QString encodeMimeHeaderValue(const QString& text);
    // No encoded line over 76 characters; a space or tab before a line end
    // is encoded.
    static QString quotedPrintableEncode(const QString& text);
    static QString encodeModifiedUTF7(const QString& text);
    // "14.4 MB": bytes in units of 1024 × 1024, one decimal.
    static QString megabytes(qint64 bytes);

private:
    LibEtPanSMTPSession(mailsmtp* session, QString host, qint64 port, QString encryption, QString username,
                        QString password);
    // `own`: the connection's own words, in place of the code's.
    Error connectFailure(int rc, const QString& extraReason = QString(), const QString& own = QString());
    Error refused(const MailSocket::Refusal& refusal);
    QString said(int rc) const;

    mailsmtp* m_session = nullptr;
    QString m_host;
    qint64 m_port = 0;
    QString m_encryption;
    QString m_username;
    QString m_password;
    MailProxySettings m_proxy;
    std::chrono::milliseconds m_timeout{MailSocket::standardTimeout};
    QString m_lastFailureReason;
    std::shared_ptr<MailChannel> m_channel;
};

} // namespace tarno::mail
