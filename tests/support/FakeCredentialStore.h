/*
 * Lets tests run mail code that needs stored passwords, with failures set by hand. A save, load or
 * delete notes itself in the call list at once, then hands its answer to a zero-length timer. The
 * result is thus worked out when the event loop gets there, from the failure settings and
 * passwords of that moment.
 */
#pragma once

#include "mail/transport/EmailCredentialStore.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace tarno::test {

// Mail passwords in memory. Each call is answered from the event loop, in
// the order it was made; `calls` records them as "save|load|delete <id>".
class FakeCredentialStore final : public QObject, public mail::EmailCredentialStore
{
public:
    QHash<QUuid, QString> items;
    QStringList calls;
    std::optional<mail::EmailCredentialError> failSaves;
    std::optional<mail::EmailCredentialError> failLoads;

    void savePassword(const QUuid& accountId, const QString& password, QObject* context,
                      SaveCallback done) override
    {
        calls.append(QStringLiteral("save ") + accountId.toString(QUuid::WithoutBraces));
        later(context, [this, accountId, password, done] {
            // The old password goes first, so a failed save leaves the account with none.
            items.remove(accountId);
            if (failSaves) {
                done(*failSaves);
                return;
            }
            items.insert(accountId, password);
            done(SaveResult());
        });
    }
    void loadPassword(const QUuid& accountId, QObject* context, LoadCallback done) override
    {
        calls.append(QStringLiteral("load ") + accountId.toString(QUuid::WithoutBraces));
        later(context, [this, accountId, done] {
            // An account without a password is no error: it answers with an empty optional.
            if (failLoads)
                done(*failLoads);
            else
                done(LoadResult(items.contains(accountId) ? std::optional(items.value(accountId))
                                                          : std::nullopt));
        });
    }
    void deletePassword(const QUuid& accountId, QObject* context, DeleteCallback done) override
    {
        calls.append(QStringLiteral("delete ") + accountId.toString(QUuid::WithoutBraces));
        // Removed before the answer, so a load still waiting will find nothing.
        items.remove(accountId);
        later(context, [done] {
            if (done)
                done();
        });
    }

private:
    template <class F> void later(QObject* context, F f)
    {
        // A context that is null or destroyed by then drops the answer, and for a save the stored
        // change too.
        const QPointer<QObject> ctx(context);
        QTimer::singleShot(0, this, [ctx, f] {
            if (ctx)
                f();
        });
    }
};

} // namespace tarno::test
