#pragma once

#include "ai/ApiKeyStore.h"
#include "platform/SecretStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <optional>

namespace tarno::test {

// A key store that answers only when told to, in the order it was asked, so
// a test decides what happens before the keys arrive.
class FakeKeyStore final : public QObject, public ai::ApiKeyStore
{
public:
    QHash<QUuid, QString> items;
    // Every call, as "read|peek|write|remove <id>" (peek: a read that may
    // not unlock).
    QStringList calls;
    std::optional<Error> failReads;
    std::optional<Error> failWrites;
    // A locked keyring: a peek at a stored item reports Locked; a read is
    // the unlock prompt, which fails with unlockFails, reads as no entry
    // when unlockReadsNothing (a prompt dismissed or never shown), or unlocks.
    bool locked = false;
    std::optional<Error> unlockFails;
    bool unlockReadsNothing = false;

    void readKey(const QUuid& profile, QObject* context, ReadCallback done) override
    {
        calls.append(QStringLiteral("read ") + profile.toString(QUuid::WithoutBraces));
        m_ops.push_back({Kind::Read, profile, {}, context, std::move(done), {}});
    }
    void readKeyIfUnlocked(const QUuid& profile, QObject* context, ReadCallback done) override
    {
        calls.append(QStringLiteral("peek ") + profile.toString(QUuid::WithoutBraces));
        m_ops.push_back({Kind::Peek, profile, {}, context, std::move(done), {}});
    }
    void writeKey(const QUuid& profile, const QString& key, QObject* context, DoneCallback done) override
    {
        calls.append(QStringLiteral("write ") + profile.toString(QUuid::WithoutBraces));
        m_ops.push_back({Kind::Write, profile, key, context, {}, std::move(done)});
    }
    void removeKey(const QUuid& profile, QObject* context, DoneCallback done) override
    {
        calls.append(QStringLiteral("remove ") + profile.toString(QUuid::WithoutBraces));
        m_ops.push_back({Kind::Remove, profile, {}, context, {}, std::move(done)});
    }

    qsizetype pending() const { return qsizetype(m_ops.size()); }

    // Answers every call made so far and any made meanwhile, in order.
    int deliver()
    {
        int n = 0;
        while (!m_ops.empty()) {
            Op op = std::move(m_ops.front());
            m_ops.pop_front();
            ++n;
            switch (op.kind) {
            case Kind::Peek:
                if (op.context && op.read && locked && items.contains(op.id)) {
                    op.read(Error{platform::SecretStore::Locked, QStringLiteral("The keyring is locked.")});
                    break;
                }
                [[fallthrough]];
            case Kind::Read:
                if (op.kind == Kind::Read && locked) {
                    if (unlockFails || unlockReadsNothing) {
                        if (op.context && op.read && unlockFails)
                            op.read(*unlockFails);
                        else if (op.context && op.read)
                            op.read(std::optional<QString>());
                        break;
                    }
                    locked = false;
                }
                if (op.context && op.read) {
                    if (failReads)
                        op.read(*failReads);
                    else
                        op.read(items.contains(op.id) ? std::optional(items.value(op.id)) : std::nullopt);
                }
                break;
            case Kind::Write:
                if (!failWrites)
                    items.insert(op.id, op.key);
                if (op.context && op.done)
                    op.done(failWrites ? Result<void>(*failWrites) : Result<void>());
                break;
            case Kind::Remove:
                items.remove(op.id);
                if (op.context && op.done)
                    op.done(Result<void>());
                break;
            }
        }
        return n;
    }

private:
    enum class Kind
    {
        Read,
        Peek,
        Write,
        Remove
    };
    struct Op
    {
        Kind kind;
        QUuid id;
        QString key;
        QPointer<QObject> context;
        ReadCallback read;
        DoneCallback done;
    };
    std::deque<Op> m_ops;
};

} // namespace tarno::test
