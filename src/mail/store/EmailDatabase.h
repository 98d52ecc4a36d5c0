#pragma once

#include "mail/store/EmailDatabaseError.h"
#include "platform/Result.h"
#include "mail/store/SqliteConnection.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tarno::mail {

// The mail database "email.db": one connection on one worker thread that
// runs units of work one at a time, in the order they were submitted. The
// file is opened (created when missing) and its schema brought up to date
// by the first unit; when opening fails every later unit fails with
// notInitialized. Results come back on the thread of the given context, and
// not at all once it is gone; a unit runs to its end either way.
class EmailDatabase final : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<void(SqliteConnection&)>;
    using DoneCallback = std::function<void(tarno::Result<void, EmailDatabaseError>)>;

    // Opens folder + "/email.db", creating the folder (mode 0700). A unit
    // that meets another connection's lock for longer than `busyTimeoutMs`
    // is rolled back and run again until it gets through (or the database
    // closes), so a write is never dropped for a lock.
    explicit EmailDatabase(const QString& folder, QObject* parent = nullptr,
                           int busyTimeoutMs = SqliteConnection::kDefaultBusyTimeoutMs);
    // Runs the units already submitted, then closes the connection.
    ~EmailDatabase() override;

    // The program's database in AppPaths::applicationSupport() + "/tarno/Email".
    static EmailDatabase& shared();
    static QString defaultFolder();

    QString dbPath() const { return m_path; }

    // `work` inside one write transaction: committed when it returns, rolled
    // back when it throws, the error passed on.
    void performDatabaseWork(Work work, QObject* context, DoneCallback done);

    // `work` with read-only access; its result comes back.
    template <class T>
    void performDatabaseRead(std::function<T(SqliteConnection&)> work, QObject* context,
                             std::function<void(tarno::Result<T, EmailDatabaseError>)> done)
    {
        auto result = std::make_shared<std::optional<T>>();
        submit(
            true, [work = std::move(work), result](SqliteConnection& c) { result->emplace(work(c)); },
            context,
            [result, done = std::move(done)](std::optional<EmailDatabaseError> error) {
                if (!done)
                    return;
                if (error)
                    done(*error);
                else
                    done(std::move(**result));
            });
    }

    // The schema of this version on an open connection, inside the caller's
    // write; throws the first statement's error.
    static void createTables(SqliteConnection& db);
    // Adds the message columns a file of an older version lacks.
    static void migrateMessageColumns(SqliteConnection& db);

private:
    class Worker;

    void submit(bool readOnly, std::function<void(SqliteConnection&)> unit, QObject* context,
                std::function<void(std::optional<EmailDatabaseError>)> finished);

    QString m_path;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
};

} // namespace tarno::mail
