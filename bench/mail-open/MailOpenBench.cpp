// Opens a mail folder through the mail screen's view model and pages it to
// its end: a generated folder held by the store (10,000 messages, or
// --count N), a
// folder of a mail database given with --db, or a folder of a loopback IMAP
// server given with --imap (from an empty cache). Prints one figure a line.
#include "../MailBench.h"
#include "../ProcStatus.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/Allocator.h"
#include "platform/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::bench;

namespace {

// The longest gap between two ticks of a 5 ms timer, beyond its period.
class StallMeter final : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_max = std::max(m_max, double(now - m_last) / 1e6 - 5.0);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double maxMs() const { return std::max(0.0, m_max); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    double m_max = 0;
};

double rssMiB()
{
    return procStatusMiB("VmRSS");
}

bool isLoopback(const QString& host)
{
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QString argument(const QStringList& args, const QString& name)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
}

// mbsync pulling the same folder over plain IMAP into an empty Maildir; its
// time in ms, or none when mbsync is not installed or fails.
std::optional<double> mbsyncMs(const QString& host, int port, const QString& user, const QString& password,
                               const QString& folder)
{
    const QString mbsync = QStandardPaths::findExecutable(QStringLiteral("mbsync"));
    if (mbsync.isEmpty())
        return std::nullopt;
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/mbsync-XXXXXX"));
    if (!dir.isValid())
        return std::nullopt;
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(dir.path() + QStringLiteral("/Mail"));
    QFile pass(dir.path() + QStringLiteral("/pass"));
    if (!pass.open(QIODevice::WriteOnly))
        return std::nullopt;
    pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    pass.write(password.toUtf8());
    pass.close();
    QFile rc(dir.path() + QStringLiteral("/rc"));
    if (!rc.open(QIODevice::WriteOnly))
        return std::nullopt;
    rc.write(QStringLiteral(
                 "FSync no\n\nIMAPAccount bench\nHost %1\nPort %2\nUser %3\nPassCmd \"cat %4\"\n"
                 "SSLType None\nAuthMechs LOGIN\n\nIMAPStore remote\nAccount bench\n\n"
                 "MaildirStore local\nPath %5/Mail/\nInbox %5/Mail/INBOX\n\n"
                 "Channel folder\nFar :remote:%6\nNear :local:copy\nSync Pull\nCreate Near\nSyncState *\n")
                 .arg(host)
                 .arg(port)
                 .arg(user, pass.fileName(), dir.path(), folder)
                 .toUtf8());
    rc.close();
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(mbsync, {QStringLiteral("-q"), QStringLiteral("-c"), rc.fileName(), QStringLiteral("folder")});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return std::nullopt;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator set up as the program sets it up.
    tarno::platform::tuneAllocator();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dbFile = argument(args, QStringLiteral("--db"));
    const QString imap = argument(args, QStringLiteral("--imap"));
    const QString user = argument(args, QStringLiteral("--user"));
    QString folderName = argument(args, QStringLiteral("--folder"));
    const QString countText = argument(args, QStringLiteral("--count"));
    const int generated = countText.isEmpty() ? 10000 : countText.toInt();
    if (generated <= 0) {
        std::fprintf(stderr, "mail-open bench: --count takes a positive number\n");
        return 2;
    }
    if ((!dbFile.isEmpty() || !imap.isEmpty()) && folderName.isEmpty()) {
        std::fprintf(stderr,
                     "usage: mail_open_bench [--db FILE --folder NAME | --imap HOST:PORT --user ADDRESS "
                     "--folder NAME < password]\n");
        return 2;
    }
    QString imapHost;
    int imapPort = 0;
    if (!imap.isEmpty()) {
        imapHost = imap.section(u':', 0, -2);
        imapPort = imap.section(u':', -1).toInt();
        if (!isLoopback(imapHost) || imapPort <= 0 || user.isEmpty()) {
            std::fprintf(stderr, "mail-open bench: --imap takes a loopback HOST:PORT and --user\n");
            return 2;
        }
    }
    if (!args.contains(QStringLiteral("--log")))
        setLogSink([](const QString&) {});

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/tarno-mail-open-bench");
    QDir(data).removeRecursively();
    QDir().mkpath(data + QStringLiteral("/db"));
    if (!dbFile.isEmpty() && !QFile::copy(dbFile, data + QStringLiteral("/db/email.db"))) {
        std::fprintf(stderr, "mail-open bench: cannot read %s\n", qPrintable(dbFile));
        return 1;
    }

    BenchPasswords passwords;
    if (!imap.isEmpty()) {
        std::string line;
        std::getline(std::cin, line);
        passwords.password = QString::fromStdString(line);
    }
    MailServices mail(data, passwords);
    EmailStore& store = mail.store;
    EmailService& service = mail.service;

    // Servers other than the given loopback one are never contacted: the
    // account of a database or generated folder points at a closed port.
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.emailAddress = user.isEmpty() ? QStringLiteral("bench@localhost") : user;
    account.imapHost = imap.isEmpty() ? QStringLiteral("127.0.0.1") : imapHost;
    account.imapPort = imap.isEmpty() ? closedPort() : imapPort;
    account.imapEncryption = EmailEncryption::none;
    account.createdAt = account.updatedAt = QDateTime::currentDateTime();
    std::optional<EmailFolder> folder;
    if (!dbFile.isEmpty()) {
        for (auto it = store.folders().cbegin(); it != store.folders().cend() && !folder; ++it) {
            for (const EmailFolder& f : it.value()) {
                if (f.name == folderName) {
                    folder = f;
                    break;
                }
            }
        }
        if (!folder) {
            std::fprintf(stderr, "mail-open bench: no folder %s in the database\n", qPrintable(folderName));
            return 1;
        }
        for (const EmailAccount& a : store.accounts()) {
            if (a.id == folder->accountId) {
                const qint64 port = account.imapPort;
                account = a;
                account.imapHost = QStringLiteral("127.0.0.1");
                account.imapPort = port;
                account.imapEncryption = EmailEncryption::none;
            }
        }
        runUntilCalled([&](auto done) {
            store.updateAccount(account, &app, [done](EmailStore::DbOutcome) { done(); });
        });
    } else {
        mail.addAccount(account);
    }
    if (dbFile.isEmpty() && imap.isEmpty()) {
        folderName = QStringLiteral("INBOX");
        EmailFolder inbox;
        inbox.id = QUuid::createUuid();
        inbox.accountId = account.id;
        inbox.name = inbox.path = folderName;
        inbox.type = EmailFolderType::inbox;
        mail.saveFolder(inbox);
        folder = inbox;
        QList<EmailMessage> list;
        // In UTC, as the database and the servers give them.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < generated; ++i) {
            EmailMessage m;
            m.id = QUuid::createUuid();
            m.accountId = account.id;
            m.folderId = folder->id;
            m.uid = quint32(i + 1);
            m.subject = QStringLiteral("Message %1").arg(i + 1);
            m.from.email = QStringLiteral("sender%1@example.com").arg(i % 50);
            m.preview = QStringLiteral("Preview of message %1").arg(i + 1);
            // Not in date order, as a server's UIDs often are not.
            m.date = now.addSecs(-qint64((qint64(i) * 7919) % generated) * 3600);
            m.syncedAt = m.updatedAt = now;
            list.append(m);
        }
        // Written before anything is timed: paging is measured, not the
        // database taking in the whole generated folder beside it.
        bool written = false;
        QObject scope;
        QObject::connect(&store, &EmailStore::backgroundWriteFinished, &scope, [&written] { written = true; });
        mail.saveMessages(list, folder->id);
        runUntil([&] { return written; });
    }

