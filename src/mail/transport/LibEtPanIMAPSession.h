#pragma once

#include "mail/transport/MailProxyEnvironment.h"
#include "mail/transport/MailSocket.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct mailimap;
struct mailimap_search_key;
struct mailimap_msg_att;
struct mailimap_fetch_type;
struct clist_s;

namespace tarno::mail {

class MailChannel;
class MailTransport;

// One IMAP session over libetpan. Synchronous: every call blocks while the
// server answers, so it runs off the GUI thread, used by one thread at a
// time. Failures carry libetpan's code (or -1) and the text the user sees.
// The program opens the connection itself and libetpan reads it through a
// MailChannel: TLS ("ssl", "startTLS") is verified before libetpan parses a
// byte inside it, every read has the session's time-out, and answers are
// taken only for the UIDs asked for.
class LibEtPanIMAPSession final
{
public:
    using Record = QVariantMap;
    using Records = QList<QVariantMap>;

    // Null when libetpan makes no session. Nothing is sent.
    static std::unique_ptr<LibEtPanIMAPSession> create(const QString& host, qint64 port,
                                                       const QString& encryption, const QString& username,
                                                       const QString& password);
    ~LibEtPanIMAPSession();
    LibEtPanIMAPSession(const LibEtPanIMAPSession&) = delete;
    LibEtPanIMAPSession& operator=(const LibEtPanIMAPSession&) = delete;

    // The proxy keys the connect publishes; without a call, proxy off.
    void setProxySettings(const MailProxySettings& settings) { m_proxy = settings; }
    // Of the connect, the handshake and every read and write; without a
    // call, MailSocket::standardTimeout.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    Result<void> connect();
    // Nothing is sent when the greeting said PREAUTH.
    Result<void> login();
    Result<void> selectFolder(const QString& name);
    Result<QStringList> fetchFolders();
    // UID entries ({"uid": uint}), newest first; limit 0 keeps all.
    Result<Records> fetchMessagesSinceDate(const std::optional<QDateTime>& date, quint64 limit);
    Result<Records> searchMessages(const QString& query, quint64 limit);
    Result<Records> fetchLatestMessages(quint64 limit);
    // Header records also hold the message's flags as "seen" and "flagged"
    // (bool) when the server sent FLAGS.
    // None when the server answered with no message.
    Result<std::optional<Record>> fetchMessageHeaders(quint32 uid);
    Result<Records> fetchBatchMessageHeaders(const QList<quint32>& uids);
    // {"uid", "seen", "flagged"} of each message asked for that the server
    // answered for, by UID FETCH (FLAGS) in batches of 500 UIDs.
    Result<Records> fetchFlags(const QList<quint32>& uids);
    // The raw message, fetched with BODY.PEEK[] so that reading leaves
    // \Seen alone; none when the answer holds no body.
    Result<std::optional<QByteArray>> fetchMessageBody(quint32 uid);
    Result<void> markAsRead(quint32 uid);
    // UID STORE +FLAGS.SILENT or -FLAGS.SILENT: "\\Flagged", "\\Deleted",
    // "\\Seen", "\\Answered" and "\\Draft" as system flags, any other
    // name as a keyword ("$Junk"). Nothing is expunged.
    Result<void> storeFlags(quint32 uid, bool add, const QStringList& flags);
    // The server answered the command with NO or BAD (rather than the
    // connection failing).
    static bool refusedByServer(const Error& error);
    // The connection ended (closed, timed out, an answer refused): every
    // later call fails at once.
    bool connectionLost() const;
    // The text of the server's last tagged answer.
    QString lastResponse() const;
    // last 0: no upper bound.
    Result<Records> fetchMessagesFromUID(quint32 first, quint32 last);
    // The UID entries of first..last, in server order, asked of the server
    // by that range alone (not the whole mailbox).
    Result<Records> searchUIDRange(quint32 first, quint32 last);
    // UID SEARCH UNSEEN in the selected mailbox.
    Result<QList<quint32>> searchUnseenUIDs();
    // Logs out when the stream is open; a second call does nothing.
    void disconnect();

