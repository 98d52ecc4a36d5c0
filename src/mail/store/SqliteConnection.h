#pragma once

#include "mail/store/EmailDatabaseError.h"
#include "platform/Result.h"
#include "mail/store/SqlValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace tarno::mail {

// One SQLite connection with foreign keys enforced, in WAL mode so that
// another reader of the file (a backup tool, the sqlite3 shell) never holds
// up a write. Statements take bound arguments only and are prepared once
// per text. Failures throw EmailDatabaseError (kind sqlite) and never cross
// the database's worker thread: one thread uses a connection at a time.
class SqliteConnection final
{
public:
    using Arguments = QList<SqlValue>;

    // How long a statement waits for another connection's lock before it
    // fails with SQLITE_BUSY.
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    // Opens the file, creating it when missing, and checks that it reads as
    // a database.
    static tarno::Result<std::unique_ptr<SqliteConnection>, EmailDatabaseError>
    open(const QString& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);

    // SQLITE_BUSY or SQLITE_LOCKED: another connection held the lock past
    // the busy time-out; the same work can succeed once it lets go.
    static bool isLockedOut(const EmailDatabaseError& error);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void execute(const QString& sql, const Arguments& arguments = {});
    // The first column of the first row as an integer; none without a row
    // or for NULL.
    std::optional<qint64> fetchOneInteger(const QString& sql, const Arguments& arguments = {});
    QList<SqlRow> fetchAll(const QString& sql, const Arguments& arguments = {});
    // Hands each row to `each` as it is read, while its values are still in
    // the cache: what a caller turns into records of its own needs no list
    // of every row first. `each` may run other statements.
    void forEachRow(const QString& sql, const Arguments& arguments, const std::function<void(const SqlRow&)>& each);
    std::optional<SqlRow> fetchOne(const QString& sql, const Arguments& arguments = {});
    bool tableExists(const QString& name);
    QStringList columns(const QString& table);

    // A transaction around `work`: committed when it returns, rolled back
    // when it throws (and the error thrown on). `readOnly` refuses writes.
    template <class F> auto inTransaction(bool readOnly, F&& work) -> decltype(work())
    {
        begin(readOnly);
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                commit(readOnly);
            } else {
                auto result = work();
                commit(readOnly);
                return result;
            }
        } catch (...) {
            rollback(readOnly);
            throw;
        }
    }

private:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}

    void begin(bool readOnly);
    void commit(bool readOnly);
    void rollback(bool readOnly) noexcept;

    class Statement;
    // The cached statement for the text, with the arguments bound.
    sqlite3_stmt* prepare(const QString& sql, const Arguments& arguments);
    [[noreturn]] void fail(int rc) const;

    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
};

} // namespace tarno::mail
