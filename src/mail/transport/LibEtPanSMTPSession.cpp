/*
 * Sends mail over SMTP with libetpan, from opening the socket to handing over a complete MIME
 * message. The calls go in order: create, connect, login, then sendMessage; they share one
 * libetpan session, whose null pointer marks an object that can no longer send. Bytes travel
 * through a mail channel laid over the socket, and when that channel has recorded a failure of its
 * own, its sentence is usually shown in place of libetpan's code. The message is built as text
 * from the arguments before the first envelope command, so its size can be held against the
 * server's limit early. Failures come back as an Error with a code and a localized sentence, while
 * the log receives the raw number.
 */
#include "mail/transport/LibEtPanSMTPSession.h"

#include "mail/transport/LibEtPanIMAPSession.h"
#include "mail/transport/MailErrorText.h"
#include "mail/transport/MailSessionSupport.h"
#include "platform/Log.h"
#include "preferences/L10n.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <libetpan/libetpan.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace tarno::mail {

using detail::sessionError;

namespace {

constexpr auto kSmtpTag = u"LibEtPan SMTP";

void saySmtp(QStringView emoji, const QString& message)
{
    detail::sessionLog(emoji, kSmtpTag, message);
}

// What the code means, never the number itself.
QString smtpSaid(int rc)
{
    return MailErrorText::sentence(MailErrorText::Engine::smtp, rc);
}

// Returned by connect, login and sendMessage when m_session is null, which is the state after
// disconnect or a failed connect. The code is -1 because no libetpan call was made.
Error smtpNotInitialized()
{
    return sessionError(-1, preferences::localized(u"SMTP 会话未初始化"));
}

// True for the C0 range, which includes tab, CR, LF and NUL, and for DEL. Characters from 0x80 up
// pass.
bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Header text from outside (an incoming subject, a file name) may not
// start a header line of its own.
QString singleLine(QString text)
{
    // Replacement is one for one, so a CR LF pair turns into two spaces and the length stays the
    // same.
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

// A Message-ID as a header carries it, "<left@right>": the id of a stored
// message with its brackets added when they were dropped; none for an id
// that is empty or holds white space or control characters.
std::optional<QString> messageIdText(const QString& id)
{
    // Trimming comes first, so white space around an id does no harm; white space inside it does.
    // With the outer brackets removed, any bracket left over means the text was not a single id:
    // "<a@b><c@d>" becomes "a@b><c@d" and is refused, as is "<>", which leaves nothing.
    QString text = id.trimmed();
    if (text.startsWith(u'<') && text.endsWith(u'>'))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty() || hasControl(text) ||
        std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || c == u'<' || c == u'>'; }))
        return std::nullopt;
    return u'<' + text + u'>';
}

bool anyHighByte(const QByteArray& utf8)
{
    // Plain char may be signed, and then no value would reach 0x80; the cast makes the comparison
    // work on every platform.
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<uchar>(c) >= 0x80; });
}

// Gives a date such as "Mon, 01 Jan 2024 09:00:00 -0330". The C locale keeps day and month names
// English whatever the user's language, as mail headers require.
QString rfc822Date(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    const int offset = local.offsetFromUtc();
    // The sign is added separately, so hours and minutes come from the absolute offset. For -12600
    // seconds this gives 210 minutes, then 210 / 60 = 3 and 210 % 60 = 30, written as "-0330".
    const int minutes = std::abs(offset) / 60;
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + (offset < 0 ? u'-' : u'+')
           + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

// A new random value on each call, made of hex digits and hyphens only, so it fits a Message-ID or
// a MIME boundary without escaping.
QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// An attached message as it may go into the mail unencoded, with its
// transfer encoding: RFC 2046 allows no other for message/rfc822, and a
// reader finds no message in a Base64 one. Lines end in CR LF; none when it
// holds a NUL, a lone CR, a line over 998 bytes or 8-bit bytes that are not
// UTF-8 (the message text is UTF-8).
std::optional<std::pair<QString, QString>> unencodedMessage(const QByteArray& data)
{
    QByteArray lines = data;
    // With every CR LF reduced to LF first, a CR that is still there must be a lone one. Bare LFs
    // are accepted and become CR LF further down: "a\r\nb\nc" ends as "a\r\nb\r\nc".
    lines.replace("\r\n", "\n");
    // The UTF-8 check matters because the text passes through a QString and is turned back into
    // bytes by sendMessage; invalid bytes would come out replaced.
    if (lines.contains('\r') || lines.contains('\0') || !QByteArrayView(lines).isValidUtf8())
        return std::nullopt;
    // Lines are measured without their line ending, which is how the 998 limit of the mail format
    // counts them.
    for (const QByteArray& line : lines.split('\n')) {
        if (line.size() > 998)
            return std::nullopt;
    }
    lines.replace("\n", "\r\n");
    const QString encoding = anyHighByte(lines) ? QStringLiteral("8bit") : QStringLiteral("7bit");
    return std::pair(QString::fromUtf8(lines), encoding);
}

} // namespace

