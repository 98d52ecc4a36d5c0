/*
 * Runs SQL on one SQLite connection and turns the results into SqlValue and SqlRow. Queries go
 * through prepare(), which finds or compiles the statement and binds its arguments, and then
 * through a Statement, which steps it, reads columns and resets it on leaving scope. SQLite's
 * failures are thrown by fail() as EmailDatabaseError; open() catches them and returns them as its
 * result. begin(), commit() and rollback() frame a transaction and also switch the connection's
 * query_only setting for read-only work.
 */
#include "mail/store/SqliteConnection.h"

#include <sqlite3.h>

namespace tarno::mail {

// A cached statement with its arguments bound; reset for the next use when
// it goes out of scope.
class SqliteConnection::Statement
{
public:
    Statement(const SqliteConnection& owner, sqlite3_stmt* stmt) : m_owner(owner), m_stmt(stmt) {}
    ~Statement()
    {
        // The reset ends the run, also after an early return or an exception, so the cached
        // statement can be bound again. Bindings survive a reset, so they are cleared apart, which
        // frees the copied text and blobs.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // fail() is noreturn, so no value is needed after it.
        m_owner.fail(rc);
    }

    // Values are copied out, since SQLite's own pointers hold only until the next step or reset.
    SqlValue column(int i) const
    {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return SqlValue(qint64(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return SqlValue(sqlite3_column_double(m_stmt, i));
        case SQLITE_TEXT: {
            // The text is fetched before its byte count: fetching may convert the value to UTF-8,
            // and the count must be that of the converted form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
            return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, i)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
            return SqlValue(QByteArray(data, sqlite3_column_bytes(m_stmt, i)));
        }
        default:
            return SqlValue();
        }
    }

    int columnCount() const { return sqlite3_column_count(m_stmt); }
    QString columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, i)); }

private:
    const SqliteConnection& m_owner;
    sqlite3_stmt* m_stmt;
};

