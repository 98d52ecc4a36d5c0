#pragma once

// What the mail benchmarks share: the mail services wired over one data
// folder as the app wires them, a password store that answers at once, and
// the event-loop waits.
#include "chat/ChatAIService.h"
#include "mail/store/EmailAIService.h"
#include "mail/store/EmailAutoReplyScheduler.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailImageDisplayPreferences.h"
#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailCredentialStore.h"
#include "mail/transport/EmailService.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <functional>

namespace tarno::bench {

// Runs the event loop until `ready` holds or the time is up.
inline bool runUntil(const std::function<bool()>& ready, int timeoutMs = 600000)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(1);
    if (!ready())
        loop.exec();
    return ready();
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs `start` and the event loop until the callback it was given is called.
inline void runUntilCalled(const std::function<void(std::function<void()>)>& start)
{
    bool done = false;
    start([&done] { done = true; });
    runUntil([&] { return done; });
}

// A loopback port nothing listens on: accounts the benchmark makes up point
// there, so no other server is ever contacted.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Hands out one password, the empty one unless set.
class BenchPasswords final : public mail::EmailCredentialStore
{
public:
    QString password;
    void savePassword(const QUuid&, const QString&, QObject*, SaveCallback done) override
    {
        done(SaveResult());
    }
    void loadPassword(const QUuid&, QObject* context, LoadCallback done) override
    {
        QTimer::singleShot(0, context, [this, done] { done(LoadResult(std::optional<QString>(password))); });
    }
    void deletePassword(const QUuid&, QObject*, DeleteCallback done) override
    {
        if (done)
            done();
    }
};

// The mail services over the database, rules and settings below `data`; the
// store's preload has finished once this is built.
struct MailServices
{
    MailServices(const QString& data, mail::EmailCredentialStore& passwords)
        : db(data + QStringLiteral("/db")), rules(data + QStringLiteral("/rules"), lua),
          store(db, passwords, rules), preloaded(waitForPreload(store)),
          defaults(data + QStringLiteral("/defaults.json")), prefs(defaults, data + QStringLiteral("/share")),
          service(passwords, store, defaults), ai(chat, prefs),
          notifications(prefs, QDBusConnection(QStringLiteral("no-bus"))),
          autoReplies(service, ai, store, prefs), images(defaults)
    {
    }

    mail::LuaEngine lua;
    mail::EmailDatabase db;
    mail::EmailRuleEngine rules;
    mail::EmailStore store;
    bool preloaded;
    platform::DefaultsStore defaults;
    preferences::UserPreferences prefs;
    mail::EmailService service;
    chat::ChatAIService chat;
    mail::EmailAIService ai;
    mail::EmailNotificationService notifications;
    mail::EmailAutoReplyScheduler autoReplies;
    mail::EmailImageDisplayPreferences images;

    void addAccount(const mail::EmailAccount& account)
    {
        runUntilCalled([&](auto done) { store.addAccount(account, &store, [done](auto) { done(); }); });
    }

    // Saves the folder and waits; it then holds the stored record.
    void saveFolder(mail::EmailFolder& folder)
    {
        runUntilCalled([&](auto done) {
            store.saveFolder(folder, &store, [&folder, done](auto saved) {
                if (saved)
                    folder = saved.value();
                done();
            });
        });
    }

    void saveMessages(const QList<mail::EmailMessage>& messages, const QUuid& folderId)
    {
        runUntilCalled(
            [&](auto done) { store.saveMessages(messages, folderId, &store, [done](auto) { done(); }); });
    }

private:
    static bool waitForPreload(mail::EmailStore& store)
    {
        bool started = false;
        QObject scope;
        QObject::connect(&store, &mail::EmailStore::preloadFinished, &scope, [&started] { started = true; });
        return runUntil([&] { return started; });
    }
};

} // namespace tarno::bench
