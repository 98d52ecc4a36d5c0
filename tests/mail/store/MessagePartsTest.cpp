// Messages with attached messages, parts without headers, RFC 2231
// boundaries and Big5 kana, each read as Python's e-mail parser
// (policy.default) reads the same bytes.
#include "TestEnv.h"
#include "mail/store/AttachmentContent.h"
#include "mail/store/MimeDecoding.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tarno::mail;
using tarno::test::TestEnv;

namespace {

// Expects bare "\n" line ends. Text that already has "\r\n" would become "\r\r\n", so the fixtures
// below join finished messages to the converted frame and do not convert the sum.
QByteArray crlf(QByteArray text)
{
    text.replace("\n", "\r\n");
    return text;
}

// The finished message ends in a line break of its own, which counts as part of it when it is
// attached.
QByteArray plainMessage(const QByteArray& subject, const QByteArray& text)
{
    return crlf("From: sender@example.com\nTo: me@example.com\nSubject: " + subject +
                "\nContent-Type: text/plain; charset=utf-8\n\n" + text + "\n");
}

struct Fixture
{
    const char* name;
    // The complete message as a server would deliver it, with CRLF line ends. The expected
    // readings are not stored here; they come from Python at run time.
    QByteArray raw;
    // The attached messages, in MIME order, as their bytes stand in raw.
    QList<QByteArray> attached;
};

Fixture digestOfFive()
{
    // The third subject is an encoded word, so the file name made from it has to be decoded first.
    // The fifth message has a boundary of its own, alt5, nested two levels below the outer one,
    // and both its text and its HTML must stay out of the digest's body.
    QList<QByteArray> inner{
        plainMessage("Digest item 1", "message one of the digest"),
        plainMessage("Digest item 2", "message two of the digest"),
        plainMessage("=?UTF-8?B?5ZGo5oqlIOesrOS4ieacnw==?=", "message three of the digest"),
        plainMessage("Digest item 4", "message four of the digest"),
        crlf("From: sender@example.com\nSubject: Digest item 5\nContent-Type: multipart/alternative; "
             "boundary=\"alt5\"\n\n--alt5\nContent-Type: text/plain\n\nmessage five of the digest\n--alt5\n"
             "Content-Type: text/html\n\n<p>message five of the digest</p>\n--alt5--\n"),
    };
    // Items 1, 3 and 5 take the digest's default type; 4 names its file.
    const QByteArray raw =
        crlf("From: Digest <list@example.com>\nTo: me@example.com\nSubject: Weekly digest\n"
             "Date: Mon, 5 Jan 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
             "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
             "--outer\nContent-Type: text/plain; charset=utf-8\n\nFive messages this week.\n"
             "--outer\nContent-Type: multipart/digest; boundary=\"digest\"\n\n--digest\n\n") +
        inner[0] + crlf("\n--digest\nContent-Type: message/rfc822\n\n") + inner[1] + crlf("\n--digest\n\n") +
        inner[2] +
        crlf("\n--digest\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=\"week-4.eml\"\n\n") +
        inner[3] + crlf("\n--digest\n\n") + inner[4] + crlf("\n--digest--\n--outer--\n");
    // Every delimiter is added with a line break in front, and that break belongs to the delimiter
    // and not to the message before it. Each entry of inner therefore matches its attachment to
    // the last byte, including its own final line break.
    return {"a digest of five messages", raw, inner};
}

Fixture attachedInsideAMultipart()
{
    // Carries a PDF of its own, which must not appear among the attachments of the outer message.
    const QByteArray inner =
        crlf("From: Alice <alice@example.com>\nSubject: Quote 2026-01\nMIME-Version: 1.0\n"
             "Content-Type: multipart/mixed; boundary=\"in\"\n\n--in\n"
             "Content-Type: text/plain; charset=utf-8\n\nthe original text of the quote\n--in\n"
             "Content-Type: application/pdf\nContent-Disposition: attachment; filename=\"quote.pdf\"\n"
             "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--in--\n");
    // The part says "attachment" but names no file, so the expected name comes from the attached
    // subject: "Quote 2026-01.eml". The Chinese body stands outside crlf() and has no line break
    // to convert.
    const QByteArray raw = crlf("From: Bob <bob@example.com>\nTo: me@example.com\n"
                                "Subject: =?UTF-8?B?Rnc6IOaKpeS7t+WNlQ==?=\nMIME-Version: 1.0\n"
                                "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n"
                                "Content-Type: text/plain; charset=utf-8\n\n") +
                           QByteArray("请看附件中的邮件。") +
                           crlf("\n--m\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n") + inner +
                           crlf("\n--m--\n");
    return {"a message attached inside a multipart", raw, {inner}};
}

// There is no multipart around the attached message: the content type of the message itself is
// message/rfc822. Its text belongs to the attachment, and the name is again taken from the inner
// subject.
Fixture forwardedWhole()
{
    const QByteArray inner = plainMessage("Groupwise forwarding test", "Testing email forwarding");
    return {"a message that is one attached message",
            crlf("From: Sender <sender@example.net>\nTo: someone@example.com\nSubject: Forwarding test\n"
                 "MIME-Version: 1.0\nContent-Type: message/rfc822\n\n") +
                inner,
            {inner}};
}

// The first part begins with an empty line, so its header block is empty and MIME's default of
// plain text applies. The line before the first delimiter is preamble and belongs to no part.
Fixture partWithoutHeaders()
{
    const QByteArray inner = crlf("From: webmaster@example.org\nTo: zzz@example.com\nSubject: Returned\n"
                                  "Content-Type: text/plain\n\nthe returned body\n");
    return {"a part without headers",
            crlf("Content-Type: multipart/mixed; boundary=\"AAA\"\nFrom: Mail Delivery <md@example.com>\n"
                 "To: yyy@example.com\nSubject: Part without headers\n\nThis is a MIME-encapsulated message\n\n"
                 "--AAA\n\nStuff\n\n--AAA\nContent-Type: message/rfc822\n\n") +
                inner + crlf("\n--AAA--\n"),
            {inner}};
}

// The line after the delimiter is neither a header nor empty. What becomes of it is left to
// Python's reading, and the empty list only says that no message is attached.
Fixture partWithoutAnEmptyLine()
{
    return {"a part without an empty line",
            crlf("Content-Type: multipart/mixed; boundary=\"BBB\"\nSubject: No separator\n\n"
                 "--BBB\nBlah blah blah\n--BBB--\n"),
            {}};
}

// The boundary comes in three pieces that must be joined by number. Pieces 0 and 1 end in an
// asterisk and are percent-decoded, giving "This is even more " and "***fun*** "; piece 2 is taken
// as written. The charset has the same extended form, with an empty language between the quotes,
// and means gb2312. The body is given in hex because its bytes are GB2312 and not UTF-8.
Fixture rfc2231Boundary()
{
    return {"an RFC 2231 boundary and charset",
            crlf("Subject: RFC 2231 boundary\nMIME-Version: 1.0\nContent-Type: multipart/mixed;\n"
                 " boundary*0*=us-ascii'en'This%20is%20even%20more%20;\n boundary*1*=%2A%2A%2Afun%2A%2A%2A%20;\n"
                 " boundary*2=\"is it not.pdf\"\n\n--This is even more ***fun*** is it not.pdf\n"
                 "Content-Type: text/plain; charset*=us-ascii''gb2312\nContent-Transfer-Encoding: 8bit\n\n") +
                QByteArray::fromHex("b5dad2bbb2bfb7d620706172742031") +
                crlf("\n--This is even more ***fun*** is it not.pdf--\n"),
            {}};
}

Fixture big5Kana()
{
    // The Big5-HKSCS bytes of Japanese kana, which plain Big5 tables put in
    // the Private Use Area.
    return {"a Big5 subject with kana",
            crlf("From: tanaka@example.jp\nSubject: =?big5?B?qKO/bq7RsGWlScdVxvCqvsdwx0I=?=\nMIME-Version: 1.0\n"
                 "Content-Type: text/plain; charset=x-x-big5\nContent-Transfer-Encoding: base64\n\n"
                 "xurHS8dpxvClQLjcx1LHUcdKx03G8Mdxx2XHQKFDx6fHu8enx8bHVcfCx7XHxA==\n"),
            {}};
}

// The file is closed when the QFile goes out of scope, so its contents are complete by the time
// the caller passes the path on. An existing file of the same name is replaced.
QString written(const QString& name, const QByteArray& bytes)
{
    const QString path = TestEnv::home() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// What Python's parser reads from each file, in order.
QJsonArray pythonReading(const QStringList& files)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{TestEnv::sourceDir() + QStringLiteral("/tests/mail/store/python_email_reading.py")} +
                     files);
    // A single run reads all the files, so the limit covers the whole batch.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Output that is not a JSON array becomes an empty array. Callers must compare the size with
    // the number of files before they index into it.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Bodies compare without their line-break style and surrounding blanks.
std::string bodyText(const std::optional<QString>& text)
{
    if (!text)
        return "<none>";
    // A copy, because replace() works in place and the argument is const.
    QString t = *text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.trimmed().toStdString();
}

// A JSON null and a missing key both become nullopt, while an empty string remains a value. That
// lets bodyText tell "no such body" from "an empty body".
std::optional<QString> jsonText(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QString subjectOf(const QByteArray& raw)
{
    // The first empty line ends the message's own headers, so a Subject in a part or an attached
    // message cannot be picked up. The block is brought to "\n" line ends before it is parsed.
    QByteArray block = raw.left(raw.indexOf("\r\n\r\n"));
    block.replace("\r\n", "\n");
    return decodeMIMEEncodedWords(parseHeaderBlock(QString::fromUtf8(block)).value(QStringLiteral("subject")));
}

TEST(MessageParts, ReadAsPythonsParserReadsThem)
{
    // The order is significant: the checks after the loop take the last entry to be the Big5
    // fixture, so add new ones before it.
    const QList<Fixture> cases{digestOfFive(),       attachedInsideAMultipart(), forwardedWhole(),
                               partWithoutHeaders(), partWithoutAnEmptyLine(),   rfc2231Boundary(),
                               big5Kana()};
    QStringList files;
    for (qsizetype i = 0; i < cases.size(); ++i)
        files << written(QStringLiteral("parts-%1.eml").arg(i), cases[i].raw);
    const QJsonArray python = pythonReading(files);
    // Results are matched to fixtures by position alone, so a different count makes all that
    // follows meaningless and ends the test.
    ASSERT_EQ(python.size(), cases.size());

    // The attached messages as the program hands them out, read again by Python.
    QStringList attachedFiles;
    // Runs parallel to attachedFiles: the two grow together below, so entry n of one describes
    // entry n of the other.
    QList<QJsonObject> pythonAttached;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Fixture& c = cases[i];
        SCOPED_TRACE(c.name);
        const QJsonObject expected = python[i].toObject();
        const ParsedEmailBody body = parseEmailBody(c.raw);
        EXPECT_EQ(subjectOf(c.raw).toStdString(), expected.value(u"subject").toString().toStdString());
        EXPECT_EQ(bodyText(body.textBody), bodyText(jsonText(expected.value(u"text"))));
        EXPECT_EQ(bodyText(body.htmlBody), bodyText(jsonText(expected.value(u"html"))));

        const QList<EmailAttachment> attachments = listAttachments(c.raw);
        const QJsonArray messages = expected.value(u"messages").toArray();
        // Checks the fixture's own list against Python before the program is judged by it. A
        // mismatch here ends the test, whereas a wrong count from the program only skips to the
        // next fixture.
        ASSERT_EQ(messages.size(), c.attached.size()) << "the fixture and Python disagree";
        EXPECT_EQ(attachments.size(), c.attached.size());
        if (attachments.size() != c.attached.size())
            continue;
        for (qsizetype n = 0; n < attachments.size(); ++n) {
            SCOPED_TRACE(n);
            const EmailAttachment& a = attachments[n];
            const QJsonObject message = messages[n].toObject();
            // A file name given by the part wins, as with week-4.eml. Otherwise the decoded
            // subject plus ".eml" is expected, so the third digest item becomes "周报 第三期.eml".
            const QString name = message.value(u"filename").isString()
                                     ? message.value(u"filename").toString()
                                     : message.value(u"subject").toString() + QStringLiteral(".eml");
            EXPECT_EQ(a.filename.toStdString(), name.toStdString());
            EXPECT_EQ(a.mimeType, u"message/rfc822");
            EXPECT_FALSE(a.isInline);
            // The size covers the whole attached message, headers included, and not just its body.
            EXPECT_EQ(a.size, c.attached[n].size());
            const auto content = attachmentContent(c.raw, a, sameNameBefore(attachments, a));
            if (!content) {
                ADD_FAILURE() << "no content for " << a.filename.toStdString();
                // Skips both appends below, which keeps the two lists in step.
                continue;
            }
            EXPECT_EQ(*content, c.attached[n]) << "an attached message is handed out as received";
            attachedFiles << written(QStringLiteral("parts-%1-%2.eml").arg(i).arg(n), *content);
            pythonAttached << message;
            // What the attached message says stays in it.
            const std::string inner = bodyText(jsonText(message.value(u"text")));
            EXPECT_NE(inner, "<none>");
            EXPECT_EQ(bodyText(body.textBody).find(inner), std::string::npos);
            EXPECT_EQ(bodyText(body.htmlBody).find(inner), std::string::npos);
        }
    }
    // Fixed text besides Python's reading, so the kana are checked even if both parsers were to
    // agree on a wrong character.
    EXPECT_EQ(subjectOf(cases.last().raw), QStringLiteral("見積書送付のお知らせ"));
    EXPECT_EQ(bodyText(parseEmailBody(cases.last().raw).textBody), "いつもお世話になっております。カタカナのテスト");

    const QJsonArray again = pythonReading(attachedFiles);
    // Python now reads each handed-out message as a file of its own and must find the same subject
    // and text as when it met the message inside the outer one.
    ASSERT_EQ(again.size(), pythonAttached.size());
    for (qsizetype n = 0; n < again.size(); ++n) {
        SCOPED_TRACE(attachedFiles[n].toStdString());
        EXPECT_EQ(again[n].toObject().value(u"subject"), pythonAttached[n].value(u"subject"));
        EXPECT_EQ(bodyText(jsonText(again[n].toObject().value(u"text"))),
                  bodyText(jsonText(pythonAttached[n].value(u"text"))));
    }
}

// An attached message keeps its own attachments: opened, they are its.
TEST(MessageParts, AnAttachedMessageIsOneAttachment)
{
    const Fixture c = attachedInsideAMultipart();
    EmailAttachment pdf;
    pdf.filename = QStringLiteral("quote.pdf");
    // Asking the outer message for the PDF by name finds nothing, because the search does not go
    // into attached messages.
    EXPECT_FALSE(attachmentContent(c.raw, pdf));
    const QList<EmailAttachment> inner = listAttachments(c.attached[0]);
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].filename, u"quote.pdf");
    // The base64 text JVBERi0xLjQK decodes to nine bytes, the eight of "%PDF-1.4" and a line feed.
    // That line feed is content and must not be trimmed or turned into CRLF.
    EXPECT_EQ(attachmentContent(c.attached[0], inner[0]), QByteArray("%PDF-1.4\n"));
}

} // namespace