// Only allocates and configures the session; no network traffic happens until connect. Returns
// null when libetpan cannot allocate, otherwise the new object owns the session and frees it.
std::unique_ptr<LibEtPanSMTPSession> LibEtPanSMTPSession::create(const QString& host, qint64 port,
                                                                 const QString& encryption,
                                                                 const QString& username, const QString& password)
{
    // Writing to a socket the peer has closed raises SIGPIPE, which by default ends the process,
    // so this is done before any connection exists.
    detail::ignoreSigpipeOnce();
    mailsmtp* session = mailsmtp_new(0, nullptr);
    if (!session)
        return nullptr;
    mailsmtp_set_timeout(session, detail::timeoutSeconds);
    saySmtp(u"📧", QStringLiteral("已设置连接超时: 30秒"));
    return std::unique_ptr<LibEtPanSMTPSession>(
        new LibEtPanSMTPSession(session, host, port, encryption, username, password));
}

LibEtPanSMTPSession::LibEtPanSMTPSession(mailsmtp* session, QString host, qint64 port, QString encryption,
                                         QString username, QString password)
    : m_session(session), m_host(std::move(host)), m_port(port), m_encryption(std::move(encryption)),
      m_username(std::move(username)), m_password(std::move(password))
{
}

// The session is freed in the destructor body, while m_channel, being a member, still exists.
LibEtPanSMTPSession::~LibEtPanSMTPSession()
{
    disconnect();
}

// May be called repeatedly: the pointer is cleared after the free, so a second call, or the
// destructor after an explicit call, returns at once. The object cannot connect again afterwards.
void LibEtPanSMTPSession::disconnect()
{
    if (!m_session)
        return;
    mailsmtp_free(m_session);
    m_session = nullptr;
}

// The common end of a failed connect: picks the texts, logs them, stores the detail in
// m_lastFailureReason, gives up the session and returns the Error. extraReason is appended to the
// description, while own replaces both description and detail.
Error LibEtPanSMTPSession::connectFailure(int rc, const QString& extraReason, const QString& own)
{
    QString description;
    QString detail;
    // A sentence supplied by the caller wins over the code's own text, so the switch is steered to
    // -1. The log and the returned Error still carry the real rc; a timeout, for example, keeps
    // MAILSMTP_ERROR_STREAM but shows the timeout sentence.
    switch (own.isEmpty() ? rc : -1) {
    case -1:
        description = own;
        detail = own;
        break;
    case MAILSMTP_ERROR_STREAM:
        description = preferences::localized(u"流错误");
        detail = QStringLiteral("网络流错误，可能是网络连接中断。");
        break;
    case MAILSMTP_ERROR_HOSTNAME:
        description = preferences::localized(u"主机名错误");
        detail = QStringLiteral("无法解析主机名，请检查服务器地址是否正确。");
        break;
    case MAILSMTP_ERROR_STARTTLS_TEMPORARY_FAILURE:
        description = preferences::localized(u"STARTTLS 临时失败");
        detail = QStringLiteral("STARTTLS 握手临时失败，请稍后重试。");
        break;
    case MAILSMTP_ERROR_STARTTLS_NOT_SUPPORTED:
        description = preferences::localized(u"STARTTLS 不支持或握手失败");
        detail = QStringLiteral("服务器可能不支持 STARTTLS，或 SSL/TLS 握手失败。请尝试使用 SSL 直接连接（端口 465）。");
        break;
    case MAILSMTP_ERROR_CONNECTION_REFUSED:
        description = preferences::localized(u"连接被拒绝");
        detail = QStringLiteral("服务器拒绝了连接，请检查服务器地址和端口是否正确。");
        break;
    case MAILSMTP_ERROR_SSL:
        description = preferences::localized(u"SSL/TLS 错误");
        detail = QStringLiteral("SSL/TLS 连接失败，可能是证书验证失败或 TLS 版本不兼容。");
        break;
    default:
        description = smtpSaid(rc);
        detail = QStringLiteral("LibEtPan 错误代码: %1").arg(rc);
        break;
    }
    // A refused certificate says why, so the user knows what to fix.
    if (!extraReason.isEmpty())
        description = preferences::localizedFormat(u"%@（证书验证失败: %@）", {description, extraReason});
    saySmtp(u"❌", QStringLiteral("连接失败，错误代码: %1").arg(rc));
    saySmtp(u"❌", QStringLiteral("错误类型: ") + description);
    saySmtp(u"❌", QStringLiteral("错误详情: ") + detail);
    m_lastFailureReason = detail;
    // Nothing more crosses a connection that failed to open; libetpan's
    // SMTP calls do not check for a missing stream.
    if (m_channel)
        m_channel->fail(MailStreamFailure::broken);
    // The channel is marked as failed before this, since freeing a session can still touch its
    // stream. Clearing the pointer makes later calls to connect, login or sendMessage return the
    // "not initialized" error, so another attempt needs a new object from create.
    mailsmtp_free(m_session);
    m_session = nullptr;
    return sessionError(rc, description);
}

