// The detail pane's actions on the message it shows: star, delete, spam
// marks, opening attachments and the remote-image banner.
#include "mail/store/AttachmentContent.h"
#include "mail/store/EmailImageDisplayPreferences.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/transport/AttachmentFile.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "platform/AppPaths.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThreadPool>
#include <QUrl>



namespace tarno::mail {

namespace {

using detail::finish;
using detail::hasFile;

// Carries out what the user does to one opened message. The star, delete and spam actions are
// small ActionSpec values given to one shared runner, which asks the server first, then writes the
// store's current record, then updates the list, so a later step runs only when the one before it
// succeeded. Attachments are fetched on a pool thread over an IMAP session of their own, saved to
// a file and recorded in the store; previewing builds on that download and refuses files that may
// run code. Failures end in errorMessage or in the caller's callback.
const QString kEmailViewModelActionsType = QStringLiteral("EmailViewModel");

void sayActions(QStringView emoji, const QString& text)
{
    logLine(emoji, kEmailViewModelActionsType, text);
}

// Judges by the last suffix only, in lower case: "Report.pdf.EXE" gives "exe" and matches, while
// "run.sh.txt" gives "txt" and does not. A name without a dot never matches; a leading dot counts,
// so ".desktop" does match.
bool codeSuffix(const QString& fileName)
{
    // Entries must be lower case and without the dot, since they are compared with the lower-cased
    // text after it.
    static const QStringList suffixes = {
        QStringLiteral("desktop"),    QStringLiteral("sh"),       QStringLiteral("bash"),
        QStringLiteral("zsh"),        QStringLiteral("csh"),      QStringLiteral("ksh"),
        QStringLiteral("py"),         QStringLiteral("pyw"),      QStringLiteral("pl"),
        QStringLiteral("rb"),         QStringLiteral("php"),      QStringLiteral("js"),
        QStringLiteral("jse"),        QStringLiteral("vbs"),      QStringLiteral("vbe"),
        QStringLiteral("wsf"),        QStringLiteral("ps1"),      QStringLiteral("bat"),
        QStringLiteral("cmd"),        QStringLiteral("com"),      QStringLiteral("exe"),
        QStringLiteral("scr"),        QStringLiteral("pif"),      QStringLiteral("msi"),
        QStringLiteral("msp"),        QStringLiteral("jar"),      QStringLiteral("run"),
        QStringLiteral("bin"),        QStringLiteral("appimage"), QStringLiteral("deb"),
        QStringLiteral("rpm"),        QStringLiteral("snap"),     QStringLiteral("flatpak"),
        QStringLiteral("flatpakref"), QStringLiteral("apk"),      QStringLiteral("elf"),
        QStringLiteral("so"),         QStringLiteral("out"),      QStringLiteral("command"),
        QStringLiteral("lnk"),        QStringLiteral("hta"),      QStringLiteral("reg"),
        QStringLiteral("pkg"),        QStringLiteral("dmg"),      QStringLiteral("app"),
        QStringLiteral("x86_64"),     QStringLiteral("fish"),
    };
    const QString name = fileName.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && suffixes.contains(name.mid(dot + 1));
}

// Matches a listed type and also types derived from one, because inherits() follows the MIME
// database's parent types. A listed parent therefore covers its children without an entry for
// each.
bool codeMimeType(const QMimeType& type)
{
    static const QStringList kinds = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.android.package-archive"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),
        QStringLiteral("application/x-bat"),
    };
    // A type name unknown to the database yields an invalid QMimeType. It counts as no match here,
    // and runsCode goes on to its other checks.
    if (!type.isValid())
        return false;
    for (const QString& kind : kinds) {
        if (type.inherits(kind))
            return true;
    }
    return false;
}

} // namespace

// --- the four actions -------------------------------------------------------------

struct EmailViewModel::ActionSpec
{
    // What happens to the message's row once server and store have both taken the change: it gets
    // the new record, or it leaves the list.
    enum class ListUpdate
    {
        replace,
        remove,
    };
    // A pointer to the EmailService member that performs the server side. Star, delete and both
    // spam moves share this signature, which is what lets one runner serve them all.
    void (EmailService::*transport)(const EmailAccount&, const EmailMessage&, QObject*,
                                    EmailService::Callback<void>);
    // The change onto the store's latest record; `sent` is the record the
    // transport was given.
    std::function<void(EmailMessage& record, const EmailMessage& sent)> change;
    ListUpdate update;
    // Begins the text put into errorMessage; logLine begins the log entry for the same failure.
    // The error's own description is appended directly, so both must end with their separator.
    QString prefix;
    QString logLine;
};

