/*
 * Runs one IMAP connection through libetpan and turns its answers into Qt values: UID lists,
 * header and flag records, raw message bytes, folder lists, and errors that carry a readable
 * sentence. connect() opens the socket, wraps it in a channel, reads the greeting and upgrades to
 * TLS when asked; login() comes next, and a folder has to be selected before messages are
 * searched, fetched or flagged. Searches go through uidSearch, fetches through uidFetch and
 * forAskedMessages, which drops answers nobody asked for. The libetpan handle and the channel are
 * shared state: once said() or connectFailed() marks the channel as failed, connectionLost()
 * reports it.
 */
#include "mail/transport/LibEtPanIMAPSession.h"

#include "mail/store/AttachmentContent.h"
#include "mail/store/MimeDecoding.h"
#include "mail/transport/MailChannel.h"
#include "mail/transport/MailErrorText.h"
#include "mail/transport/MailSessionSupport.h"
#include "platform/Log.h"
#include "preferences/L10n.h"

#include <QStringDecoder>
#include <QTimeZone>

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace tarno::mail {

using detail::sessionError;

namespace {

// Lines written through sayImap carry this tag; the steps of opening the connection (proxy,
// socket, STARTTLS handshake) are logged under the next one.
constexpr auto kLibEtPanTag = u"LibEtPan";
constexpr auto kImapTag = u"LibEtPan IMAP";

void sayImap(QStringView emoji, const QString& message)
{
    detail::sessionLog(emoji, kLibEtPanTag, message);
}

// Code -1 marks a failure found on this side, before a command is sent; the other errors here
// carry the code libetpan returned.
Error notInitialized()
{
    return sessionError(-1, preferences::localized(u"IMAP 会话未初始化"));
}

// What the code means, never the number itself.
QString imapSaid(int rc)
{
    return MailErrorText::sentence(MailErrorText::Engine::imap, rc);
}

// Envelope strings as header text: raw 8-bit bytes in the message's
// charset when they are not UTF-8 (decodeHeaderBytes).
std::optional<QString> envText(const char* s, QStringView charset = {})
{
    // A null pointer is a field the server sent as NIL. Keeping it apart from an empty string lets
    // callers leave the key out of the record.
    if (!s)
        return std::nullopt;
    return decodeHeaderBytes(QByteArrayView(s, static_cast<qsizetype>(std::strlen(s))), charset);
}

QString joinAddress(const mailimap_address* a, bool batchForm)
{
    const QString mailbox = envText(a->ad_mailbox_name).value_or(QString());
    const std::optional<QString> host = envText(a->ad_host_name);
    if (batchForm) {
        QString out = mailbox;
        if (host)
            out += u'@' + *host;
        return out;
    }
    QString out = mailbox;
    if (host) {
        if (!mailbox.isEmpty())
            out += u'@';
        out += *host;
    }
    return out;
}

// Recipients as "mailbox@host" joined with ", "; empty ones are left out,
// and so are the start and end markers of a group (RFC 3501 7.4.2: no
// host), which name no one: "undisclosed-recipients:;" is nobody.
QString joinAddressList(clist* list)
{
    QStringList out;
    // A null list starts the loop with a null iterator, so it yields an empty string instead of
    // being read.
    for (clistiter* it = list ? clist_begin(list) : nullptr; it; it = clist_next(it)) {
        const auto* address = static_cast<mailimap_address*>(clist_content(it));
        if (!address->ad_host_name)
            continue;
        const QString one = joinAddress(address, false);
        if (!one.isEmpty())
            out.append(one);
    }
    return out.join(u", ");
}

// A field that the envelope lacks gets no key at all, so readers must test for the key. The
// charset is applied only to free text, the subject and the sender's display name; addresses, date
// and message ids are decoded without it.
void fillFromEnvelope(const mailimap_envelope* env, QVariantMap& record, bool batchForm, QStringView charset)
{
    if (const auto subject = envText(env->env_subject, charset))
        record.insert(QStringLiteral("subject"), *subject);
    // Only the first From address goes into the record, even if the message names several senders.
    if (env->env_from && env->env_from->frm_list && clist_begin(env->env_from->frm_list)) {
        const auto* a = static_cast<mailimap_address*>(clist_content(clist_begin(env->env_from->frm_list)));
        QString from;
        const std::optional<QString> personal = batchForm ? envText(a->ad_personal_name, charset) : std::nullopt;
        if (personal && !personal->isEmpty()) {
            from = *personal + QStringLiteral(" <") + envText(a->ad_mailbox_name).value_or(QString()) + u'@'
                   + envText(a->ad_host_name).value_or(QString()) + u'>';
        } else {
            from = joinAddress(a, batchForm);
        }
        if (!from.isEmpty())
            record.insert(QStringLiteral("from"), from);
    }
    if (env->env_to) {
        if (const QString to = joinAddressList(env->env_to->to_list); !to.isEmpty())
            record.insert(QStringLiteral("to"), to);
    }
    // Without Cc a reply to all would miss everyone who was only copied.
    if (env->env_cc) {
        if (const QString cc = joinAddressList(env->env_cc->cc_list); !cc.isEmpty())
            record.insert(QStringLiteral("cc"), cc);
    }
    if (const auto date = envText(env->env_date))
        record.insert(QStringLiteral("date"), *date);
    if (const auto id = envText(env->env_message_id))
        record.insert(QStringLiteral("message-id"), *id);
    if (const auto parent = envText(env->env_in_reply_to))
        record.insert(QStringLiteral("in-reply-to"), *parent);
}

// BODY.PEEK[HEADER.FIELDS (REFERENCES CONTENT-TYPE)]: the thread chain,
// which the envelope does not carry, and the charset that 8-bit header
// text is most likely written in.
mailimap_fetch_att* referencesAtt()
{
    // The list takes over both strings, and they are released with the fetch type in uidFetch.
    // They must come from malloc, hence strdup and not literals.
    clist* names = clist_new();
    clist_append(names, ::strdup("References"));
    clist_append(names, ::strdup("Content-Type"));
    return mailimap_fetch_att_new_body_peek_section(
        mailimap_section_new_header_fields(mailimap_header_list_new(names)));
}

// The value of a field in a header section: its lines unfolded, the field
// name dropped. None without the field.
std::optional<QString> headerFieldValue(const mailimap_msg_att_static* att, const char* field)
{
    // Answers with another kind of item, or with a section that has no text, count as not having
    // the field.
    if (att->att_type != MAILIMAP_MSG_ATT_BODY_SECTION || !att->att_data.att_body_section
        || !att->att_data.att_body_section->sec_body_part)
        return std::nullopt;
    // The text is copied by its stated length, so the unfolding below edits this copy and leaves
    // libetpan's answer alone.
    QByteArray unfolded(att->att_data.att_body_section->sec_body_part,
                        qsizetype(att->att_data.att_body_section->sec_length));
    // Line ends are normalised first, because the two fold patterns look for a bare newline.
    // "References: <a>\r\n <b>" becomes "References: <a>\n <b>" and then "References: <a> <b>", a
    // single line that the loop can split off.
    unfolded.replace("\r\n", "\n");
    unfolded.replace("\n ", " ");
    unfolded.replace("\n\t", " ");
    for (const QByteArray& line : unfolded.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Requiring the colon past position 0 skips the blank line that ends a header and lines
        // without a field name. Field names match in any case, and the first match wins.
        if (colon > 0 && line.left(colon).trimmed().compare(field, Qt::CaseInsensitive) == 0) {
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A value that is not UTF-8 is reported as absent, so that no replacement characters
            // get into a thread id or a charset name.
            if (!value.isValidUtf8())
                return std::nullopt;
            return QString::fromUtf8(value);
        }
    }
    return std::nullopt;
}

// The charset parameter of the Content-Type in a header section, or empty.
QString messageCharset(const mailimap_msg_att_static* att)
{
    const std::optional<QString> type = headerFieldValue(att, "content-type");
    // A missing Content-Type and one without a charset parameter both give an empty string, which
    // is also envText's default.
    return type ? mimeParameter(*type, QStringLiteral("charset")).value_or(QString()) : QString();
}

// FLAGS of a FETCH answer item: "seen" and "flagged" into the record.
// False when the item is not a FLAGS item.
bool readFlags(const mailimap_msg_att_item* item, QVariantMap& record)
{
    // The false return lets headerRecord go on to test the item as a static one, and lets
    // fetchFlags keep looking for the FLAGS item.
    if (item->att_type != MAILIMAP_MSG_ATT_ITEM_DYNAMIC || !item->att_data.att_dyn)
        return false;
    bool seen = false;
    bool flagged = false;
    for (clistiter* it = item->att_data.att_dyn->att_list ? clist_begin(item->att_data.att_dyn->att_list) : nullptr;
         it; it = clist_next(it)) {
        const auto* fetched = static_cast<mailimap_flag_fetch*>(clist_content(it));
        // \Recent arrives as its own fetch type without a flag object, so only the OTHER kind may
        // be looked into.
        if (!fetched || fetched->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !fetched->fl_flag)
            continue;
        seen = seen || fetched->fl_flag->fl_type == MAILIMAP_FLAG_SEEN;
        flagged = flagged || fetched->fl_flag->fl_type == MAILIMAP_FLAG_FLAGGED;
    }
    // Both keys are written even when neither flag is set: an empty FLAGS list means unread and
    // not flagged, which differs from a record without the keys, where nothing is known.
    record.insert(QStringLiteral("seen"), seen);
    record.insert(QStringLiteral("flagged"), flagged);
    return true;
}

// The record shape of the searches and listings: just the UID, to be passed on to one of the
// header fetches.
QVariantMap uidEntry(quint32 uid)
{
    return QVariantMap{{QStringLiteral("uid"), QVariant::fromValue(uid)}};
}

// The fetch type takes ownership of the attributes, and uidFetch releases them together with it,
// so callers must not free them.
mailimap_fetch_type* fetchType(std::initializer_list<mailimap_fetch_att*> atts)
{
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    for (auto* att : atts)
        mailimap_fetch_type_new_fetch_att_list_add(type, att);
    return type;
}

// UID FETCH, freeing the set and the fetch type. A failed fetch leaves no
// answer to release: libetpan frees the list of a FETCH the server refused
// itself, and the pointer it leaves behind must not be freed again.
int uidFetch(mailimap* session, mailimap_set* set, mailimap_fetch_type* type, clist** result)
{
    *result = nullptr;
    // The set and the type are used up by this call, whatever its outcome. A caller that sends
    // several commands has to build new ones each time. On success the result belongs to the
    // caller, who frees it with mailimap_fetch_list_free.
    const int rc = mailimap_uid_fetch(session, set, type, result);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    if (rc != MAILIMAP_NO_ERROR)
        *result = nullptr;
    return rc;
}

// A batch of header answers is about 3 KB a message once libetpan has
// parsed it: 500 keep each answer within a few MB. Flag fetches go in
// batches of the same size.
constexpr qsizetype kHeaderBatch = 500;

// What a header fetch asks for of each message.
mailimap_fetch_type* headerFetchType()
{
    // The UID has to be among the items, since forAskedMessages matches answers to requests by it
    // and drops those without one.
    return fetchType({mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_envelope(), mailimap_fetch_att_new_flags(),
                      referencesAtt()});
}

// The header record of one answered message; none without an envelope.
std::optional<QVariantMap> headerRecord(mailimap_msg_att* msg, bool batchForm)
{
    // The items of an answer may come in any order, and the subject can only be decoded once the
    // charset is known. So the loop just collects, and the envelope is read after it. The pointer
    // leads into msg and is valid only until the caller frees the fetch list.
    const mailimap_envelope* env = nullptr;
    std::optional<QString> references;
    QString charset;
    QVariantMap flags;
    for (clistiter* i = clist_begin(msg->att_list); i; i = clist_next(i)) {
        const auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
        // readFlags goes first because FLAGS is the dynamic item; past this line att_static is the
        // member in use.
        if (readFlags(item, flags) || item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC)
            continue;
        if (item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_ENVELOPE)
            env = item->att_data.att_static->att_data.att_env;
        else if (item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_BODY_SECTION) {
            if (auto value = headerFieldValue(item->att_data.att_static, "references"))
                references = std::move(value);
            charset = messageCharset(item->att_data.att_static);
        }
    }
    // Flags alone do not make a header record: the batch fetch leaves such a message out, and the
    // single fetch turns it into an empty record.
    if (!env)
        return std::nullopt;
    QVariantMap record = flags;
    fillFromEnvelope(env, record, batchForm, charset);
    if (references)
        record.insert(QStringLiteral("references"), *references);
    return record;
}

} // namespace

// Returns null when libetpan cannot allocate its handle. Nothing is sent yet; the host and the
// login are only kept for connect() and login().
std::unique_ptr<LibEtPanIMAPSession> LibEtPanIMAPSession::create(const QString& host, qint64 port,
                                                                 const QString& encryption,
                                                                 const QString& username, const QString& password)
{
    // Writing to a socket the server has closed raises SIGPIPE, which by default ends the whole
    // process. It has to be ignored before the first write.
    detail::ignoreSigpipeOnce();
    mailimap* session = mailimap_new(0, nullptr);
    if (!session)
        return nullptr;
    return std::unique_ptr<LibEtPanIMAPSession>(
        new LibEtPanIMAPSession(session, host, port, encryption, username, password));
}

// Takes ownership of the libetpan handle, which disconnect() frees.
LibEtPanIMAPSession::LibEtPanIMAPSession(mailimap* session, QString host, qint64 port, QString encryption,
                                         QString username, QString password)
    : m_session(session), m_host(std::move(host)), m_port(port), m_encryption(std::move(encryption)),
      m_username(std::move(username)), m_password(std::move(password))
{
}

LibEtPanIMAPSession::~LibEtPanIMAPSession()
{
    disconnect();
}

// May be called more than once, as happens when the destructor follows an explicit call.
// Afterwards m_session stays null and the methods that need the server return notInitialized().
void LibEtPanIMAPSession::disconnect()
{
    if (!m_session)
        return;
    mailimap_free(m_session);
    m_session = nullptr;
}

// The order is fixed: proxy settings, socket, greeting, then the TLS upgrade. On failure an error
// is returned and the remaining steps are skipped, so login() must only follow a success.
Result<void> LibEtPanIMAPSession::connect()
{
    if (!m_session)
        return notInitialized();
    if (m_proxy.enabled) {
        detail::sessionLog(u"📡", kImapTag,
                           QStringLiteral("代理已启用: %1://%2:%3").arg(m_proxy.type, m_proxy.host).arg(m_proxy.port));
        // The proxy settings are applied before openSocket is called below. An empty result is
        // logged as "(null)".
        const QString url = MailProxyEnvironment::apply(m_proxy, MailProxyEnvironment::Variables::imap);
        detail::sessionLog(u"📡", kImapTag,
                           QStringLiteral("环境变量已设置: ") + (url.isEmpty() ? QStringLiteral("(null)") : url));
    } else {
        detail::sessionLog(u"ℹ️", kImapTag, QStringLiteral("代理未启用"));
    }
    detail::sessionLog(u"🔌", kImapTag,
                       QStringLiteral("尝试连接: %1 端口 %2 加密方式 %3").arg(m_host).arg(m_port).arg(m_encryption));
    // The mask leaves 0 to 65535 unchanged, so 993 stays 993; the port is expected to be in that
    // range.
    const auto port = static_cast<quint16>(m_port & 0xffff);
    std::optional<MailSocket::Refusal> refusal;
    // "ssl" sets the flag for TLS from the first byte, and "startTLS" adds the upgrade after the
    // greeting. Any other value does neither. When no socket comes back, refusal is expected to
    // hold the reason, since it is dereferenced right away.
    auto socket = detail::openSocket(kImapTag, m_host, port, m_encryption == u"ssl", m_timeout, refusal);
    if (!socket)
        return refused(*refusal);
    // Taken before the move: greet() hands the socket to the channel, but the object itself stays
    // where it is, and startTls() still needs to reach it as a MailSocket.
    MailSocket& raw = *socket;
    if (auto greeted = greet(std::move(socket)); !greeted)
        return greeted;
    if (m_encryption == u"startTLS") {
        if (auto upgraded = startTls(raw); !upgraded)
            return upgraded;
    }
    sayImap(u"✅", QStringLiteral("IMAP 连接成功"));
    return {};
}

// Reads the server's greeting. The channel owns the transport from here on and is stored before
// libetpan uses the stream, so that said() can ask it why a read failed.
Result<void> LibEtPanIMAPSession::greet(std::unique_ptr<MailTransport> transport)
{
    m_channel = MailChannel::create(std::move(transport), MailResponseGuard::Protocol::imap);
    mailstream* stream = m_channel->openStream();
    if (!stream)
        return connectFailed(MAILIMAP_ERROR_MEMORY, imapSaid(MAILIMAP_ERROR_MEMORY));
    // On failure libetpan closes the stream itself.
    const int rc = mailimap_connect(m_session, stream);
    // A PREAUTH greeting means that the server already considers the client logged in. The flag
    // makes login() return without sending the password and makes startTls() refuse.
    if (rc == MAILIMAP_NO_ERROR_AUTHENTICATED) {
        m_preauthenticated = true;
        return {};
    }
    // An ordinary OK greeting also arrives as a non-zero code, so comparing with MAILIMAP_NO_ERROR
    // alone would turn good connections away.
    if (rc == MAILIMAP_NO_ERROR || rc == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
        return {};
    return connectFailed(rc, said(rc));
}

// Upgrades the open connection between the greeting and the login. The steps depend on their
// order: the server must agree first, then the read buffer has to be empty, and only then may the
// handshake begin.
Result<void> LibEtPanIMAPSession::startTls(MailSocket& socket)
{
    // STARTTLS is refused in the authenticated state: a server that skips
    // the login would also skip the encryption.
    if (m_preauthenticated) {
        m_channel->fail(MailStreamFailure::broken);
        return connectFailed(MAILIMAP_ERROR_STARTTLS, imapSaid(MAILIMAP_NO_ERROR_AUTHENTICATED));
    }
    const int rc = mailimap_starttls(m_session);
    if (rc != MAILIMAP_NO_ERROR)
        return connectFailed(rc, said(rc));
    // Bytes sent after the server's answer and before the handshake would be
    // read as if they had come through TLS.
    if (m_session->imap_stream->read_buffer_len > 0) {
        // Failing the channel here ends the connection, so the early bytes are never parsed as
        // answers.
        m_channel->fail(MailStreamFailure::unrecognised);
        return connectFailed(MAILIMAP_ERROR_STARTTLS, detail::unrecognisedSentence());
    }
    if (const auto refusal = socket.startTls(m_host)) {
        m_channel->fail(MailStreamFailure::broken);
        detail::sessionLog(u"❌", kImapTag, QStringLiteral("STARTTLS 失败: ") + refusal->detail);
        return refused(*refusal);
    }
    // The stream starts over under TLS, so the guard must not carry on from its state in the
    // clear-text exchange.
    m_channel->restartGuard();
    // What the server said before TLS cannot be trusted.
    if (m_session->imap_connection_info && m_session->imap_connection_info->imap_capability) {
        // The null pointer matters as much as the free: it makes offersQResync() ask for
        // CAPABILITY again, this time over TLS.
        mailimap_capability_data_free(m_session->imap_connection_info->imap_capability);
        m_session->imap_connection_info->imap_capability = nullptr;
    }
    return {};
}

// Pairs each way the socket can fail with a libetpan code for callers and a sentence for the user.
// It goes through connectFailed(), so the channel is closed and the failure logged as well.
Error LibEtPanIMAPSession::refused(const MailSocket::Refusal& refusal)
{
    switch (refusal.failure) {
    case MailSocket::Failure::unreachable:
        return connectFailed(MAILIMAP_ERROR_CONNECTION_REFUSED, imapSaid(MAILIMAP_ERROR_CONNECTION_REFUSED));
    case MailSocket::Failure::timedOut:
        // A timeout shares the general stream code, and only the sentence tells it apart.
        return connectFailed(MAILIMAP_ERROR_STREAM, detail::timeoutSentence());
    case MailSocket::Failure::handshake:
        // A failed handshake has no reason worth showing and gets the general TLS sentence after
        // the switch.
        break;
    case MailSocket::Failure::certificate:
        // The reason says what to fix.
        return connectFailed(MAILIMAP_ERROR_SSL, preferences::localizedFormat(u"%@（证书验证失败: %@）",
                                                                              {imapSaid(MAILIMAP_ERROR_SSL),
                                                                               refusal.reason}));
    }
    return connectFailed(MAILIMAP_ERROR_SSL, imapSaid(MAILIMAP_ERROR_SSL));
}

// The channel is still null when the socket itself could not be opened, hence the check in front
// of fail(). The log gets the number, the returned error the sentence.
Error LibEtPanIMAPSession::connectFailed(int rc, const QString& text)
{
    // Nothing more crosses a connection that failed to open (a login least
    // of all).
    if (m_channel)
        m_channel->fail(MailStreamFailure::broken);
    sayImap(u"❌", QStringLiteral("IMAP 连接失败，错误代码: %1").arg(rc));
    return sessionError(rc, text);
}

// Gives the sentence for a failed command, and has a side effect: after a parse error the position
// in the stream is no longer known, so the channel is failed and connectionLost() turns true.
QString LibEtPanIMAPSession::said(int rc)
{
    if (m_channel) {
        if (rc == MAILIMAP_ERROR_PARSE)
            m_channel->fail(MailStreamFailure::unrecognised);
        // The channel's own reason goes before libetpan's code, because libetpan may only see a
        // broken stream where the channel knows what broke it.
        if (const QString own = detail::failureSentence(m_channel->failure()); !own.isEmpty())
            return own;
    }
    return rc == MAILIMAP_ERROR_PARSE ? detail::unrecognisedSentence() : imapSaid(rc);
}

// Calls visit at most once for each UID that asked accepts, in the order the server answered.
// Asked for 7 and answered with 7, 7, 9 and an item without a UID, it visits 7 once. The message
// pointer passed to visit is valid only until the result list is freed. A null result means no
// visits.
template <class Asked, class Visit>
void LibEtPanIMAPSession::forAskedMessages(clist_s* result, Asked asked, Visit visit)
{
    std::set<quint32> seen;
    bool stray = false;
    for (clistiter* it = result ? clist_begin(result) : nullptr; it; it = clist_next(it)) {
        auto* msg = static_cast<mailimap_msg_att*>(clist_content(it));
        quint32 uid = 0;
        for (clistiter* i = clist_begin(msg->att_list); i; i = clist_next(i)) {
            const auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC
                && item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_UID)
                uid = item->att_data.att_static->att_data.att_uid;
        }
        // Untagged FETCH answers for other messages (flag changes the
        // server reports) come without the UID, or with one not asked for.
        if (uid == 0 || !asked(uid) || !seen.insert(uid).second) {
            // Answers without a UID are the server's usual flag updates and are skipped silently.
            // An unasked or repeated UID is what counts as stray.
            stray = stray || uid != 0;
            continue;
        }
        visit(uid, msg);
    }
    // Logged once per session, so that a server which does this all the time cannot fill the log.
    if (stray && !m_strayAnswerLogged) {
        m_strayAnswerLogged = true;
        sayImap(u"⚠️", QStringLiteral("服务器回应了未请求的邮件或重复的 UID，已忽略"));
    }
}

// Comes after connect() and before a folder is selected. A refused login does not fail the channel
// unless said() finds a parse error.
Result<void> LibEtPanIMAPSession::login()
{
    if (!m_session)
        return notInitialized();
    // Sending LOGIN in the authenticated state would be a protocol error, so success is reported
    // without a command.
    if (m_preauthenticated) {
        sayImap(u"✅", QStringLiteral("服务器已预先认证 (PREAUTH)，无需登录"));
        return {};
    }
    sayImap(u"🔐", QStringLiteral("尝试登录 IMAP，用户名: ") + m_username);
    // The temporary byte arrays live until the end of this statement, which keeps both pointers
    // valid during the call.
    const int rc = mailimap_login(m_session, m_username.toUtf8().constData(), m_password.toUtf8().constData());
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("IMAP 登录失败，错误代码: %1").arg(rc));
        return sessionError(rc, said(rc));
    }
    sayImap(u"✅", QStringLiteral("IMAP 登录成功"));
    return {};
}

