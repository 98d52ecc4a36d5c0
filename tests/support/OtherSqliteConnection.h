#pragma once

// A connection of another program to a database file (a backup tool, the
// sqlite3 shell), opened beside the program's own to hold its locks.
#include <QString>

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace tarno::test {

class OtherSqliteConnection final
{
public:
    explicit OtherSqliteConnection(const QString& file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.toStdString());
    }
    ~OtherSqliteConnection() { sqlite3_close_v2(m_db); }
    OtherSqliteConnection(const OtherSqliteConnection&) = delete;
    OtherSqliteConnection& operator=(const OtherSqliteConnection&) = delete;

    // Runs the statements; SQLite's result code.
    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    std::string error() const { return sqlite3_errmsg(m_db); }

private:
    sqlite3* m_db = nullptr;
};

} // namespace tarno::test