// Two asynchronous steps, each continuing in a callback that holds its own copies of message, spec
// and done. Every path ends in finish(done), so a caller waiting for the end is told of failures
// too, but must look at errorMessage to tell them apart.
void EmailViewModel::runAction(const EmailMessage& message, const ActionSpec& spec, Done done)
{
    const std::optional<EmailAccount> account = selectedAccount();
    // Without a selected account there is no server to ask. The action ends quietly, with no
    // errorMessage set.
    if (!account) {
        finish(done);
        return;
    }
    // The server is given the record the store holds, so that a star flipped
    // there and the store's agree.
    const EmailMessage sent = storeRecord(message).value_or(message);
    (m_service.*spec.transport)(
        *account, sent, this, [this, message, sent, spec, done](EmailService::Result<void> changed) {
            if (!changed) {
                const QString description = changed.error().errorDescription();
                setErrorMessage(spec.prefix + description);
                sayActions(u"❌", spec.logLine + description);
                finish(done);
                return;
            }
            // Read again because the store may have changed while the server was working, for
            // instance by a read mark or a loaded body. Writing back the earlier copy would undo
            // that; it serves only when the store no longer has a record.
            EmailMessage record = storeRecord(message).value_or(sent);
            spec.change(record, sent);
            m_store.updateMessage(record, this,
                                  [this, message, record, spec, done](EmailStore::DbOutcome written) {
                                      // The row is touched only after the store accepted the
                                      // record, so a failed write leaves the list as it was.
                                      if (!written) {
                                          const QString description = written.error().description();
                                          setErrorMessage(spec.prefix + description);
                                          sayActions(u"❌", spec.logLine + description);
                                          finish(done);
                                          return;
                                      }
                                      showActionResult(message, record, spec);
                                      finish(done);
                                  });
        });
}

void EmailViewModel::showActionResult(const EmailMessage& message, const EmailMessage& record,
                                      const ActionSpec& spec)
{
    if (spec.update == ActionSpec::ListUpdate::replace) {
        replaceMessageInList(record);
    } else {
        // The id is searched for now, since the list may have been rebuilt since the action began
        // and an old row index could point at another message. Finding nothing is fine.
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages[i].id == message.id) {
                // A changed copy goes through setMessages instead of editing m_messages in place.
                // The loop must stop after it, as the list it was walking has been replaced.
                QList<EmailMessage> list = m_messages;
                list.removeAt(i);
                setMessages(list);
                break;
            }
        }
        // Clears the selection only if it is still on the removed message; if the user has opened
        // another one meanwhile, that stays open.
        if (m_selectedMessageId == message.id)
            setSelectedMessageId(std::nullopt);
    }
}

void EmailViewModel::toggleStar(const EmailMessage& message, Done done)
{
    // The new star is the opposite of what the server was sent, not of the record read afterwards.
    // If the sent record was unstarred and the store's became starred during the request, the
    // result is still starred; flipping the later record would give unstarred.
    runAction(message,
              {&EmailService::toggleStar,
               [](EmailMessage& record, const EmailMessage& sent) { record.isStarred = !sent.isStarred; },
               ActionSpec::ListUpdate::replace, QStringLiteral("操作失败: "),
               QStringLiteral("切换星标失败: ")},
              std::move(done));
}

void EmailViewModel::deleteMessage(const EmailMessage& message, Done done)
{
    // The record stays in the store with isDeleted set; only its row is taken out of the list, and
    // the selection with it if it was on this message.
    runAction(message,
              {&EmailService::deleteMessage,
               [](EmailMessage& record, const EmailMessage&) { record.isDeleted = true; },
               ActionSpec::ListUpdate::remove, QStringLiteral("删除失败: "),
               QStringLiteral("删除邮件失败: ")},
              std::move(done));
}

void EmailViewModel::markAsSpam(const EmailMessage& message, Done done)
{
    // The row stays in the list and shows the record with its spam flag set.
    runAction(
        message,
        {&EmailService::moveToSpam, [](EmailMessage& record, const EmailMessage&) { record.isSpam = true; },
         ActionSpec::ListUpdate::replace, QStringLiteral("操作失败: "), QStringLiteral("标记垃圾邮件失败: ")},
        std::move(done));
}