    if (!imap.isEmpty()) {
        // The folder list first, as an earlier visit left it; no message is held.
        runUntilCalled([&](auto done) {
            service.fetchFolders(account, &app, [&, done](EmailService::Result<QList<EmailFolder>> listed) {
                if (!listed) {
                    done();
                    return;
                }
                auto left = std::make_shared<int>(int(listed.value().size()));
                if (*left == 0)
                    done();
                for (const EmailFolder& f : listed.value()) {
                    store.saveFolder(f, &app, [&, left, done](tarno::Result<EmailFolder, EmailDatabaseError> r) {
                        if (r && r.value().name == folderName)
                            folder = r.value();
                        if (--*left == 0)
                            done();
                    });
                }
            });
        });
        if (!folder) {
            std::fprintf(stderr, "mail-open bench: the server has no folder %s\n", qPrintable(folderName));
            return 1;
        }
    }
    MailBackgroundSync background(store, service, mail.notifications, mail.autoReplies, mail.prefs, {});
    auto owned =
        std::make_unique<EmailViewModel>(store, service, mail.ai, mail.notifications, background,
                                         mail.prefs, mail.images, EmailViewModel::Clock());
    EmailViewModel& vm = *owned;
    vm.setSelectedAccountId(account.id);
    if (imap.isEmpty())
        runUntil([] { return false; }, 300); // start-up follow-ups settle

