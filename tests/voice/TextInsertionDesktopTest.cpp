// The paste lands in another application's focused text field, with the
// shortcut's Alt still held.
#include "DesktopTools.h"
#include "PasteTargetProcess.h"
#include "voice/QtClipboardAccess.h"
#include "voice/SyntheticKeyLedger.h"
#include "voice/TextInsertionService.h"
#include "voice/X11PasteKeyPoster.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace tarno::voice;
using tarno::test::PasteTarget;
using tarno::test::runTool;
using tarno::test::xdotool;

namespace {

// The whole chain runs for real here: xdotool focuses a window of another process, the service
// fills the clipboard and posts the X11 keys, and the check reads the field back from that
// process. The window has to be confirmed active first, because the keys go to whatever holds the
// focus and not to a window the service names.
TEST(TextInsertionDesktop, TheTextLandsInTheFocusedFieldOfAnotherApplication)
{
    PasteTarget target;
    ASSERT_TRUE(target.waitReady());
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target.window()}));
    ASSERT_TRUE(target.waitActive());

    SyntheticKeyLedger ledger;
    // The ledger is declared before the service, so it is destroyed after it and outlives the
    // poster built on it.
    TextInsertionService service(std::make_unique<QtClipboardAccess>(),
                                 std::make_unique<X11PasteKeyPoster>(ledger));
    // The user has not let go of the shortcut's Alt yet.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));

    // Chinese, a symbol outside ASCII and double quotes show that the text arrives as it was,
    // without loss in an encoding or in quoting.
    const QString text = QStringLiteral("语音输入 tarno ✓ 123, \"quoted\"");
    std::optional<tarno::Result<void>> outcome;
    service.insertText(text, [&](const tarno::Result<void>& r) { outcome = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_TRUE(outcome->ok()) << outcome->error().message.toStdString();

    // The outcome and the field are waited for separately, since the target handles its key events
    // in its own process and its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == text; }, 5000))
        << "the field holds: " << target.text().toStdString();
    // xclip asks as a separate program, so this sees what other applications would get and not
    // Qt's own view of the clipboard.
    const auto clipboard =
        runTool(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EXPECT_TRUE(clipboard.ok);
    EXPECT_EQ(QString::fromUtf8(clipboard.output), text);

    EXPECT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("alt")}));
    // The service is still busy for a while after the outcome; waiting here lets that period end
    // before the service is destroyed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.isInserting(); }, 5000));
}

// Another program holds the clipboard and has stopped answering (hung, or
// stopped in a debugger): the insertion must not wait for it on the GUI
// thread, where X11 would give up on it only after five seconds.
TEST(TextInsertionDesktop, AClipboardOwnerThatNeverAnswersHoldsNothingUp)
{
    PasteTarget target;
    ASSERT_TRUE(target.waitReady());
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target.window()}));
    ASSERT_TRUE(target.waitActive());

    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -quiet xclip stays in the foreground, so the process id held by QProcess is that of the
    // clipboard's owner. Otherwise it would fork, and the signals below would miss it.
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(owner.waitForStarted(5000));
    owner.write("another program's text");
    // xclip reads its input to the end before it offers the text, so the channel has to be closed.
    owner.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return runTool(QStringLiteral("xclip"),
                           {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 2000)
                       .output == "another program's text";
        },
        10000))
        << "xclip never held the clipboard";
    // A stopped process keeps its X connection and so still owns the clipboard, but it answers no
    // request for the contents.
    ASSERT_EQ(::kill(static_cast<pid_t>(owner.processId()), SIGSTOP), 0);

    SyntheticKeyLedger ledger;
    TextInsertionService service(std::make_unique<QtClipboardAccess>(),
                                 std::make_unique<X11PasteKeyPoster>(ledger));
    // The longest stretch the GUI thread spent away from its event loop.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        // restart() returns the milliseconds since the previous tick. If the event loop is blocked
        // for 1500 ms, the next tick comes that late and the gap becomes 1500, which fails the
        // limit of 1000 below.
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start(10);

    const QString text = QStringLiteral("不等别的程序");
    std::optional<tarno::Result<void>> outcome;
    QElapsedTimer clock;
    clock.start();
    service.insertText(text, [&](const tarno::Result<void>& r) { outcome = r; });
    // The wait allows far more than the 2000 ms checked below, so a slow insertion is reported
    // with its measured time and does not end as a missing outcome.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 15000));
    const qint64 took = clock.elapsed();
    ticker.stop();
    EXPECT_TRUE(outcome->ok()) << outcome->error().message.toStdString();
    EXPECT_LT(took, 2000) << "the insertion waited on the stopped program";
    EXPECT_LT(longestGap, 1000) << "the GUI thread was held for " << longestGap << " ms";
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == text; }, 5000))
        << "the field holds: " << target.text().toStdString();

    ::kill(static_cast<pid_t>(owner.processId()), SIGKILL);
    ::kill(static_cast<pid_t>(owner.processId()), SIGCONT);
    // Waiting lets QProcess collect the exit, so its destructor does not meet a running process.
    owner.waitForFinished(5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.isInserting(); }, 5000));
}

} // namespace