// The later searches, fetches and flag changes apply to the folder selected here, and the
// selected...() getters read what the server said about it. After a refused SELECT no folder is
// selected in IMAP, not even the previous one.
Result<void> LibEtPanIMAPSession::selectFolder(const QString& name)
{
    if (!m_session)
        return notInitialized();
    // The name is expected as fetchFolderList() hands it out, decoded; wireMailboxName turns it
    // into the server's spelling.
    const int rc = mailimap_select(m_session, wireMailboxName(name).toUtf8().constData());
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("选择文件夹失败: %1, 错误代码: %2").arg(name).arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"选择文件夹失败: %@", {said(rc)}));
    }
    sayImap(u"✅", QStringLiteral("选择文件夹成功: ") + name);
    return {};
}

// Drops the selectable mark, so the result also names folders that cannot be opened. Callers who
// need to tell them apart use fetchFolderList().
Result<QStringList> LibEtPanIMAPSession::fetchFolders()
{
    auto listed = fetchFolderList();
    if (!listed)
        return listed.error();
    QStringList names;
    for (const ListedFolder& folder : listed.value())
        names.append(folder.name);
    return names;
}

// UIDs grow as messages arrive in a folder, so sorting downwards puts the newest first. With {3,
// 9, 5} and a limit of 2 the result is 9, 5; a limit of 0 keeps them all. It has no error path,
// which is why callers use value() without a check.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::keepNewest(QList<quint32> uids, quint64 limit)
{
    std::sort(uids.begin(), uids.end(), std::greater<>());
    // The sizes are compared as quint64, and the limit is narrowed only once it is known to be
    // below the list size, so a huge limit cannot turn negative.
    const auto keep = (limit == 0 || limit >= static_cast<quint64>(uids.size())) ? uids.size()
                                                                                  : static_cast<qsizetype>(limit);
    Records out;
    out.reserve(keep);
    for (qsizetype i = 0; i < keep; ++i)
        out.append(uidEntry(uids[i]));
    return out;
}