    StallMeter stalls;
    QElapsedTimer timer;
    timer.start();
    std::optional<double> firstPage;
    std::optional<double> fullPage;
    auto note = [&] {
        const qsizetype n = vm.messages().size();
        if (n > 0 && !firstPage)
            firstPage = double(timer.nsecsElapsed()) / 1e6;
        if (n >= 200 && !fullPage)
            fullPage = double(timer.nsecsElapsed()) / 1e6;
    };
    QObject::connect(&vm, &EmailViewModel::messagesChanged, &app, note);
    // The folder's own sync starts 100 ms after the selection and raises
    // isLoading; paging starts once it has ended.
    bool synced = false;
    QObject::connect(&vm, &EmailViewModel::isLoadingChanged, &app, [&] {
        if (!vm.isLoading() && timer.elapsed() >= 100)
            synced = true;
    });
    vm.setMessages({});
    timer.restart();
    vm.selectFolder(*folder);
    note();
    runUntil([&] { return fullPage.has_value(); }, 120000);
    runUntil([&] { return synced; }, 120000);

    // The per-message time counts the rounds that brought messages, over
    // the messages they brought: the round that finds the end (the closed
    // port of a local folder) costs the same whatever the folder's size, and
    // the messages shown before paging took no paging time.
    QElapsedTimer paging;
    paging.start();
    int rounds = 0;
    qint64 pagingNs = 0;
    qsizetype paged = 0;
    while (vm.hasMoreMessages() && rounds < 10000) {
        const qsizetype before = vm.messages().size();
        QElapsedTimer round;
        round.start();
        vm.setErrorMessage(std::nullopt);
        vm.loadMoreMessages();
        ++rounds;
        runUntil([&] { return !vm.isLoadingMore(); });
        if (vm.messages().size() > before) {
            pagingNs += round.nsecsElapsed();
            paged += vm.messages().size() - before;
        }
        if (vm.errorMessage())
            break; // the closed port of a local folder: the database is paged out
    }
    const double allPages = double(paging.nsecsElapsed()) / 1e6;

    const QList<EmailMessage>& shown = vm.messages();
    bool ordered = true;
    QSet<quint32> uids;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i > 0 && shown[i - 1].date < shown[i].date)
            ordered = false;
        if (shown[i].uid)
            uids.insert(*shown[i].uid);
    }
    std::printf("messages %lld\n", qlonglong(shown.size()));
    std::printf("first_page_ms %.3f\n", firstPage.value_or(-1));
    std::printf("full_page_ms %.3f\n", fullPage.value_or(-1));
    std::printf("all_pages_ms %.3f\n", allPages);
    std::printf("paged_messages %lld\n", qlonglong(paged));
    if (paged > 0)
        std::printf("paging_us_per_message %.3f\n", double(pagingNs) / 1e3 / double(paged));
    std::printf("stall_max_ms %.3f\n", stalls.maxMs());
    std::printf("rss_mib %.1f\n", rssMiB());
    std::printf("order %s\n", ordered ? "ok" : "bad");
    std::printf("has_more %s\n", vm.hasMoreMessages() ? "true" : "false");
    if (!imap.isEmpty()) {
        std::printf("distinct_uids %lld\n", qlonglong(uids.size()));
        if (const auto ms = mbsyncMs(imapHost, imapPort, user, passwords.password, folderName)) {
            std::printf("mbsync_ms %.3f\n", *ms);
            std::printf("paging_per_mbsync %.2f\n", allPages / *ms);
        }
    }
    std::fflush(stdout);
    // Let the deliveries still queued run out before the application goes.
    owned.reset();
    runUntil([] { return false; }, 500);
    QThreadPool::globalInstance()->waitForDone();
    runUntil([] { return false; }, 100);
    return 0;
}
