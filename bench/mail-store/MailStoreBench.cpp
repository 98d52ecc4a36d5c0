// The mail store with a large folder: the first save of 10,000 fetched
// headers into an empty folder until its transaction committed, a second
// save of the same headers (all known, fresh ids as the transport makes
// them), and a new store's first page plus its background rest. Beside it,
// the sqlite3 shell inserting the same rows in one transaction.
#include "../Verdict.h"
#include "NestedMultipart.h"

#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRowCoding.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/MimeDecoding.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailCredentialStore.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tarno;
using namespace tarno::mail;

namespace {

constexpr int kMessages = 10000;

// Passwords are not needed here.
class NoPasswords final : public EmailCredentialStore
{
public:
    // None of the three methods calls its callback, so an operation that waits for a password
    // would not go on. The bench may only use store paths that do not depend on one.
    void savePassword(const QUuid&, const QString&, QObject*, SaveCallback) override {}
    void loadPassword(const QUuid&, QObject*, LoadCallback) override {}
    void deletePassword(const QUuid&, QObject*, DeleteCallback) override {}
};

// Runs this thread's event loop in short slices, which is how the store's callbacks and signals
// reach the bench. The condition is tested first, so one that already holds returns at once; false
// means the time ran out.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 300000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Subjects, contacts, UIDs (1 to 10,000) and dates are the same on each call; the ids and the sync
// time are new. insertScript dereferences the UID, message id, folder id and sender name, so these
// must stay set here.
QList<EmailMessage> headers(const QUuid& account, const QUuid& folder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<EmailMessage> batch;
    batch.reserve(kMessages);
    for (int i = 1; i <= kMessages; ++i) {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = account;
        m.folderId = folder;
        m.uid = quint32(i);
        m.messageId = QStringLiteral("<%1.bench@example.com>").arg(i);
        m.subject = QStringLiteral("项目周报 第 %1 期：进度、风险与下周计划 (weekly report %1)").arg(i);
        m.preview = m.subject;
        m.from = {QStringLiteral("发件人 %1").arg(i % 50),
                  QStringLiteral("sender%1@example.com").arg(i % 50)};
        // The second recipient has no name, so the contact encoding meets both forms.
        m.to = {{QStringLiteral("我"), QStringLiteral("me@example.com")},
                {std::nullopt, QStringLiteral("team%1@example.com").arg(i % 5)}};
        m.date = QDateTime::fromSecsSinceEpoch(1700000000 + qint64(i) * 37, Qt::UTC);
        m.receivedDate = m.date;
        m.syncedAt = now;
        m.updatedAt = now;
        batch.append(m);
    }
    return batch;
}

// Doubles each single quote, as SQL literals require: it's becomes 'it''s'.
QString sqlText(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Writes the bytes as a hexadecimal blob literal, so "[]" becomes X'5b5d'.
QString sqlBlob(const QByteArray& bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + u'\'';
}

// Seconds since the epoch with three decimals; 1,500 ms becomes 1.500.
QString sqlTime(const QDateTime& t)
{
    return QString::number(double(t.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

// The same rows as literal INSERT statements in one transaction.
QByteArray insertScript(const QList<EmailMessage>& batch)
{
    // With foreign keys on, the shell checks references as it inserts, so the account and folder
    // rows must already be in its file. The single BEGIN and COMMIT spare it a commit for each
    // row.
    QString sql = QStringLiteral("PRAGMA foreign_keys = ON;\nBEGIN;\n");
    for (const EmailMessage& m : batch) {
        // The first arg call fills %1 to %9 in one go, the second %10 to %13. %10 is the empty
        // JSON list for the columns without contacts or tags, %12 serves both dates and %13 both
        // sync times. The second call also scans the text already put in, so a value containing a
        // percent sign and a number would be altered; the generated values contain none.
        sql +=
            QStringLiteral(
                "INSERT INTO email_messages (id, account_id, folder_id, uid, message_id, thread_id, subject, "
                "from_name, from_email, to_contacts, cc_contacts, bcc_contacts, reply_to_contacts, "
                "text_body, "
                "html_body, preview, date, received_date, is_read, is_starred, is_important, is_no_reply, "
                "has_attachments, is_spam, is_deleted, contains_remote_resources, tags, ai_tags, ai_summary, "
                "ai_priority, synced_at, updated_at, is_body_loaded, body_cached_at, has_been_replied, "
                "is_draft) "
                "VALUES (%1, %2, %3, %4, %5, NULL, %6, %7, %8, %9, %10, %10, %10, NULL, NULL, %11, %12, %12, "
                "0, "
                "0, 0, 0, 0, 0, 0, 0, %10, %10, NULL, NULL, %13, %13, 0, NULL, 0, 0);\n")
                .arg(sqlText(EmailRowCoding::uuidText(m.id)), sqlText(EmailRowCoding::uuidText(m.accountId)),
                     sqlText(EmailRowCoding::uuidText(*m.folderId)), QString::number(*m.uid),
                     sqlText(*m.messageId), sqlText(m.subject), sqlText(*m.from.name), sqlText(m.from.email),
                     sqlBlob(encodeContactList(m.to)))
                .arg(sqlBlob("[]"), sqlText(m.preview), sqlTime(m.date), sqlTime(m.syncedAt));
    }
    sql += QStringLiteral("COMMIT;\n");
    return sql.toUtf8();
}

double ms(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The figures of one round in milliseconds. The first pair belongs to the save into the empty
// folder, the second to the repeated save.
struct Round
{
    double firstMs = 0;
    // Time until the save callback ran, as opposed to the end of the database write in firstMs.
    double firstPublishedMs = 0;
    double secondMs = 0;
    double secondPublishedMs = 0;
    double pageMs = 0;
    // Counted from the same start as pageMs, so it includes the first page.
    double restMs = 0;
    qsizetype inMemory = 0;
    double shellMs = 0;
};

// Sorts its own copy and returns the middle value, v[1] for three rounds. The vector must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One measurement on fresh files; false when a step failed.
bool measure(const QString& base, EmailCredentialStore& passwords, EmailRuleEngine& rules, Round& r)
{
    // Removes what an earlier round or an aborted run left behind; otherwise the first save would
    // meet known messages.
    QDir(base).removeRecursively();
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.emailAddress = QStringLiteral("me@example.com");
    account.displayName = account.emailAddress;
    account.imapHost = QStringLiteral("imap.example.com");
    account.smtpHost = QStringLiteral("smtp.example.com");
    account.createdAt = account.updatedAt = QDateTime::currentDateTimeUtc();
    EmailFolder folder;
    folder.id = QUuid::createUuid();
    folder.accountId = account.id;
    folder.name = folder.path = QStringLiteral("Archive/2024");
    folder.type = EmailFolderType::custom; // not preloaded: the page below is ours

    const QList<EmailMessage> batch = headers(account.id, folder.id);
    {
        // The store refers to the database, so it is declared after it and destroyed before it.
        // The block ends both before a second store opens the same files.
        auto db = std::make_unique<EmailDatabase>(base + QStringLiteral("/store"));
        auto store = std::make_unique<EmailStore>(*db, passwords, rules);
        bool ready = false;
        // The folder belongs to the account, so it is saved from the account's callback, and ready
        // is set only when both calls have reported back.
        store->addAccount(account, store.get(),
                          [&](auto) { store->saveFolder(folder, store.get(), [&](auto) { ready = true; }); });
        if (!waitUntil([&] { return ready; }))
            return false;
        for (int pass = 0; pass < 2; ++pass) {
            // A copy, because the second pass replaces the ids while batch keeps its own for the
            // shell's script. With new ids, the store has to recognise the messages by something
            // else, such as folder and UID.
            QList<EmailMessage> fetched = batch;
            if (pass == 1) {
                for (EmailMessage& m : fetched)
                    m.id = QUuid::createUuid();
            }
            bool written = false;
            bool ok = false;
            // Connected ahead of saveMessages so that the signal cannot be missed.
            auto connection = QObject::connect(store.get(), &EmailStore::backgroundWriteFinished, store.get(),
                                               [&](bool success) {
                                                   written = true;
                                                   ok = success;
                                               });
            QElapsedTimer clock;
            clock.start();
            double published = 0;
            store->saveMessages(fetched, folder.id, store.get(),
                                [&](EmailStore::SaveReport) { published = ms(clock); });
            // A write that reports failure fails the whole round, so the time of a rolled-back
            // save does not get into the medians.
            if (!waitUntil([&] { return written; }) || !ok)
                return false;
            (pass == 0 ? r.firstMs : r.secondMs) = ms(clock);
            (pass == 0 ? r.firstPublishedMs : r.secondPublishedMs) = published;
            // The lambda refers to written and ok of this pass, which go out of scope here; left
            // connected, it would run in the second pass with dangling references.
            QObject::disconnect(connection);
        }
    }
    {
        auto db = std::make_unique<EmailDatabase>(base + QStringLiteral("/store"));
        auto store = std::make_unique<EmailStore>(*db, passwords, rules);
        bool started = false;
        // No event has run since the constructor, so a signal sent through the event loop still
        // arrives here; one emitted inside the constructor would be lost.
        QObject::connect(store.get(), &EmailStore::startupFinished, store.get(), [&] { started = true; });
        if (!waitUntil([&] { return started; }))
            return false;
        bool paged = false;
        // Started after startup has finished, so opening the database is not part of the page
        // time.
        QElapsedTimer clock;
        clock.start();
        store->loadMessages(folder.id, false, store.get(), [&] { paged = true; });
        if (!waitUntil([&] { return paged; }))
            return false;
        r.pageMs = ms(clock);
        // Waits for 1,000 messages in memory, not for all 10,000. The clock runs on from the page
        // request.
        if (!waitUntil([&] { return store->messagesOf(folder.id).size() >= 1000; }))
            return false;
        r.restMs = ms(clock);
        r.inMemory = store->messagesOf(folder.id).size();
    }

    // The shell on a file with the same schema, account and folder.
    const QString shellFolder = base + QStringLiteral("/shell");
    {
        // Opening the database here creates the schema. The block closes it again before sqlite3
        // writes to the same file.
        EmailDatabase db(shellFolder);
        bool done = false;
        QObject context;
        db.performDatabaseWork(
            [&](SqliteConnection& c) {
                // The account goes in first, as the folder row refers to it, and the inserted
                // messages refer to both.
                EmailRowCoding::writeAccountRow(account, c);
                EmailRowCoding::writeFolderRow(folder, c);
            },
            &context, [&](auto) { done = true; });
        if (!waitUntil([&] { return done; }))
            return false;
    }
    const QString script = base + QStringLiteral("/insert.sql");
    QFile out(script);
    if (!out.open(QIODevice::WriteOnly) || out.write(insertScript(batch)) < 0)
        return false;
    // Closing flushes the script to disk before the shell reads it as its standard input.
    // Generating and writing it stay outside the clock.
    out.close();
    QProcess shell;
    shell.setStandardInputFile(script);
    QElapsedTimer clock;
    // Started before the process, so the shell's time includes its launch and the parsing of the
    // SQL text.
    clock.start();
    shell.start(QStringLiteral("sqlite3"), {shellFolder + QStringLiteral("/email.db")});
    // Covers a shell that cannot be started, one that runs past five minutes and one that exits
    // with an error.
    if (!shell.waitForFinished(300000) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", shell.readAllStandardError().constData());
        return false;
    }
    r.shellMs = ms(clock);
    return true;
}

} // namespace

// A message nested 10,000 multiparts deep, whose boundaries are mostly
// prefixes of one another: parsing stops at the depth limit.
static double deeplyNestedMessageMs()
{
    // The message is built before the timer starts, so only parsing is measured.
    const QByteArray raw = tarno::samples::nestedMultipartMessage(10000, tarno::samples::NestedBoundaries::prefixes);
    QElapsedTimer timer;
    timer.start();
    (void)tarno::mail::parseEmailBody(raw);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The rules hook logs one line per new message; counted, not printed.
    std::atomic<int> logLines{0};
    // The sink holds a reference to logLines, so it is taken out again on both ways out of main.
    // The counter is atomic so that lines logged from other threads can be counted too.
    setLogSink([&logLines](const QString&) { ++logLines; });

    const QString base = platform::AppPaths::applicationSupport() + QStringLiteral("/mail-store-bench");
    NoPasswords passwords;
    LuaEngine lua;
    // The rules folder lies beside base, not in it, because measure() deletes base at the start of
    // each round while this engine lives through all of them.
    EmailRuleEngine rules(base + QStringLiteral("-rules"), lua);

    constexpr int kRounds = 3;
    std::vector<double> first, firstPublished, second, secondPublished, page, rest, shell, ratio;
    qsizetype inMemory = 0;
    for (int i = 0; i < kRounds; ++i) {
        Round r;
        if (!measure(base, passwords, rules, r)) {
            setLogSink({});
            std::fprintf(stderr, "mail-store bench: round %d failed\n", i + 1);
            return 1;
        }
        first.push_back(r.firstMs);
        firstPublished.push_back(r.firstPublishedMs);
        second.push_back(r.secondMs);
        secondPublished.push_back(r.secondPublishedMs);
        page.push_back(r.pageMs);
        rest.push_back(r.restMs);
        shell.push_back(r.shellMs);
        // The ratio is formed within a round, so both sides ran under like conditions, and its
        // median can differ from the ratio of the medians. First saves of 100, 120 and 300 ms
        // against shells of 50, 40 and 100 ms give ratios 2, 3 and 3, median 3, whereas 120 / 50
        // is 2.4.
        ratio.push_back(r.firstMs / r.shellMs);
        inMemory = r.inMemory;
    }
    // Removed before the count is printed, so the figure covers the rounds alone and not the
    // parsing below.
    setLogSink({});
    QDir(base).removeRecursively();
    QDir(base + QStringLiteral("-rules")).removeRecursively();

    std::printf("messages: %d, medians of %d rounds (log lines while saving: %d)\n", kMessages, kRounds,
                logLines.load());
    std::printf(
        "first saveMessages into an empty folder, until committed: %.1f ms (published after %.1f ms)\n",
        median(first), median(firstPublished));
    std::printf("second saveMessages of the same headers (all known): %.1f ms (published after %.1f ms)\n",
                median(second), median(secondPublished));
    std::printf("new store: first page %.1f ms, with the background rest (%lld in memory) %.1f ms\n",
                median(page), static_cast<long long>(inMemory), median(rest));
    std::printf("sqlite3 shell, the same rows in one transaction: %.1f ms\n", median(shell));
    std::printf("first save / shell: %.2fx (target: at most 3x)\n", median(ratio));
    // The verdict rests on the median ratio, and exactly 3.0 still passes.
    tarno::bench::benchVerdict(QStringLiteral("mail-store: first save of %1 headers <= 3x the sqlite3 shell").arg(kMessages),
                               QStringLiteral("%1 ms (%2x)").arg(median(first), 0, 'f', 1).arg(median(ratio), 0, 'f', 2),
                               QStringLiteral("sqlite3 shell %1 ms").arg(median(shell), 0, 'f', 1), median(ratio) <= 3.0);
    std::vector<double> nested;
    for (int i = 0; i < kRounds; ++i)
        nested.push_back(deeplyNestedMessageMs());
    // Compares the median of three parses, and here the limit itself counts as too slow.
    tarno::bench::benchVerdict(QStringLiteral("mail-store: a message nested 10000 multiparts deep parsed within 500 ms"),
                               QStringLiteral("%1 ms").arg(median(nested), 0, 'f', 1), QStringLiteral("500 ms"),
                               median(nested) < 500.0);
    return 0;
}