// Without a date the whole folder is searched. The limit is applied here after the search, so the
// server still returns all matching UIDs.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::fetchMessagesSinceDate(const std::optional<QDateTime>& date,
                                                                                  quint64 limit)
{
    if (!m_session)
        return notInitialized();
    mailimap_search_key* key = nullptr;
    if (date) {
        // SINCE knows days but no times: a date of 18:30 on the 5th also finds messages from the
        // morning of the 5th. The day is taken in local time.
        const QDate day = date->toLocalTime().date();
        key = mailimap_search_key_new_since(mailimap_date_new(day.day(), day.month(), day.year()));
    } else {
        key = mailimap_search_key_new_all();
    }
    sayImap(u"🔍", QStringLiteral("开始搜索邮件，日期: %1, 限制: %2")
                   .arg(date ? date->toString(Qt::ISODate) : QStringLiteral("(null)"))
                   .arg(limit));
    auto found = uidSearch(key);
    if (!found)
        return found.error();
    QList<quint32> uids = std::move(found).value();
    sayImap(u"📊", QStringLiteral("搜索到 %1 封邮件").arg(uids.size()));
    if (uids.size() > 1000)
        sayImap(u"⚠️", QStringLiteral("邮件数量较多(%1封)，排序可能需要时间...").arg(uids.size()));
    // Read before the list is moved away, for the log line below.
    const qsizetype total = uids.size();
    auto kept = keepNewest(std::move(uids), limit);
    sayImap(u"✅", QStringLiteral("返回 %1 封邮件（总共: %2, 限制: %3）").arg(kept.value().size()).arg(total).arg(limit));
    return kept;
}

