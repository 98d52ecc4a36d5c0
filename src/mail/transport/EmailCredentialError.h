#pragma once

#include <QString>
#include <QtGlobal>

namespace tarno::mail {

// Failures of the mail password store.
struct EmailCredentialError
{
    enum class Kind
    {
        saveFailed,  // adding the item failed
        readFailed,  // the query failed for a reason other than a missing item
        invalidData, // an item was found but its data is not UTF-8 text
    };

    Kind kind = Kind::readFailed;
    // The secret store's code (platform::SecretStore::Failure); 0 for invalidData.
    qint32 status = 0;
    // The secret store's message, for log lines; never the password.
    QString detail;

    static EmailCredentialError saveFailed(qint32 status, QString detail = {});
    static EmailCredentialError readFailed(qint32 status, QString detail = {});
    static EmailCredentialError invalidData();

    // "saveFailed(5)", "readFailed(2)", "invalidData".
    QString description() const;

    friend bool operator==(const EmailCredentialError& a, const EmailCredentialError& b)
    {
        return a.kind == b.kind && a.status == b.status;
    }
};

} // namespace tarno::mail
