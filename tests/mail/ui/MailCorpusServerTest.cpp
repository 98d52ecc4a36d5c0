// Messages written the many ways real mail is written (old dates, raw 8-bit
// headers, odd Content-Types, S/MIME, folded Message-IDs, missing
// addresses, short HTML), put into Dovecot byte for byte, synced and opened
// through the mail screen's view model; what the store then keeps is
// compared with what Python's e-mail parser (policy.default) reads from the
// same bytes.
#include "FakeCredentialStore.h"
#include "MailServerCase.h"
#include "mail/store/MimeDecoding.h"
#include "mail/ui/EmailViewModel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

QString corpusDir()
{
    return TestEnv::sourceDir() + QStringLiteral("/tests/mail/store/fixtures/corpus");
}

// What one message holds, each field as one line of text.
using Reading = std::map<std::string, std::string>;

std::string body(const std::optional<QString>& text)
{
    if (!text)
        return "<none>";
    QString t = *text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.trimmed().toStdString();
}

// Gives "Name <address>", or just "<address>" when the name is missing or empty. With neither it
// gives "<>", the same text pythons() writes for an absent sender.
std::string contact(const std::optional<QString>& name, const QString& address)
{
    return (name && !name->isEmpty() ? name->toStdString() + ' ' : std::string()) + '<' + address.toStdString() + '>';
}

// Recipients are kept as the envelope's addresses, without their names.
std::string addresses(const QList<EmailContact>& list)
{
    std::string out;
    for (const EmailContact& c : list)
        out += (out.empty() ? "" : ", ") + c.email.toStdString();
    return out;
}

// The program's side of the comparison. Its keys and text forms must match those of pythons()
// exactly, since the test compares the two as strings, field by field.
Reading stored(const EmailMessage& m)
{
    Reading r;
    r["subject"] = m.subject.toStdString();
    r["from"] = contact(m.from.name, m.from.email);
    r["to"] = addresses(m.to);
    r["cc"] = addresses(m.cc);
    r["date"] = m.hasHeaderDate ? std::to_string(m.date.toSecsSinceEpoch()) : "<none>";
    r["message-id"] = m.messageId.value_or(QStringLiteral("<none>")).toStdString();
    r["text"] = body(m.textBody);
    r["html"] = body(m.htmlBody);
    std::string files;
    for (const EmailAttachment& a : m.attachments) {
        files += (files.empty() ? "" : ", ") + a.filename.toStdString() + ' ' + a.mimeType.toStdString();
        // An attached message is listed without its size; pythons() likewise leaves out a size
        // that is null.
        if (a.mimeType != u"message/rfc822")
            files += ' ' + std::to_string(a.size);
    }
    r["attachments"] = files;
    return r;
}