    // The folders of the listing with whether each can be selected (no
    // \Noselect or \NonExistent attribute).
    struct ListedFolder
    {
        QString name;
        bool selectable = true;
    };
    Result<QList<ListedFolder>> fetchFolderList();
    // The UIDVALIDITY the last SELECT reported; none when it sent none.
    std::optional<quint32> selectedUIDValidity() const;
    // The UIDNEXT the last SELECT reported; none when it sent none.
    std::optional<quint32> selectedUIDNext() const;
    // The selected folder's message count (its EXISTS).
    std::optional<quint32> selectedMessageCount() const;
    // Whether the server offers QRESYNC (RFC 7162).
    bool offersQResync();
    // An inclusive UID range.
    using UIDRange = std::pair<quint32, quint32>;
    struct ResyncSelect
    {
        std::optional<quint32> uidValidity;
        std::optional<quint64> highestModSeq;
        // What the server reported as expunged since `modSeq`; only when
        // the UIDVALIDITY given was the folder's.
        QList<UIDRange> vanished;
        // Whether `vanished` is all that went since `modSeq`: the
        // mod-sequence is unchanged, or the server answered the question.
        bool vanishedKnown = false;
    };
    // ENABLE QRESYNC (once a session), then SELECT (CONDSTORE) for the
    // folder's mod-sequence. With a known UIDVALIDITY and a mod-sequence
    // the folder has moved past, also UID FETCH 1:* (UID) (CHANGEDSINCE
    // modSeq VANISHED), which reports what was expunged since. (libetpan's
    // own SELECT with QRESYNC leaves out the parentheses the server needs
    // around its parameters, and the server then reports nothing.)
    Result<ResyncSelect> selectFolderResync(const QString& name, std::optional<quint32> uidValidity,
                                            std::optional<quint64> modSeq);
    // UID SEARCH ALL in the selected folder, ascending.
    Result<QList<quint32>> searchAllUIDs();

    static QString encodeModifiedUTF7(const QString& text);
    static QString decodeModifiedUTF7(const QString& text);

private:
    LibEtPanIMAPSession(mailimap* session, QString host, qint64 port, QString encryption, QString username,
                        QString password);
    Result<void> greet(std::unique_ptr<MailTransport> transport);
    Result<void> startTls(MailSocket& socket);
    // The sentence for a failed call: the connection's own fault when it
    // ended, libetpan's code otherwise. An answer that could not be parsed
    // ends the connection, since nothing after it can be read reliably.
    QString said(int rc);
    Error connectFailed(int rc, const QString& text);
    Error refused(const MailSocket::Refusal& refusal);
    // Each message of a FETCH answer whose UID was asked for, once; the
    // others are skipped and logged once per session.
    template <class Asked, class Visit>
    void forAskedMessages(clist_s* result, Asked asked, Visit visit);
    // UID FETCH in batches of 500, one record (with its "uid") per asked
    // message the server answered for and `build` made one of.
    Result<Records> fetchInBatches(const QList<quint32>& uids, const std::function<mailimap_fetch_type*()>& type,
                                   const std::function<std::optional<Record>(mailimap_msg_att*)>& build,
                                   QStringView failedText);
    Result<Records> keepNewest(QList<quint32> uids, quint64 limit);
    // UID SEARCH with key, which it frees; a failure is logged in
    // `failedLine` with the error code for its %1.
    Result<QList<quint32>> uidSearch(mailimap_search_key* key,
                                     QStringView failedLine = u"搜索邮件 UID 失败，错误代码: %1");

    static QString wireMailboxName(const QString& name);

    mailimap* m_session = nullptr;
    bool m_qresyncEnabled = false;
    QString m_host;
    qint64 m_port = 0;
    QString m_encryption;
    QString m_username;
    QString m_password;
    MailProxySettings m_proxy;
    std::chrono::milliseconds m_timeout{MailSocket::standardTimeout};
    std::shared_ptr<MailChannel> m_channel;
    bool m_preauthenticated = false;
    bool m_strayAnswerLogged = false;
};

} // namespace tarno::mail
