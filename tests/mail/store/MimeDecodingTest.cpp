/*
 * Checks mail decoding from the small steps up: encoded header words, raw header bytes,
 * parameters, transfer encodings and charsets first, then whole messages with their chosen bodies,
 * previews and attachments. Many tests walk a table of input and expected output in one loop,
 * which names the failing case. Longer messages come from .eml fixtures or are built in code. Many
 * expectations turn on the difference between an absent result (an empty optional) and an empty
 * text, and on undecodable input being reported or handed back as it came. The tests share no
 * state, so they can run in any order.
 */
#include "mail/store/MimeDecoding.h"
#include "NestedMultipart.h"

#include "TestEnv.h"
#include "mail/store/AttachmentContent.h"
#include "mail/store/HtmlText.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

// The name is relative to the fixtures directory in the source tree. A file that does not open is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the test
// then goes on with empty bytes.
QByteArray fixture(const QString& name)
{
    QFile file(tarno::test::TestEnv::sourceDir() + QStringLiteral("/tests/mail/store/fixtures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

std::string s(const std::optional<QString>& text)
{
    return text ? text->toStdString() : std::string("<none>");
}

TEST(EncodedWords, DecodeAsTheyShould)
{
    const struct
    {
        // In the Q rows an underscore stands for a space and =XX for one byte, so caf=C3=A9_noir
        // gives "café noir". Bytes are decoded only after the whole word is unescaped, as é needs
        // both C3 and A9.
        const char16_t* header;
        const char16_t* decoded;
    } cases[] = {
        {u"=?UTF-8?B?5L2g5aW9?=", u"你好"},
        {u"=?utf-8?q?caf=C3=A9_noir?=", u"café noir"},
        // White space between two adjacent encoded words goes (RFC 2047 6.2).
        {u"=?UTF-8?B?5L2g?= =?UTF-8?B?5aW9?=", u"你好"},
        {u"=?UTF-8?B?5L2g?=\r\n\t=?UTF-8?B?5aW9?=", u"你好"},
        // ...but text between a word and plain text stays.
        {u"Re: =?UTF-8?B?5L2g?= and =?UTF-8?B?5aW9?= !", u"Re: 你 and 好 !"},
        {u"=?UTF-8?B?5L2g?= plain", u"你 plain"},
        // A charset the registry does not know decodes as UTF-8.
        {u"=?x-unknown?B?5L2g5aW9?=", u"你好"},
        {u"=?gb2312?B?xOO6ww==?=", u"你好"},
        {u"=?GBK?Q?=C4=E3=BA=C3?=", u"你好"},
        {u"=?ISO-8859-1?Q?Andr=E9?= Pirard", u"André Pirard"},
        // Broken Base64 and invalid bytes stay encoded, with their spaces.
        {u"=?UTF-8?B?5L2g5a*9?=", u"=?UTF-8?B?5L2g5a*9?="},
        {u"=?UTF-8?B?5L2g?= =?UTF-8?B?/w==?=", u"你 =?UTF-8?B?/w==?="},
        {u"=?UTF-8?Q?=FF?=", u"=?UTF-8?Q?=FF?="},
        {u"no words here", u"no words here"},
    };
    for (const auto& c : cases) {
        const QString header = QString::fromUtf16(c.header);
        // Compared as UTF-8 strings so that a failure prints readable text instead of UTF-16
        // units.
        EXPECT_EQ(decodeMIMEEncodedWords(header).toStdString(), QString::fromUtf16(c.decoded).toStdString())
            << header.toStdString();
    }
}

// Raw 8-bit header text: UTF-8 first, then the message's charset, then
// ISO 8859-1, never empty.
TEST(HeaderBytes, Utf8ThenTheMessagesCharsetThenLatin1)
{
    const struct
    {
        // The first row is valid UTF-8 and must win over its stated charset: ISO 8859-1 accepts
        // every byte, so trying it first would give wrong text without an error. In the other
        // non-ASCII rows a lead byte lacks its continuation byte, as E9 before a space does, and
        // UTF-8 is ruled out.
        QByteArray bytes;
        // An empty name, an unknown one and "utf-8" itself give no usable second reading for these
        // bytes, which leaves ISO 8859-1.
        const char* charset;
        const char16_t* text;
    } cases[] = {
        {QByteArray("会议纪要"), "iso-8859-1", u"会议纪要"},
        {QByteArray("Caf\xe9 cr\xe8me"), "", u"Café crème"},
        {QByteArray("Caf\xe9 cr\xe8me"), "iso-8859-1", u"Café crème"},
        {QByteArray("\xd0\xd2\xc9\xd7\xc5\xd4"), "koi8-r", u"привет"},
        {QByteArray("\xc4\xe3\xba\xc3"), "gb2312", u"你好"},
        {QByteArray("\xe9t\xe9"), "utf-8", u"été"},
        {QByteArray("\xe9t\xe9"), "no-such-charset", u"été"},
        {QByteArray("plain"), "", u"plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeHeaderBytes(c.bytes, QString::fromUtf8(c.charset)), QString::fromUtf16(c.text)) << c.charset;
}

// Parameters as senders write them: any case, stray semicolons, names
// without values; a boundary missing or empty comes from the body.
TEST(ContentTypes, ParametersAsSendersWriteThem)
{
    // Mixed case, a doubled semicolon and a tab before the name must not hide the parameter, and
    // the quotes are not part of its value.
    EXPECT_EQ(mimeBoundary(u"multipart/mixed;;\tBoundary=\"=_next\""_s), u"=_next");
    // "format" has no equals sign; it is passed over and the search goes on to the next parameter.
    EXPECT_EQ(mimeBoundary(u"multipart/mixed; format; BOUNDARY=b1"_s), u"b1");
    EXPECT_EQ(mimeParameter(u"text/plain; ; CharSet=\"koi8-r\";"_s, u"charset"_s), u"koi8-r");
    // mimeBoundary reads the header alone and treats an empty value as absent. That is what lets
    // multipartBoundary, given the same header below, turn to the body.
    EXPECT_FALSE(mimeBoundary(u"multipart/mixed; boundary=\"\""_s));
    // The delimiter need not be the first line, and the spaces after it are dropped: "--trip  "
    // gives "trip".
    EXPECT_EQ(multipartBoundary(u"multipart/mixed; boundary=\"\""_s, u"preamble\n--trip  \nbody"_s), u"trip");
    // The body may also be passed as raw bytes, with CRLF line ends.
    EXPECT_EQ(multipartBoundary(u"multipart/mixed"_s, QByteArrayView("\r\n--b2\r\n")), u"b2");
    // A line of two hyphens alone names no boundary, so it must not yield an empty one.
    EXPECT_FALSE(multipartBoundary(u"multipart/mixed"_s, u"no delimiter\n--\n"_s));
    EXPECT_EQ(smimeFileName(u"application/x-pkcs7-signature"), u"smime.p7s");
    EXPECT_EQ(smimeFileName(u"application/pkcs7-mime"), u"smime.p7m");
    EXPECT_FALSE(smimeFileName(u"application/pdf"));

    // A message that is one file has no text body; an S/MIME envelope says
    // that it cannot be shown.
    EXPECT_FALSE(parseEmailBody("Content-Type: application/pdf\r\n\r\nJVBERi0xLjQK\r\n").textBody);
    // Only enveloped data gets the notice. The signed-data message below has the same type and the
    // same body, and differs just in smime-type, yet has no text body.
    EXPECT_EQ(parseEmailBody("Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n\r\nMIAG\r\n")
                  .textBody,
              QString::fromUtf8(kEncryptedMessageNotice));
    EXPECT_FALSE(parseEmailBody("Content-Type: application/pkcs7-mime; smime-type=signed-data\r\n\r\nMIAG\r\n")
                     .textBody);
    EXPECT_EQ(parseEmailBody("Content-Type: text\r\n\r\nan invalid type reads as text\r\n").textBody,
              u"an invalid type reads as text");

    // The first of two Content-Types is the one the body was written for.
    const MimeHeaderMap h = parseHeaderBlock(
        u"Content-Type: multipart/alternative;\n boundary=a\nContent-Type: text/plain\n continued\nX: y"_s);
    // The folded boundary line joins without its leading space. The second Content-Type is dropped
    // together with its own continuation, so neither "text/plain" nor "continued" reaches the
    // value.
    EXPECT_EQ(h.value(u"content-type"_s), u"multipart/alternative;boundary=a");
}

TEST(QuotedPrintable, SoftBreaksEscapesAndStrayEquals)
{
    // =3D is the escaped equals sign itself: the decoded "=" must not be read again as the start
    // of another escape.
    EXPECT_EQ(s(decodeQuotedPrintable(u"a=3Db", u"utf-8")), "a=b");
    EXPECT_EQ(s(decodeQuotedPrintable(u"line=\nnext", u"utf-8")), "linenext");
    EXPECT_EQ(s(decodeQuotedPrintable(u"line=\r\nnext", u"utf-8")), "linenext");
    // An equals sign is a soft break only before a line end. Here the input just stops, so it
    // stays as text.
    EXPECT_EQ(s(decodeQuotedPrintable(u"trailing =", u"utf-8")), "trailing =");
    // "zz" is not hexadecimal and "=4" is one digit short, so both stay as written instead of
    // failing the whole text.
    EXPECT_EQ(s(decodeQuotedPrintable(u"=zz=4", u"utf-8")), "=zz=4");
    EXPECT_EQ(s(decodeQuotedPrintable(u"caf=c3=a9", u"utf-8")), "café");
    // The same input succeeds or fails by charset alone: E9 is é in ISO 8859-1, while in UTF-8 it
    // opens a three-byte sequence that "t" breaks off.
    EXPECT_EQ(s(decodeQuotedPrintable(u"=E9t=E9", u"iso-8859-1")), "été");
    EXPECT_FALSE(decodeQuotedPrintable(u"=E9t=E9", u"utf-8")) << "not UTF-8: no text";
}

TEST(TransferEncoding, FallsBackToTheTrimmedBody)
{
    // The line break inside the Base64 and the white space around it are no part of the data; mail
    // wraps long Base64 bodies.
    EXPECT_EQ(decodeTransferEncoding(QStringLiteral(" 5L2g\r\n5aW9 \n"), QStringLiteral("base64"), u"utf-8"),
              QStringLiteral("你好"));
    // Input that is not Base64 comes back as text with its outer white space trimmed, so a wrongly
    // labelled body can still be read.
    EXPECT_EQ(decodeTransferEncoding(QStringLiteral(" not base64 "), QStringLiteral("base64"), u"utf-8"),
              QStringLiteral("not base64"));
    // Seven characters leave the last group of four one short. Without its "=" the whole body
    // counts as invalid, and the first group is not decoded on its own.
    EXPECT_EQ(decodeTransferEncoding(QStringLiteral("5L2g5aW"), QStringLiteral("base64"), u"utf-8"),
              QStringLiteral("5L2g5aW"))
        << "padding is required";
    // The escapes are well formed, but the bytes FF FE are not UTF-8, so the body is returned with
    // its escapes still in place.
    EXPECT_EQ(decodeTransferEncoding(QStringLiteral("=FF=FE"), QStringLiteral("quoted-printable"), u"utf-8"),
              QStringLiteral("=FF=FE"));
    // 8-bit text read as ISO 8859-1 gets its own charset.
    const QString latin = QString::fromLatin1(QByteArray("\xc4\xe3\xba\xc3"));
    // Each of the four characters is below U+0100 and maps back to one byte; those bytes are then
    // read as GB2312, two for each character.
    EXPECT_EQ(decodeTransferEncoding(latin, std::nullopt, u"gb2312"), QStringLiteral("你好"));
    // These characters lie above U+00FF and cannot be bytes read as ISO 8859-1. The text is
    // already decoded, so the charset is left unused and only the trimming applies.
    EXPECT_EQ(decodeTransferEncoding(QStringLiteral("  已是文本 "), QStringLiteral("8bit"), u"gb2312"),
              QStringLiteral("已是文本"));
    // The last line's soft break goes with the trimming of its line feed.
    EXPECT_EQ(decodeTransferEncoding(QStringLiteral("<p>a cup of t=\nea.</p>=\n"), QStringLiteral("quoted-printable"),
                                     u"utf-8"),
              QStringLiteral("<p>a cup of tea.</p>"));
}

TEST(Charsets, MapByNameThroughIcu)
{
    // Charset names compare without regard to case.
    EXPECT_EQ(encodingForCharset(u"GB2312"), encodingForCharset(u"gb2312"));
    // GBK is read with the converter for GB18030, which extends it, so the wider table serves both
    // names.
    EXPECT_EQ(encodingForCharset(u"gbk").converterName(), QByteArray("gb18030"));
    EXPECT_EQ(encodingForCharset(u"GBK").converterName(), QByteArray("gb18030"));
    // An unknown or empty name gives UTF-8 and not an error, so callers can always go on to
    // decode; whether the bytes fit is then decode's answer.
    EXPECT_EQ(encodingForCharset(u"no-such-charset"), TextEncoding::utf8());
    EXPECT_EQ(encodingForCharset(u""), TextEncoding::utf8());
    EXPECT_EQ(encodingForCharset(u"latin1"), TextEncoding::latin1());
    // Invalid input is detected, never replaced.
    EXPECT_FALSE(TextEncoding::utf8().decode("\xc3\x28"));
    // ED A0 80 would spell U+D800, half of a surrogate pair, which UTF-8 does not allow even
    // though the bit pattern looks regular.
    EXPECT_FALSE(TextEncoding::utf8().decode("\xed\xa0\x80")) << "an encoded surrogate";
    // 82 is the first byte of a two-byte character. Input that ends there is cut short and must
    // fail too.
    EXPECT_FALSE(encodingForCharset(u"shift_jis").decode("\x82"));
}

// The big5 labels read the Big5-HKSCS table, where kana have their
// characters (ぁ, の, ヶ) rather than Private Use Area code points.
TEST(Charsets, Big5LabelsReadKana)
{
    for (const char16_t* label : {u"big5", u"BIG5", u"big5-hkscs", u"x-x-big5", u"cn-big5", u"csbig5"}) {
        SCOPED_TRACE(QString::fromUtf16(label).toStdString());
        // Four two-byte characters and then ASCII: A4 40 is 一, C6 E7 is ぁ, C7 55 is の and C7 F2 is
        // ヶ. The second byte may be an ASCII value, as 40 and 55 are here.
        EXPECT_EQ(encodingForCharset(label).decode("\xa4\x40\xc6\xe7\xc7\x55\xc7\xf2 ok"),
                  QStringLiteral("一ぁのヶ ok"));
    }
    // The same table has to be reached through a header's encoded word, not just by a direct
    // lookup of the label.
    EXPECT_EQ(decodeMIMEEncodedWords(QStringLiteral("=?big5?B?qKO/bq7RsGWlScdVxvCqvsdwx0I=?=")),
              QStringLiteral("見積書送付のお知らせ"));
}

TEST(EmailBodies, TheFirstPlainAndHtmlPartsWin)
{
    const struct
    {
        const char* file;
        const char* text;
        const char* html;
        // True in the two rows whose image has a network address. The one written as
        // //cdn.example.com/x.png has no scheme and still counts as remote.
        bool remote;
    } cases[] = {
        {"no-blank-line.eml", "Subject: hello\nFrom: a@example.com\n  just text without a blank line",
         nullptr, false},
        {"alternative.eml", "你好，世界", "<p>Hi <img src=\"https://img.example.com/a.png\"></p>", true},
        {"two-html.eml", nullptr, "<p>first</p>", false},
        {"mixed-nested.eml", "inner text", "<div>inner html</div>", false},
        {"bad-base64.eml", "this is not base64!", nullptr, false},
        {"gbk-base64.eml", "中文邮件：春眠不觉晓", nullptr, false},
        {"gb2312-8bit.eml", "处处闻啼鸟", "<b>处处闻啼鸟</b>", false},
        {"qp-html.eml", nullptr,
         "<p>café au lait, a long line that is wrapped here</p><img src=\"//cdn.example.com/x.png\">", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ParsedEmailBody body = parseEmailBody(fixture(QString::fromUtf8(c.file)));
        EXPECT_EQ(s(body.textBody), c.text ? c.text : "<none>");
        EXPECT_EQ(s(body.htmlBody), c.html ? c.html : "<none>");
        EXPECT_EQ(body.containsRemoteResources, c.remote);
    }
}

TEST(EmailBodies, NineCharsetsAndMore)
{
    const struct
    {
        // Picks the fixture file and labels a failure. It is not handed to the parser, which has
        // the message's bytes alone to go by.
        const char* charset;
        const char16_t* text;
    } cases[] = {
        {"utf-8", u"你好 café"},
        {"iso-8859-1", u"café crème"},
        {"windows-1252", u"“quotes” – €"},
        {"gb2312", u"春眠不觉晓"},
        {"gbk", u"处处闻啼鸟"},
        {"gb18030", u"夜来风雨声 𠀀"},
        {"big5", u"繁體中文"},
        {"shift_jis", u"日本語のテキスト"},
        {"euc-kr", u"한국어 텍스트"},
        {"koi8-r", u"Привет, мир"},
        {"utf-16be", u"UTF-16 文本"},
        {"iso-2022-jp", u"こんにちは"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const ParsedEmailBody body =
            parseEmailBody(fixture(QStringLiteral("charset-%1.eml").arg(QString::fromUtf8(c.charset))));
        EXPECT_EQ(s(body.textBody), QString::fromUtf16(c.text).toStdString());
    }
}

TEST(EmailBodies, MultipartEdgeCases)
{
    // Without a boundary the body's first "--" line gives it; without one
    // either there are no parts.
    MimeHeaderMap noBoundary{{QStringLiteral("content-type"), QStringLiteral("multipart/mixed")}};
    // "--x" makes the boundary "x", the blank line ends the part's empty header block, and the
    // part runs to the end of the text although no closing "--x--" follows.
    EXPECT_EQ(parseMultipartBody(QStringLiteral("--x\n\nbody"), noBoundary).textBody, u"body");
    const ParsedEmailBody empty = parseMultipartBody(QStringLiteral("x\n\nbody"), noBoundary);
    EXPECT_FALSE(empty.textBody);
    EXPECT_FALSE(empty.htmlBody);
    // With no Content-Type in the map the text is not treated as a multipart, whatever it holds.
    EXPECT_FALSE(parseMultipartBody(QStringLiteral("anything"), {}).textBody);

    // A content type without a charset is UTF-8; text/plain wins over other types.
    MimeHeaderMap headers{
        {QStringLiteral("content-type"), QStringLiteral("multipart/mixed; boundary=\"q\"")}};
    const QString body =
        QStringLiteral("--q\nContent-Type: text/calendar\n\nBEGIN:VCALENDAR\n--q\n"
                       "Content-Type: text/plain\n\nplain\n--q\nContent-Type: text/plain\n\nlater\n--q--");
    // The calendar part comes first and is passed over for text/plain; of the two plain parts the
    // earlier one is kept, so "later" is not returned.
    EXPECT_EQ(s(parseMultipartBody(body, headers).textBody), "plain");
}

// Nested multiparts far deeper than the depth limit come back at once.
TEST(EmailBodies, ADeeplyNestedMessageReturnsQuickly)
{
    using tarno::samples::NestedBoundaries;
    for (const NestedBoundaries boundaries : {NestedBoundaries::distinct, NestedBoundaries::prefixes}) {
        SCOPED_TRACE(boundaries == NestedBoundaries::distinct ? "distinct boundaries" : "prefix boundaries");
        // Built before the timer starts, so the cost of making 10000 levels is not counted as
        // parsing time.
        const QByteArray raw = tarno::samples::nestedMultipartMessage(10000, boundaries);
        // How fast is bench/mail-store's figure; here only a hang fails.
        QElapsedTimer timer;
        timer.start();
        const ParsedEmailBody body = parseEmailBody(raw);
        // Twenty seconds, in milliseconds: far above a normal run, so a slow machine does not fail
        // the test.
        EXPECT_LT(timer.elapsed(), 20000);
        if (boundaries == NestedBoundaries::distinct) {
            EXPECT_FALSE(body.textBody) << "parts below the limit are ignored";
        }
    }

    // Within the limit the text is found.
    QByteArray shallow = "Content-Type: multipart/mixed; boundary=\"s0x\"\n\n";
    // Closing delimiters are prepended, so the innermost multipart closes first.
    QByteArray shallowTail;
    // Each round opens a part inside boundary i-1 and declares boundary i for it. With a limit of
    // 3 the nesting is s0x, s1x, s2x, and the text part goes into s2x. The "x" after the number
    // keeps one boundary from being the start of another, as "s1" would be of "s10".
    for (int i = 1; i < kMaxMultipartDepth; ++i) {
        shallow += "--s" + QByteArray::number(i - 1) + "x\nContent-Type: multipart/mixed; boundary=\"s" +
                   QByteArray::number(i) + "x\"\n\n";
        shallowTail.prepend("\n--s" + QByteArray::number(i - 1) + "x--\n");
    }
    shallow += "--s" + QByteArray::number(kMaxMultipartDepth - 1) +
               "x\nContent-Type: text/plain\n\nfound\n--s" + QByteArray::number(kMaxMultipartDepth - 1) +
               "x--\n" + shallowTail;
    // The message has exactly kMaxMultipartDepth multiparts around its text, so this fails if the
    // limit is applied one level too early.
    EXPECT_EQ(s(parseEmailBody(shallow).textBody), "found");
}

TEST(HeaderBlocks, UnfoldWithoutASpaceAndKeepTheLastValue)
{
    const MimeHeaderMap h = parseHeaderBlock(
        u" orphan continuation\nSubject: a\n b\nContent-Type:  text/plain;\n\tcharset=utf-8 \nno colon here\n"
        u"X-Dup: one\nX-Dup: two\nEmpty:");
    // Unfolding removes the line end and the white space after it, so "a" and "b" meet without a
    // space.
    EXPECT_EQ(h.value(QStringLiteral("subject")), QStringLiteral("ab"));
    EXPECT_EQ(h.value(QStringLiteral("content-type")), QStringLiteral("text/plain;charset=utf-8"));
    // A repeated header keeps its last value, unlike Content-Type, where the first one stays.
    EXPECT_EQ(h.value(QStringLiteral("x-dup")), QStringLiteral("two"));
    // A name with nothing after its colon is still an entry, even at the end of the input without
    // a line feed.
    EXPECT_TRUE(h.contains(QStringLiteral("empty")));
    // Subject, Content-Type, X-Dup and Empty. The continuation with no header before it and the
    // line without a colon add nothing.
    EXPECT_EQ(h.size(), 4);
}

TEST(HtmlText, ReadsTheDocumentsText)
{
    const struct
    {
        // Between them the rows fix these rules: a closing block adds a line feed and a cell a
        // tab, white space collapses except in <pre>, and the title, scripts, styles and comments
        // give no text. An unknown entity or a lone "&" stays as typed. A ">" inside quotes does
        // not end a tag, and "<" before a space does not open one.
        const char16_t* html;
        const char16_t* text;
    } cases[] = {
        {u"<p>One</p><p>Two &amp; three</p>", u"One\nTwo & three\n"},
        {u"<html><head><title>T</title><style>p{color:red}</style></head><body>Hi<br>there</body></html>",
         u"Hi\nthere\n"},
        {u"<script>alert('<p>x</p>')</script>  spaced \n  out  text", u"spaced out text"},
        {u"<div>a<!-- <p>hidden</p> -->b</div>", u"ab\n"},
        {u"&lt;tag&gt; &#20320;&#x597D; &nbsp;x &unknown; &", u"<tag> 你好 \u00a0x &unknown; &"},
        {u"<table><tr><td>a</td><td>b</td></tr></table>", u"a\tb\t\n"},
        {u"<pre>  keep\n  this</pre>after", u"  keep\n  this\nafter"},
        {u"<a href=\"x>y\">link</a> 2 < 3", u"link 2 < 3"},
    };
    for (const auto& c : cases) {
        const QString html = QString::fromUtf16(c.html);
        EXPECT_EQ(stripHTMLTags(html).toStdString(), QString::fromUtf16(c.text).toStdString())
            << html.toStdString();
    }
    // Text with no UTF-8 form is read by the tag-removing fallback.
    const QString broken = QStringLiteral("<b>bold</b>") + QChar(0xd800) + QStringLiteral("<i>x</i>");
    // A lone surrogate has no UTF-8 form, so the parser's route reports no result. stripHTMLTags
    // must still answer, and keeps the surrogate in place.
    EXPECT_FALSE(htmlToPlainText(broken));
    EXPECT_EQ(stripHTMLTags(broken), QStringLiteral("bold") + QChar(0xd800) + QStringLiteral("x"));
}

TEST(PreviewText, TextBodyFirstThenTheHtmlsText)
{
    ParsedEmailBody emptyText{QString(), QStringLiteral("<p>html</p>"), false};
    // A text body that is present but empty still wins: the preview is empty and does not turn to
    // the HTML.
    EXPECT_EQ(plainTextFromHTML(emptyText), QString());
    QString longHtml = QStringLiteral("<p>");
    for (int i = 0; i < 300; ++i)
        longHtml += QStringLiteral("字");
    longHtml += QStringLiteral("</p>");
    const QString preview = plainTextFromHTML({std::nullopt, longHtml, false});
    // 字 takes one UTF-16 unit, so size() equals the number of characters and shows the cut from
    // 300 to 200.
    EXPECT_EQ(preview.size(), 200);
    EXPECT_EQ(plainTextFromHTML({QStringLiteral("  text  \n"), longHtml, false}), QStringLiteral("text"));
    EXPECT_EQ(plainTextFromHTML({}), QString());
    // Characters are user-perceived: an emoji with a skin tone is one.
    QString emoji;
    for (int i = 0; i < 250; ++i)
        emoji += QStringLiteral("👍🏽");
    // Each emoji is two code points of two UTF-16 units, so 200 of them take 800 units. A cut at
    // 200 units would keep only 50.
    EXPECT_EQ(plainTextFromHTML({emoji, std::nullopt, false}), emoji.left(200 * 4));
}

TEST(AttachmentContent, FindsPartsByDecodedNameElseContentId)
{
    const QByteArray raw = fixture(QStringLiteral("attachments.eml"));
    const struct
    {
        const char16_t* filename;
        // Null where the file name alone has to find the part.
        const char* contentId;
        // Decoded bytes, compared exactly. The 数据.bin row gives its length, 3 + 6 = 9, because the
        // data starts with a zero byte, and splits its literal because the "b" of "binary" would
        // otherwise join the \x02 escape.
        QByteArray content;
    } cases[] = {
        {u"报告.pdf", nullptr, QByteArray("%PDF-1.4 report")},
        {u"会议纪要.txt", nullptr, QByteArray("line one\r\nline two caf\xc3\xa9")},
        {u"数据.bin", nullptr,
         QByteArray("\x00\x01\x02"
                    "binary",
                    9)},
        {u"logo.png", "<logo@example>",
         [] {
             QByteArray b;
             // Every byte value once, so that any text conversion or line-end change on the way
             // would show.
             for (int i = 0; i < 256; ++i)
                 b.append(char(i));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        EmailAttachment a;
        a.filename = QString::fromUtf16(c.filename);
        if (c.contentId)
            a.contentId = QString::fromUtf8(c.contentId);
        const auto content = attachmentContent(raw, a);
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(content) << a.filename.toStdString();
        EXPECT_EQ(*content, c.content) << a.filename.toStdString();
    }
    EmailAttachment missing;
    missing.filename = QStringLiteral("nope.txt");
    EXPECT_FALSE(attachmentContent(raw, missing));

    // The extended form holds charset, language and percent-escaped bytes, split by apostrophes:
    // %E9 in ISO 8859-1 is é. It is found under the plain name, without the asterisk.
    EXPECT_EQ(mimeParameter(QStringLiteral("attachment; filename*=iso-8859-1'en'%E9t%E9.txt"),
                            QStringLiteral("filename")),
              QStringLiteral("été.txt"));
    EXPECT_FALSE(mimeParameter(QStringLiteral("attachment"), QStringLiteral("filename")));
}

} // namespace

// Lists the attachments of a message with an HTML part and its image in an inner multipart, then a
// PDF and a text part in the outer one. The HTML is the body and is not listed; the other three
// come in message order, across both levels.
TEST(Attachments, ListedFromTheMimeParts)
{
    const QByteArray raw =
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
        "--outer\r\n"
        "Content-Type: multipart/related; boundary=\"inner\"\r\n\r\n"
        "--inner\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>hi <img src=\"cid:logo@x\"></p>\r\n"
        "--inner\r\n"
        "Content-Type: image/png\r\n"
        "Content-ID: <logo@x>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n"
        "iVBORw0KGgo=\r\n"
        "--inner--\r\n"
        "--outer\r\n"
        "Content-Type: application/pdf; name=\"ignored.pdf\"\r\n"
        "Content-Disposition: attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n"
        "JVBERi0xLjQK\r\n"
        "--outer\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Disposition: attachment\r\n\r\n"
        "notes\r\n"
        "--outer--\r\n";
    const QList<EmailAttachment> list = listAttachments(raw);
    ASSERT_EQ(list.size(), 3);
    // This part gives no file name, so its Content-ID without the angle brackets serves as one.
    EXPECT_EQ(list[0].filename, u"logo@x");
    EXPECT_EQ(list[0].mimeType, u"image/png");
    // Sizes count decoded bytes: 12 Base64 characters with one "=" are 8 bytes, and the PDF's 12
    // without padding are 9.
    EXPECT_EQ(list[0].size, 8);
    EXPECT_EQ(list[0].contentId, u"logo@x");
    EXPECT_TRUE(list[0].isInline);
    // The name in Content-Disposition wins over the one in Content-Type, "ignored.pdf".
    EXPECT_EQ(list[1].filename, u"报告.pdf");
    EXPECT_EQ(list[1].mimeType, u"application/pdf");
    EXPECT_EQ(list[1].size, 9);
    EXPECT_FALSE(list[1].contentId);
    EXPECT_FALSE(list[1].isInline);
    // A text/plain part is listed here because it is marked as an attachment, even without a file
    // name.
    EXPECT_EQ(list[2].mimeType, u"text/plain");
    // The line end before a delimiter belongs to the delimiter, so "notes" counts 5 bytes and not
    // 7.
    EXPECT_EQ(list[2].size, 5);
    EXPECT_NE(list[0].id, list[1].id);
    // A plain message has none.
    EXPECT_TRUE(listAttachments("Content-Type: text/plain\r\n\r\nbody\r\n").isEmpty());
}