// Anything that is not a JSON string, null and a missing key included, becomes nullopt. An empty
// string stays an empty string, so "absent" and "empty" remain apart.
std::optional<QString> jsonText(const QJsonValue& v)
{
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

// Each entry is a [name, address] pair; the name is dropped here, as addresses() drops it on the
// other side.
std::string jsonAddresses(const QJsonArray& list)
{
    std::string out;
    for (const QJsonValue& v : list)
        out += (out.empty() ? "" : ", ") + v.toArray().at(1).toString().toStdString();
    return out;
}

Reading pythons(const QJsonObject& o)
{
    Reading r;
    r["subject"] = o.value(u"subject").toString().toStdString();
    const QJsonArray from = o.value(u"from").toArray();
    // Only the first sender is compared, because the stored message has a single `from`.
    r["from"] = from.isEmpty() ? "<>" : contact(from[0].toArray().at(0).toString(), from[0].toArray().at(1).toString());
    r["to"] = jsonAddresses(o.value(u"to").toArray());
    r["cc"] = jsonAddresses(o.value(u"cc").toArray());
    // JSON numbers arrive as doubles. The cast to an integer makes std::to_string write
    // "811570740" and not "811570740.000000".
    r["date"] = o.value(u"date").isDouble() ? std::to_string(qint64(o.value(u"date").toDouble())) : "<none>";
    r["message-id"] = jsonText(o.value(u"message_id")).value_or(QStringLiteral("<none>")).toStdString();
    r["text"] = body(jsonText(o.value(u"text")));
    r["html"] = body(jsonText(o.value(u"html")));
    std::string files;
    for (const QJsonValue& v : o.value(u"attachments").toArray()) {
        const QJsonObject a = v.toObject();
        // An attached message without a file name is named after its subject.
        const QString name = a.value(u"filename").isString() || !a.value(u"subject").isString()
                                 ? a.value(u"filename").toString()
                                 : a.value(u"subject").toString() + QStringLiteral(".eml");
        files += (files.empty() ? "" : ", ") + name.toStdString() + ' ' + a.value(u"type").toString().toStdString();
        if (!a.value(u"size").isNull())
            files += ' ' + std::to_string(a.value(u"size").toInt());
    }
    r["attachments"] = files;
    return r;
}

// Where Python's reading is the wrong one: what the program keeps instead,
// and why.
struct Difference
{
    // The file name in the corpus. One file may have several entries, one for each field that
    // differs.
    const char* file;
    // A key of Reading. A misspelt one would add a new key to the expected values, and the lookup
    // in the stored reading would then fail.
    const char* field;
    const char* kept;
    // For the reader only; the test does not use it.
    const char* why;
};

// Each entry overrides one field and leaves the others of that file to Python's reading. For the
// first date, 811570740 falls at 04:19 UTC, which is 00:19 at -0400.
const Difference kDifferences[] = {
    {"date-comment-before-zone.eml", "date", "811570740",
     "Python drops the zone that follows a comment and reads 00:19 as UTC; the zone is -0400"},
    {"date-folded-with-comments.eml", "date", "880127706",
     "Python reads no date when comments stand between the fields; RFC 5322 allows them anywhere"},
    {"date-three-digit-year.eml", "date", "1042185600",
     "Python keeps the year 103; RFC 5322 4.3 adds 1900 to a three-digit year"},
    {"header-latin1-8bit.eml", "subject", "Café crème for the team",
     "Python replaces undecodable header bytes with U+FFFD; they are the message's ISO 8859-1"},
    {"header-latin1-8bit.eml", "from", "José Martínez <jose.martinez@example.es>",
     "Python replaces undecodable header bytes with U+FFFD; they are the message's ISO 8859-1"},
    {"message-id-folded.eml", "message-id", "<spring.outing.2003@example.com>",
     "Python keeps the fold's white space before the msg-id, which is no part of it"},
    {"missing-addresses.eml", "from", "<>", "\"nsb\" has no domain: it is no address, as the server says"},
    {"ctype-empty-boundary.eml", "text", "The photos from the mountain trip are attached.",
     "Python gives up on an empty boundary; the body's first delimiter line names it"},
    {"ctype-empty-boundary.eml", "attachments", "summit.png image/png 48", "as for the text"},
    {"smime-signed.eml", "attachments", "smime.p7s application/pkcs7-signature 300",
     "an unnamed S/MIME signature is the file smime.p7s (RFC 8551 3.2.1)"},
    {"smime-encrypted.eml", "attachments", "smime.p7m application/pkcs7-mime 420",
     "an unnamed S/MIME envelope is the file smime.p7m (RFC 8551 3.2.1)"},
    {"smime-encrypted.eml", "text", kEncryptedMessageNotice,
     "an encrypted message says so instead of showing nothing"},
};

// A sentence from the body of each kind, which no log line may carry.
const char* const kBodySentences[] = {
    "The committee agreed to meet again in October",
    "crème brûlée on Tuesdays",
    "会议纪要已经整理好了",
    "forwarding the budget draft",
    "The quarterly review moves to",
    "The contract terms are final",
    "Read it over a cup of tea",
    "Hello <b>html</b>",
    "Hello plain",
};

class MailCorpusServerTest : public MailServerCase
{
protected:
    FakeCredentialStore credentials;

    void SetUp() override
    {
        openGraph(credentials);
        // The password is in place before the test adds the account and the first sync logs in.
        credentials.items.insert(account.id, QStringLiteral("secret"));
    }
};

TEST_F(MailCorpusServerTest, TheStoreKeepsWhatEveryMessageHolds)
{
    // Sorted by name, and this order carries the whole test: the messages are appended in it,
    // their UIDs follow from it, and Python gets the files in it.
    const QStringList names = QDir(corpusDir()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    // An empty or misplaced corpus folder would otherwise let every loop below run zero times and
    // pass.
    ASSERT_GE(names.size(), 15);
    QStringList files;
    for (const QString& name : names)
        files << corpusDir() + u'/' + name;
    // One APPEND each, in order: UID n is names[n - 1].
    for (const QString& file : files)
        servers.imap(user, {QStringLiteral("append"), QStringLiteral("INBOX"), file});

    EmailViewModel& vm = graph->makeViewModel();
    graph->addAccount(account);
    vm.selectAccount(account);
    // The folder first has to come from the server; only then can it be dereferenced and its
    // messages counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedFolder(QStringLiteral("INBOX")).has_value(); }, 30000));
    const EmailFolder inbox = *storedFolder(QStringLiteral("INBOX"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == names.size(); }, 60000));
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == names.size() && !vm.isLoading(); }, 30000));
    // A copy, because opening messages below may change the view model's own list while it is
    // being walked.
    const QList<EmailMessage> listed = vm.messages();
    // Asks the store and not the view model, since the comparison is made on what the store keeps.
    const auto allLoaded = [&] {
        for (const EmailMessage& m : graph->store->messagesOf(inbox.id)) {
            if (!m.isBodyLoaded)
                return false;
        }
        return true;
    };
    for (const EmailMessage& m : listed) {
        vm.selectMessage(m);
        // The id is checked as well as the loaded flag: the message opened before this one is
        // loaded already and would end the wait too early.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return vm.selectedMessage() && vm.selectedMessage()->id == m.id && vm.selectedMessage()->isBodyLoaded; },
            30000))
            << m.subject.toStdString();
    }
    // The view model can show a body before the store has it, so the store is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor(allLoaded, 30000));

    QProcess python;
    // One run for all the files. It answers with an array, where entry i belongs to files[i]; the
    // size check below guards that pairing.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{TestEnv::sourceDir() + QStringLiteral("/tests/mail/store/python_email_reading.py")} + files);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray readings = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(readings.size(), names.size());

    std::map<quint32, EmailMessage> byUid;
    // IMAP UIDs start at 1, so a message without one lands under 0 and cannot be taken for any
    // file.
    for (const EmailMessage& m : graph->store->messagesOf(inbox.id))
        byUid[m.uid.value_or(0)] = m;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::string name = names[i].toStdString();
        SCOPED_TRACE(name);
        // UIDs count from 1 and the names from 0: the first file is UID 1.
        ASSERT_TRUE(byUid.count(quint32(i + 1)));
        const Reading kept = stored(byUid[quint32(i + 1)]);
        Reading expected = pythons(readings[i].toObject());
        // Applied after Python's reading is complete, so the listed value replaces Python's for
        // that field alone.
        for (const Difference& d : kDifferences) {
            if (name == d.file)
                expected[d.field] = d.kept;
        }
        // Walks the expected fields, so one that is missing from the stored reading is a failure
        // and not a silent gap.
        for (const auto& [field, value] : expected) {
            const auto it = kept.find(field);
            ASSERT_NE(it, kept.end()) << field;
            EXPECT_EQ(it->second, value) << field;
        }
    }

    // Bodies stay out of the log: lengths and excerpts only.
    const QStringList lines = logs.lines();
    // Without any log lines the search for body text below would prove nothing.
    ASSERT_FALSE(lines.isEmpty());
    for (const char* sentence : kBodySentences) {
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(QString::fromUtf8(sentence))) << line.toStdString();
    }
}

} // namespace