// TEXT looks through headers and body on the server. An empty query is refused here, before
// anything is sent.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::searchMessages(const QString& query, quint64 limit)
{
    if (!m_session)
        return notInitialized();
    if (query.isEmpty())
        return sessionError(-1, preferences::localized(u"搜索查询不能为空"));
    sayImap(u"🔍", QStringLiteral("开始搜索邮件，查询: %1, 限制: %2").arg(logExcerpt(query)).arg(limit));
    const QByteArray utf8 = query.toUtf8();
    char* text = strdup(utf8.constData()); // owned by the key
    if (!text) {
        sayImap(u"❌", QStringLiteral("无法将查询字符串转换为 UTF-8"));
        return sessionError(-1, preferences::localized(u"查询字符串编码失败"));
    }
    mailimap_search_key* key = mailimap_search_key_new_text(text);
    if (!key) {
        // The key was not created and so did not take over the text, which still has to be freed
        // here. After success uidSearch frees both.
        free(text);
        sayImap(u"❌", QStringLiteral("无法创建搜索条件（返回 NULL）"));
        return sessionError(-1, preferences::localized(u"创建搜索条件失败"));
    }
    // The second argument changes only the log line; the error returned to the caller reads the
    // same as for the other searches.
    auto found = uidSearch(key, u"搜索邮件失败，错误代码: %1");
    if (!found)
        return found.error();
    QList<quint32> uids = std::move(found).value();
    sayImap(u"📊", QStringLiteral("搜索到 %1 封邮件").arg(uids.size()));
    auto kept = keepNewest(std::move(uids), limit);
    sayImap(u"✅", QStringLiteral("返回 %1 封邮件").arg(kept.value().size()));
    return kept;
}

