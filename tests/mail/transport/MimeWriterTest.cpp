/*
 * Checks the text the SMTP session writes for outgoing mail: quoted-printable bodies, header
 * values, the multipart layouts, attached messages and the headers that tie a reply to its thread.
 * Most tests fill a Session::Message, build it into one string and look for exact pieces of it,
 * line ends included. Where the exact encoding matters less than its meaning, the result goes back
 * through the store's own decoders and must give the original. Nothing is sent and no server is
 * needed. The last test covers error texts, folder types and file names of the mail service.
 */
#include "mail/transport/LibEtPanSMTPSession.h"

#include "mail/store/AttachmentContent.h"
#include "mail/store/MimeDecoding.h"
#include "mail/transport/EmailService.h"
#include "mail/transport/EmailServiceError.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;

namespace {

using Session = LibEtPanSMTPSession;

// Encodes each text, compares it with the fixed form where there is one, and then checks the line
// length and the way back for all of them.
TEST(MimeWriterTest, QuotedPrintableKeepsLinesShortAndDecodesBack)
{
    struct Case
    {
        QString text;
        QString encoded; // empty: only the line and round-trip checks
    };
    // A space or tab at the end of a line must be escaped, since mail transport may strip it: "end
    // " becomes end=20. The long texts force soft line breaks: 200 plain letters, a line of 80
    // after a hard break, where the column count has to start again, and 100 times é, whose =C3=A9
    // must not be cut inside an escape.
    const QList<Case> cases{
        {QStringLiteral("café"), QStringLiteral("caf=C3=A9")},
        {QStringLiteral("a=b"), QStringLiteral("a=3Db")},
        {QStringLiteral("end \r\nnext\t"), QStringLiteral("end=20\r\nnext=09")},
        {QString(u'a').repeated(200), {}},
        {QString(u'a').repeated(74) + QStringLiteral("\r\n") + QString(u'b').repeated(80), {}},
        {QString(u'é').repeated(100) + QStringLiteral("\r\n\r\nx"), {}},
    };
    for (const Case& c : cases) {
        const QString out = Session::quotedPrintableEncode(c.text);
        if (!c.encoded.isEmpty()) {
            EXPECT_EQ(out, c.encoded);
        }
        // The limit of 76 characters for quoted-printable lines includes the = of a soft break,
        // which is still there after this split.
        for (const QString& line : out.split(QStringLiteral("\r\n")))
            EXPECT_LE(line.size(), 76) << line.toStdString();
        // Matches a CR that no LF follows.
        EXPECT_FALSE(out.contains(QRegularExpression(QStringLiteral("\r(?!\n)")))) << out.toStdString();
        EXPECT_EQ(decodeQuotedPrintable(out, u"UTF-8"), c.text);
    }
}

// ASCII text stays as it is. The two Chinese characters are six bytes in UTF-8 and so eight base64
// characters inside the encoded word. The value form is meant for use between quotes, so it puts a
// backslash before a quote and before a backslash.
TEST(MimeWriterTest, HeaderWords)
{
    EXPECT_EQ(Session::encodeMimeHeader(QStringLiteral("Hello")), QStringLiteral("Hello"));
    EXPECT_EQ(Session::encodeMimeHeader(QStringLiteral("你好")), QStringLiteral("=?UTF-8?B?5L2g5aW9?="));
    EXPECT_EQ(Session::encodeMimeHeaderValue(QStringLiteral("Lebenslauf.pdf")), QStringLiteral("Lebenslauf.pdf"));
    EXPECT_EQ(Session::encodeMimeHeaderValue(QStringLiteral("a\"b\\c")), QStringLiteral("a\\\"b\\\\c"));
}

// Takes the lines before the first blank line and keeps what stands before the first colon of
// each, so a test can compare names and order at once. A line without a colon is returned whole.
// Without a blank line indexOf gives -1, and left(-1) returns the entire message.
QStringList headerNames(const QString& message)
{
    QStringList names;
    for (const QString& line : message.left(message.indexOf(QStringLiteral("\r\n\r\n"))).split(QStringLiteral("\r\n")))
        names << line.section(u':', 0, 0);
    return names;
}

// Builds the same message three times as it grows: text only, then with HTML, then with
// attachments as well. Each step keeps the fields set before it.
TEST(MimeWriterTest, TheThreeShapes)
{
    Session::Message m;
    m.to = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    m.subject = QStringLiteral("Hi");
    m.body = QStringLiteral("text");

    const QString plain = Session::buildMessage(QStringLiteral("me@example.org"), m);
    EXPECT_EQ(headerNames(plain), (QStringList{QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject"),
                                               QStringLiteral("Date"), QStringLiteral("Message-ID"),
                                               QStringLiteral("MIME-Version"), QStringLiteral("Content-Type"),
                                               QStringLiteral("Content-Transfer-Encoding")}));
    EXPECT_TRUE(plain.contains(QStringLiteral("To: a@example.com, b@example.com\r\n")));
    // The body follows the blank line directly and no line end is added after it.
    EXPECT_TRUE(plain.endsWith(QStringLiteral("\r\n\r\ntext")));
    EXPECT_FALSE(plain.contains(QStringLiteral("boundary")));
    // The id is a UUID in capitals, and its domain is taken from the sender's address.
    EXPECT_TRUE(plain.contains(QRegularExpression(
        QStringLiteral("Message-ID: <[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}@example.org>\r\n"))));
    // The names of day and month must be the short English ones whatever the locale, as the mail
    // date format demands.
    EXPECT_TRUE(plain.contains(QRegularExpression(
        QStringLiteral("Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"))));

    m.htmlBody = QStringLiteral("<b>text</b>");
    const QString alternative = Session::buildMessage(QStringLiteral("me@example.org"), m);
    // The boundary's 36 characters are a UUID: 32 hex digits and four hyphens.
    EXPECT_TRUE(alternative.contains(QRegularExpression(
        QStringLiteral("Content-Type: multipart/alternative; boundary=\"boundary_[0-9A-F-]{36}\"\r\n\r\n--boundary_"))));
    EXPECT_TRUE(alternative.endsWith(QStringLiteral("--")));

    // The first attachment has a line break in its name, the second has no data and is expected to
    // be left out altogether.
    m.attachments = QList<Session::Attachment>{{{QStringLiteral("data"), QByteArray(100, 'z')},
                                                {QStringLiteral("filename"), QStringLiteral("a\r\nb.txt")},
                                                {QStringLiteral("mimeType"), QStringLiteral("text/plain")}},
                                               {{QStringLiteral("filename"), QStringLiteral("nodata")}}};
    m.cc = QStringList{QStringLiteral("c@example.com")};
    m.autoReply = true;
    // Written as it stands, the line break would end the Subject and start a Bcc header of its
    // own. CR and LF each become a space, which is why two spaces are expected here and in the
    // file name.
    m.subject = QStringLiteral("Re: line\r\nBcc: injected@example.com");
    const QString mixed = Session::buildMessage(QStringLiteral("me@example.org"), m);
    EXPECT_TRUE(mixed.contains(QStringLiteral("Content-Type: multipart/mixed; boundary=\"boundary_")));
    // Inside the mixed message, text and HTML form a nested part with a boundary of its own, so
    // that closing it does not end the outer message.
    EXPECT_TRUE(mixed.contains(QStringLiteral("Content-Type: multipart/alternative; boundary=\"alt_boundary\"\r\n\r\n--alt_boundary\r\n")));
    EXPECT_TRUE(mixed.contains(QStringLiteral("--alt_boundary--\r\n")));
    EXPECT_TRUE(mixed.contains(QStringLiteral("Content-Type: text/plain; name=\"a  b.txt\"\r\n")));
    EXPECT_TRUE(mixed.contains(QStringLiteral("Content-Disposition: attachment; filename=\"a  b.txt\"\r\n")));
    EXPECT_FALSE(mixed.contains(QStringLiteral("nodata")));
    // 100 bytes give 136 base64 characters, which go out as one line of 76 and one of 60.
    const QString b64 = QString::fromLatin1(QByteArray(100, 'z').toBase64());
    EXPECT_TRUE(mixed.contains(b64.left(76) + QStringLiteral("\r\n") + b64.mid(76) + QStringLiteral("\r\n")));
    EXPECT_TRUE(mixed.contains(QStringLiteral("Subject: Re: line  Bcc: injected@example.com\r\n")));
    EXPECT_FALSE(mixed.contains(QStringLiteral("\r\nBcc:")));
    EXPECT_TRUE(mixed.contains(QStringLiteral("Cc: c@example.com\r\n")));
    // The automatic reply mark must stand directly before MIME-Version.
    EXPECT_TRUE(mixed.contains(QStringLiteral("Auto-Submitted: auto-replied\r\nMIME-Version: 1.0\r\n")));
}

// A forwarded attached message goes unencoded, so readers find the message
// in it; one that cannot goes as a file.
TEST(MimeWriterTest, AnAttachedMessageGoesAsAMessage)
{
    // Valid UTF-8 with bare LF line ends, which are expected as CRLF in the sent message.
    const QByteArray inner = "From: a@example.com\nSubject: Quote\n\n报价单 inside\n";
    QByteArray crlfInner = inner;
    crlfInner.replace("\n", "\r\n");
    // The byte B1 cannot start a UTF-8 character. The message is built as a QString and turned
    // into UTF-8 afterwards, so these bytes would not survive if they were inserted as text.
    const QByteArray gbk("Subject: x\r\n\r\n\xb1\xa8\xbc\xdb\r\n");
    Session::Message m;
    m.to = {QStringLiteral("a@example.com")};
    m.subject = QStringLiteral("Fw: Quote");
    m.body = QStringLiteral("forwarded");
    m.attachments = QList<Session::Attachment>{{{QStringLiteral("data"), inner},
                                                {QStringLiteral("filename"), QStringLiteral("Quote.eml")},
                                                {QStringLiteral("mimeType"), QStringLiteral("message/rfc822")}},
                                               {{QStringLiteral("data"), gbk},
                                                {QStringLiteral("filename"), QStringLiteral("x.eml")},
                                                {QStringLiteral("mimeType"), QStringLiteral("message/rfc822")}}};
    const QByteArray sent = Session::buildMessage(QStringLiteral("me@example.org"), m).toUtf8();
    EXPECT_TRUE(sent.contains("Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n"
                              "Content-Disposition: attachment; filename=\"Quote.eml\"\r\n\r\n" + crlfInner));
    // The type changes together with the encoding, because the MIME standard does not allow base64
    // on message/rfc822.
    EXPECT_TRUE(sent.contains("Content-Type: application/octet-stream; name=\"x.eml\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n"));
    // The store's reader must find both parts again: the first as a message with CRLF line ends,
    // the second with its bytes unchanged. The text body must be that of the outer message, not
    // the quoted one.
    const QList<EmailAttachment> listed = listAttachments(sent);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].filename, u"Quote.eml");
    EXPECT_EQ(listed[0].mimeType, u"message/rfc822");
    EXPECT_EQ(attachmentContent(sent, listed[0]), crlfInner);
    EXPECT_EQ(attachmentContent(sent, listed[1]), gbk);
    EXPECT_EQ(parseEmailBody(sent).textBody, u"forwarded");
}

