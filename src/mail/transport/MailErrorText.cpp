/*
 * Maps the return codes of libetpan's IMAP and SMTP engines to sentences for the user, and tells
 * which SMTP codes mean a lost connection. The mapping is one switch per engine, with related
 * codes sharing a sentence and a general sentence for the rest. The shorter overload only supplies
 * the current language tables; the other one does the work with the tables it is given. Nothing is
 * stored between calls.
 */
#include "mail/transport/MailErrorText.h"

#include "preferences/L10n.h"

#include <libetpan/libetpan.h>

namespace tarno::mail {

QString MailErrorText::sentence(Engine engine, int code)
{
    return sentence(engine, code, preferences::L10n::current());
}

QString MailErrorText::sentence(Engine engine, int code, const preferences::L10n& tables)
{
    // The Chinese text is itself the key looked up in the tables, so a changed literal here needs
    // the same change there.
    const auto tr = [&tables](QStringView key) { return tables.text(key); };
    // The two engines number their codes independently, so the same integer means different
    // things; the engine has to be settled before the code is read.
    if (engine == Engine::imap) {
        switch (code) {
        // Not an error to libetpan: the server greeted the connection as already logged in. It has
        // a sentence here because the session cannot use such a connection for the account.
        case MAILIMAP_NO_ERROR_AUTHENTICATED:
            return tr(u"服务器未经登录就接受了连接，无法使用该账号");
        case MAILIMAP_ERROR_BAD_STATE:
            return tr(u"会话状态不对，服务器不接受此命令");
        case MAILIMAP_ERROR_STREAM:
            return tr(u"连接被服务器关闭");
        case MAILIMAP_ERROR_PARSE:
            return tr(u"无法读取服务器的回复");
        case MAILIMAP_ERROR_CONNECTION_REFUSED:
            return tr(u"无法连接到服务器");
        case MAILIMAP_ERROR_MEMORY:
            return tr(u"内存不足");
        case MAILIMAP_ERROR_FATAL:
            return tr(u"服务器报告了严重错误");
        case MAILIMAP_ERROR_PROTOCOL:
            return tr(u"服务器的回复不符合 IMAP 协议");
        case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION:
            return tr(u"服务器拒绝了连接");
        // Commands with a UID variant return a separate code for it; the user sees no difference,
        // so both forms share one sentence.
        case MAILIMAP_ERROR_FETCH:
        case MAILIMAP_ERROR_UID_FETCH:
            return tr(u"服务器拒绝读取邮件");
        case MAILIMAP_ERROR_LIST:
        case MAILIMAP_ERROR_LSUB:
            return tr(u"服务器拒绝列出文件夹");
        case MAILIMAP_ERROR_LOGIN:
            return tr(u"用户名或密码不正确");
        case MAILIMAP_ERROR_SEARCH:
        case MAILIMAP_ERROR_UID_SEARCH:
            return tr(u"服务器拒绝搜索");
        case MAILIMAP_ERROR_SELECT:
        case MAILIMAP_ERROR_EXAMINE:
            return tr(u"服务器无法打开该文件夹");
        case MAILIMAP_ERROR_STORE:
        case MAILIMAP_ERROR_UID_STORE:
            return tr(u"服务器拒绝修改邮件标记");
        // Kept apart from MAILIMAP_ERROR_SSL below: here the server declined the upgrade command,
        // there the TLS layer itself failed.
        case MAILIMAP_ERROR_STARTTLS:
            return tr(u"服务器不支持加密连接（STARTTLS）");
        case MAILIMAP_ERROR_INVAL:
            return tr(u"请求无效");
        case MAILIMAP_ERROR_SASL:
            return tr(u"服务器不支持所用的登录方式");
        case MAILIMAP_ERROR_SSL:
            return tr(u"无法建立安全连接");
        case MAILIMAP_ERROR_NEEDS_MORE_DATA:
            return tr(u"服务器的回复不完整");
        case MAILIMAP_ERROR_EXTENSION:
        case MAILIMAP_ERROR_CUSTOM_COMMAND:
        case MAILIMAP_ERROR_CLIENTID:
            return tr(u"服务器不支持所需的功能");
        // Commands refused by the server for which the user gets no more specific wording. A code
        // moved out of this group needs a sentence of its own, and a key in the tables.
        case MAILIMAP_ERROR_APPEND:
        case MAILIMAP_ERROR_NOOP:
        case MAILIMAP_ERROR_LOGOUT:
        case MAILIMAP_ERROR_CAPABILITY:
        case MAILIMAP_ERROR_CHECK:
        case MAILIMAP_ERROR_CLOSE:
        case MAILIMAP_ERROR_EXPUNGE:
        case MAILIMAP_ERROR_COPY:
        case MAILIMAP_ERROR_UID_COPY:
        case MAILIMAP_ERROR_MOVE:
        case MAILIMAP_ERROR_UID_MOVE:
        case MAILIMAP_ERROR_CREATE:
        case MAILIMAP_ERROR_DELETE:
        case MAILIMAP_ERROR_RENAME:
        case MAILIMAP_ERROR_STATUS:
        case MAILIMAP_ERROR_SUBSCRIBE:
        case MAILIMAP_ERROR_UNSUBSCRIBE:
            return tr(u"服务器拒绝了该命令");
        // Also reached by the plain success code, which has no case, so ask for a sentence only
        // after a failure.
        default:
            return tr(u"邮件服务器返回了未知错误");
        }
    }
    // Every path of the IMAP branch returns, so only SMTP codes arrive here.
    switch (code) {
    case MAILSMTP_ERROR_UNEXPECTED_CODE:
        return tr(u"服务器的回复不符合预期");
    case MAILSMTP_ERROR_SERVICE_NOT_AVAILABLE:
        return tr(u"服务器暂时不可用");
    case MAILSMTP_ERROR_STREAM:
        return tr(u"连接被服务器关闭");
    case MAILSMTP_ERROR_HOSTNAME:
        return tr(u"无法取得本机的主机名");
    case MAILSMTP_ERROR_NOT_IMPLEMENTED:
        return tr(u"服务器不支持该命令");
    case MAILSMTP_ERROR_ACTION_NOT_TAKEN:
        return tr(u"服务器拒绝执行该操作");
    case MAILSMTP_ERROR_EXCEED_STORAGE_ALLOCATION:
        return tr(u"邮件超出了服务器允许的大小");
    case MAILSMTP_ERROR_IN_PROCESSING:
        return tr(u"服务器处理出错，请稍后重试");
    case MAILSMTP_ERROR_INSUFFICIENT_SYSTEM_STORAGE:
        return tr(u"服务器存储空间不足");
    case MAILSMTP_ERROR_MAILBOX_UNAVAILABLE:
        return tr(u"收件人邮箱不存在或不可用");
    case MAILSMTP_ERROR_MAILBOX_NAME_NOT_ALLOWED:
        return tr(u"服务器不接受此邮箱地址");
    case MAILSMTP_ERROR_BAD_SEQUENCE_OF_COMMAND:
        return tr(u"命令顺序错误");
    case MAILSMTP_ERROR_USER_NOT_LOCAL:
        return tr(u"收件人不在此服务器上");
    case MAILSMTP_ERROR_TRANSACTION_FAILED:
        return tr(u"服务器拒绝了这封邮件");
    case MAILSMTP_ERROR_MEMORY:
        return tr(u"内存不足");
    case MAILSMTP_ERROR_AUTH_NOT_SUPPORTED:
        return tr(u"服务器不支持所用的登录方式");
    // Two ways for a login to fail, one sentence: in both cases the user has to look at the name
    // and password.
    case MAILSMTP_ERROR_AUTH_LOGIN:
    case MAILSMTP_ERROR_AUTH_AUTHENTICATION_FAILED:
        return tr(u"用户名或密码不正确");
    case MAILSMTP_ERROR_AUTH_REQUIRED:
        return tr(u"服务器要求先登录");
    case MAILSMTP_ERROR_AUTH_TOO_WEAK:
        return tr(u"服务器认为所用的登录方式不够安全");
    case MAILSMTP_ERROR_AUTH_TRANSITION_NEEDED:
        return tr(u"需要先更改密码才能登录");
    // Worded apart from a wrong password, so that the user tries again later instead of changing a
    // password that may be right. The odd spelling is libetpan's own identifier.
    case MAILSMTP_ERROR_AUTH_TEMPORARY_FAILTURE:
        return tr(u"登录暂时失败，请稍后重试");
    case MAILSMTP_ERROR_AUTH_ENCRYPTION_REQUIRED:
        return tr(u"服务器要求先建立加密连接");
    // A passing condition, unlike the next case, where the server does not offer STARTTLS at all
    // and trying again does not help.
    case MAILSMTP_ERROR_STARTTLS_TEMPORARY_FAILURE:
        return tr(u"服务器暂时无法启用加密（STARTTLS）");
    case MAILSMTP_ERROR_STARTTLS_NOT_SUPPORTED:
        return tr(u"服务器不支持加密连接（STARTTLS）");
    case MAILSMTP_ERROR_CONNECTION_REFUSED:
        return tr(u"无法连接到服务器");
    case MAILSMTP_ERROR_SSL:
        return tr(u"无法建立安全连接");
    case MAILSMTP_ERROR_CLIENTID_NOT_SUPPORTED:
        return tr(u"服务器不支持所需的功能");
    default:
        return tr(u"邮件服务器返回了未知错误");
    }
}

// Expects SMTP codes only, as an IMAP code of the same number would be misread.
// SERVICE_NOT_AVAILABLE belongs here because a server sends that reply (421) when it is closing
// the connection. A failed login, a refused recipient or a missing STARTTLS gives false: the
// server answered, and only the command failed.
bool MailErrorText::smtpConnectionLost(int code)
{
    return code == MAILSMTP_ERROR_STREAM || code == MAILSMTP_ERROR_CONNECTION_REFUSED ||
           code == MAILSMTP_ERROR_SERVICE_NOT_AVAILABLE || code == MAILSMTP_ERROR_SSL;
}

} // namespace tarno::mail