// Avoids a search of the whole folder by asking for the UIDs just below UIDNEXT. Deleted messages
// leave gaps in the range, so the result can hold fewer than limit messages even when older ones
// exist.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::fetchLatestMessages(quint64 limit)
{
    if (!m_session)
        return notInitialized();
    sayImap(u"⚡️", QStringLiteral("快速获取最新 %1 封邮件...").arg(limit));
    // Filled in by the last SELECT. A null pointer means that no folder has been selected yet.
    const mailimap_selection_info* info = m_session->imap_selection_info;
    if (!info) {
        sayImap(u"❌", QStringLiteral("未选择文件夹"));
        return sessionError(-1, preferences::localized(u"未选择文件夹"));
    }
    const quint32 uidNext = info->sel_uidnext;
    const quint32 exists = info->sel_exists;
    sayImap(u"📊", QStringLiteral("文件夹状态 - 邮件总数: %1, 下一个UID: %2").arg(exists).arg(uidNext));
    // Has to return before the range is computed: an empty folder with UIDNEXT 1 would give the
    // range 1:0, and libetpan writes 0 as "*".
    if (exists == 0) {
        sayImap(u"⚠️", QStringLiteral("文件夹为空"));
        return Records();
    }
    // With UIDNEXT 1001 and a limit of 50 the range is 951:1000; with UIDNEXT 30 it is 1:29. The
    // comparison keeps the subtraction from going below zero.
    const quint32 first = uidNext > limit ? static_cast<quint32>(uidNext - limit) : 1u;
    const quint32 last = uidNext - 1u;
    sayImap(u"🔍", QStringLiteral("获取 UID 范围: %1:%2").arg(first).arg(last));
    mailimap_set* set = mailimap_set_new_interval(first, last);
    mailimap_fetch_type* type = fetchType({mailimap_fetch_att_new_uid()});
    clist* result = nullptr;
    const int rc = uidFetch(m_session, set, type, &result);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("获取邮件 UID 失败，错误代码: %1").arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"获取邮件失败: %@", {said(rc)}));
    }
    QList<quint32> uids;
    forAskedMessages(
        result, [first, last](quint32 uid) { return uid >= first && uid <= last; },
        [&uids](quint32 uid, mailimap_msg_att*) { uids.append(uid); });
    if (result)
        mailimap_fetch_list_free(result);
    // The server may answer in any order, so the UIDs are still sorted here.
    auto kept = keepNewest(std::move(uids), limit);
    sayImap(u"✅", QStringLiteral("快速获取完成: %1 封邮件").arg(kept.value().size()));
    return kept;
}

// Has three outcomes besides an error: no value when the server did not answer for this UID, an
// empty record when it answered without an envelope, and otherwise the headers with the UID added.
Result<std::optional<LibEtPanIMAPSession::Record>> LibEtPanIMAPSession::fetchMessageHeaders(quint32 uid)
{
    if (!m_session)
        return notInitialized();
    clist* result = nullptr;
    const int rc = uidFetch(m_session, mailimap_set_new_single(uid), headerFetchType(), &result);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("获取邮件头失败，UID: %1, 错误代码: %2").arg(uid).arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"获取邮件头失败: %@", {said(rc)}));
    }
    std::optional<Record> record;
    // value_or turns an answer without an envelope into an empty record, which keeps it apart from
    // no answer at all.
    forAskedMessages(
        result, [uid](quint32 got) { return got == uid; },
        [&record](quint32, mailimap_msg_att* msg) { record = headerRecord(msg, false).value_or(Record()); });
    if (result)
        mailimap_fetch_list_free(result);
    if (!record) {
        sayImap(u"⚠️", QStringLiteral("邮件头为空，UID: %1").arg(uid));
        return std::optional<Record>();
    }
    // An empty record stays empty: adding the UID would make it look like one with headers.
    if (!record->isEmpty())
        record->insert(QStringLiteral("uid"), QVariant::fromValue(uid));
    sayImap(u"✅", QStringLiteral("获取邮件头成功，UID: %1").arg(uid));
    return record;
}

// Records come in the order of the server's answers, and messages that are gone or came without an
// envelope are missing. Match them to the request by "uid", not by position.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::fetchBatchMessageHeaders(const QList<quint32>& uids)
{
    if (!m_session)
        return notInitialized();
    // A FETCH with an empty set is not valid IMAP, so no command is sent.
    if (uids.isEmpty())
        return Records();
    sayImap(u"📦", QStringLiteral("批量获取 %1 封邮件头...").arg(uids.size()));
    auto records = fetchInBatches(
        uids, headerFetchType, [](mailimap_msg_att* msg) { return headerRecord(msg, true); },
        u"批量获取邮件头失败: %@");
    if (!records) {
        sayImap(u"❌", QStringLiteral("批量获取邮件头失败，错误代码: %1").arg(records.error().code));
        return records.error();
    }
    sayImap(u"✅", QStringLiteral("批量获取完成: %1 封邮件头").arg(records.value().size()));
    return records;
}

// Returns "seen", "flagged" and "uid" for each message that was answered with FLAGS. Like the
// header batch, the result may be shorter than the request and in another order.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::fetchFlags(const QList<quint32>& uids)
{
    if (!m_session)
        return notInitialized();
    if (uids.isEmpty())
        return Records();
    // A function and not a ready type, because uidFetch frees the type after each batch.
    const auto flagsFetchType = [] { return fetchType({mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_flags()}); };
    auto records = fetchInBatches(
        uids, flagsFetchType,
        [](mailimap_msg_att* msg) -> std::optional<Record> {
            // Returns at the first FLAGS item; the record stays untouched by the items before it.
            Record record;
            for (clistiter* i = clist_begin(msg->att_list); i; i = clist_next(i)) {
                if (readFlags(static_cast<mailimap_msg_att_item*>(clist_content(i)), record))
                    return record;
            }
            return std::nullopt;
        },
        u"获取邮件标记失败: %@");
    if (!records)
        sayImap(u"❌", QStringLiteral("获取邮件标记失败，错误代码: %1").arg(records.error().code));
    return records;
}

// Sends one UID FETCH per batch: 1200 UIDs go out as 500, 500 and 200. If one batch fails, the
// error is returned and the records of the earlier batches are dropped, so callers get either the
// full run or none of it.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::fetchInBatches(
    const QList<quint32>& uids, const std::function<mailimap_fetch_type*()>& type,
    const std::function<std::optional<Record>(mailimap_msg_att*)>& build, QStringView failedText)
{
    Records records;
    for (qsizetype at = 0; at < uids.size(); at += kHeaderBatch) {
        const QList<quint32> batch = uids.mid(at, kHeaderBatch);
        mailimap_set* set = mailimap_set_new_empty();
        for (quint32 uid : batch)
            mailimap_set_add_single(set, uid);
        clist* result = nullptr;
        const int rc = uidFetch(m_session, set, type(), &result);
        if (rc != MAILIMAP_NO_ERROR)
            return sessionError(rc, preferences::localizedFormat(failedText, {said(rc)}));
        // Only the UIDs of this batch are accepted, so a late answer for an earlier batch cannot
        // add its record a second time.
        const std::set<quint32> asked(batch.begin(), batch.end());
        forAskedMessages(
            result, [&asked](quint32 uid) { return asked.contains(uid); },
            [&records, &build](quint32 uid, mailimap_msg_att* msg) {
                std::optional<Record> record = build(msg);
                if (!record)
                    return;
                // The UID is added here, so the build functions need not look for it and each
                // record can be matched to its request.
                record->insert(QStringLiteral("uid"), QVariant::fromValue(uid));
                records.append(*record);
            });
        if (result)
            mailimap_fetch_list_free(result);
    }
    return records;
}

