#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QUuid;

namespace QKeychain {
class Job;
}

namespace tarno::platform {

// Secrets kept by the desktop's Secret Service through QtKeychain, keyed by
// (service, account). There is no fallback to files: without a reachable,
// unlocked store every call reports an error.
//
// Calls are asynchronous; the callback is delivered as platform::guarded()
// delivers (queued to the thread of `context`, dropped once `context` is
// gone, always run for a null context), and not at all once the store is
// gone. Each call reports exactly once, within the time-out. Lives on the GUI
// thread (QtKeychain's libsecret backend runs on its GLib main loop); calls
// from other threads are passed there.
class SecretStore final : public QObject
{
    Q_OBJECT

public:
    // Error::code values.
    enum Failure : int
    {
        InvalidRequest = 1,
        Unavailable = 2,
        AccessDenied = 3,
        TimedOut = 4,
        Failed = 5,
        // The entry is there, behind a locked keyring, and the read was not
        // to unlock it.
        Locked = 6,
    };

    // Whether a read may unlock the keyring, which shows the desktop's
    // unlock prompt. A read that may not first asks the Secret Service,
    // without unlocking anything, whether the entry sits in a locked
    // collection; if so it reports Locked and reads nothing.
    enum class Unlock
    {
        allowed,
        never,
        // The entry is known to be behind a locked keyring: the read shows
        // the unlock prompt and waits for the user, up to promptTimeout().
        expected,
    };

    // Read: the secret, or no value when there is no such entry.
    using ReadCallback = std::function<void(Result<std::optional<QString>>)>;
    using DoneCallback = std::function<void(Result<void>)>;
    using DataCallback = std::function<void(Result<std::optional<QByteArray>>)>;

    // Mail passwords; account = the mail account's upper-case UUID.
    static QString mailService();
    // Provider API keys; account = the profile's upper-case UUID.
    static QString aiService();
    // Other keys; account = the setting's name.
    static QString servicesService();
    // The account form of a record's id: upper case, no braces.
    static QString accountFor(const QUuid& id);

    explicit SecretStore(QObject* parent = nullptr);
    ~SecretStore() override;

    void read(const QString& service, const QString& account, QObject* context, ReadCallback done,
              Unlock unlock = Unlock::allowed);
    // As read(), with the stored bytes as they are, for callers that check
    // the text themselves.
    void readData(const QString& service, const QString& account, QObject* context, DataCallback done,
                  Unlock unlock = Unlock::allowed);
    // Replaces an existing entry.
    void write(const QString& service, const QString& account, const QString& secret, QObject* context,
               DoneCallback done);
    // Removing an entry that does not exist succeeds.
    void remove(const QString& service, const QString& account, QObject* context, DoneCallback done);

    // How long a call may take before it reports TimedOut (10 s unless set).
    // A job that finishes later is ignored.
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const;
    // The same for a read that waits at the unlock prompt (2 minutes unless set).
    void setPromptTimeout(std::chrono::milliseconds timeout);

private:
    using Finish = std::function<void(QKeychain::Job&)>;
    using Fail = std::function<void(const Error&)>;

    // The one body of both reads, with the callback already guarded: the
    // item as text or as its bytes.
    template <class Value>
    void readAs(const QString& service, const QString& account, Unlock unlock,
                const std::function<void(Result<std::optional<Value>>)>& report);
    template <class Value>
    void readItem(const QString& service, const QString& account, std::chrono::milliseconds timeout,
                  const std::function<void(Result<std::optional<Value>>)>& report);
    // Answers whether the entry is in a locked collection; an error when the
    // Secret Service could not say.
    void askLocked(const QString& service, const QString& account, std::function<void(Result<bool>)> answer);
    void writeFor(const QString& service, const QString& account, const QString& secret,
                  const DoneCallback& report);
    void removeFor(const QString& service, const QString& account, const DoneCallback& report);
    void start(QKeychain::Job* job, Finish finish, Fail fail, std::chrono::milliseconds timeout);
    bool forwardedToOwnThread(const std::function<void()>& call);
    void failLater(const Fail& fail, const Error& error);

    std::chrono::milliseconds m_timeout{10000};
    std::chrono::milliseconds m_promptTimeout{120000};
};

} // namespace tarno::platform