tarno::Result<std::unique_ptr<SqliteConnection>, EmailDatabaseError> SqliteConnection::open(const QString& path,
                                                                                          int busyTimeoutMs)
{
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    // One thread uses a connection at a time, so SQLite need not lock it
    // around every call (each column read of a row took the lock).
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the detailed error; without one
        // only the general text for the code is left. Both message and code are read before the
        // handle is closed.
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        return EmailDatabaseError::sqlite(code, message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // From here the pointer owns the handle, so the error returns below close it too.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    try {
        connection->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Opening is lazy: the first read shows whether the file is a database.
        connection->fetchOneInteger(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        // Kept in the file once set. A file system without shared memory
        // stays in its journal mode, which still works, only less
        // concurrently.
        connection->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        // Pages are read from a mapping of the file instead of copied in by
        // a call each: a large folder's pages come from all over the file,
        // far more than the page cache holds.
        connection->execute(QStringLiteral("PRAGMA mmap_size = 268435456"));
        if (connection->fetchOneInteger(QStringLiteral("PRAGMA foreign_keys")) != 1)
            return EmailDatabaseError::sqlite(SQLITE_MISUSE,
                                              QStringLiteral("foreign keys cannot be enforced"));
    } catch (const EmailDatabaseError& error) {
        return error;
    }
    return connection;
}

SqliteConnection::~SqliteConnection()
{
    // Statements go first: with any left, sqlite3_close_v2 would keep the connection alive until
    // the last one was finalized.
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

bool SqliteConnection::isLockedOut(const EmailDatabaseError& error)
{
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    const int primary = error.code & 0xff;
    return error.kind == EmailDatabaseError::Kind::sqlite && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

void SqliteConnection::fail(int rc) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
    const QString message =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // When the handle has no error recorded, the caller's rc is used, so that the failure is not
    // reported under SQLite's success code.
    throw EmailDatabaseError::sqlite(code ? code : rc, message);
}

sqlite3_stmt* SqliteConnection::prepare(const QString& sql, const Arguments& arguments)
{
    // The key is the exact SQL text, and entries stay until the connection closes. Values belong
    // in the arguments: written into the text, each new value would add another statement.
    sqlite3_stmt* stmt = m_statements.value(sql);
    if (!stmt) {
        const QByteArray text = sql.toUtf8();
        // The null tail pointer means that only the first statement in the text is compiled, so a
        // text must hold just one.
        const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            // Text that is blank or only a comment compiles without error but gives no statement.
            if (rc == SQLITE_OK)
                throw EmailDatabaseError::sqlite(SQLITE_MISUSE, QStringLiteral("empty statement"));
            fail(rc);
        }
        m_statements.insert(sql, stmt);
    }
    // A cached statement is used by one caller at a time.
    if (sqlite3_stmt_busy(stmt))
        throw EmailDatabaseError::sqlite(SQLITE_MISUSE, QStringLiteral("statement already running"));
    // SQLite would read an unbound parameter as NULL without complaint, so the counts must match
    // exactly.
    if (sqlite3_bind_parameter_count(stmt) != arguments.size())
        throw EmailDatabaseError::sqlite(SQLITE_RANGE, QStringLiteral("wrong number of arguments (%1 for %2)")
                                                           .arg(arguments.size())
                                                           .arg(sqlite3_bind_parameter_count(stmt)));
    for (int i = 0; i < arguments.size(); ++i) {
        const SqlValue& v = arguments.at(i);
        int rc = SQLITE_OK;
        switch (v.kind()) {
        case SqlValue::Kind::null:
            // SQLite numbers parameters from 1, the list from 0.
            rc = sqlite3_bind_null(stmt, i + 1);
            break;
        case SqlValue::Kind::integer:
            rc = sqlite3_bind_int64(stmt, i + 1, *v.integer());
            break;
        case SqlValue::Kind::real:
            rc = sqlite3_bind_double(stmt, i + 1, *v.real());
            break;
        case SqlValue::Kind::text: {
            const QByteArray utf8 = v.text()->toUtf8();
            // utf8 ends with this case, so SQLITE_TRANSIENT has SQLite take its own copy.
            rc = sqlite3_bind_text64(stmt, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case SqlValue::Kind::blob: {
            const QByteArray data = *v.blob();
            // A zero-length blob is still a blob, not NULL.
            rc = data.isEmpty() ? sqlite3_bind_zeroblob(stmt, i + 1, 0)
                                : sqlite3_bind_blob64(stmt, i + 1, data.constData(),
                                                      sqlite3_uint64(data.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            // No Statement guards the bindings yet, and the statement stays cached, so arguments
            // already bound are dropped here.
            sqlite3_clear_bindings(stmt);
            fail(rc);
        }
    }
    return stmt;
}

void SqliteConnection::execute(const QString& sql, const Arguments& arguments)
{
    Statement statement(*this, prepare(sql, arguments));
    while (statement.step()) {
    }
}

std::optional<qint64> SqliteConnection::fetchOneInteger(const QString& sql, const Arguments& arguments)
{
    Statement statement(*this, prepare(sql, arguments));
    if (!statement.step())
        return std::nullopt;
    const SqlValue v = statement.column(0);
    if (v.isNull())
        return std::nullopt;
    if (auto i = v.integer())
        return i;
    // A real loses its fraction: 3.9 gives 3 and -3.9 gives -3.
    if (auto r = v.real())
        return qint64(*r);
    // Text counts only when all of it, apart from surrounding white space, is an integer in range:
    // " 42 " gives 42, "42.0" gives none.
    if (auto t = v.text()) {
        bool ok = false;
        const qint64 n = t->trimmed().toLongLong(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }
    return std::nullopt;
}

QList<SqlRow> SqliteConnection::fetchAll(const QString& sql, const Arguments& arguments)
{
    QList<SqlRow> rows;
    // All rows are read before the return, so the caller may run the same SQL again while going
    // through the list.
    forEachRow(sql, arguments, [&rows](const SqlRow& row) { rows.append(row); });
    return rows;
}

void SqliteConnection::forEachRow(const QString& sql, const Arguments& arguments,
                                  const std::function<void(const SqlRow&)>& each)
{
    // The statement stays busy for the whole loop, so the callback must not run this same SQL text
    // on this connection: prepare() would throw "statement already running".
    Statement statement(*this, prepare(sql, arguments));
    SqlRow::Columns columns;
    while (statement.step()) {
        const int n = statement.columnCount();
        // Names are read once, after the first step, because a step can recompile the statement
        // when the schema has changed. The later rows share the map.
        if (!columns) {
            QList<QString> names;
            names.reserve(n);
            for (int i = 0; i < n; ++i)
                names.append(statement.columnName(i));
            columns = SqlRow::makeColumns(names);
        }
        QList<SqlValue> values;
        values.reserve(n);
        for (int i = 0; i < n; ++i)
            values.append(statement.column(i));
        each(SqlRow(columns, std::move(values)));
    }
}

std::optional<SqlRow> SqliteConnection::fetchOne(const QString& sql, const Arguments& arguments)
{
    Statement statement(*this, prepare(sql, arguments));
    // Only the first row is read; the reset on leaving scope drops the rest of the query.
    if (!statement.step())
        return std::nullopt;
    const int n = statement.columnCount();
    QList<QString> names;
    QList<SqlValue> values;
    for (int i = 0; i < n; ++i) {
        names.append(statement.columnName(i));
        values.append(statement.column(i));
    }
    return SqlRow(SqlRow::makeColumns(names), std::move(values));
}

bool SqliteConnection::tableExists(const QString& name)
{
    // The comparison is exact, so a name in another case than the stored one is not found.
    return fetchOneInteger(
               QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
               {SqlValue(name)})
               .value_or(0) > 0;
}

QStringList SqliteConnection::columns(const QString& table)
{
    QStringList names;
    for (const SqlRow& row :
         fetchAll(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {SqlValue(table)})) {
        if (auto name = row.at(0).text())
            names.append(*name);
    }
    return names;
}

void SqliteConnection::begin(bool readOnly)
{
    if (readOnly) {
        execute(QStringLiteral("PRAGMA query_only = 1"));
        try {
            execute(QStringLiteral("BEGIN DEFERRED TRANSACTION"));
        } catch (...) {
            // Left on, query_only would make later writes on this connection fail.
            execute(QStringLiteral("PRAGMA query_only = 0"));
            throw;
        }
    } else {
        // IMMEDIATE takes the write lock at the start, so the wait for another writer happens here
        // and not halfway through the work, when a read transaction turns into a write.
        execute(QStringLiteral("BEGIN IMMEDIATE TRANSACTION"));
    }
}

void SqliteConnection::commit(bool readOnly)
{
    try {
        execute(QStringLiteral("COMMIT TRANSACTION"));
    } catch (...) {
        rollback(readOnly);
        throw;
    }
    if (readOnly)
        execute(QStringLiteral("PRAGMA query_only = 0"));
}

void SqliteConnection::rollback(bool readOnly) noexcept
{
    // SQLite rolls back by itself after some errors, such as a full disk; autocommit is then on
    // again and a ROLLBACK would fail. sqlite3_exec is used because execute() can throw, which
    // would end the program in a noexcept function.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    if (readOnly)
        sqlite3_exec(m_db, "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
}

} // namespace tarno::mail