void EmailViewModel::unmarkSpam(const EmailMessage& message, Done done)
{
    // The counterpart of markAsSpam: the server is asked for the inbox move and the flag is
    // cleared on the record, again keeping the row.
    runAction(message,
              {&EmailService::moveToInbox,
               [](EmailMessage& record, const EmailMessage&) { record.isSpam = false; },
               ActionSpec::ListUpdate::replace, QStringLiteral("操作失败: "),
               QStringLiteral("取消垃圾邮件标记失败: ")},
              std::move(done));
}

// --- attachments --------------------------------------------------------------------

void EmailViewModel::downloadAttachment(const EmailAttachment& attachment, const EmailMessage& message,
                                        PathCallback done)
{
    // Holds done by reference, which works because it is called only before this method returns.
    // The callbacks that run later capture done by value.
    auto fail = [&done](const QString& text) { done(EmailServiceError::invalidConfiguration(text)); };
    const std::optional<EmailAccount> account = selectedAccount();
    const std::optional<EmailFolder> folder =
        account && message.folderId ? findFolder(*message.folderId) : std::nullopt;
    // Checked before the local copy, so even an attachment already on disk needs a selected
    // account and a known folder for its message.
    if (!folder)
        return fail(QStringLiteral("无法找到邮件所在文件夹"));
    // A file already held is reported at once, before this method returns, so callers must be
    // ready for done to run inside the call.
    if (hasFile(attachment)) {
        done(*attachment.localPath);
        return;
    }
    if (!message.uid)
        return fail(QStringLiteral("邮件 UID 不存在"));

    // From here on the values are copies, so the pool thread reads neither the view model nor the
    // caller's message.
    const quint32 uid = *message.uid;
    const EmailFolder target = *folder;
    const QString base = platform::AppPaths::privateTempDir();
    const int partsBefore = sameNameBefore(message.attachments, attachment);
    auto written = [this, attachment, message, done](EmailService::Result<QString> path) {
        if (!path) {
            done(path);
            return;
        }
        // Only localPath changes, on the record the store holds now, so that
        // a read mark or a body saved meanwhile stays.
        EmailMessage record = storeRecord(message).value_or(message);
        // Looked up by id in the fresh record, since the attachment list may differ from the one
        // the download began with. If the attachment is gone there is nowhere to keep the path,
        // but the caller still gets the file.
        const auto held =
            std::find_if(record.attachments.begin(), record.attachments.end(),
                         [&attachment](const EmailAttachment& a) { return a.id == attachment.id; });
        if (held == record.attachments.end()) {
            done(path);
            return;
        }
        held->localPath = path.value();
        // The file is there either way; only a kept path is shown as kept.
        m_store.updateMessage(record, this, [this, record, path, done](EmailStore::DbOutcome kept) {
            // Failing to save the path is reported without failing the download: done receives the
            // path in both cases, so a preview can still open the file.
            if (!kept) {
                const QString description = kept.error().description();
                sayActions(u"❌", QStringLiteral("保存附件路径失败: ") + description);
                setErrorMessage(QStringLiteral("保存附件路径失败: ") + description);
            } else {
                replaceMessageInList(record);
            }
            done(path);
        });
    };
    // The session callback and the pool job reach the view model only through deliver. Neither
    // captures `this` itself, so closing the session does not depend on the view model still
    // existing.
    auto deliver = platform::guarded<EmailService::Result<QString>>(this, std::move(written));
    m_service.createIMAPSession(
        *account, this,
        [target, uid, attachment, partsBefore, base,
         deliver](EmailService::Result<EmailService::IMAPSessionPtr> opened) {
            // No session was opened, so there is nothing to disconnect and the error goes straight
            // to the caller.
            if (!opened) {
                deliver(opened.error());
                return;
            }
            EmailService::IMAPSessionPtr session = opened.value();
            // Fetching, decoding and writing the file happen in one pool job, since they return
            // their results directly and would otherwise hold up the interface. The job's copy of
            // the session pointer keeps the session for its whole run.
            QThreadPool::globalInstance()->start([session, target, uid, attachment, partsBefore, base,
                                                  deliver] {
                // The single way out of the job once a session exists: it disconnects first, then
                // delivers. A new exit added here must go through it too, or the connection stays
                // open and done is never called.
                auto finished = [&session, &deliver](EmailService::Result<QString> result) {
                    logLine(u"🔌", u"EmailService", QStringLiteral("断开 IMAP 连接 (downloadAttachment)"));
                    session->disconnect();
                    deliver(std::move(result));
                };
                // The whole raw message is fetched, and the attachment is then cut out of it
                // locally.
                EmailService::Result<QByteArray> raw = EmailService::fetchRawMessage(*session, target, uid);
                if (!raw)
                    return finished(raw.error());
                const std::optional<QByteArray> content =
                    attachmentContent(raw.value(), attachment, partsBefore);
                if (!content)
                    return finished(EmailServiceError::parseError(QStringLiteral("未找到附件: ") +
                                                                  attachment.filename));
                EmailService::Result<QString> path = writeAttachmentFile(base, attachment, *content);
                if (path)
                    logLine(u"📎", u"EmailService",
                            QStringLiteral("附件下载完成: ") + QFileInfo(path.value()).fileName());
                finished(std::move(path));
            });
        });
}