// In-Reply-To names the parent, and References lists the chain with the parent last. Both are left
// out when there is no usable parent id.
TEST(MimeWriterTest, ThreadHeadersOfAReply)
{
    struct Case
    {
        const char* name;
        std::optional<QString> inReplyTo;
        QStringList references;
        QString expectedInReplyTo;  // empty: no thread headers at all
        QString expectedReferences;
    };
    // In the chain case r1 is given twice, the parent p2 also appears without brackets, and an id
    // with a space is dropped, so two ids remain. An id with a line break is refused whole instead
    // of being cleaned.
    const QList<Case> cases{
        {"no parent", std::nullopt, {}, {}, {}},
        {"parent only", QStringLiteral("<p1@example.com>"), {}, QStringLiteral("<p1@example.com>"),
         QStringLiteral("<p1@example.com>")},
        {"brackets added", QStringLiteral(" p1@example.com "), {}, QStringLiteral("<p1@example.com>"),
         QStringLiteral("<p1@example.com>")},
        {"chain then parent, each once",
         QStringLiteral("<p2@example.com>"),
         {QStringLiteral("<r1@example.com>"), QStringLiteral("p2@example.com"), QStringLiteral("<r1@example.com>"),
          QStringLiteral("bad id")},
         QStringLiteral("<p2@example.com>"), QStringLiteral("<r1@example.com> <p2@example.com>")},
        {"an id that could start a header line", QStringLiteral("<x@y>\r\nBcc: z@example.com"), {}, {}, {}},
        {"empty id", QString(), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session::Message m;
        m.to = {QStringLiteral("a@example.com")};
        m.subject = QStringLiteral("Re: Hi");
        m.body = QStringLiteral("text");
        m.inReplyTo = c.inReplyTo;
        m.references = c.references;
        const QString out = Session::buildMessage(QStringLiteral("me@example.org"), m);
        // The 2 keeps the line end of the last header, so that patterns ending in CRLF can match
        // there too.
        const QString headers = out.left(out.indexOf(QStringLiteral("\r\n\r\n")) + 2);
        if (c.expectedInReplyTo.isEmpty()) {
            EXPECT_FALSE(headers.contains(QStringLiteral("In-Reply-To"))) << headers.toStdString();
            EXPECT_FALSE(headers.contains(QStringLiteral("References"))) << headers.toStdString();
            EXPECT_FALSE(headers.contains(QStringLiteral("\r\nBcc:")));
            continue;
        }
        // The pattern fixes the order as well: the two thread headers stand between Message-ID and
        // MIME-Version with nothing in between. The ids are escaped because a dot would otherwise
        // match any character.
        EXPECT_TRUE(headers.contains(QRegularExpression(QStringLiteral("Message-ID: <[^>]+>\r\nIn-Reply-To: ") +
                                                        QRegularExpression::escape(c.expectedInReplyTo) +
                                                        QStringLiteral("\r\nReferences: ") +
                                                        QRegularExpression::escape(c.expectedReferences) +
                                                        QStringLiteral("\r\nMIME-Version: 1.0\r\n"))))
            << headers.toStdString();
    }
}

TEST(MimeWriterTest, ServiceErrorPrefixesAndFolderTypes)
{
    // The prefix once, also when the payload already starts with it.
    EXPECT_EQ(EmailServiceError::connectionFailed(QStringLiteral("连接失败: x")).errorDescription(),
              QStringLiteral("连接失败: x"));
    EXPECT_EQ(EmailServiceError::connectionFailed(QStringLiteral("x")).errorDescription(),
              QStringLiteral("连接失败: x"));
    EXPECT_EQ(EmailServiceError::invalidConfiguration(QStringLiteral("服务器地址或密码不能为空")).errorDescription(),
              QStringLiteral("配置无效: 服务器地址或密码不能为空"));
    // Only the message of the inner error is shown, not its code 4.
    EXPECT_EQ(EmailServiceError::networkError(Error{4, QStringLiteral("流")}).errorDescription(),
              QStringLiteral("网络错误: 流"));
    struct Case
    {
        QString name;
        EmailFolderType type;
    };
    // The inbox must match by its whole name in any case, so "My Inbox" is custom. Other types are
    // recognised inside longer names: "Presentations" is expected as sent, because those letters
    // are part of it.
    for (const Case& c : {Case{QStringLiteral("INBOX"), EmailFolderType::inbox}, Case{QStringLiteral("Inbox"), EmailFolderType::inbox},
                          Case{QStringLiteral("My Inbox"), EmailFolderType::custom},
                          Case{QStringLiteral("Sent Messages"), EmailFolderType::sent},
                          Case{QStringLiteral("Drafts"), EmailFolderType::drafts},
                          Case{QStringLiteral("Deleted Items"), EmailFolderType::trash},
                          Case{QStringLiteral("Junk E-mail"), EmailFolderType::spam},
                          Case{QStringLiteral("Archive"), EmailFolderType::archive},
                          Case{QStringLiteral("Presentations"), EmailFolderType::sent},
                          Case{QStringLiteral("Notes"), EmailFolderType::custom}}) {
        EXPECT_EQ(EmailService::folderType(c.name), c.type) << c.name.toStdString();
    }
    // Only the part after the last slash or backslash is kept, so a name from a message cannot
    // lead into another directory. The name .. would still mean the parent directory and is
    // replaced by a fixed one.
    EXPECT_EQ(EmailService::safeFileName(QStringLiteral("../../etc/passwd")), QStringLiteral("passwd"));
    EXPECT_EQ(EmailService::safeFileName(QStringLiteral("..\\..\\a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(EmailService::safeFileName(QStringLiteral("..")), QStringLiteral("attachment"));
}

} // namespace
