/*
 * Decides whether a newly arrived message gets an automatic reply, has the text written by the
 * language model and sends it. Each message becomes a Job that passes through checks on local
 * data, the stored copy, the raw headers, the writing and the sending, each asynchronous step
 * starting the next from its callback. Every path that completes ends in finish(), directly or
 * through fail(). Two sets of keys prevent double replies: m_running holds jobs under way,
 * m_processed those settled for good. A job ended without being remembered may be tried again when
 * the message is handed over once more.
 */
#include "mail/store/EmailAutoReplyScheduler.h"

#include "mail/store/EmailRowCoding.h"
#include "mail/store/EmailAIService.h"
#include "mail/store/EmailStore.h"
#include "mail/transport/EmailService.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"

#include <QPointer>

namespace tarno::mail {

namespace {

const QString kEmailAutoReplySchedulerType = QStringLiteral("EmailAutoReplyScheduler");

} // namespace

// State of one message on its way through the steps. The callbacks share ownership, so it lives
// until the last of them is released. It holds copies of the account and folder, which stay usable
// if the store's lists change during a network wait.
struct EmailAutoReplyScheduler::Job
{
    EmailMessage message;
    EmailAccount account;
    EmailFolder folder;
    // Empty until the message has been identified; finish() leaves both sets alone while it is
    // empty.
    QString key;
    // True once the store has returned its own copy; only then is there a record to mark as
    // replied.
    bool stored = false;
    std::function<void()> finished;
};

EmailAutoReplyScheduler::EmailAutoReplyScheduler(EmailService& emailService, EmailAIService& emailAIService,
                                                 EmailStore& emailStore, preferences::UserPreferences& preferences,
                                                 QObject* parent)
    : QObject(parent),
      m_emailService(emailService),
      m_emailAIService(emailAIService),
      m_emailStore(emailStore),
      m_preferences(preferences)
{
}

EmailAutoReplyScheduler::~EmailAutoReplyScheduler() = default;

EmailAutoReplyScheduler& EmailAutoReplyScheduler::shared()
{
    static auto* scheduler = new EmailAutoReplyScheduler(EmailService::shared(), EmailAIService::shared(),
                                                         EmailStore::shared(), preferences::UserPreferences::shared());
    return *scheduler;
}

// The header block ends at the first blank line. CRLF is tried first, then bare LF for messages
// saved with Unix line ends; without a blank line the whole input is taken as headers.
MimeHeaderMap EmailAutoReplyScheduler::headersOf(const QByteArray& raw)
{
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        end = raw.indexOf("\n\n");
    const QByteArray block = end < 0 ? raw : raw.left(end);
    // Header values are ASCII or encoded words; Latin-1 keeps stray 8-bit bytes.
    return parseHeaderBlock(QString::fromLatin1(block));
}

// Recognises mail sent by programs and lists, which must not be answered, or two automatic
// responders could go on replying to each other.
bool EmailAutoReplyScheduler::isAutomaticMail(const MimeHeaderMap& headers)
{
    if (const auto it = headers.constFind(QStringLiteral("auto-submitted")); it != headers.constEnd()) {
        // Parameters after the semicolon are cut off first: "auto-replied; x=1" is compared as
        // "auto-replied" and counts as automatic. Only "no" marks mail written by a person, and
        // even then the list headers below are still checked.
        const QString value = it->section(u';', 0, 0).trimmed().toLower();
        if (value != u"no")
            return true;
    }
    const QString precedence = headers.value(QStringLiteral("precedence")).trimmed().toLower();
    if (precedence == u"bulk" || precedence == u"junk" || precedence == u"list")
        return true;
    return headers.contains(QStringLiteral("list-id")) || headers.contains(QStringLiteral("list-unsubscribe"));
}

// Runs the checks that need no waiting, so most unsuitable mail costs no request. The flag given
// to finish() separates lasting reasons, such as a no-reply sender, from ones that may change,
// such as the read state or an account not yet known.
void EmailAutoReplyScheduler::processNewMessage(const EmailMessage& message, std::function<void()> finished)
{
    auto job = std::make_shared<Job>();
    job->message = message;
    job->finished = std::move(finished);
    if (!m_preferences.emailAutoReplyEnabled() || !message.uid || !message.folderId) {
        finish(job, false);
        return;
    }
    // An IMAP UID is unique only within its folder, so account and folder are part of the key; UID
    // 42 in two folders gives two keys.
    job->key = EmailRowCoding::uuidText(message.accountId) + u'/' + EmailRowCoding::uuidText(*message.folderId) + u'/' + QString::number(*message.uid);
    if (m_processed.contains(job->key) || m_running.contains(job->key)) {
        // The key must be cleared before finishing: the entry may belong to a job still under way,
        // and finish() would remove it from m_running and open the way for a second reply.
        job->key.clear();
        finish(job, false);
        return;
    }
    if (message.isNoReply) {
        finish(job, true);
        return;
    }
    if (message.isRead) {
        finish(job, false);
        return;
    }
    const auto& accounts = m_emailStore.accounts();
    const auto account = std::find_if(accounts.begin(), accounts.end(),
                                      [&](const EmailAccount& a) { return a.id == message.accountId; });
    if (account == accounts.end()) {
        finish(job, false);
        return;
    }
    job->account = *account;
    // Mail from the account's own address is never answered, which would otherwise make the
    // account reply to itself.
    if (message.from.email.trimmed().compare(account->emailAddress.trimmed(), Qt::CaseInsensitive) == 0) {
        finish(job, true);
        return;
    }
    const auto folders = m_emailStore.folders().value(message.accountId);
    const auto folder = std::find_if(folders.begin(), folders.end(),
                                     [&](const EmailFolder& f) { return f.id == *message.folderId; });
    if (folder == folders.end()) {
        finish(job, false);
        return;
    }
    job->folder = *folder;
    // Entered before the first asynchronous step, so a second call for the same message during the
    // wait is turned away.
    m_running.insert(job->key);
    checkStored(job);
}

void EmailAutoReplyScheduler::checkStored(std::shared_ptr<Job> job)
{
    // The stored copy replaces the one handed over, and its replied flag catches replies that
    // m_processed does not know of. With no stored copy the job goes on with the message it was
    // given.
    m_emailStore.findMessage(job->message.accountId, job->folder.id, *job->message.uid, this,
                             [this, job](std::optional<EmailMessage> stored) {
                                 if (stored) {
                                     if (stored->hasBeenReplied) {
                                         finish(job, true);
                                         return;
                                     }
                                     job->message = *stored;
                                     job->stored = true;
                                 }
                                 checkHeaders(job);
                             });
}

void EmailAutoReplyScheduler::checkHeaders(std::shared_ptr<Job> job)
{
    // Comes before the model is asked, so automatic mail costs no AI request. If the headers
    // cannot be fetched, no reply is sent, since the mail could not be checked.
    m_emailService.fetchRawMessage(job->account, job->folder, *job->message.uid, this,
                                   [this, job](EmailService::Result<QByteArray> raw) {
                                       if (!raw.ok()) {
                                           fail(job, raw.error().errorDescription());
                                           return;
                                       }
                                       if (isAutomaticMail(headersOf(raw.value()))) {
                                           finish(job, true);
                                           return;
                                       }
                                       writeReply(job);
                                   });
}

void EmailAutoReplyScheduler::writeReply(std::shared_ptr<Job> job)
{
    m_emailAIService.generateAutoReply(job->message, std::nullopt, this, [this, job](Result<QString> text) {
        if (!text) {
            fail(job, text.error().message);
            return;
        }
        sendReply(job, text.value());
    });
}

void EmailAutoReplyScheduler::sendReply(std::shared_ptr<Job> job, const QString& text)
{
    m_emailService.sendMessage(job->account, {job->message.from}, {}, {},
                               QStringLiteral("Re: ") + job->message.subject, text, std::nullopt, {}, false, true,
                               this, [this, job](EmailService::Result<void> sent) {
                                   if (!sent.ok()) {
                                       fail(job, sent.error().errorDescription());
                                       return;
                                   }
                                   // Marked only after the send has succeeded, so a failed attempt
                                   // leaves the message open to another try.
                                   if (job->stored) {
                                       EmailMessage replied = job->message;
                                       replied.hasBeenReplied = true;
                                       m_emailStore.updateMessage(replied);
                                   }
                                   logLine(u"✅", kEmailAutoReplySchedulerType,
                                                     QStringLiteral("已自动回复邮件: ") +
                                                         logExcerpt(job->message.subject));
                                   finish(job, true);
                               });
}

// Failures are not remembered, so the same message can be processed again later.
void EmailAutoReplyScheduler::fail(const std::shared_ptr<Job>& job, const QString& description)
{
    logLine(u"❌", kEmailAutoReplySchedulerType, QStringLiteral("自动回复失败: ") + description);
    finish(job, false);
}

// The key leaves m_running before the callback is queued, so the callback may hand over the same
// message again.
void EmailAutoReplyScheduler::finish(const std::shared_ptr<Job>& job, bool remember)
{
    if (!job->key.isEmpty()) {
        m_running.remove(job->key);
        if (remember)
            m_processed.insert(job->key);
    }
    // Never inside the call that handed the message over.
    if (auto finished = std::move(job->finished))
        QMetaObject::invokeMethod(this, std::move(finished), Qt::QueuedConnection);
}

} // namespace tarno::mail