// Opens the socket, wraps it in a channel, reads the server's greeting and, for "startTLS",
// upgrades the same socket to TLS. Every failure after the first check runs through connectFailure
// and so uses up the session.
Result<void> LibEtPanSMTPSession::connect()
{
    if (!m_session) {
        saySmtp(u"❌", QStringLiteral("会话未初始化"));
        return smtpNotInitialized();
    }
    m_lastFailureReason.clear();
    saySmtp(u"🔌", QStringLiteral("尝试连接: %1 端口 %2 加密方式 %3").arg(m_host).arg(m_port).arg(m_encryption));
    if (!m_proxy.enabled) {
        saySmtp(u"🔌", QStringLiteral("未启用代理"));
    } else {
        saySmtp(u"🔌", QStringLiteral("使用代理: %1://%2:%3").arg(m_proxy.type, m_proxy.host).arg(m_proxy.port));
        // The proxy settings are put in place before the socket is opened, because openSocket is
        // not given them as an argument.
        MailProxyEnvironment::apply(m_proxy, MailProxyEnvironment::Variables::smtp);
    }
    // Keeps the low 16 bits of the stored number: 465 stays 465, while 65561 would become 25.
    const auto port = static_cast<quint16>(m_port & 0xffff);
    saySmtp(u"🔌", QStringLiteral("开始连接，主机: %1, 端口: %2").arg(m_host).arg(port));
    // The comparisons are case-sensitive: exactly "ssl" means TLS from the first byte, exactly
    // "startTLS" means an upgrade after the greeting, and any other value means no encryption.
    const bool implicitTls = m_encryption == u"ssl";
    if (implicitTls)
        saySmtp(u"🔌", QStringLiteral("使用 SSL 加密连接"));
    else if (m_encryption == u"startTLS")
        saySmtp(u"🔌", QStringLiteral("使用 STARTTLS 连接"));
    else
        saySmtp(u"🔌", QStringLiteral("使用无加密连接"));
    // Filled in by openSocket when it returns no socket; it is dereferenced on that path without a
    // further check.
    std::optional<MailSocket::Refusal> refusal;
    auto socket = detail::openSocket(kSmtpTag, m_host, port, implicitTls, m_timeout, refusal);
    if (!socket)
        return refused(*refusal);
    // The reference is taken before the owning pointer moves into the channel. The socket object
    // itself stays where it is, and the STARTTLS step below still needs to reach it.
    MailSocket& raw = *socket;
    m_channel = MailChannel::create(std::move(socket), MailResponseGuard::Protocol::smtp);
    mailstream* stream = m_channel->openStream();
    if (!stream)
        return connectFailure(MAILSMTP_ERROR_MEMORY);
    int rc = mailsmtp_connect(m_session, stream);
    if (rc == MAILSMTP_NO_ERROR && m_encryption == u"startTLS") {
        saySmtp(u"🔌", QStringLiteral("Socket 连接成功，开始 STARTTLS 握手"));
        // STARTTLS is an extension the server announces in its EHLO reply, so EHLO has to come
        // first.
        rc = mailesmtp_ehlo(m_session);
        if (rc == MAILSMTP_NO_ERROR)
            rc = mailesmtp_starttls(m_session);
        if (rc == MAILSMTP_NO_ERROR) {
            // Bytes after the server's answer would be read as if they had
            // come through TLS.
            if (m_session->stream->read_buffer_len > 0) {
                m_channel->fail(MailStreamFailure::unrecognised);
                // The sentence is handed over explicitly, because the STARTTLS code alone would
                // tell the user that the server lacks support.
                return connectFailure(MAILSMTP_ERROR_STARTTLS_NOT_SUPPORTED, QString(), detail::unrecognisedSentence());
            }
            // libetpan has only exchanged the STARTTLS command at this point; the handshake itself
            // runs on the socket beneath the channel, so libetpan keeps using the same stream.
            if (const auto failed = raw.startTls(m_host)) {
                m_channel->fail(MailStreamFailure::broken);
                saySmtp(u"❌", QStringLiteral("STARTTLS 失败: ") + failed->detail);
                return refused(*failed);
            }
            // The conversation begins anew once TLS is up, so the response guard does too. The
            // next command on this path is the EHLO in login.
            m_channel->restartGuard();
        }
    }
    // Covers a bad greeting as well as a failed EHLO or STARTTLS command. If the channel recorded
    // why it stopped, that sentence replaces the text for rc.
    if (rc != MAILSMTP_NO_ERROR)
        return connectFailure(rc, QString(), detail::failureSentence(m_channel->failure()));
    saySmtp(u"✅", QStringLiteral("连接成功"));
    return {};
}

