// Compose window timings: opening a reply window on a 1 MB quoted body,
// keystrokes in the body editor (the binding, the selection report and the
// auto-save restart included) at 10 KB and 1 MB, and attaching a 500 MB file
// beside cp of the same file.
#include "../MailBench.h"
#include "mail/ui/ComposeAttachmentFiles.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/screens/EmailComposeWindowView.h"
#include "mail/ui/screens/SelectableTextEditor.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::bench;
using namespace Qt::StringLiterals;

namespace {

// Takes the list by value, so sorting leaves the caller's order alone, and picks the element at
// the rounded position p * (n - 1). Five openings at 0.5 give int(2.5) = 2, the middle one; 100
// keystrokes at 0.95 give int(94.55) = 94, the 95th smallest. The list must hold at least one
// value, since an empty one would make the index -1.
double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype i = std::min(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// The length is counted in UTF-8 bytes, not characters, because the Chinese part takes three bytes
// a character. Only whole lines are added, so the result passes the wanted size by less than one
// line.
QString bodyOf(qsizetype bytes)
{
    QString text;
    const QString line = u"> 这是一段被引用的原邮件内容，用来测试大正文下编辑器的速度。Quoted text.\n"_s;
    while (text.toUtf8().size() < bytes)
        text += line;
    return text;
}

ComposeActions noActions()
{
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setLogSink([](const QString&) {});
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();

    BenchPasswords credentials;
    MailServices mail(work, credentials);
    EmailStore& store = mail.store;
    MailBackgroundSync background(store, mail.service, mail.notifications, mail.autoReplies, mail.prefs, {});
    EmailViewModel vm(store, mail.service, mail.ai, mail.notifications, background, mail.prefs,
                      mail.images, [] { return QDateTime::currentDateTime(); });

    // Opening a reply on a 1 MB quoted body.
    EmailMessage original;
    original.id = QUuid::createUuid();
    original.subject = u"季度报告"_s;
    original.from.email = u"sender@example.com"_s;
    // Built once, ahead of the loop, so generating the megabyte of text stays out of the timed
    // part.
    const QString quote = bodyOf(1 << 20);
    QList<double> opens;
    for (int i = 0; i < 5; ++i) {
        ReplyDraft draft;
        draft.to = {original.from};
        draft.subject = u"Re: 季度报告"_s;
        draft.body = u"\n\n"_s + quote;
        vm.setReplyDraft(draft);
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<EmailComposeWindowView>(
            vm, ComposeType::answering(ComposeType::Kind::reply, original), noActions(), store);
        window->resize(800, 700);
        window->show();
        // show() leaves work in the event queue; running it before the clock is read makes that
        // work count as part of the opening.
        QApplication::processEvents();
        opens.append(double(timer.nsecsElapsed()) / 1e6);
        window->done(QDialog::Rejected);
        window.reset();
        spin(20);
    }
    std::printf("open_reply_ms %.1f\n", percentile(opens, 0.5));

    for (const qsizetype size : {qsizetype(10 * 1024), qsizetype(1 << 20)}) {
        ReplyDraft draft;
        draft.body = bodyOf(size);
        vm.setComposeDraft(draft);
        auto window =
            std::make_unique<EmailComposeWindowView>(vm, ComposeType::newMail(), noActions(), store);
        window->resize(800, 700);
        window->show();
        QApplication::processEvents();
        // Found by type and object name, and used without a null test, so the window must keep a
        // SelectableTextEditor named composeBody.
        auto* editor = window->findChild<SelectableTextEditor*>(u"composeBody"_s);
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QList<double> keys;
        for (int i = 0; i < 120; ++i) {
            QElapsedTimer timer;
            timer.start();
            // sendEvent delivers the key straight to the editor and returns once it is handled.
            // The processEvents call after the release then runs what the keystroke queued, so
            // both parts fall within the measured time.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
            QApplication::sendEvent(editor, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_s);
            QApplication::sendEvent(editor, &release);
            QApplication::processEvents();
            // The first 20 keystrokes are warm-up and are dropped, which leaves 100 samples for
            // the percentile.
            if (i >= 20)
                keys.append(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("keystroke_ms_p95_%s %.2f\n", size < (1 << 20) ? "10kb" : "1mb", percentile(keys, 0.95));
        window->done(QDialog::Rejected);
        window.reset();
        spin(20);
    }

    // Attaching a 500 MB file beside cp of the same file, into our private
    // temporary folder.
    QTemporaryDir source(work + u"/attach-XXXXXX"_s);
    const QString big = source.path() + u"/big.bin"_s;
    {
        // The inner block closes the file, and so flushes it, before its size is read and it is
        // copied.
        QFile f(big);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, '\0');
        // Fills the 1 MiB block with bytes that vary by position; writing it 500 times gives
        // 524,288,000 bytes.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (int i = 0; i < 500; ++i)
            f.write(block);
    }
    const double mib = double(QFileInfo(big).size()) / double(1 << 20);
    QList<double> attach;
    QList<double> cp;
    ReplyDraft empty;
    for (int round = 0; round < 2; ++round) {
        vm.setComposeDraft(empty);
        std::optional<EmailAttachment> added;
        ComposeActions actions;
        // Stores the attachment that the window reports. The check below runs directly after
        // importAttachment returns, with no event loop turn between, so this callback has to run
        // during the import. As added is declared inside the loop, a result from the first round
        // cannot pass for one of the second.
        actions.addComposeAttachment = [&](const EmailAttachment& attachment) { added = attachment; };
        EmailComposeWindowView window(vm, ComposeType::newMail(), actions, store);
        QElapsedTimer timer;
        timer.start();
        window.importAttachment(big);
        attach.append(mib / (double(timer.nsecsElapsed()) / 1e9));
        if (!added || added->size != QFileInfo(big).size())
            return 1;
        // Deletes the copy together with the folder holding it, so the 500 MB of one round do not
        // stay on disk during cp or the next round.
        QDir(QFileInfo(*added->localPath).path()).removeRecursively();

        const QString target = composeAttachmentRoot() + u"/cp-big.bin"_s;
        timer.restart();
        // execute blocks until cp exits, so starting the process counts towards its time.
        QProcess::execute(u"cp"_s, {big, target});
        cp.append(mib / (double(timer.nsecsElapsed()) / 1e9));
        QFile::remove(target);
    }
    // The figures are rates, so the largest is the fastest of the two rounds; cp is treated the
    // same way.
    std::printf("attach_mib_s %.0f\n", *std::max_element(attach.begin(), attach.end()));
    std::printf("cp_mib_s %.0f\n", *std::max_element(cp.begin(), cp.end()));
    source.remove();
    return 0;
}
