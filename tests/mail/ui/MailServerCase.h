#pragma once

#include "LogCapture.h"
#include "MailServers.h"
#include "MailTestSupport.h"
#include "MailViewModelGraph.h"
#include "platform/TimeScale.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarno::test {

// A case over one new user of the mail fixture's servers: the services and
// view model of `graph`, the user's account (not yet stored) and the log.
// The derived case holds the password store and calls openGraph first.
class MailServerCase : public ::testing::Test
{
protected:
    std::unique_ptr<MailViewModelGraph> graph;
    MailServers& servers = MailServers::instance();
    QString user = MailServers::newUser();
    QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    mail::EmailAccount account;
    LogCapture logs;

    void openGraph(mail::EmailCredentialStore& credentials,
                   QDBusConnection bus = QDBusConnection(QStringLiteral("no-bus")))
    {
        graph = std::make_unique<MailViewModelGraph>(credentials, tag, bus);
        account = servers.account(user);
        account.createdAt = account.updatedAt = graph->now;
    }
    void TearDown() override
    {
        graph.reset();
        platform::TimeScale::setFactor(1.0);
    }

    // What the sqlite3 shell prints for the query on the view model's database.
    QString sql(const QString& query) const { return sqliteShell(graph->dbFile(), query); }

    // The account's folder of that name as the store holds it.
    std::optional<mail::EmailFolder> storedFolder(const QString& name) const
    {
        for (const mail::EmailFolder& f : graph->store->folders().value(account.id)) {
            if (f.name == name)
                return f;
        }
        return std::nullopt;
    }
};

} // namespace tarno::test
