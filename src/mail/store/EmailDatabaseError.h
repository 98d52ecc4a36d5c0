#pragma once

#include <QString>

namespace tarno::mail {

// Failures of the mail database: no connection, a row that does not read,
// or the error SQLite gave for a statement, passed on as it is.
struct EmailDatabaseError
{
    enum class Kind
    {
        notInitialized, // the connection is absent
        invalidData,    // a row's id (or a folder's or message's account_id) is missing or no UUID
        sqlite,         // SQLite's error: code and message
    };

    Kind kind = Kind::notInitialized;
    int code = 0; // SQLite's extended result code
    QString message;

    static EmailDatabaseError notInitialized();
    static EmailDatabaseError invalidData();
    static EmailDatabaseError sqlite(int code, QString message);

    // "notInitialized", "invalidData", or "SQLite error 19: FOREIGN KEY
    // constraint failed".
    QString description() const;

    friend bool operator==(const EmailDatabaseError& a, const EmailDatabaseError& b)
    {
        return a.kind == b.kind && a.code == b.code;
    }
};

} // namespace tarno::mail
