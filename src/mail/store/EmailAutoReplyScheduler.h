#pragma once

#include "mail/store/EmailMessage.h"
#include "mail/store/MimeDecoding.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

class EmailAIService;
class EmailService;
class EmailStore;

// Answers a newly arrived unread message once with a reply the language
// model wrote, while automatic replies are on. A message is known by its
// account, folder and uid (fetches make fresh ids), and a sent reply is
// stored on the message, so neither a re-fetch nor a restart answers it
// again. Mail that must not be answered automatically (RFC 3834: own
// address, automatic or list mail) is skipped. Failures are only logged.
// GUI thread.
class EmailAutoReplyScheduler final : public QObject
{
    Q_OBJECT

public:
    // All four must outlive the scheduler.
    EmailAutoReplyScheduler(EmailService& emailService, EmailAIService& emailAIService, EmailStore& emailStore,
                            preferences::UserPreferences& preferences, QObject* parent = nullptr);
    ~EmailAutoReplyScheduler() override;

    static EmailAutoReplyScheduler& shared();

    // `finished` runs once the message is dealt with, whatever the outcome
    // (queued, never inside this call),
    // so that a caller can hand over the next one.
    void processNewMessage(const EmailMessage& message, std::function<void()> finished = {});

    // Whether the headers mark the mail as automatic or list mail.
    static bool isAutomaticMail(const MimeHeaderMap& headers);
    // The header block of a raw message.
    static MimeHeaderMap headersOf(const QByteArray& raw);

private:
    struct Job;

    void checkStored(std::shared_ptr<Job> job);
    void checkHeaders(std::shared_ptr<Job> job);
    void writeReply(std::shared_ptr<Job> job);
    void sendReply(std::shared_ptr<Job> job, const QString& text);
    void finish(const std::shared_ptr<Job>& job, bool remember);
    void fail(const std::shared_ptr<Job>& job, const QString& description);

    EmailService& m_emailService;
    EmailAIService& m_emailAIService;
    EmailStore& m_emailStore;
    preferences::UserPreferences& m_preferences;
    // "<account>/<folder>/<uid>" of messages answered or not to be answered.
    QSet<QString> m_processed;
    // The same for messages being dealt with now.
    QSet<QString> m_running;
};

} // namespace tarno::mail