// Returns the raw bytes of the whole message, headers included. No value means that the server had
// nothing for this UID, which is not an error.
Result<std::optional<QByteArray>> LibEtPanIMAPSession::fetchMessageBody(quint32 uid)
{
    if (!m_session)
        return notInitialized();
    // BODY.PEEK[]: the same bytes as RFC822 without setting \Seen; UID so
    // that the body is known to be this message's.
    mailimap_fetch_type* type = fetchType(
        {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr))});
    clist* result = nullptr;
    const int rc = uidFetch(m_session, mailimap_set_new_single(uid), type, &result);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("获取邮件正文失败，UID: %1, 错误代码: %2").arg(uid).arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"获取邮件正文失败: %@", {said(rc)}));
    }
    // Tells an unanswered UID from an answer without content. Callers get no value either way;
    // only the log line differs.
    bool answered = false;
    std::optional<QByteArray> body;
    forAskedMessages(
        result, [uid](quint32 got) { return got == uid; },
        [&](quint32, mailimap_msg_att* msg) {
            answered = true;
            for (clistiter* i = clist_begin(msg->att_list); i && !body; i = clist_next(i)) {
                const auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
                if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC)
                    continue;
                const auto* att = item->att_data.att_static;
                // The text may arrive as a body section or as an RFC822 item, and the first one
                // with content is taken. A length of 0 counts as no body. The bytes are copied
                // because the list they lie in is freed below.
                if (att->att_type == MAILIMAP_MSG_ATT_BODY_SECTION && att->att_data.att_body_section
                    && att->att_data.att_body_section->sec_body_part
                    && att->att_data.att_body_section->sec_length > 0)
                    body = QByteArray(att->att_data.att_body_section->sec_body_part,
                                      static_cast<qsizetype>(att->att_data.att_body_section->sec_length));
                else if (att->att_type == MAILIMAP_MSG_ATT_RFC822 && att->att_data.att_rfc822.att_content
                         && att->att_data.att_rfc822.att_length > 0)
                    body = QByteArray(att->att_data.att_rfc822.att_content,
                                      static_cast<qsizetype>(att->att_data.att_rfc822.att_length));
            }
        });
    if (result)
        mailimap_fetch_list_free(result);
    if (!answered) {
        sayImap(u"⚠️", QStringLiteral("邮件正文为空，UID: %1").arg(uid));
        return std::optional<QByteArray>();
    }
    if (!body) {
        sayImap(u"⚠️", QStringLiteral("未找到邮件正文数据，UID: %1").arg(uid));
        return std::optional<QByteArray>();
    }
    sayImap(u"✅", QStringLiteral("获取邮件正文成功，UID: %1, 大小: %2 字节").arg(uid).arg(body->size()));
    return body;
}

// Adds \Seen to the message on the server. fetchMessageBody() leaves the flag alone, so reading a
// message has to be recorded through a call like this one.
Result<void> LibEtPanIMAPSession::markAsRead(quint32 uid)
{
    if (!m_session)
        return notInitialized();
    mailimap_set* set = mailimap_set_new_single(uid);
    mailimap_flag_list* flags = mailimap_flag_list_new_empty();
    mailimap_flag_list_add(flags, mailimap_flag_new_seen());
    // The 1 stands for +FLAGS, which keeps the message's other flags, and the 0 leaves out
    // .SILENT, so the server may answer with the new flags.
    mailimap_store_att_flags* store = mailimap_store_att_flags_new(1, 0, flags);
    const int rc = mailimap_uid_store(m_session, set, store);
    mailimap_set_free(set);
    // Releases the flag list and the flag in it too.
    mailimap_store_att_flags_free(store);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("标记为已读失败，UID: %1, 错误代码: %2").arg(uid).arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"标记为已读失败: %@", {said(rc)}));
    }
    sayImap(u"✅", QStringLiteral("标记为已读成功，UID: %1").arg(uid));
    return {};
}

// Adds or removes flags for one message. System flags are matched in any case, so "\seen" works
// like "\Seen"; a name without a backslash is sent as a keyword. An empty name or an unknown one
// with a backslash is refused before anything is sent, so a bad name among good ones changes
// nothing.
Result<void> LibEtPanIMAPSession::storeFlags(quint32 uid, bool add, const QStringList& flags)
{
    if (!m_session)
        return notInitialized();
    mailimap_flag_list* list = mailimap_flag_list_new_empty();
    for (const QString& name : flags) {
        mailimap_flag* flag = nullptr;
        if (name.compare(u"\\Flagged", Qt::CaseInsensitive) == 0)
            flag = mailimap_flag_new_flagged();
        else if (name.compare(u"\\Deleted", Qt::CaseInsensitive) == 0)
            flag = mailimap_flag_new_deleted();
        else if (name.compare(u"\\Seen", Qt::CaseInsensitive) == 0)
            flag = mailimap_flag_new_seen();
        else if (name.compare(u"\\Answered", Qt::CaseInsensitive) == 0)
            flag = mailimap_flag_new_answered();
        else if (name.compare(u"\\Draft", Qt::CaseInsensitive) == 0)
            flag = mailimap_flag_new_draft();
        else if (!name.isEmpty() && !name.startsWith(u'\\'))
            flag = mailimap_flag_new_flag_keyword(strdup(name.toUtf8().constData())); // owned by the flag
        if (!flag) {
            // The flags collected so far belong to the list and are released with it.
            mailimap_flag_list_free(list);
            return sessionError(-1, preferences::localizedFormat(u"无效的邮件标记: %@", {name}));
        }
        mailimap_flag_list_add(list, flag);
    }
    mailimap_set* set = mailimap_set_new_single(uid);
    // The store takes over the list. The silent form tells the server not to send the resulting
    // flags back.
    mailimap_store_att_flags* store = add ? mailimap_store_att_flags_new_add_flags_silent(list)
                                          : mailimap_store_att_flags_new_remove_flags_silent(list);
    const int rc = mailimap_uid_store(m_session, set, store);
    mailimap_set_free(set);
    mailimap_store_att_flags_free(store);
    const QString what = (add ? QStringLiteral("+FLAGS (") : QStringLiteral("-FLAGS (")) + flags.join(u' ') + u')';
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("设置邮件标记失败，UID: %1, %2, 错误代码: %3").arg(uid).arg(what).arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"设置邮件标记失败: %@", {said(rc)}));
    }
    sayImap(u"✅", QStringLiteral("设置邮件标记成功，UID: %1, %2").arg(uid).arg(what));
    return {};
}

// True only when the server answered a flag change with a refusal. Errors found on this side (-1),
// parse errors and broken streams carry other codes.
bool LibEtPanIMAPSession::refusedByServer(const Error& error)
{
    return error.code == MAILIMAP_ERROR_UID_STORE || error.code == MAILIMAP_ERROR_STORE;
}

// Sends nothing: it reports the failure the channel has recorded so far, and a session without a
// channel counts as lost. A connection the server has dropped may therefore go unnoticed until the
// next command fails.
bool LibEtPanIMAPSession::connectionLost() const
{
    return !m_channel || m_channel->failure() != MailStreamFailure::none;
}

// The text libetpan kept from the server's latest answer, without the white space around it; empty
// when there is none.
QString LibEtPanIMAPSession::lastResponse() const
{
    return m_session && m_session->imap_response ? QString::fromUtf8(m_session->imap_response).trimmed() : QString();
}

// Takes over the key and frees it whether the search succeeds or not. m_session is not checked
// here, so callers do that first. failedLine needs a %1 for the error code. The UIDs come back in
// the server's order.
Result<QList<quint32>> LibEtPanIMAPSession::uidSearch(mailimap_search_key* key, QStringView failedLine)
{
    clist* result = nullptr;
    // Naming the charset tells the server how to read the bytes of a text query, which
    // searchMessages encodes as UTF-8.
    const int rc = mailimap_uid_search(m_session, "UTF-8", key, &result);
    mailimap_search_key_free(key);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", failedLine.toString().arg(rc));
        if (result)
            mailimap_search_result_free(result);
        return sessionError(rc, preferences::localizedFormat(u"搜索邮件失败: %@", {said(rc)}));
    }
    QList<quint32> uids;
    // The list holds pointers to the numbers, so the values are copied out before it is freed.
    for (clistiter* it = result ? clist_begin(result) : nullptr; it; it = clist_next(it))
        uids.append(*static_cast<uint32_t*>(clist_content(it)));
    if (result)
        mailimap_search_result_free(result);
    return uids;
}

