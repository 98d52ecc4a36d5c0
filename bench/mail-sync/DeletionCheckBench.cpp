// Times what the check of which held messages the server no longer has
// adds to a sync, for a folder of 50,000 messages all held in email.db,
// when that sync finds nothing new (the newest 200 headers fetched and
// merged into the store). Once on a server with QRESYNC, once on one
// without. Run by run.sh after its servers and mailbox are up; prints
// "key value" lines.
#include "../MailBench.h"
#include "HeldInbox.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRowCoding.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/store/SqliteConnection.h"
#include "mail/transport/EmailService.h"
#include "mail/transport/MailCertificateVerifier.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::bench;

namespace {

constexpr int kHeld = 50000;
constexpr int kRounds = 15;

QString envValue(const QString& state, const QString& key)
{
    QFile f(state + QStringLiteral("/env"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1));
        }
    }
    return {};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mail_sync_deletion_bench USER\n");
        return 2;
    }
    const QString state = qEnvironmentVariable("TARNO_TEST_MAIL");
    QFile ca(envValue(state, QStringLiteral("CA")));
    if (!ca.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mail-sync deletion bench: the servers' state is missing\n");
        return 1;
    }
    MailCertificateVerifier::setExtraTrustedCertificates(ca.readAll());
    MailCertificateVerifier::loadTrustedAuthorities();
    setLogSink([](const QString&) {});

    BenchPasswords passwords;
    passwords.password = QStringLiteral("secret");
    LuaEngine lua;
    EmailDatabase db(QDir::homePath() + QStringLiteral("/deletion-db"));
    EmailRuleEngine rules(QDir::homePath() + QStringLiteral("/deletion-rules"), lua);
    EmailStore store(db, passwords, rules);
    bool preloaded = false;
    QObject::connect(&store, &EmailStore::preloadFinished, &app, [&] { preloaded = true; });
    runUntil([&] { return preloaded; });
    platform::DefaultsStore defaults(QDir::homePath() + QStringLiteral("/deletion-defaults.json"));
    EmailService service(passwords, store, defaults);

    EmailAccount account;
    account.id = QUuid::createUuid();
    account.emailAddress = QString::fromUtf8(argv[1]);
    account.imapHost = QStringLiteral("localhost");
    account.imapEncryption = EmailEncryption::ssl;
    const std::optional<EmailFolder> folder = heldInbox(store, &app, account);
    // Every message of the folder held, as after a full sync.
    runUntilCalled([&](auto done) {
        db.performDatabaseWork(
            [&](SqliteConnection& c) {
                const QDateTime date = QDateTime::currentDateTimeUtc().addYears(-1);
                for (int uid = 1; uid <= kHeld; ++uid) {
                    EmailMessage m;
                    m.id = QUuid::createUuid();
                    m.accountId = account.id;
                    m.folderId = folder->id;
                    m.uid = quint32(uid);
                    m.subject = QStringLiteral("held %1").arg(uid);
                    m.date = date.addSecs(uid);
                    EmailRowCoding::writeMessageRow(m, c);
                }
            },
            &app, [done](auto) { done(); });
    });

    // One sync on a fresh session: with the check, as the program runs it
    // (the check, what it found applied to the store, then the newest 200
    // headers merged), or without it. Returns the milliseconds it took and
    // the check's own share, or nothing when a step failed.
    struct Timed {
        double total = 0;
        double check = 0;
    };
    // One message appended to the folder by the fixture's own client, as
    // another program would.
    const QString fixture = qEnvironmentVariable("TARNO_MAIL_FIXTURE");
    int appended = 0;
    auto appendMail = [&] {
        const QString path = QDir::homePath() + QStringLiteral("/new-mail.eml");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("From: Li Lei <li@example.com>\r\nSubject: new " + QByteArray::number(++appended) +
                "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nhi\r\n");
        f.close();
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {fixture, QStringLiteral("imap"), state, account.emailAddress, QStringLiteral("append"),
                 QStringLiteral("INBOX"), path});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            std::fprintf(stderr, "mail-sync deletion bench: the fixture could not append (TARNO_MAIL_FIXTURE)\n");
            return false;
        }
        return true;
    };
    std::optional<FolderUIDState> known;
    auto syncOnce = [&](const char* key, bool withCheck) -> std::optional<Timed> {
        EmailService::IMAPSessionPtr session;
        runUntilCalled([&](auto done) {
            service.createIMAPSession(account, &app, [&, done](EmailService::Result<EmailService::IMAPSessionPtr> r) {
                if (r)
                    session = r.value();
                done();
            });
        });
        if (!session) {
            std::fprintf(stderr, "mail-sync deletion bench: no session on %s\n", key);
            return std::nullopt;
        }
        Timed timed;
        QElapsedTimer t;
        t.start();
        if (withCheck) {
            auto server = EmailService::serverUIDs(*session, *folder, known);
            std::optional<qsizetype> removed;
            if (server)
                store.applyServerUIDs(folder->id, server.value(), &app,
                                      [&](tarno::Result<qsizetype, EmailDatabaseError> r) { removed = r ? r.value() : -1; });
            runUntil([&] { return !server || removed.has_value(); });
            if (!server || removed != 0) {
                std::fprintf(stderr, "mail-sync deletion bench: the check failed or removed %lld on %s\n",
                             static_cast<long long>(removed.value_or(-1)), key);
                return std::nullopt;
            }
            known = server.value().state;
            timed.check = double(t.nsecsElapsed()) / 1e6;
        }
        std::optional<QList<quint32>> unseen;
        // As the program does: after the check the folder is selected already.
        const QDateTime since = QDateTime::currentDateTime().addDays(-30);
        auto fetched = withCheck ? EmailService::fetchSelectedMessages(*session, *folder, since, 200, account, &unseen)
                                 : EmailService::fetchMessages(*session, *folder, since, 200, account, &unseen);
        bool saved = false;
        if (fetched)
            store.saveMessages(fetched.value(), folder->id, &app, [&](EmailStore::SaveReport) { saved = true; });
        runUntil([&] { return !fetched || saved; });
        timed.total = double(t.nsecsElapsed()) / 1e6;
        session->disconnect();
        if (!fetched) {
            std::fprintf(stderr, "mail-sync deletion bench: the sync failed on %s\n", key);
            return std::nullopt;
        }
        return timed;
    };

    for (const char* key : {"IMAPS_GOOD", "IMAPS_NOQRESYNC"}) {
        account.imapPort = envValue(state, QString::fromLatin1(key)).toInt();
        known.reset();
        // The first sync after a start learns the folder's state.
        if (!syncOnce(key, true))
            return 1;
        // Syncs with and without the check take turns, so drift in the
        // server's caches falls on both alike. Both open the mailbox on a
        // fresh session, which is most of a sync that finds nothing new; the
        // check's cost is what it adds to that.
        std::vector<double> with;
        std::vector<double> without;
        std::vector<double> own;
        std::vector<double> added;
        for (int round = 0; round < kRounds; ++round) {
            const auto plain = syncOnce(key, false);
            const auto checked = syncOnce(key, true);
            if (!plain || !checked)
                return 1;
            without.push_back(plain->total);
            with.push_back(checked->total);
            own.push_back(checked->check);
            added.push_back(checked->total - plain->total);
        }
        // The median of each pair's difference: the server's noise between
        // pairs is larger than the check.
        const double sync = median(without);
        const double check = std::max(0.0, median(added));
        // New mail between two checks: the new UIDs are looked for, not the
        // whole set (with QRESYNC, the server's VANISHED answer says none went).
        std::vector<double> afterNewMail;
        for (int round = 0; round < kRounds / 3; ++round) {
            if (!appendMail())
                return 1;
            const auto plain = syncOnce(key, false);
            if (!appendMail())
                return 1;
            const auto checked = syncOnce(key, true);
            if (!plain || !checked)
                return 1;
            afterNewMail.push_back(checked->total - plain->total);
        }
        // A check that cannot skip the search (the first after a start, or
        // after another client changed the folder) reads the whole UID set.
        std::vector<double> searched;
        for (int round = 0; round < kRounds / 3; ++round) {
            const auto plain = syncOnce(key, false);
            known.reset();
            const auto checked = syncOnce(key, true);
            if (!plain || !checked)
                return 1;
            searched.push_back(checked->total - plain->total);
        }
        const bool qresync = std::string(key) == "IMAPS_GOOD";
        std::printf(
            "mail-sync deletion check of %d held messages (%s): it adds %.1f ms to a sync that finds nothing new "
            "(%.1f ms without it, %.1f ms with it: %.1f %%); the check alone runs %.1f ms, its SELECT included, "
            "which the sync then does not repeat\n",
            kHeld, qresync ? "QRESYNC" : "UID SEARCH ALL", check, sync, median(with), check * 100.0 / sync,
            median(own));
        std::printf("mail-sync deletion check of %d held messages (%s) that reads the folder's whole UID set: it adds "
                    "%.1f ms\n",
                    kHeld, qresync ? "QRESYNC" : "UID SEARCH ALL", std::max(0.0, median(searched)));
        std::printf("mail-sync deletion check of %d held messages (%s) after new mail came: it adds %.1f ms\n", kHeld,
                    qresync ? "QRESYNC" : "UID SEARCH ALL", std::max(0.0, median(afterNewMail)));
        std::printf("%s_check_ms %.2f\n%s_sync_ms %.2f\n", qresync ? "qresync" : "uidset", check,
                    qresync ? "qresync" : "uidset", sync);
    }
    return 0;
}