// Translates a socket failure into the nearest libetpan code and passes it to connectFailure, so
// this too ends the session. Only a certificate failure carries its reason along; a handshake
// failure leaves the switch and gets the general TLS error.
Error LibEtPanSMTPSession::refused(const MailSocket::Refusal& refusal)
{
    switch (refusal.failure) {
    case MailSocket::Failure::unreachable:
        return connectFailure(MAILSMTP_ERROR_CONNECTION_REFUSED);
    case MailSocket::Failure::timedOut:
        return connectFailure(MAILSMTP_ERROR_STREAM, QString(), detail::timeoutSentence());
    case MailSocket::Failure::handshake:
        break;
    case MailSocket::Failure::certificate:
        return connectFailure(MAILSMTP_ERROR_SSL, refusal.reason);
    }
    return connectFailure(MAILSMTP_ERROR_SSL);
}

// The user's text for a failed command. The channel's recorded failure comes first, as it is
// closer to the cause than the code libetpan returns after its stream stopped working.
QString LibEtPanSMTPSession::said(int rc) const
{
    if (m_channel) {
        if (const QString own = detail::failureSentence(m_channel->failure()); !own.isEmpty())
            return own;
    }
    return smtpSaid(rc);
}

// Needs a successful connect. Unlike a failed connect, a failed login leaves the session in place.
Result<void> LibEtPanSMTPSession::login()
{
    if (!m_session) {
        saySmtp(u"❌", QStringLiteral("登录失败: 会话未初始化"));
        return smtpNotInitialized();
    }
    saySmtp(u"🔐", QStringLiteral("开始登录，用户名: ") + m_username);
    saySmtp(u"🔐", QStringLiteral("步骤 1: 发送 EHLO 命令"));
    // Sent again even if connect already did so for STARTTLS: what a server announced before TLS
    // no longer counts afterwards. The reply also supplies the size limit that maxMessageSize
    // reads.
    int rc = mailesmtp_ehlo(m_session);
    if (rc == MAILSMTP_NO_ERROR) {
        saySmtp(u"✅", QStringLiteral("EHLO 成功"));
    } else {
        saySmtp(u"⚠️", QStringLiteral("EHLO 失败 (代码: %1)，尝试 HELO").arg(rc));
        // A server that knows only the older SMTP may refuse EHLO yet accept HELO. The login fails
        // here only when both are refused, and the HELO code is the one reported.
        rc = mailsmtp_helo(m_session);
        if (rc != MAILSMTP_NO_ERROR) {
            saySmtp(u"❌", QStringLiteral("HELO/EHLO 失败: %1").arg(rc));
            return sessionError(rc, preferences::localizedFormat(u"HELO/EHLO 失败: %@", {said(rc)}));
        }
        saySmtp(u"✅", QStringLiteral("HELO 成功"));
    }
    saySmtp(u"🔐", QStringLiteral("步骤 2: 执行认证"));
    // Named buffers keep the UTF-8 bytes alive for both attempts; the calls receive bare pointers
    // into them.
    const QByteArray user = m_username.toUtf8();
    const QByteArray pass = m_password.toUtf8();
    // The user name is passed twice, as login and as authentication name. Any failure of LOGIN
    // leads to the PLAIN attempt, and if that fails as well, the user sees PLAIN's error, while
    // LOGIN's code is only in the log.
    rc = mailesmtp_auth_sasl(m_session, "LOGIN", nullptr, nullptr, nullptr, user.constData(), user.constData(),
                             pass.constData(), nullptr);
    if (rc == MAILSMTP_NO_ERROR) {
        saySmtp(u"✅", QStringLiteral("LOGIN 认证成功"));
    } else {
        saySmtp(u"⚠️", QStringLiteral("LOGIN 认证失败 (代码: %1)，尝试 PLAIN 认证").arg(rc));
        rc = mailesmtp_auth_sasl(m_session, "PLAIN", nullptr, nullptr, nullptr, user.constData(), user.constData(),
                                 pass.constData(), nullptr);
        if (rc != MAILSMTP_NO_ERROR) {
            const QString text = preferences::localizedFormat(u"认证失败: %@", {said(rc)});
            saySmtp(u"❌", QStringLiteral("认证失败，错误代码: %1").arg(rc));
            saySmtp(u"❌", QStringLiteral("错误信息: ") + text);
            saySmtp(u"💡", QStringLiteral("提示: 如果您使用 Gmail，请确保使用应用专用密码"));
            return sessionError(rc, text);
        }
        saySmtp(u"✅", QStringLiteral("PLAIN 认证成功"));
    }
    saySmtp(u"✅", QStringLiteral("登录成功"));
    return {};
}