void EmailViewModel::previewAttachment(const EmailAttachment& attachment, const EmailMessage& message,
                                       Done done)
{
    // A held file comes back without a new download, but it passes the same code check below as a
    // fresh one.
    downloadAttachment(attachment, message, [this, attachment, done](EmailService::Result<QString> path) {
        if (!path) {
            const QString description = path.error().errorDescription();
            setErrorMessage(QStringLiteral("打开附件失败: ") + description);
            sayActions(u"❌", QStringLiteral("预览附件失败: ") + description);
            finish(done);
            return;
        }
        // Must come before the opener. The file is kept, and the message names its path so that
        // the user can find it.
        if (runsCode(path.value(), attachment.mimeType)) {
            const QString reason = QStringLiteral("此类文件打开时可能运行程序，已保存到 ") + path.value() +
                                   QStringLiteral("，请确认来源可信后自行处理");
            setErrorMessage(QStringLiteral("打开附件失败: ") + reason);
            sayActions(u"❌", QStringLiteral("预览附件失败: ") + reason);
            finish(done);
            return;
        }
        // A set opener replaces the desktop's own handling entirely; without one, the path is
        // opened as a local file URL.
        if (m_fileOpener)
            m_fileOpener(path.value());
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(path.value()));
        finish(done);
    });
}

// An empty function brings back opening through the desktop.
void EmailViewModel::setFileOpener(FileOpener opener)
{
    m_fileOpener = std::move(opener);
}

// Any one sign is enough: the name, the declared type, the type detected from the file, its first
// bytes or its executable permission. The first two work without the file's content, so they come
// first. False means only that none of these signs was found.
bool EmailViewModel::runsCode(const QString& path, const QString& mimeType)
{
    if (codeSuffix(QFileInfo(path).fileName()))
        return true;
    const QMimeDatabase types;
    // The declared type comes with the attachment and may carry spaces or capitals: "
    // Text/JavaScript " is looked up as "text/javascript".
    if (codeMimeType(types.mimeTypeForName(mimeType.trimmed().toLower())))
        return true;
    // MatchDefault weighs both the file's name and its content, so a harmless declared type does
    // not decide the matter alone.
    if (codeMimeType(types.mimeTypeForFile(path, QMimeDatabase::MatchDefault)))
        return true;
    // A script or a program whatever its name says.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Four bytes cover the longest signature tested, the ELF one. A shorter file just yields
        // fewer bytes and fails startsWith.
        const QByteArray head = file.read(4);
        // A file named notes.txt that begins with "#!/bin/sh" is caught here. The ELF signature is
        // written as two literals because a hex escape takes in every hex digit after it, and the
        // E would otherwise become part of \x7f.
        if (head.startsWith("#!") ||
            head.startsWith("\x7f"
                            "ELF") ||
            head.startsWith("MZ"))
            return true;
    }
    if (QFileInfo(path).isExecutable())
        return true;
    return false;
}

// --- remote images ------------------------------------------------------------------

void EmailViewModel::setShowImages(const EmailMessage& message, bool show, bool remember)
{
    // Remembering is for this sender's address and domain; the general
    // setting stays the user's own.
    m_imagePreferences.setPreference(show, message.from.email, remember);
    // The one-argument overload changes what is shown now; the call above it records the choice
    // for the sender.
    setShowImages(show);
}

} // namespace tarno::mail
