// What a user reads for each code the IMAP and SMTP sessions can return:
// a sentence in the interface language, never the number, and once through
// the service's prefix.
#include "mail/transport/MailErrorText.h"

#include "mail/transport/EmailServiceError.h"
#include "preferences/L10n.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <libetpan/libetpan.h>

namespace {

using namespace tarno;
using namespace tarno::mail;
using Engine = MailErrorText::Engine;

// One expected pair of sentences. Engine and code form the key together, because the two engines
// number their errors separately and the same number, such as 999, occurs in both.
struct Case
{
    Engine engine;
    int code;
    // UTF-16 literals, turned into QString by fromUtf16() at the comparison.
    const char16_t* chinese;
    const char16_t* english;
};

// The codes the sessions' calls return (connect, STARTTLS, LOGIN, SELECT,
// LIST, UID SEARCH/FETCH/STORE; EHLO, AUTH, MAIL, RCPT, DATA), and the
// fallback of a code libetpan may add later.
const std::vector<Case>& cases()
{
    // Built on the first call and then shared. Some codes share one sentence, as
    // MAILIMAP_ERROR_STORE and MAILIMAP_ERROR_UID_STORE do, so a sentence does not lead back to a
    // code. 999 is there for the fallback; a newly handled code needs a row here to be checked.
    static const std::vector<Case> table{
        {Engine::imap, MAILIMAP_NO_ERROR_AUTHENTICATED, u"服务器未经登录就接受了连接，无法使用该账号",
         u"The server accepted the connection without a login, so this account cannot sign in"},
        {Engine::imap, MAILIMAP_ERROR_BAD_STATE, u"会话状态不对，服务器不接受此命令",
         u"The session is in the wrong state for the server to take this command"},
        {Engine::imap, MAILIMAP_ERROR_STREAM, u"连接被服务器关闭", u"The server closed the connection"},
        {Engine::imap, MAILIMAP_ERROR_PARSE, u"无法读取服务器的回复",
         u"The server's reply could not be read"},
        {Engine::imap, MAILIMAP_ERROR_CONNECTION_REFUSED, u"无法连接到服务器",
         u"Cannot connect to the server"},
        {Engine::imap, MAILIMAP_ERROR_MEMORY, u"内存不足", u"Out of memory"},
        {Engine::imap, MAILIMAP_ERROR_FATAL, u"服务器报告了严重错误", u"The server reported a fatal error"},
        {Engine::imap, MAILIMAP_ERROR_PROTOCOL, u"服务器的回复不符合 IMAP 协议",
         u"The server's reply does not follow the IMAP protocol"},
        {Engine::imap, MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION, u"服务器拒绝了连接",
         u"The server refused the connection"},
        {Engine::imap, MAILIMAP_ERROR_UID_FETCH, u"服务器拒绝读取邮件",
         u"The server refused to read the message"},
        {Engine::imap, MAILIMAP_ERROR_LIST, u"服务器拒绝列出文件夹",
         u"The server refused to list the folders"},
        {Engine::imap, MAILIMAP_ERROR_LOGIN, u"用户名或密码不正确", u"Wrong user name or password"},
        {Engine::imap, MAILIMAP_ERROR_UID_SEARCH, u"服务器拒绝搜索", u"The server refused the search"},
        {Engine::imap, MAILIMAP_ERROR_SELECT, u"服务器无法打开该文件夹",
         u"The server cannot open the folder"},
        {Engine::imap, MAILIMAP_ERROR_STORE, u"服务器拒绝修改邮件标记",
         u"The server refused to change the message's flags"},
        {Engine::imap, MAILIMAP_ERROR_UID_STORE, u"服务器拒绝修改邮件标记",
         u"The server refused to change the message's flags"},
        {Engine::imap, MAILIMAP_ERROR_STARTTLS, u"服务器不支持加密连接（STARTTLS）",
         u"The server does not offer an encrypted connection (STARTTLS)"},
        {Engine::imap, MAILIMAP_ERROR_SASL, u"服务器不支持所用的登录方式",
         u"The server does not support this way of signing in"},
        {Engine::imap, MAILIMAP_ERROR_SSL, u"无法建立安全连接", u"A secure connection could not be made"},
        {Engine::imap, 999, u"邮件服务器返回了未知错误", u"The mail server returned an unknown error"},
        {Engine::smtp, MAILSMTP_ERROR_UNEXPECTED_CODE, u"服务器的回复不符合预期",
         u"The server gave an unexpected reply"},
        {Engine::smtp, MAILSMTP_ERROR_SERVICE_NOT_AVAILABLE, u"服务器暂时不可用",
         u"The server is not available at the moment"},
        {Engine::smtp, MAILSMTP_ERROR_STREAM, u"连接被服务器关闭", u"The server closed the connection"},
        {Engine::smtp, MAILSMTP_ERROR_HOSTNAME, u"无法取得本机的主机名",
         u"This computer's host name is not available"},
        {Engine::smtp, MAILSMTP_ERROR_NOT_IMPLEMENTED, u"服务器不支持该命令",
         u"The server does not support the command"},
        {Engine::smtp, MAILSMTP_ERROR_ACTION_NOT_TAKEN, u"服务器拒绝执行该操作",
         u"The server refused the action"},
        {Engine::smtp, MAILSMTP_ERROR_EXCEED_STORAGE_ALLOCATION, u"邮件超出了服务器允许的大小",
         u"The message is larger than the server allows"},
        {Engine::smtp, MAILSMTP_ERROR_IN_PROCESSING, u"服务器处理出错，请稍后重试",
         u"The server failed while processing; try again later"},
        {Engine::smtp, MAILSMTP_ERROR_INSUFFICIENT_SYSTEM_STORAGE, u"服务器存储空间不足",
         u"The server is out of storage"},
        {Engine::smtp, MAILSMTP_ERROR_MAILBOX_UNAVAILABLE, u"收件人邮箱不存在或不可用",
         u"The recipient's mailbox does not exist or is unavailable"},
        {Engine::smtp, MAILSMTP_ERROR_MAILBOX_NAME_NOT_ALLOWED, u"服务器不接受此邮箱地址",
         u"The server does not accept this address"},
        {Engine::smtp, MAILSMTP_ERROR_BAD_SEQUENCE_OF_COMMAND, u"命令顺序错误",
         u"The commands came in the wrong order"},
        {Engine::smtp, MAILSMTP_ERROR_USER_NOT_LOCAL, u"收件人不在此服务器上",
         u"The recipient is not on this server"},
        {Engine::smtp, MAILSMTP_ERROR_TRANSACTION_FAILED, u"服务器拒绝了这封邮件",
         u"The server refused the message"},
        {Engine::smtp, MAILSMTP_ERROR_MEMORY, u"内存不足", u"Out of memory"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_NOT_SUPPORTED, u"服务器不支持所用的登录方式",
         u"The server does not support this way of signing in"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_LOGIN, u"用户名或密码不正确", u"Wrong user name or password"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_REQUIRED, u"服务器要求先登录",
         u"The server requires signing in first"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_TOO_WEAK, u"服务器认为所用的登录方式不够安全",
         u"The server considers this way of signing in not secure enough"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_TRANSITION_NEEDED, u"需要先更改密码才能登录",
         u"The password must be changed before signing in"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_TEMPORARY_FAILTURE, u"登录暂时失败，请稍后重试",
         u"Signing in failed for now; try again later"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_ENCRYPTION_REQUIRED, u"服务器要求先建立加密连接",
         u"The server requires an encrypted connection first"},
        {Engine::smtp, MAILSMTP_ERROR_STARTTLS_TEMPORARY_FAILURE, u"服务器暂时无法启用加密（STARTTLS）",
         u"The server cannot start encryption (STARTTLS) at the moment"},
        {Engine::smtp, MAILSMTP_ERROR_STARTTLS_NOT_SUPPORTED, u"服务器不支持加密连接（STARTTLS）",
         u"The server does not offer an encrypted connection (STARTTLS)"},
        {Engine::smtp, MAILSMTP_ERROR_CONNECTION_REFUSED, u"无法连接到服务器",
         u"Cannot connect to the server"},
        {Engine::smtp, MAILSMTP_ERROR_AUTH_AUTHENTICATION_FAILED, u"用户名或密码不正确",
         u"Wrong user name or password"},
        {Engine::smtp, MAILSMTP_ERROR_SSL, u"无法建立安全连接", u"A secure connection could not be made"},
        {Engine::smtp, MAILSMTP_ERROR_CLIENTID_NOT_SUPPORTED, u"服务器不支持所需的功能",
         u"The server does not support a feature that is needed"},
        {Engine::smtp, 999, u"邮件服务器返回了未知错误", u"The mail server returned an unknown error"},
    };
    return table;
}

TEST(MailErrorText, EveryCodeIsASentenceInEachLanguage)
{
    // sentence() without tables uses the current language. If that were not simplified Chinese,
    // the first comparison in each round would fail for the wrong reason, so the test stops here.
    ASSERT_EQ(preferences::L10n::current().language(), u"zh-Hans");
    // Exact wording is checked for Chinese and English. These languages, English among them, are
    // checked for having an entry and for showing no digit.
    const QStringList others{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"),
                             QStringLiteral("yue")};
    // Finds a code that slipped into the text; static, so the pattern is set up once.
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    for (const Case& c : cases()) {
        // A failure then names the row, for example "IMAP 999". The prefix is a plain C string,
        // and adding a std::string to it is what makes the whole a std::string.
        SCOPED_TRACE((c.engine == Engine::imap ? "IMAP " : "SMTP ") + std::to_string(c.code));
        // Serves twice: as the text to compare and, further down, as the key to look up in the
        // other languages.
        const QString chinese = MailErrorText::sentence(c.engine, c.code);
        EXPECT_EQ(chinese, QString::fromUtf16(c.chinese));
        // Passing tables overrides the current language for this one call, so the interface
        // language need not change during the test.
        EXPECT_EQ(MailErrorText::sentence(c.engine, c.code, preferences::L10n(QStringLiteral("en"))),
                  QString::fromUtf16(c.english));
        for (const QString& language : others) {
            const preferences::L10n tables(language);
            // The tables are keyed by the Chinese sentence. A missing entry needs this check of
            // its own, because an untranslated Chinese sentence has no digit and would pass the
            // next one.
            EXPECT_TRUE(tables.contains(chinese)) << language.toStdString();
            EXPECT_FALSE(MailErrorText::sentence(c.engine, c.code, tables).contains(digit))
                << language.toStdString();
        }
    }
}

// The text of a failed connect as the banner shows it: the service's prefix
// once before the sentence, in Chinese and in English.
TEST(MailErrorText, AFailedConnectReadsWithThePrefixOnce)
{
    // Like Case, but with the prefix already in the expected text.
    struct Shown
    {
        Engine engine;
        int code;
        const char16_t* chinese;
        const char16_t* english;
    };
    // These rows expect the full banner text, so a change of wording in the table above has to be
    // made here as well. They take in both engines, with three codes of IMAP and one of SMTP.
    const Shown shown[] = {
        {Engine::imap, MAILIMAP_ERROR_CONNECTION_REFUSED, u"连接失败: 无法连接到服务器",
         u"Connection failed: Cannot connect to the server"},
        {Engine::imap, MAILIMAP_ERROR_STREAM, u"连接失败: 连接被服务器关闭",
         u"Connection failed: The server closed the connection"},
        {Engine::imap, MAILIMAP_ERROR_SSL, u"连接失败: 无法建立安全连接",
         u"Connection failed: A secure connection could not be made"},
        {Engine::smtp, MAILSMTP_ERROR_SERVICE_NOT_AVAILABLE, u"连接失败: 服务器暂时不可用",
         u"Connection failed: The server is not available at the moment"},
    };
    // Made explicitly, since the current language stays Chinese through the test.
    const preferences::L10n english(QStringLiteral("en"));
    for (const Shown& s : shown) {
        // Holds no prefix yet. For MAILIMAP_ERROR_CONNECTION_REFUSED it is 无法连接到服务器, and
        // errorDescription() puts 连接失败: in front.
        const QString sentence = MailErrorText::sentence(s.engine, s.code);
        EXPECT_EQ(EmailServiceError::connectionFailed(sentence).errorDescription(),
                  QString::fromUtf16(s.chinese));
        // A payload that already says it keeps one prefix.
        EXPECT_EQ(EmailServiceError::connectionFailed(QString::fromUtf16(s.chinese)).errorDescription(),
                  QString::fromUtf16(s.chinese));
        // The English banner is put together from two translations: the prefix pattern, looked up
        // by its Chinese text with %@ in it, and the sentence for the code. "Connection failed:
        // %@" and "Cannot connect to the server" give "Connection failed: Cannot connect to the
        // server"; a sentence that carried a prefix itself would show it twice.
        EXPECT_EQ(preferences::formatted(english.text(u"连接失败: %@"),
                                         {MailErrorText::sentence(s.engine, s.code, english)}),
                  QString::fromUtf16(s.english));
    }
}

} // namespace