// Checks the addresses, builds the message, compares its size with the server's limit, then runs
// the SMTP dialogue: sender, recipients, data. The first failing step returns, so an error before
// the data phase means no recipient gets the message.
Result<void> LibEtPanSMTPSession::sendMessage(const QStringList& to, const std::optional<QStringList>& cc,
                                              const std::optional<QStringList>& bcc, const QString& subject,
                                              const QString& body, const std::optional<QString>& htmlBody,
                                              const std::optional<QList<Attachment>>& attachments,
                                              bool readReceipt, bool autoReply,
                                              const std::optional<QString>& inReplyTo,
                                              const QStringList& references)
{
    if (!m_session) {
        saySmtp(u"❌", QStringLiteral("发送失败: 会话未初始化"));
        return smtpNotInitialized();
    }
    // The log keeps the code; the user reads what it means.
    auto fail = [](int rc, const QString& logged, const QString& shown) {
        saySmtp(u"❌", logged);
        return sessionError(rc, shown);
    };
    saySmtp(u"📧", QStringLiteral("开始发送邮件"));
    saySmtp(u"📧", QStringLiteral("发件人: ") + m_username);
    saySmtp(u"📧", QStringLiteral("收件人: ") + to.join(u", "));
    if (cc && !cc->isEmpty())
        saySmtp(u"📧", QStringLiteral("抄送: ") + cc->join(u", "));
    if (bcc && !bcc->isEmpty())
        saySmtp(u"📧", QStringLiteral("密送: ") + bcc->join(u", "));
    saySmtp(u"📧", QStringLiteral("主题: ") + logExcerpt(subject));
    saySmtp(u"📧", QStringLiteral("正文长度: %1 字符").arg(body.size()));
    if (htmlBody)
        saySmtp(u"📧", QStringLiteral("HTML 正文长度: %1 字符").arg(htmlBody->size()));
    if (attachments) {
        saySmtp(u"📧", QStringLiteral("附件数量: %1").arg(attachments->size()));
        for (const Attachment& a : *attachments) {
            saySmtp(u"📧", QStringLiteral("附件: %1 (%2, %3 字节)")
                           .arg(a.value(QStringLiteral("filename"), QStringLiteral("unknown")).toString(),
                                a.value(QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")).toString())
                           .arg(a.value(QStringLiteral("data")).toByteArray().size()));
        }
    }

    // A CR or LF in an address would let one recipient write SMTP commands.
    QStringList all = to;
    // The sender is checked with the recipients, since it goes into both the MAIL command and the
    // From header.
    all << m_username;
    if (cc)
        all << *cc;
    if (bcc)
        all << *bcc;
    for (const QString& address : all) {
        if (hasControl(address)) {
            // Made presentable for one log line: "a@b\r\nX" is shown as "a@b X".
            const QString shown = singleLine(address).simplified();
            return fail(-1, QStringLiteral("邮件地址无效（含控制字符）: ") + shown,
                        preferences::localizedFormat(u"邮件地址无效（含控制字符）: %@", {shown}));
        }
    }

    // The values are matched to the fields by position. Bcc is left out on purpose of the headers:
    // those addresses appear only in the envelope, so other recipients cannot see them.
    Message message{to, cc, subject, body, htmlBody, attachments, readReceipt, autoReply, inReplyTo, references};
    // Built before any SMTP command, so a message that is too large is turned down without
    // starting a transaction. The size is taken from the UTF-8 bytes, which is what the server's
    // limit counts; a message exactly at the limit still goes.
    const QByteArray data = buildMessage(m_username, message).toUtf8();
    // A message over the SIZE the server announced (RFC 1870) would be
    // uploaded whole only to be refused at its end.
    if (const std::optional<qint64> limit = maxMessageSize(); limit && data.size() > *limit) {
        const QString shown =
            preferences::localizedFormat(u"邮件大小 %@ 超过服务器上限 %@", {megabytes(data.size()), megabytes(*limit)});
        return fail(MAILSMTP_ERROR_EXCEED_STORAGE_ALLOCATION,
                    QStringLiteral("邮件大小 %1 字节超过服务器上限 %2 字节").arg(data.size()).arg(*limit), shown);
    }

    saySmtp(u"📧", QStringLiteral("步骤 1: 设置发件人"));
    int rc = mailsmtp_mail(m_session, m_username.toUtf8().constData());
    if (rc != MAILSMTP_NO_ERROR)
        return fail(rc, QStringLiteral("设置发件人失败: %1").arg(rc),
                    preferences::localizedFormat(u"设置发件人失败: %@", {said(rc)}));
    saySmtp(u"✅", QStringLiteral("发件人设置成功"));

    saySmtp(u"📧", QStringLiteral("步骤 2: 添加收件人"));
    // One refused address stops the whole sending, not just the delivery to that address.
    for (const QString& address : to) {
        saySmtp(u"📧", QStringLiteral("添加收件人: ") + address);
        rc = mailsmtp_rcpt(m_session, address.toUtf8().constData());
        if (rc != MAILSMTP_NO_ERROR)
            return fail(
                rc, QStringLiteral("添加收件人失败: %1, 错误: %2").arg(address).arg(rc),
                preferences::localizedFormat(u"添加收件人失败: %@, 错误: %@", {address, smtpSaid(rc)}));
    }
    saySmtp(u"✅", QStringLiteral("收件人添加成功"));
    if (cc && !cc->isEmpty()) {
        saySmtp(u"📧", QStringLiteral("步骤 2.1: 添加 CC 收件人"));
        for (const QString& address : *cc) {
            saySmtp(u"📧", QStringLiteral("添加 CC 收件人: ") + address);
            rc = mailsmtp_rcpt(m_session, address.toUtf8().constData());
            if (rc != MAILSMTP_NO_ERROR)
                return fail(
                    rc, QStringLiteral("添加CC收件人失败: %1, 错误: %2").arg(address).arg(rc),
                    preferences::localizedFormat(u"添加CC收件人失败: %@, 错误: %@", {address, smtpSaid(rc)}));
        }
        saySmtp(u"✅", QStringLiteral("CC 收件人添加成功"));
    }
    // To the server these are recipients like the others; only the missing header makes them blind
    // copies.
    if (bcc && !bcc->isEmpty()) {
        saySmtp(u"📧", QStringLiteral("步骤 2.2: 添加 BCC 收件人"));
        for (const QString& address : *bcc) {
            saySmtp(u"📧", QStringLiteral("添加 BCC 收件人: ") + address);
            rc = mailsmtp_rcpt(m_session, address.toUtf8().constData());
            if (rc != MAILSMTP_NO_ERROR)
                return fail(rc, QStringLiteral("添加BCC收件人失败: %1, 错误: %2").arg(address).arg(rc),
                            preferences::localizedFormat(u"添加BCC收件人失败: %@, 错误: %@",
                                                         {address, smtpSaid(rc)}));
        }
        saySmtp(u"✅", QStringLiteral("BCC 收件人添加成功"));
    }

    saySmtp(u"📧", QStringLiteral("步骤 3: 开始数据阶段"));
    rc = mailsmtp_data(m_session);
    if (rc != MAILSMTP_NO_ERROR)
        return fail(rc, QStringLiteral("开始数据阶段失败: %1").arg(rc),
                    preferences::localizedFormat(u"开始数据阶段失败: %@", {said(rc)}));
    saySmtp(u"✅", QStringLiteral("数据阶段开始成功"));

    // The message already exists from before the size check; this line only marks the step in the
    // log.
    saySmtp(u"📧", QStringLiteral("步骤 4: 构建 MIME 消息"));
    saySmtp(u"📧", QStringLiteral("步骤 5: 发送消息数据"));
    saySmtp(u"📧", QStringLiteral("消息大小: %1 字节").arg(data.size()));
    // The result includes the server's final answer, so success means the server has accepted the
    // message, not that it reached a mailbox.
    rc = mailsmtp_data_message(m_session, data.constData(), static_cast<size_t>(data.size()));
    if (rc != MAILSMTP_NO_ERROR) {
        saySmtp(u"❌", QStringLiteral("错误代码: %1").arg(rc));
        return fail(rc, QStringLiteral("发送消息失败: %1").arg(rc),
                    preferences::localizedFormat(u"发送消息失败: %@", {said(rc)}));
    }
    saySmtp(u"✅", QStringLiteral("邮件发送成功"));
    return {};
}

// True for the local size check in sendMessage and equally when libetpan reports this code for a
// server's refusal; the two cannot be told apart here.
bool LibEtPanSMTPSession::overSizeLimit(const Error& error)
{
    return error.code == MAILSMTP_ERROR_EXCEED_STORAGE_ALLOCATION;
}

std::optional<qint64> LibEtPanSMTPSession::maxMessageSize() const
{
    // The number counts only if the server's EHLO reply listed SIZE. Zero stands for no fixed
    // limit (RFC 1870), so it is reported as none and not as a limit of zero bytes.
    if (!m_session || !(m_session->esmtp & MAILSMTP_ESMTP_SIZE) || m_session->smtp_max_msg_size == 0)
        return std::nullopt;
    return qint64(m_session->smtp_max_msg_size);
}

QString LibEtPanSMTPSession::megabytes(qint64 bytes)
{
    // Counts 1024 * 1024 bytes to the megabyte with one decimal: 5500000 bytes give "5.2 MB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Works from its arguments plus the clock and random ids. The headers come first, then one of
// three bodies: plain text alone, text and HTML as multipart/alternative, or multipart/mixed when
// there are attachments. Each form supplies its own Content-Type header, so the header block is
// left open after MIME-Version.
QString LibEtPanSMTPSession::buildMessage(const QString& from, const Message& m)
{
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    out += QStringLiteral("From: ") + from + crlf;
    out += QStringLiteral("To: ") + m.to.join(u", ") + crlf;
    if (m.cc && !m.cc->isEmpty())
        out += QStringLiteral("Cc: ") + m.cc->join(u", ") + crlf;
    out += QStringLiteral("Subject: ") + encodeMimeHeader(singleLine(m.subject)) + crlf;
    out += QStringLiteral("Date: ") + rfc822Date(QDateTime::currentDateTime()) + crlf;
    const qsizetype at = from.lastIndexOf(u'@');
    const QString domain = at >= 0 ? from.mid(at + 1) : from;
    out += QStringLiteral("Message-ID: <") + uuidText() + u'@' + domain + u'>' + crlf;
    // Threading headers are written only when the parent's id is usable; without it the references
    // are dropped too.
    if (const std::optional<QString> parent = m.inReplyTo ? messageIdText(*m.inReplyTo) : std::nullopt) {
        out += QStringLiteral("In-Reply-To: ") + *parent + crlf;
        QStringList chain;
        for (const QString& id : m.references) {
            if (const std::optional<QString> text = messageIdText(id); text && !chain.contains(*text))
                chain.append(*text);
        }
        // The parent has to stand last and only once. References a, b, a with parent a are first
        // reduced to a, b, then a is taken out and appended, which gives "b a".
        chain.removeAll(*parent);
        chain.append(*parent);
        out += QStringLiteral("References: ") + chain.join(u' ') + crlf;
    }
    if (m.readReceipt) {
        out += QStringLiteral("Disposition-Notification-To: ") + from + crlf;
        out += QStringLiteral("Return-Receipt-To: ") + from + crlf;
    }
    if (m.autoReply)
        out += QStringLiteral("Auto-Submitted: auto-replied") + crlf;
    out += QStringLiteral("MIME-Version: 1.0") + crlf;

    // Yields a part's headers, the blank line and the encoded text in one string. It therefore
    // serves both as a part between boundaries and, for a plain mail, as the end of the main
    // headers with the body.
    auto textPart = [&](const QString& type, const QString& text) {
        return QStringLiteral("Content-Type: ") + type + QStringLiteral("; charset=UTF-8") + crlf +
               QStringLiteral("Content-Transfer-Encoding: quoted-printable") + crlf + crlf +
               quotedPrintableEncode(text);
    };
    const QString text = textPart(QStringLiteral("text/plain"), m.body);
    // Empty HTML counts as none, so no blank alternative is offered to the reader.
    const bool hasHtml = m.htmlBody && !m.htmlBody->isEmpty();
    const QString html = hasHtml ? textPart(QStringLiteral("text/html"), *m.htmlBody) : QString();
    const bool mixed = m.attachments && !m.attachments->isEmpty();
    const QString boundary = QStringLiteral("boundary_") + uuidText();

    if (!mixed && !hasHtml) {
        out += text;
        return out;
    }
    if (!mixed) {
        out += QStringLiteral("Content-Type: multipart/alternative; boundary=\"") + boundary + u'"' + crlf + crlf;
        // Plain text goes before HTML because the parts of multipart/alternative run from simplest
        // to richest, and readers show the last one they understand.
        out += QStringLiteral("--") + boundary + crlf + text + crlf;
        out += QStringLiteral("--") + boundary + crlf + html + crlf;
        out += QStringLiteral("--") + boundary + QStringLiteral("--");
        return out;
    }
    out += QStringLiteral("Content-Type: multipart/mixed; boundary=\"") + boundary + u'"' + crlf + crlf;
    out += QStringLiteral("--") + boundary + crlf;
    // The first part of a mixed message is the body itself. With HTML it is a multipart nested
    // inside, which must be closed before the outer boundary appears again.
    if (hasHtml) {
        out += QStringLiteral("Content-Type: multipart/alternative; boundary=\"alt_boundary\"") + crlf + crlf;
        out += QStringLiteral("--alt_boundary") + crlf + text + crlf;
        out += QStringLiteral("--alt_boundary") + crlf + html + crlf;
        out += QStringLiteral("--alt_boundary--") + crlf;
    } else {
        out += text + crlf;
    }
    for (const Attachment& a : *m.attachments) {
        const auto data = a.value(QStringLiteral("data"));
        // An entry without a byte array is logged and left out; the rest of the mail still goes.
        if (!data.isValid() || data.typeId() != QMetaType::QByteArray) {
            saySmtp(u"⚠️", QStringLiteral("跳过无效附件: ") + a.value(QStringLiteral("filename")).toString());
            continue;
        }
        // Line breaks are removed before encoding, because an ASCII name passes through the
        // encoder with its line breaks intact. The surrounding quotes are added where the value is
        // written.
        const QString filename = encodeMimeHeaderValue(
            singleLine(a.value(QStringLiteral("filename"), QStringLiteral("attachment")).toString()));
        QString type = singleLine(
            a.value(QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")).toString());
        out += QStringLiteral("--") + boundary + crlf;
        if (type.compare(u"message/rfc822", Qt::CaseInsensitive) == 0) {
            if (const auto message = unencodedMessage(data.toByteArray())) {
                out += QStringLiteral("Content-Type: message/rfc822") + crlf;
                out += QStringLiteral("Content-Transfer-Encoding: ") + message->second + crlf;
                out += QStringLiteral("Content-Disposition: attachment; filename=\"") + filename + u'"' + crlf + crlf;
                // The added CR LF belongs to the boundary that follows, not to the attached
                // message.
                out += message->first + crlf;
                continue;
            }
            // Then it goes as a file, which its name still says is a message.
            type = QStringLiteral("application/octet-stream");
        }
        out += QStringLiteral("Content-Type: ") + type + QStringLiteral("; name=\"") + filename + u'"' + crlf;
        out += QStringLiteral("Content-Transfer-Encoding: base64") + crlf;
        out += QStringLiteral("Content-Disposition: attachment; filename=\"") + filename + u'"' + crlf + crlf;
        const QByteArray b64 = data.toByteArray().toBase64();
        // Lines of 76 characters are the most MIME allows for Base64. 100 bytes become 136
        // characters, written as lines of 76 and 60.
        for (qsizetype i = 0; i < b64.size(); i += 76)
            out += QString::fromLatin1(b64.mid(i, 76)) + crlf;
    }
    out += QStringLiteral("--") + boundary + QStringLiteral("--");
    return out;
}

// ASCII text is returned unchanged, anything else as a Base64 encoded-word: "é" is C3 A9 in UTF-8
// and becomes "=?UTF-8?B?w6k=?=". Line breaks in ASCII text are not removed, so callers apply
// singleLine first.
QString LibEtPanSMTPSession::encodeMimeHeader(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!anyHighByte(utf8))
        return text;
    return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(utf8.toBase64()) + QStringLiteral("?=");
}

// For values that will stand between double quotes. ASCII text gets a backslash before each quote
// and backslash, so a"b turns into a\"b; the encoded form needs none, as its characters include
// neither.
QString LibEtPanSMTPSession::encodeMimeHeaderValue(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (anyHighByte(utf8))
        return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(utf8.toBase64()) + QStringLiteral("?=");
    QString out;
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

// Works on UTF-8 bytes, not characters: "é=" becomes "=C3=A9=3D". Line breaks in the text are
// copied as they are and start the count again.
QString LibEtPanSMTPSession::quotedPrintableEncode(const QString& text)
{
    // Soft breaks are counted per line: with the "=" they make 76 at most,
    // and none falls inside a CR LF (RFC 2045 6.7).
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size() * 3 / 2);
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto b = static_cast<uchar>(in[i]);
        if (b == '\r' || b == '\n') {
            out.append(static_cast<char>(b));
            lineLength = 0;
            continue;
        }
        char token[3];
        int length = 1;
        // A space or tab at the end of a line could be stripped on the way, so there it is written
        // as =20 or =09; elsewhere it stays literal. The end of the text counts as a line end.
        const bool atLineEnd = i + 1 >= in.size() || in[i + 1] == '\r' || in[i + 1] == '\n';
        const bool literal = (b >= 0x21 && b <= 0x7e && b != '=') || ((b == ' ' || b == '\t') && !atLineEnd);
        if (literal) {
            token[0] = static_cast<char>(b);
        } else {
            token[0] = '=';
            token[1] = hex[b >> 4];
            token[2] = hex[b & 0xf];
            length = 3;
        }
        // The whole token is tested before it is written, so an escape is not split. At 73
        // characters a three-character escape would make 76, so the soft break goes first and the
        // escape opens the next line.
        if (lineLength + length > 75) {
            out.append("=\r\n");
            lineLength = 0;
        }
        out.append(token, length);
        lineLength += length;
    }
    return QString::fromLatin1(out);
}

// Uses the IMAP session's encoder, so both classes give the same result.
QString LibEtPanSMTPSession::encodeModifiedUTF7(const QString& text)
{
    return LibEtPanIMAPSession::encodeModifiedUTF7(text);
}

} // namespace tarno::mail
