// Times syncMessages against a private Dovecot: the first load and the
// full header sync into email.db, with the service's pauses between its
// background batches, or with none under --no-pauses. Run by run.sh, which
// starts the servers, times mbsync on an equal mailbox and reads the
// "key value" lines.
#include "../MailBench.h"
#include "HeldInbox.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailCredentialStore.h"
#include "mail/transport/EmailService.h"
#include "mail/transport/MailCertificateVerifier.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstdio>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::bench;

namespace {

QHash<QString, QString> readEnv(const QString& state)
{
    QHash<QString, QString> env;
    QFile f(state + QStringLiteral("/env"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
    }
    return env;
}

// Where the sessions' time goes, from their log lines: each session runs
// on one worker thread from its connect to its end, so the lines of one
// thread between "尝试连接" and "选择文件夹成功" are one session's set-up
// (connect with TLS, login, select), the work every batch repeats on its
// fresh session, and those between "批量获取" and "批量获取完成" its header
// fetch. The first session is the first load's; its steps are kept apart.
class SessionClock
{
public:
    void note(const QString& line, qint64 nsecs)
    {
        const QMutexLocker lock(&m_mutex);
        const QThread* thread = QThread::currentThread();
        if (line.contains(u"[LibEtPan IMAP] 尝试连接")) {
            m_started.insert(thread, nsecs);
            if (!m_first) {
                m_first = thread;
                m_steps.append(nsecs);
            }
            return;
        }
        if (thread == m_first && m_steps.size() < kFirstLoadSteps.size() + 1 &&
            line.contains(kFirstLoadSteps.at(m_steps.size() - 1)))
            m_steps.append(nsecs);
        if (line.contains(u"[LibEtPan] 选择文件夹成功") && m_started.contains(thread)) {
            m_setupNsecs += nsecs - m_started.take(thread);
            ++m_sessions;
        } else if (line.contains(u"[LibEtPan] 批量获取完成") && m_fetching.contains(thread)) {
            m_fetchNsecs += nsecs - m_fetching.take(thread);
        } else if (line.contains(u"[LibEtPan] 批量获取")) {
            m_fetching.insert(thread, nsecs);
        }
    }
    int sessions() const { return m_sessions; }
    double setupSeconds() const { return static_cast<double>(m_setupNsecs) / 1e9; }
    double fetchSeconds() const { return static_cast<double>(m_fetchNsecs) / 1e9; }
    // The first load's steps in ms (connect, login, select, search, header
    // fetch, conversion); empty when a line was missing.
    QList<double> firstLoadSteps() const
    {
        QList<double> out;
        if (m_steps.size() != kFirstLoadSteps.size() + 1)
            return out;
        for (qsizetype i = 1; i < m_steps.size(); ++i)
            out.append(static_cast<double>(m_steps.at(i) - m_steps.at(i - 1)) / 1e6);
        return out;
    }

private:
    inline static const QStringList kFirstLoadSteps{
        QStringLiteral("[LibEtPan] IMAP 连接成功"),   QStringLiteral("[LibEtPan] IMAP 登录成功"),
        QStringLiteral("[LibEtPan] 选择文件夹成功"),  QStringLiteral("[LibEtPan] 返回"),
        QStringLiteral("[LibEtPan] 批量获取完成"), QStringLiteral("[EmailService] 初始加载完成")};
    QMutex m_mutex;
    QHash<const QThread*, qint64> m_started;
    QHash<const QThread*, qint64> m_fetching;
    qint64 m_fetchNsecs = 0;
    const QThread* m_first = nullptr;
    QList<qint64> m_steps;
    qint64 m_setupNsecs = 0;
    int m_sessions = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bool noPauses = argc == 3 && qstrcmp(argv[2], "--no-pauses") == 0;
    if (argc < 2 || (argc == 3 && !noPauses) || argc > 3) {
        std::fprintf(stderr, "usage: mail_sync_bench USER [--no-pauses]\n");
        return 2;
    }
    const QString user = QString::fromUtf8(argv[1]);
    const auto env = readEnv(qEnvironmentVariable("TARNO_TEST_MAIL"));
    QFile ca(env.value(QStringLiteral("CA")));
    if (!ca.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mail-sync bench: the servers' state is missing\n");
        return 1;
    }
    MailCertificateVerifier::setExtraTrustedCertificates(ca.readAll());
    // Read now, as the app's service has read them long before its first
    // sync; the service made below would start reading them only as the
    // timing starts.
    MailCertificateVerifier::loadTrustedAuthorities();
    // The sessions' lines would dominate the timing; only the end of the
    // background fetching is noted, to tell it from the store's saving.
    // MAIL_SYNC_TRACE=FILE writes every line there with its time in ms, to
    // see where the time goes.
    QElapsedTimer timer;
    std::atomic<qint64> fetchedAt{0};
    FILE* trace = qEnvironmentVariableIsEmpty("MAIL_SYNC_TRACE")
                      ? nullptr
                      : std::fopen(qgetenv("MAIL_SYNC_TRACE").constData(), "w");
    QMutex traceMutex;
    SessionClock sessions;
    setLogSink([&](const QString& line) {
        if (!timer.isValid())
            return;
        sessions.note(line, timer.nsecsElapsed());
        if (line.contains(u"后台同步完成"))
            fetchedAt = timer.nsecsElapsed();
        if (trace) {
            const QMutexLocker lock(&traceMutex);
            std::fprintf(trace, "%.3f %s\n", static_cast<double>(timer.nsecsElapsed()) / 1e6,
                         line.toUtf8().constData());
        }
    });

    BenchPasswords passwords;
    passwords.password = QStringLiteral("secret");
    LuaEngine lua;
    EmailDatabase db(QDir::homePath() + QStringLiteral("/db"));
    EmailRuleEngine rules(QDir::homePath() + QStringLiteral("/rules"), lua);
    EmailStore store(db, passwords, rules);
    bool preloaded = false;
    QObject::connect(&store, &EmailStore::preloadFinished, &app, [&] { preloaded = true; });
    runUntil([&] { return preloaded; });
    int writes = 0;
    QObject::connect(&store, &EmailStore::backgroundWriteFinished, &app, [&](bool) { ++writes; });
    platform::DefaultsStore defaults(QDir::homePath() + QStringLiteral("/defaults.json"));
    EmailService service(passwords, store, defaults);
    if (noPauses)
        service.setBackgroundPause(std::chrono::milliseconds(0));

    EmailAccount account;
    account.id = QUuid::createUuid();
    account.emailAddress = user;
    account.imapHost = QStringLiteral("localhost");
    account.imapPort = env.value(QStringLiteral("IMAPS_GOOD")).toInt();
    account.imapEncryption = EmailEncryption::ssl;
    const std::optional<EmailFolder> folder = heldInbox(store, &app, account);

    timer.start();
    std::optional<int> firstCount;
    service.syncMessages(account, *folder, QDateTime::currentDateTime().addYears(-1), 20000, false, &app,
                         [&](EmailService::Result<QList<EmailMessage>> r) {
                             firstCount = r.ok() ? static_cast<int>(r.value().size()) : -1;
                         });
    runUntil([&] { return firstCount.has_value(); });
    const double first = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const int batches = (10000 - EmailService::initialLoadLimit + EmailService::backgroundBatchSize - 1)
                        / EmailService::backgroundBatchSize;
    runUntil([&] { return !service.isBackgroundSyncRunning(account.id) && writes >= batches; });
    const double full = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // Under --no-pauses the batches' work is all there is.
    const double pause = noPauses ? 0.0
                                  : static_cast<double>(
                                        platform::TimeScale::scaled(EmailService::backgroundPause).count())
                                        / 1000.0;

    std::printf("mail-sync first load: %d headers in %.3f s (%.3f ms per message)\n", *firstCount, first,
                first * 1000.0 / std::max(1, *firstCount));
    std::printf("mail-sync full header sync into email.db: %.3f s, with %d pauses of %.3g s (%d batches of %d, "
                "a new session each)\n",
                full, batches, pause, batches, EmailService::backgroundBatchSize);
    std::printf("mail-sync background fetching (sessions, headers, conversion, pauses) ended at %.3f s\n",
                static_cast<double>(fetchedAt.load()) / 1e9);
    const QList<double> steps = sessions.firstLoadSteps();
    if (!steps.isEmpty())
        std::printf("mail-sync first load's steps: connect %.1f ms, login %.1f ms, select %.1f ms, search %.1f ms, "
                    "header fetch %.1f ms, conversion %.1f ms\n",
                    steps[0], steps[1], steps[2], steps[3], steps[4], steps[5]);
    std::printf("mail-sync sessions' set-up (connect, login, select): %d sessions, %.3f s, %.0f %% of the full "
                "sync; their header fetches %.3f s, %.0f %% (sessions overlap: one batch is fetched while the "
                "one before it is handed on)\n",
                sessions.sessions(), sessions.setupSeconds(), 100.0 * sessions.setupSeconds() / full,
                sessions.fetchSeconds(), 100.0 * sessions.fetchSeconds() / full);
    std::printf("first_load_ms_per_message %.4f\n", first * 1000.0 / std::max(1, *firstCount));
    std::printf("full_sync_seconds %.3f\n", full);
    std::printf("pause_seconds %.3f\n", batches * pause);
    std::printf("session_setup_seconds %.3f\n", sessions.setupSeconds());
    setLogSink([](const QString&) {});
    if (trace)
        std::fclose(trace);
    return *firstCount == EmailService::initialLoadLimit ? 0 : 1;
}