// Searches the whole folder and filters here. A last of 0 means no upper end: of the UIDs 3, 8 and
// 12, first 5 with last 0 gives 8 and 12, and with last 10 only 8. If first lies above the highest
// UID the result is empty, whereas a server range ending in "*" would still return the newest
// message.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::fetchMessagesFromUID(quint32 first, quint32 last)
{
    if (!m_session)
        return notInitialized();
    auto uids = uidSearch(mailimap_search_key_new_all());
    if (!uids)
        return uids.error();
    Records out;
    for (const quint32 uid : uids.value()) {
        if (uid >= first && (last == 0 || uid <= last))
            out.append(uidEntry(uid));
    }
    sayImap(u"✅", QStringLiteral("找到 %1 封邮件").arg(out.size()));
    return out;
}

Result<QList<quint32>> LibEtPanIMAPSession::searchUnseenUIDs()
{
    if (!m_session)
        return notInitialized();
    // UNSEEN takes no argument, so the fields for the other kinds of search key stay null or 0.
    auto uids = uidSearch(mailimap_search_key_new(MAILIMAP_SEARCH_KEY_UNSEEN, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    if (uids)
        sayImap(u"📊", QStringLiteral("未读邮件: %1 封").arg(uids.value().size()));
    return uids;
}

// Leaves the range to the server, unlike fetchMessagesFromUID(). A last of 0 is sent as "*", and
// by IMAP's rules such a range includes the newest message: 20:* in a folder whose highest UID is
// 12 returns 12.
Result<LibEtPanIMAPSession::Records> LibEtPanIMAPSession::searchUIDRange(quint32 first, quint32 last)
{
    if (!m_session)
        return notInitialized();
    auto uids = uidSearch(mailimap_search_key_new_uid(mailimap_set_new_interval(first, last)));
    if (!uids)
        return uids.error();
    Records out;
    for (const quint32 uid : uids.value())
        out.append(uidEntry(uid));
    sayImap(u"✅", QStringLiteral("找到 %1 封邮件").arg(out.size()));
    return out;
}

// Writes a folder name in IMAP's modified UTF-7. Printable ASCII stays as it is, "&" becomes "&-",
// and each run of other characters becomes base64 of its UTF-16 between "&" and "-". "é" is the
// bytes 00 E9, in base64 "AOk", and so "&AOk-".
QString LibEtPanIMAPSession::encodeModifiedUTF7(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString out;
    // Neighbouring characters that need encoding are gathered into one sequence. The two halves of
    // a surrogate pair both fall in that class, so they stay in the same run.
    QString run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        QByteArray be;
        be.reserve(run.size() * 2);
        for (QChar c : run) {
            // The high byte goes first, as the encoding demands big-endian UTF-16 whatever the
            // machine's own order.
            be.append(static_cast<char>(c.unicode() >> 8));
            be.append(static_cast<char>(c.unicode() & 0xff));
        }
        QByteArray b64 = be.toBase64(QByteArray::OmitTrailingEquals);
        // Modified UTF-7 uses "," in place of "/", which many servers use to separate folder
        // levels.
        b64.replace('/', ',');
        out += u'&' + QString::fromLatin1(b64) + u'-';
        run.clear();
    };
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7e) {
            // The pending run has to be written before this character, or the order of the name
            // would change.
            flush();
            if (u == u'&')
                out += u"&-";
            else
                out += c;
        } else {
            run += c;
        }
    }
    // Writes the run that is still open when the name ends in an encoded character.
    flush();
    return out;
}

// The reverse of encodeModifiedUTF7: "&AOk-" gives "é" and "R&-D" gives "R&D". Text without an "&"
// comes back unchanged.
QString LibEtPanIMAPSession::decodeModifiedUTF7(const QString& text)
{
    if (text.isEmpty() || !text.contains(u'&'))
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // Has to be tested before the search for the closing "-", which would otherwise read "&-"
        // as an empty sequence.
        if (i + 1 < text.size() && text[i + 1] == u'-') {
            out += u'&';
            i += 2;
            continue;
        }
        const qsizetype end = text.indexOf(u'-', i + 1);
        if (end < 0) {
            out += u'&';
            break;
        }
        QString run = text.mid(i + 1, end - i - 1);
        // Undoes the "," for "/" swap and restores the padding the encoder left off: "AOk" becomes
        // "AOk=".
        run.replace(u',', u'/');
        run.remove(u' ');
        while (run.size() % 4 != 0)
            run += u'=';
        const auto decoded =
            QByteArray::fromBase64Encoding(run.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // UTF-16 needs an even number of bytes. A sequence with bad base64, an odd length or a
        // broken surrogate adds nothing, and decoding goes on after its "-".
        if (decoded && decoded.decoded.size() % 2 == 0) {
            QStringDecoder utf16(QStringDecoder::Utf16BE);
            const QString part = utf16.decode(decoded.decoded);
            if (!utf16.hasError())
                out += part;
        }
        i = end + 1;
    }
    return out;
}

// Turns a folder name as shown to the user into the one the server expects: "Inbox" stays as it
// is, "R&D" becomes "R&-D" and "é" becomes "&AOk-".
QString LibEtPanIMAPSession::wireMailboxName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<uchar>(c) < 0x80; });
    if (ascii) {
        // The listing hands out decoded names: an ASCII "&" must go back as
        // "&-" or the server reads another (or an invalid) name.
        return name.contains(u'&') ? encodeModifiedUTF7(name) : name;
    }
    const qsizetype amp = name.indexOf(u'&');
    const bool encoded = name.contains(u"&-") || (amp >= 0 && name.indexOf(u'-', amp + 1) >= 0);
    return encoded ? name : encodeModifiedUTF7(name);
}

// Lists the folders of all levels with decoded names, which can be passed back to selectFolder().
// Folders that only hold others are kept in the list but marked as not selectable.
Result<QList<LibEtPanIMAPSession::ListedFolder>> LibEtPanIMAPSession::fetchFolderList()
{
    if (!m_session)
        return notInitialized();
    clist* list = nullptr;
    // An empty reference with "*" matches names at any depth; "%" would stop at the first level.
    const int rc = mailimap_list(m_session, "", "*", &list);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("获取文件夹列表失败，错误代码: %1").arg(rc));
        if (list)
            mailimap_list_result_free(list);
        return sessionError(rc, preferences::localizedFormat(u"获取文件夹列表失败: %@", {said(rc)}));
    }
    QList<ListedFolder> folders;
    for (clistiter* it = list ? clist_begin(list) : nullptr; it; it = clist_next(it)) {
        const auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
        if (!mb || !mb->mb_name)
            continue;
        ListedFolder folder{decodeModifiedUTF7(QString::fromUtf8(mb->mb_name)), true};
        if (const mailimap_mbx_list_flags* flags = mb->mb_flag) {
            // The mark can arrive in two ways: as the flag libetpan knows itself, or among the
            // extension flags, where it is compared by name without the backslash. \NonExistent
            // implies that the folder cannot be selected either.
            if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
                flags->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
                folder.selectable = false;
            for (clistiter* f = flags->mbf_oflags ? clist_begin(flags->mbf_oflags) : nullptr; f;
                 f = clist_next(f)) {
                const auto* flag = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
                if (flag && flag->of_type == MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT && flag->of_flag_ext &&
                    (qstricmp(flag->of_flag_ext, "NonExistent") == 0 ||
                     qstricmp(flag->of_flag_ext, "Noselect") == 0))
                    folder.selectable = false;
            }
        }
        folders.append(std::move(folder));
    }
    if (list)
        mailimap_list_result_free(list);
    sayImap(u"✅", QStringLiteral("获取到 %1 个文件夹").arg(folders.size()));
    return folders;
}

