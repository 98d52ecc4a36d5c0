#pragma once

// The account and its INBOX as the store holds them before a sync.
#include "../MailBench.h"
#include "mail/store/EmailStore.h"

#include <optional>

namespace tarno::bench {

// Stores the account and an INBOX row of it; the folder as the store kept it.
inline mail::EmailFolder heldInbox(mail::EmailStore& store, QObject* context, const mail::EmailAccount& account)
{
    runUntilCalled([&](auto done) { store.addAccount(account, context, [done](mail::EmailStore::DbOutcome) { done(); }); });
    mail::EmailFolder inbox;
    inbox.id = QUuid::createUuid();
    inbox.accountId = account.id;
    inbox.name = inbox.path = QStringLiteral("INBOX");
    inbox.type = mail::EmailFolderType::inbox;
    std::optional<mail::EmailFolder> folder;
    store.saveFolder(inbox, context, [&](tarno::Result<mail::EmailFolder, mail::EmailDatabaseError> r) {
        folder = r.ok() ? r.value() : inbox;
    });
    runUntil([&] { return folder.has_value(); });
    return *folder;
}

} // namespace tarno::bench
