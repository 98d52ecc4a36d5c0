/*
 * Builds a working chain of database, rule engine, store and service for a gtest fixture, and
 * turns their callback-style calls into blocking ones by running the Qt event loop until the
 * answer is in. A test calls startService first, because the other helpers use the account, store
 * and service set there. It then builds its input with saveFolder and message, and passes an
 * action to run.
 */
#pragma once

// An EmailService over a mail store of its own in the test's home, with the
// account's password in a fake credential store: what the tests of the
// message actions share.
#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "platform/DefaultsStore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarno::test {

class ServiceOverStore : public ::testing::Test
{
protected:
    using Action = void (mail::EmailService::*)(const mail::EmailAccount&, const mail::EmailMessage&, QObject*,
                                                mail::EmailService::Callback<void>);
    // Milliseconds. This is an upper bound: qWaitFor returns as soon as its condition holds.
    static constexpr int kWait = 120000;

    // The store in a folder named after the test, the account stored with
    // its password.
    void startService(const mail::EmailAccount& forAccount)
    {
        account = forAccount;
        // The test's name goes into the defaults file and the database path, so tests sharing one
        // home don't see each other's accounts. The rules folder is shared.
        const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        defaults = std::make_unique<platform::DefaultsStore>(TestEnv::home() + QStringLiteral("/defaults-") + name +
                                                             QStringLiteral(".json"));
        db = std::make_unique<mail::EmailDatabase>(TestEnv::home() + QStringLiteral("/service-") + name);
        rules = std::make_unique<mail::EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        store = std::make_unique<mail::EmailStore>(*db, credentials, *rules);
        // Attached right after construction, so that a signal delivered by the event loop in the
        // next line is counted.
        QSignalSpy preloaded(store.get(), &mail::EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
        service = std::make_unique<mail::EmailService>(credentials, *store, *defaults);
        credentials.items.insert(account.id, QStringLiteral("secret"));
        // Empty means that no answer has come yet, which a plain bool could not tell from a
        // failure.
        std::optional<bool> added;
        QObject ctx;
        store->addAccount(account, &ctx, [&](mail::EmailStore::DbOutcome r) { added = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, kWait));
    }
    void TearDown() override
    {
        // Taken apart in the reverse order of construction: the service was built from the store,
        // and the store from the database.
        service.reset();
        store.reset();
        db.reset();
    }

    mail::EmailFolder saveFolder(const QString& name, mail::EmailFolderType type)
    {
        mail::EmailFolder f;
        f.id = QUuid::createUuid();
        f.accountId = account.id;
        f.name = f.path = name;
        f.type = type;
        // On an error the folder as built above is handed back, so the caller gets a usable id
        // either way; a timeout also fails the expectation.
        std::optional<mail::EmailFolder> saved;
        QObject ctx;
        store->saveFolder(f, &ctx, [&](tarno::Result<mail::EmailFolder, mail::EmailDatabaseError> r) {
            saved = r ? r.value() : f;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kWait));
        return saved.value_or(f);
    }
    // A record of the message with this UID in folder.
    mail::EmailMessage message(const mail::EmailFolder& folder, quint32 uid) const
    {
        // Built in memory and not stored. Each call makes a new id, so two records for the same
        // UID differ.
        mail::EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = account.id;
        m.folderId = folder.id;
        m.uid = uid;
        return m;
    }
    // The one answer of an action.
    mail::EmailService::Result<void> run(Action action, const mail::EmailMessage& m)
    {
        std::optional<mail::EmailService::Result<void>> result;
        QObject ctx;
        (service.get()->*action)(account, m, &ctx, [&](mail::EmailService::Result<void> r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
        // A timeout is returned as an error, so the caller still has a result to examine.
        return result.value_or(mail::EmailService::Error::connectionFailed(QStringLiteral("timed out")));
    }

    // Members are destroyed in reverse order of declaration, so the credentials and the Lua engine
    // outlive what was built from them.
    FakeCredentialStore credentials;
    mail::LuaEngine lua;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<mail::EmailDatabase> db;
    std::unique_ptr<mail::EmailRuleEngine> rules;
    std::unique_ptr<mail::EmailStore> store;
    std::unique_ptr<mail::EmailService> service;
    mail::EmailAccount account;
    LogCapture logs;
};

} // namespace tarno::test