// IMAP does not allow a UIDVALIDITY of 0, so 0 means that the server gave none. UIDs stored
// earlier are only worth comparing while this value is the same.
std::optional<quint32> LibEtPanIMAPSession::selectedUIDValidity() const
{
    if (!m_session || !m_session->imap_selection_info || m_session->imap_selection_info->sel_uidvalidity == 0)
        return std::nullopt;
    return m_session->imap_selection_info->sel_uidvalidity;
}

std::optional<quint32> LibEtPanIMAPSession::selectedUIDNext() const
{
    if (!m_session || !m_session->imap_selection_info || m_session->imap_selection_info->sel_uidnext == 0)
        return std::nullopt;
    return m_session->imap_selection_info->sel_uidnext;
}

// Here 0 is a real answer, an empty folder, and is passed on, unlike in the two methods above.
std::optional<quint32> LibEtPanIMAPSession::selectedMessageCount() const
{
    if (!m_session || !m_session->imap_selection_info)
        return std::nullopt;
    return m_session->imap_selection_info->sel_exists;
}

// Needs both extensions: QRESYNC has to be switched on with ENABLE before it can be used, as
// selectFolderResync() does.
bool LibEtPanIMAPSession::offersQResync()
{
    if (!m_session || !m_session->imap_connection_info)
        return false;
    // Asks the server only when no capability list is at hand, for instance after startTls() threw
    // it away.
    if (!m_session->imap_connection_info->imap_capability) {
        mailimap_capability_data* caps = nullptr;
        if (mailimap_capability(m_session, &caps) != MAILIMAP_NO_ERROR)
            return false;
        // Not needed any further, since the checks below go by the session itself.
        if (caps)
            mailimap_capability_data_free(caps);
    }
    return mailimap_has_qresync(m_session) && mailimap_has_enable(m_session);
}

// Selects a folder and, given the UIDVALIDITY and modification number of an earlier visit, learns
// which messages were removed since. When vanishedKnown is true, the vanished list can be relied
// on even if it is empty; when it is false, the caller has to find removed messages another way,
// such as by comparing with searchAllUIDs().
Result<LibEtPanIMAPSession::ResyncSelect>
LibEtPanIMAPSession::selectFolderResync(const QString& name, std::optional<quint32> uidValidity,
                                        std::optional<quint64> modSeq)
{
    if (!m_session)
        return notInitialized();
    // ENABLE holds for the rest of the connection, so it is sent once, and the flag is set only
    // after the server has agreed.
    if (!m_qresyncEnabled) {
        clist* names = clist_new();
        struct mailimap_capability* qresync =
            mailimap_capability_new(MAILIMAP_CAPABILITY_NAME, nullptr, strdup("QRESYNC"));
        clist_append(names, qresync);
        mailimap_capability_data* asked = mailimap_capability_data_new(names);
        mailimap_capability_data* enabled = nullptr;
        const int rc = mailimap_enable(m_session, asked, &enabled);
        // Also releases the list, the capability and its duplicated name.
        mailimap_capability_data_free(asked);
        if (enabled)
            mailimap_capability_data_free(enabled);
        if (rc != MAILIMAP_NO_ERROR) {
            sayImap(u"❌", QStringLiteral("启用 QRESYNC 失败，错误代码: %1").arg(rc));
            return sessionError(rc, preferences::localizedFormat(u"选择文件夹失败: %@", {said(rc)}));
        }
        m_qresyncEnabled = true;
    }
    const QByteArray wire = wireMailboxName(name).toUtf8();
    ResyncSelect out;
    uint64_t highest = 0;
    const int rc = mailimap_select_condstore(m_session, wire.constData(), &highest);
    if (rc != MAILIMAP_NO_ERROR) {
        sayImap(u"❌", QStringLiteral("选择文件夹失败: %1, 错误代码: %2").arg(name).arg(rc));
        return sessionError(rc, preferences::localizedFormat(u"选择文件夹失败: %@", {said(rc)}));
    }
    sayImap(u"✅", QStringLiteral("选择文件夹成功: ") + name);
    out.uidValidity = selectedUIDValidity();
    // 0 means that the server keeps no modification numbers for this folder. The field then stays
    // empty, and the check below ends the method.
    if (highest > 0)
        out.highestModSeq = highest;
    // A changed UIDVALIDITY leaves nothing to compare with.
    if (!uidValidity || !modSeq || out.uidValidity != uidValidity || !out.highestModSeq)
        return out;
    // An unchanged modification number means that nothing happened in the folder, so the empty
    // list is already complete and the fetch can be spared.
    if (*out.highestModSeq == *modSeq) {
        out.vanishedKnown = true;
        return out;
    }
    clist* fetched = nullptr;
    mailimap_qresync_vanished* vanished = nullptr;
    // 1:*, the whole folder, as libetpan writes 0 as "*".
    mailimap_set* all = mailimap_set_new_interval(1, 0);
    mailimap_fetch_type* uidOnly = fetchType({mailimap_fetch_att_new_uid()});
    const int asked = mailimap_uid_fetch_qresync(m_session, all, uidOnly, *modSeq, &fetched, &vanished);
    mailimap_set_free(all);
    mailimap_fetch_type_free(uidOnly);
    // Only the removed messages matter here, so the changed ones that came along are released
    // unread.
    if (fetched)
        mailimap_fetch_list_free(fetched);
    // Not treated as an error, because the folder is selected and usable. The caller gets the
    // result with vanishedKnown still false.
    if (asked != MAILIMAP_NO_ERROR) {
        if (vanished)
            mailimap_qresync_vanished_free(vanished);
        sayImap(u"⚠️", QStringLiteral("获取已删除邮件失败: %1, 错误代码: %2").arg(name).arg(asked));
        return out;
    }
    if (vanished) {
        for (clistiter* it = vanished->qr_known_uids ? clist_begin(vanished->qr_known_uids->set_list) : nullptr;
             it; it = clist_next(it)) {
            const auto* item = static_cast<mailimap_set_item*>(clist_content(it));
            // 0 stands for "*": the largest UID in use.
            const quint32 first = item->set_first ? item->set_first : std::numeric_limits<quint32>::max();
            const quint32 last = item->set_last ? item->set_last : std::numeric_limits<quint32>::max();
            // IMAP allows the ends of a range in either order, so 9:4 is stored as 4 to 9.
            out.vanished.append({std::min(first, last), std::max(first, last)});
        }
        mailimap_qresync_vanished_free(vanished);
    }
    // Counted below UIDNEXT: a range may end in "*".
    const quint32 below = selectedUIDNext().value_or(std::numeric_limits<quint32>::max());
    quint64 gone = 0;
    for (const UIDRange& range : out.vanished) {
        // With UIDNEXT 103, the ranges 5:8 and 100:* count as 4 + 3 = 7. Ranges that start at or
        // above UIDNEXT are skipped, which also keeps the subtraction from wrapping. The count is
        // only for the log; the returned ranges are not cut.
        if (range.first < below)
            gone += quint64(std::min(range.second, below - 1)) - range.first + 1;
    }
    sayImap(u"🗑️", QStringLiteral("服务器报告 %1 自修改序号 %2 起删除了 %3 封邮件").arg(name).arg(*modSeq).arg(gone));
    // An answer without any removed messages counts as well: the list is then empty and complete.
    out.vanishedKnown = true;
    return out;
}

// Ascending, unlike the newest-first lists of keepNewest(); servers need not return search results
// in order.
Result<QList<quint32>> LibEtPanIMAPSession::searchAllUIDs()
{
    if (!m_session)
        return notInitialized();
    auto uids = uidSearch(mailimap_search_key_new_all());
    if (!uids)
        return uids.error();
    QList<quint32> sorted = std::move(uids).value();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace tarno::mail
