// The real program on the test desktop, push-to-talk driven from outside as a
// desktop's key binding drives it: `tarno --push-to-talk=press`, speech into
// the virtual microphone, `tarno --push-to-talk=release`; the dictation lands
// in another program's field and in terminals, each with its own paste keys,
// or goes out as the paste keys through the desktop portal's RemoteDesktop.
#include "DesktopTools.h"
#include "GnomeSession.h"
#include "KdeSession.h"
#include "MicFeed.h"
#include "NotifyLog.h"
#include "PasteTargetProcess.h"
#include "PortalShortcutsBackend.h"
#include "PrivateSessionBus.h"
#include "ProcessLines.h"
#include "RunningTarno.h"
#include "WaylandField.h"
#include "SwaySession.h"
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#ifndef TARNO_BINARY
#error "TARNO_BINARY names the program"
#endif
#ifndef TARNO_KDE_KEYS
#error "TARNO_KDE_KEYS names the tarno_test_kde_keys program"
#endif
#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using test::xdotool;

namespace {

// The whole start-up line for a binding to Alt+V, which is what the program asks for when
// writeDefaults adds no shortcut. Tests count it and expect exactly one.
const QString kBoundAltV = QStringLiteral(
    "✅ [tarnoApp] Wayland 会话：全局快捷键经桌面门户（GlobalShortcuts）绑定为 Alt+V，按键在系统设置中更改");

QString binary()
{
    return test::TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY));
}

// What one finished call of the program left behind. The code stays -1 when the process did not
// end in time or crashed, so a comparison with 0, 1 or 2 fails in those cases.
struct TarnoRun
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output streams. After ten seconds the process is
// killed, and the result keeps code -1 with empty texts. waitForFinished blocks without running
// the test's event loop, so handlers that depend on that loop run only after the call.
TarnoRun runTarno(const QStringList& arguments,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binary(), arguments);
    TarnoRun run;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // After a crash exitCode has no valid value, so the exit status is asked first.
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// The environment comes by value, so the caller's copy stays as it was. Only the long-running
// program gets the time factor this way; the short calls made through runTarno do not.
QProcessEnvironment withTimeScale(QProcessEnvironment env)
{
    env.insert(QStringLiteral("TARNO_TIME_SCALE"), QStringLiteral("0.2"));
    return env;
}

// The running program, its waits shortened, and its log.
class App : public test::RunningTarno
{
public:
    explicit App(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
        : RunningTarno(binary(), withTimeScale(env))
    {
    }
};

// A terminal whose shell hands every character it receives to a file at once.
class Terminal
{
public:
    Terminal(const QString& program, const QString& windowClass, const QString& dir)
        : m_file(dir + u'/' + windowClass + QStringLiteral(".typed")), m_class(windowClass)
    {
        // Turning off canonical mode matters: the terminal line would otherwise hold "hello world"
        // back until a line break, which a dictation does not send. Without echo the text appears
        // only in the file. The shell creates the file with the redirection, after stty has run,
        // so the file's existence also tells that the terminal is set up.
        const QString script = QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(m_file);
        if (program == u"xterm")
            m_process.start(program, {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        else // sakura parses its command line as a shell would
            m_process.start(program, {QStringLiteral("-x"), QStringLiteral("sh -c \"%1\"").arg(script)});
    }
    // Asks the terminal to end and kills it after three seconds, so that its window is gone before
    // the next case looks for its own.
    ~Terminal()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Activates the terminal's window once its shell runs.
    bool focus()
    {
        QString window;
        // Waits for two things: a visible window that can be activated, and the file, which shows
        // that stty has run. Text pasted before that could be echoed or held back as an unfinished
        // line.
        const bool found = QTest::qWaitFor(
            [&] {
                // xdotool prints one window id on each line, and the first is taken. The search
                // goes by process id, so a terminal of another test cannot match.
                window = QString::fromUtf8(test::runTool(QStringLiteral("xdotool"),
                                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--pid"),
                                                          QString::number(m_process.processId())})
                                               .output)
                             .section(u'\n', 0, 0)
                             .trimmed();
                return !window.isEmpty() && QFile::exists(m_file);
            },
            15000);
        return found && xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    // Reads the file afresh on every call, so it can be polled while the shell is still writing. A
    // file that cannot be opened counts as empty text.
    QString typed() const
    {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString windowClass() const { return m_class; }

private:
    QProcess m_process;
    QString m_file;
    QString m_class;
};

// A session bus of its own with a notification daemon and no desktop portal.
class BareSessionBus
{
public:
    // Runs python-dbusmock with its notification template as the notification service. The mock
    // writes the calls it receives to m_log, where notifyCalls looks for them. No portal is
    // started here, which is what the test that uses this bus needs.
    bool waitReady()
    {
        return m_bus.startService(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                                   QStringLiteral("notification_daemon"), QStringLiteral("-l"), m_log});
    }
    QString address() const { return m_bus.address(); }
    QStringList notifyCalls(const QString& text) const { return test::notifyCallsIn(m_log, text); }

private:
    // The order of these members counts: m_log is built from m_dir, and since members are
    // destroyed from the last to the first, the bus goes before the directory that its service
    // logs into.
    QTemporaryDir m_dir;
    QString m_log = m_dir.filePath(QStringLiteral("notify.log"));
    test::PrivateSessionBus m_bus;
};

// The voice-input history as stored, newest first.
QJsonArray storedHistory()
{
    // Finds the history by its content instead of by a file name: any file under the home
    // directory, hidden ones included, that is a JSON array, holds "hello world" and whose first
    // entry has a duration. The first match is returned. Before the first saved dictation there is
    // none and the array is empty.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // A cheap look at the bytes, so that only likely files are parsed. A file that cannot be
        // read gives empty bytes and is passed over here too.
        if (!bytes.startsWith('[') || !bytes.contains("\"hello world\""))
            continue;
        const QJsonArray items = QJsonDocument::fromJson(bytes).array();
        // The duration tells the history from another JSON array that happens to contain the same
        // words.
        if (!items.isEmpty() && items.first().toObject().contains(u"duration"))
            return items;
    }
    return {};
}

// Tests take this before a dictation and compare it with the newest entry afterwards. With no
// history yet it is a null value, which differs from every stored entry, so the first dictation is
// noticed as well.
QJsonValue newestHistoryEntry()
{
    const QJsonArray items = storedHistory();
    return items.isEmpty() ? QJsonValue() : items.first();
}

// Whether the history kept a newer entry than the `before` newest one, the
// dictation's text marked as not pasted.
bool historyKeptNotPasted(const QJsonValue& before)
{
    // While the newest entry still equals the earlier one, the new dictation has not been written,
    // so callers poll this function instead of asking once.
    const QJsonArray items = storedHistory();
    if (items.isEmpty() || items.first() == before)
        return false;
    const QJsonObject newest = items.first().toObject();
    // A missing "pasted" key does not pass as false: value() then returns an undefined value,
    // which is not equal to QJsonValue(false).
    return newest.value(u"text").toString() == u"hello world" && newest.value(u"pasted") == QJsonValue(false);
}

// Common ground of the tests in all four desktops. It prepares the speech model, the settings and
// one spoken sentence, and offers dictate and dictateThrough, which take a running program through
// one whole dictation. The fixtures for sway, GNOME and KDE derive from it, so a change to its
// set-up or its waits reaches their tests too.
class PushToTalkCommand : public ::testing::Test
{
protected:
    // Runs once for each suite. The GNOME and KDE fixtures hide it with a set-up of their own and
    // therefore call it by name; the sway fixture simply inherits it. The sentence is synthesised
    // here once and played again for each dictation.
    static void SetUpTestSuite()
    {
        test::installGeneratedSpeechModel(test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
        writeDefaults();
        s_speech = new QTemporaryDir;
        s_sentence = s_speech->filePath(QStringLiteral("sentence.wav"));
        ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), s_sentence,
                                                                 QStringLiteral("hello world")}));
    }
    static void TearDownTestSuite() { delete s_speech; }
    // Two tests write a shortcut of their own into the settings. Writing the plain settings after
    // each test keeps such a shortcut from reaching the next one.
    void TearDown() override { writeDefaults(); }

    // The settings of a user who dictates in English without polish; extra
    // holds more keys ("voiceInputShortcutKeyCode": 101, ...).
    static void writeDefaults(const QByteArray& extra = {})
    {
        const QString dir = QDir::homePath() + QStringLiteral("/.config/tarno");
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The extra text is put in just before the closing brace, so it has to begin with a comma,
        // as in ', "voiceInputShortcutKeyCode": 101'. With nothing extra the object closes after
        // the polish setting. Tests that need their own shortcut write it before they start the
        // program, because the shortcut is bound at start-up.
        f.write(R"({"hasCompletedOnboarding": true, "enableVoiceInput": true, "voiceInputLanguage": "en",
                    "enableAIOptimization": false)" + extra + "}");
    }

    // press, speech, release, each from its own process; then the dictation's end.
    void dictate(App& app, const QString& start = QStringLiteral("press"),
                 const QString& stop = QStringLiteral("release"),
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        // The requests can also both be "toggle", the first starting and the second ending the
        // dictation. The environment should be the one the running program was given, so that
        // command and program belong to the same session. An ASSERT inside one of these lambdas
        // leaves only that lambda, so after a failed press the wait for the recording still runs.
        dictateThrough(
            app, [&] { ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=") + start}, env).code, 0); },
            [&] { ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=") + stop}, env).code, 0); });
    }

    // The same with the press and the release given.
    void dictateThrough(App& app, const std::function<void()>& press, const std::function<void()>& release)
    {
        // The log keeps the lines of earlier dictations, so the count before the press is the mark
        // to pass. With one dictation already saved it is 1, and the last wait below ends when the
        // count reaches 2.
        const qsizetype done = app.count(QStringLiteral("已保存到历史记录"));
        press();
        // The recording has to run before the sentence is played, or the beginning of the sentence
        // would be missing from the dictation.
        ASSERT_TRUE(app.waitForLine(QStringLiteral("录音已开始"))) << app.log().toStdString();
        {
            // The feeder lives only in this block, so it has finished and is gone before the
            // release.
            test::Feeder feeder(s_sentence);
            ASSERT_TRUE(feeder.waitDone(30000));
        }
        QTest::qWait(200); // the sound server's latency
        release();
        // The line about the history marks the end of a dictation whether or not the text could be
        // pasted, which is why the tests without paste keys can use the same wait. It says nothing
        // about the target window, whose text the tests check on their own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.count(QStringLiteral("已保存到历史记录")) > done; }, 30000))
            << app.log().toStdString();
    }

    // Takes the root window of the X11 test desktop, so it shows nothing of the nested sway, GNOME
    // or KDE sessions, which take their own pictures. The result is not checked: a picture that
    // could not be taken fails no test.
    void screenshot(const QString& name)
    {
        test::runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 test::TestEnv::artifactsDir() + u'/' + name});
    }

    // Shared by the tests of a suite. The sentence's file lies inside the s_speech directory and
    // is removed with it.
    static inline QTemporaryDir* s_speech = nullptr;
    static inline QString s_sentence;
};

// No program is started here, so a correct request finds nobody to answer it and exits with 1. An
// unknown request gets 2 although no instance runs either, so the two failures can be told apart
// by the exit code, and its message repeats the argument.
TEST_F(PushToTalkCommand, HelpListsTheRequestsAndNoRunningInstanceIsAnError)
{
    const TarnoRun help = runTarno({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--push-to-talk=press", "--push-to-talk=release", "--push-to-talk=toggle"})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(option))) << help.out.toStdString();

    const TarnoRun alone = runTarno({QStringLiteral("--push-to-talk=press")});
    EXPECT_EQ(alone.code, 1);
    EXPECT_TRUE(alone.err.contains(QStringLiteral("没有正在运行的 tarno"))) << alone.err.toStdString();
    const TarnoRun wrong = runTarno({QStringLiteral("--push-to-talk=hold")});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("--push-to-talk=hold")));
}

// Runs on the X11 test desktop with one program for all four dictations. The number in "[#1]"
// counts the dictations of that run: the field takes the first two, xterm the third and sakura the
// fourth.
TEST_F(PushToTalkCommand, DictatesIntoAFieldAndIntoTerminals)
{
    test::PasteTarget field;
    ASSERT_TRUE(field.waitReady());
    App app;
    ASSERT_TRUE(app.waitForLine(QStringLiteral("快捷键配置已更新（原因: initial setup）"))) << app.log().toStdString();
    // This line stands for the X11 way of sending keys. The Wayland tests look for the same words
    // and expect none.
    EXPECT_EQ(app.count(QStringLiteral("✅ [tarnoApp] 辅助功能权限已授权")), 1) << "an X11 session";

    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), field.window()}));
    // An activated window is not enough: the field itself has to report the keyboard focus, since
    // keys sent earlier are lost.
    ASSERT_TRUE(field.waitActive());
    dictate(app);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == u"hello world"; }, 10000))
        << "the field holds: " << field.text().toStdString() << "\n" << app.log().toStdString();
    // The log line names the method, the keys and the window, so it shows that the field was
    // recognised as an ordinary window and got Ctrl+V, not a terminal's keys.
    EXPECT_EQ(app.count(QStringLiteral("✅ [#1] 文本已插入（XTest，Ctrl+V，窗口 voice_paste_target）")), 1)
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("✅ [tarnoApp] 文本已插入")), 1);

    // A release with no dictation running changes nothing; toggle starts one
    // and ends it.
    ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=release")}).code, 0);
    dictate(app, QStringLiteral("toggle"), QStringLiteral("toggle"));
    // The field holds the sentence exactly twice, which also shows that the lone release before
    // the toggles added no text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == u"hello worldhello world"; }, 10000))
        << "the field holds: " << field.text().toStdString();

    QTemporaryDir dir;
    // The window class serves twice: it names the file the terminal writes to, and it is the
    // window name expected in the log next to the keys that this terminal needs.
    struct Case
    {
        const char* program;
        const char* windowClass;
        const char* keys;
    };
    // Two dictations have gone into the field, and the loop counts up before it compares, so xterm
    // is expected as #3 and sakura as #4.
    int n = 2;
    for (const Case c : {Case{"xterm", "XTerm", "Shift+Insert"}, Case{"sakura", "Sakura", "Ctrl+Shift+V"}}) {
        SCOPED_TRACE(c.program);
        Terminal terminal(QString::fromLatin1(c.program), QString::fromLatin1(c.windowClass), dir.path());
        ASSERT_TRUE(terminal.focus());
        dictate(app);
        ++n;
        EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.typed() == u"hello world"; }, 10000))
            << "the terminal got: " << terminal.typed().toStdString() << "\n" << app.log().toStdString();
        EXPECT_EQ(app.count(QStringLiteral("✅ [#%1] 文本已插入（XTest，%2，窗口 %3）")
                                .arg(n)
                                .arg(QString::fromLatin1(c.keys), QString::fromLatin1(c.windowClass))),
                  1)
            << app.log().toStdString();
        screenshot(QStringLiteral("dictation-into-%1.png").arg(QString::fromLatin1(c.program)));
    }
}

using test::WaylandField;

// How often the sway, GNOME and KDE editor tests repeat a dictation. Later paste numbers are
// worked out from it, such as 5 + 1 = 6 for foot, so they follow when it changes.
constexpr int kDictationsInARow = 5;

// Sets the session's clipboard to text through the compositor, as another
// program would.
bool copyToClipboard(const QProcessEnvironment& env, const QString& text)
{
    // wl-copy leaves a process in the background that serves the text and returns itself, so its
    // normal exit means that the clipboard has been handed over. The environment decides which
    // compositor's clipboard is set.
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral("wl-copy"), {text});
    return copy.waitForFinished(10000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

// Adds only the parameter; the set-up and the dictation helpers are inherited. Unlike the GNOME
// and KDE fixtures it holds no session, since the test starts a sway of its own for each value.
class PushToTalkOnSway : public PushToTalkCommand, public ::testing::WithParamInterface<bool>
{};

// tarno through XWayland (false) and on Qt's Wayland platform (true): the
// keys reach native Wayland windows through the compositor's virtual keyboard.
TEST_P(PushToTalkOnSway, DictatesIntoANativeWaylandFieldAndFoot)
{
    const bool qtWayland = GetParam();
    test::SwaySession sway;
    ASSERT_TRUE(sway.waitReady()) << sway.log().toStdString();
    // The program, its commands, the clipboard tool and the windows all get this environment or
    // one made from it, so that they meet in the same sway session.
    const QProcessEnvironment env = sway.environment(qtWayland);
    QTemporaryDir dir;
    WaylandField field(env, dir.path());
    ASSERT_TRUE(field.waitReady()) << sway.log().toStdString();
    // The control: the compositor types CJK text into the field.
    ASSERT_TRUE(sway.focus(QStringLiteral("gtk-entry")));
    {
        QProcess wtype;
        wtype.setProcessEnvironment(env);
        // wtype waits 200 ms before it types and 20 ms between the keys, which gives the field
        // time to take up the new keyboard. If this step fails, the trouble lies in the session or
        // the field and not in tarno, which is not running yet.
        wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("200"), QStringLiteral("-d"),
                                              QStringLiteral("20"), QStringLiteral("你好，世界")});
        ASSERT_TRUE(wtype.waitForFinished(10000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.text() == u"你好，世界"; }, 5000)) << field.text().toStdString();

    App app(env);
    // The fixture's desktop portal offers global shortcuts; the command
    // works beside them.
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [tarnoApp] Wayland 会话：粘贴按键经合成器的虚拟键盘"))) << app.log().toStdString();
    // The portal's binding is checked here only to show that it exists. The dictations below are
    // started by the command all the same.
    EXPECT_EQ(app.count(kBoundAltV), 1) << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("辅助功能权限已授权")), 0);

    // Five in a row, the clipboard holding other text before each, so that
    // an old paste cannot pass for a new one.
    QString expected = QStringLiteral("你好，世界");
    for (int n = 1; n <= kDictationsInARow; ++n) {
        SCOPED_TRACE(n);
        // Each round has its own marker. If the third paste came before the new text was on the
        // clipboard, the field would end in "marker 3" and the comparison would show it.
        ASSERT_TRUE(copyToClipboard(env, QStringLiteral("marker %1").arg(n)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sway.focus(QStringLiteral("gtk-entry")); }, 5000));
        dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
        // Pastes are added at the end of the field, so after round n it holds the CJK text
        // followed by n times the sentence. Comparing the whole text finds a lost paste as well as
        // a doubled one.
        expected += QStringLiteral("hello world");
        EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == expected; }, 10000))
            << "the field holds: " << field.text().toStdString() << "\n" << app.log().toStdString();
        // The program was started for this test and has done nothing but these rounds, so its own
        // number equals n.
        EXPECT_EQ(app.count(QStringLiteral("✅ [#%1] 文本已插入（Wayland 虚拟键盘，Ctrl+V，窗口 gtk-entry）").arg(n)), 1)
            << app.log().toStdString();
    }
    const QString platform = qtWayland ? QStringLiteral("qt-wayland") : QStringLiteral("xwayland");
    sway.screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/sway-field-%1.png").arg(platform));

    QProcess foot;
    foot.setProcessEnvironment(env);
    const QString typed = dir.filePath(QStringLiteral("foot.typed"));
    foot.start(QStringLiteral("foot"), {QStringLiteral("sh"), QStringLiteral("-c"),
                                        QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(typed)});
    // The file has to exist before the focus is asked for: it shows that foot's shell has finished
    // stty and that its input now goes to the file unbuffered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(typed) && sway.focus(QStringLiteral("foot")); }, 20000));
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    // Opens the file again on each poll, because cat keeps adding to it.
    auto footText = [&] {
        QFile f(typed);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return footText() == u"hello world"; }, 10000))
        << "foot got: " << footText().toStdString() << "\n" << app.log().toStdString();
    // foot follows the five dictations into the field, so its paste is #6, and as a terminal it
    // has to get Ctrl+Shift+V.
    EXPECT_EQ(app.count(QStringLiteral("✅ [#%1] 文本已插入（Wayland 虚拟键盘，Ctrl+Shift+V，窗口 foot）")
                            .arg(kDictationsInARow + 1)),
              1)
        << app.log().toStdString();
    sway.screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/sway-foot-%1.png").arg(platform));
    // cat would go on reading for as long as the terminal is open, so foot has to be ended from
    // here.
    foot.kill();
    foot.waitForFinished();

    // GTK 4 and Qt programs apply the virtual keyboard's keymap in their own
    // time too.
    WaylandField gtk4(env, dir.path(), true);
    ASSERT_TRUE(gtk4.waitReady()) << sway.log().toStdString();
    // This field is new and empty, so one dictation gives exactly one sentence. The marker again
    // makes a paste of old clipboard text visible.
    ASSERT_TRUE(copyToClipboard(env, QStringLiteral("marker gtk4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sway.focus(QStringLiteral("gtk4-entry")); }, 5000));
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gtk4.text() == u"hello world"; }, 10000))
        << "the GTK 4 field holds: " << gtk4.text().toStdString() << "\n" << app.log().toStdString();
    QProcessEnvironment qtEnv = env;
    // The field has to be a native Wayland window in both runs, so the platform is set here
    // whatever tarno itself runs on.
    qtEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    test::PasteTarget qtField(qtEnv);
    ASSERT_TRUE(qtField.waitReady());
    ASSERT_TRUE(copyToClipboard(env, QStringLiteral("marker qt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sway.focus(QStringLiteral("voice_paste_target")); }, 5000));
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    EXPECT_TRUE(QTest::qWaitFor([&] { return qtField.text() == u"hello world"; }, 10000))
        << "the Qt field holds: " << qtField.text().toStdString() << "\n" << app.log().toStdString();
}

// Bool() gives the values false and true. The function turns them into names for the results,
// which would otherwise end in the plain index 0 or 1.
INSTANTIATE_TEST_SUITE_P(Platforms, PushToTalkOnSway, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("QtWayland") : std::string("XWayland");
                         });

// The text is not lost where the session offers no way to type: a Wayland
// session whose compositor has no virtual keyboard (here: none at all).
TEST_F(PushToTalkCommand, WithoutPasteKeysTheTextStaysOnTheClipboardAndTheUserIsTold)
{
    // Nor a desktop portal on its session bus.
    BareSessionBus bus;
    ASSERT_TRUE(bus.waitReady());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Wayland in name only: no compositor listens on this socket name. The X11 display of the test
    // desktop is still in the environment, which is how the text can be read back with xclip
    // further down.
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-nobody"));
    // Moves the program and its commands to the bare bus, where they find a notification service
    // but no portal. With the fixture's bus the paste keys could go through RemoteDesktop and this
    // case would not arise.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    test::PasteTarget field;
    ASSERT_TRUE(field.waitReady());
    // The history outlives a single test and may already hold the same sentence. The entry and the
    // number of notices from before the dictation let the checks below look for exactly one
    // addition.
    const QJsonValue newest = newestHistoryEntry();
    const qsizetype notices = bus.notifyCalls(QStringLiteral("已复制到剪贴板，请按 Ctrl+V 粘贴")).size();
    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("⚠️ [tarnoApp] Wayland 会话：合成器不提供虚拟键盘，听写文本将留在剪贴板，需手动粘贴")))
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral(
                  "⚠️ [tarnoApp] Wayland 会话：桌面门户不提供全局快捷键，请在系统设置中为命令“tarno --push-to-talk=toggle”绑定快捷键")),
              1);
    EXPECT_EQ(app.count(QStringLiteral("辅助功能权限已授权")), 0);

    // The field gets the focus although no paste is expected: should keys be sent after all, the
    // text would land in it and the last check on the field would fail.
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), field.window()}));
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    EXPECT_TRUE(app.waitForLine(QStringLiteral("📋 [tarnoApp] 文本已留在剪贴板，已通知用户手动粘贴")))
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("文本已插入")), 0) << app.log().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bus.notifyCalls(QStringLiteral("已复制到剪贴板，请按 Ctrl+V 粘贴")).size() == notices + 1; },
        5000));
    const test::ToolRun clip = test::runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                                       QStringLiteral("clipboard")});
    // The clipboard must hold the sentence itself, because the notice tells the user to paste it
    // by hand.
    EXPECT_EQ(QString::fromUtf8(clip.output), QStringLiteral("hello world"));
    EXPECT_TRUE(field.text().isEmpty());

    // The history's debounced save.
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyKeptNotPasted(newest); }, 10000))
        << "the history keeps the text as not pasted";
}

// What the test desktop's RemoteDesktop backend was asked for this
// process, each call without the process id and the session handle:
// "Keycode keycode=29 state=1".
QStringList remoteDesktopCalls(qint64 pid)
{
    // The log is shared by all programs that talk to the backend, so lines are picked by the
    // process id in front. A log that cannot be opened gives an empty list, the same as no calls.
    QFile log(qEnvironmentVariable("TARNO_TEST_PORTAL_LOGS") + QStringLiteral("/remotedesktop.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList parts = line.split(u' ');
        if (parts.size() < 3 || parts[0] != QString::number(pid))
            continue;
        // The session handle in third place is removed first and the process id after it; the
        // other way round the handle would have moved to index 1. For example "4711 Keycode /s/1
        // keycode=29 state=1" becomes "Keycode keycode=29 state=1", and a CreateSession line with
        // nothing after its handle becomes just "CreateSession".
        parts.removeAt(2);
        parts.removeAt(0);
        calls << parts.join(u' ');
    }
    return calls;
}

// A Wayland session whose compositor offers no virtual keyboard (here: none
// at all), on the desktop fixture's session bus with its portal.
QProcessEnvironment withoutVirtualKeyboard()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-nobody"));
    return env;
}

// Reads the clipboard of the X11 test desktop, so it suits tests whose program runs there and not
// in a nested session. GNOME's tests ask their session instead.
QString clipboardText()
{
    return QString::fromUtf8(test::runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                                     QStringLiteral("clipboard")})
                                 .output);
}

// Linux key codes: 29 is the left Control key and 47 is V, with state 1 for down and 0 for up.
// Control goes down first and comes up last, so V is pressed and released while it is held.
const QStringList kControlV{QStringLiteral("Keycode keycode=29 state=1"), QStringLiteral("Keycode keycode=47 state=1"),
                            QStringLiteral("Keycode keycode=47 state=0"), QStringLiteral("Keycode keycode=29 state=0")};
// Debian's portal frontend has version 1 of the interface, which keeps no
// consent: it hands on neither a persist mode nor a restore token.
const QString kSelectKeyboard = QStringLiteral("SelectDevices types=1 persist_mode=- restore_token=-");

// Two dictations in one run of the program show that the portal session is opened by the first
// paste and then kept. The log has three calls for the session and four for the keys after the
// first dictation, seven in all, and only four more after the second.
TEST_F(PushToTalkCommand, WhereTheCompositorHasNoVirtualKeyboardThePasteKeysGoThroughTheDesktopPortal)
{
    const QProcessEnvironment env = withoutVirtualKeyboard();
    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [tarnoApp] Wayland 会话：粘贴按键经桌面门户的 RemoteDesktop 键盘发送")))
        << app.log().toStdString();
    EXPECT_EQ(app.count(kBoundAltV), 1) << app.log().toStdString();
    EXPECT_TRUE(remoteDesktopCalls(app.pid()).isEmpty()) << "the session opens with the first paste";

    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [#1] 文本已插入（RemoteDesktop 门户，Ctrl+V）")))
        << app.log().toStdString();
    // The order is part of what is tested: the keyboard is selected before Start, and no key is
    // sent before Start has been answered. Response 0 is the user's consent, and devices=1 is the
    // keyboard that was granted.
    const QStringList first =
        QStringList{QStringLiteral("CreateSession"), kSelectKeyboard, QStringLiteral("Start response=0 devices=1")} +
        kControlV;
    EXPECT_TRUE(QTest::qWaitFor([&] { return remoteDesktopCalls(app.pid()) == first; }, 5000))
        << remoteDesktopCalls(app.pid()).join(u'\n').toStdString();
    // The keys went out once the clipboard held the text.
    EXPECT_EQ(clipboardText(), QStringLiteral("hello world"));
    // Ctrl+V pastes whatever the clipboard holds at that moment, so the check of the clipboard has
    // to come before the keys. The test for at least 0 is needed because a negative position would
    // pass the comparisons that follow.
    const qsizetype verified = app.lineOf(QStringLiteral("✅ [#1] 剪贴板内容验证通过"));
    const qsizetype sent = app.lineOf(QStringLiteral("⌨️ [#1] 发送 Cmd+V..."));
    EXPECT_GE(verified, 0);
    EXPECT_LT(verified, sent);
    EXPECT_LT(sent, app.lineOf(QStringLiteral("✅ [#1] 文本已插入")));
    EXPECT_EQ(app.count(QStringLiteral("文本已留在剪贴板")), 0);

    // The session stays: the next dictation's keys go out without asking again.
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [#2] 文本已插入（RemoteDesktop 门户，Ctrl+V）")))
        << app.log().toStdString();
    // The expected list is the first one plus four key calls, so a second CreateSession or Start
    // would make the comparison fail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return remoteDesktopCalls(app.pid()) == first + kControlV; }, 5000))
        << remoteDesktopCalls(app.pid()).join(u'\n').toStdString();
}

TEST_F(PushToTalkCommand, WhenTheUserDeclinesTheDesktopsConsentTheTextStaysOnTheClipboard)
{
    const QProcessEnvironment env = withoutVirtualKeyboard();
    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("快捷键配置已更新（原因: initial setup）"))) << app.log().toStdString();
    {
        // The backend's list of programs to refuse, one process id on each line. It is appended
        // to, so earlier entries stay. The id is known only once the program runs, and writing it
        // now is early enough, because the session is not opened before the first paste.
        QFile declined(qEnvironmentVariable("TARNO_TEST_PORTAL_LOGS") + QStringLiteral("/remotedesktop.decline"));
        ASSERT_TRUE(declined.open(QIODevice::Append));
        declined.write(QByteArray::number(app.pid()) + '\n');
    }
    const QString notice = QStringLiteral("未获准发送粘贴按键：已复制到剪贴板，请按 Ctrl+V 粘贴");
    // Earlier tests on the same bus may have caused this notice too, so the check below looks for
    // one more than now.
    const qsizetype notices = test::notifyCalls(notice).size();
    const QJsonValue newest = newestHistoryEntry();

    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("📋 [tarnoApp] 文本已留在剪贴板，已通知用户手动粘贴")))
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("⚠️ [RemoteDesktop] 用户未允许通过桌面门户发送按键（response=1），文本留在剪贴板")), 1)
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("文本已插入")), 0) << app.log().toStdString();
    const QStringList calls = remoteDesktopCalls(app.pid());
    // Only the first three calls are compared, which leaves room for others after the refusal. The
    // next check then makes sure that no key was among them.
    EXPECT_EQ(calls.mid(0, 3),
              (QStringList{QStringLiteral("CreateSession"), kSelectKeyboard, QStringLiteral("Start response=1 devices=0")}))
        << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls.filter(QStringLiteral("Keycode")).isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::notifyCalls(notice).size() == notices + 1; }, 5000));
    EXPECT_EQ(clipboardText(), QStringLiteral("hello world"));
    // The sentence is kept in the history even though it was not pasted. The file is written with
    // a delay, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyKeptNotPasted(newest); }, 10000))
        << "the history keeps the text as not pasted";
}

// The desktop portal's global shortcut drives the dictation on sway: the
// user's shortcut bound as the preferred trigger, the desktop's key going
// down and up (Activated, Deactivated) as the press and the release, the
// text in the native field and in the history.
TEST_F(PushToTalkCommand, TheDesktopPortalsShortcutDictatesIntoANativeWaylandField)
{
    // Ctrl+Alt+F9, which no other test binds.
    writeDefaults(R"(, "voiceInputShortcutKeyCode": 101, "voiceInputShortcutModifiers": 786432)");
    // The shortcut from the settings above in the spelling the portal receives. The backend finds
    // sessions by this text, so a combination of its own keeps this test apart from the sessions
    // of others.
    const QString trigger = QStringLiteral("CTRL+ALT+F9");
    test::PortalShortcutsBackend backend;
    test::SwaySession sway;
    ASSERT_TRUE(sway.waitReady()) << sway.log().toStdString();
    const QProcessEnvironment env = sway.environment();
    QTemporaryDir dir;
    WaylandField field(env, dir.path());
    ASSERT_TRUE(field.waitReady()) << sway.log().toStdString();

    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral(
        "✅ [tarnoApp] Wayland 会话：全局快捷键经桌面门户（GlobalShortcuts）绑定为 Ctrl+Alt+F9，按键在系统设置中更改")))
        << app.log().toStdString() << "\n" << backend.lines().join(u'\n').toStdString();
    // Exactly one session asked for this trigger, so the key that is simulated below can reach
    // only this program.
    EXPECT_EQ(backend.bindSessions(trigger).size(), 1) << backend.lines().join(u'\n').toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return sway.focus(QStringLiteral("gtk-entry")); }, 5000));
    const QJsonValue before = newestHistoryEntry();
    // Here the desktop's signals take the place of the command. The backend returns how many
    // sessions it reached, so 1 means that the bound session got the signal and no other did.
    dictateThrough(
        app, [&] { ASSERT_EQ(test::PortalShortcutsBackend::activate(trigger), 1u); },
        [&] { ASSERT_EQ(test::PortalShortcutsBackend::deactivate(trigger), 1u); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == u"hello world"; }, 10000))
        << "the field holds: " << field.text().toStdString() << "\n" << app.log().toStdString();
    // One press in the log for one key held down: the dictation was started by the portal and not
    // by a command, since this test runs none.
    EXPECT_EQ(app.count(QStringLiteral("✅ [PortalShortcutMonitor] 桌面快捷键按下（Activated），触发 onShortcutPressed")), 1);
    EXPECT_EQ(app.count(QStringLiteral("✅ [#1] 文本已插入（Wayland 虚拟键盘，Ctrl+V，窗口 gtk-entry）")), 1)
        << app.log().toStdString();
    // The history is saved some time after the paste, so the newest entry is read again until it
    // differs from the one before. Comparing the text alone could match an older dictation of the
    // same sentence.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonValue newest = newestHistoryEntry();
            return newest != before && newest.toObject().value(u"text").toString() == u"hello world";
        },
        10000))
        << "the history keeps the dictation";
    sway.screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/sway-portal-shortcut.png"));
}

// Where the desktop says no or has no portal, the start-up check says so and
// the desktop's key binding of the command still drives the dictation.
TEST_F(PushToTalkCommand, WithoutTheDesktopsShortcutTheCommandStillWorksAndTheCheckSaysWhy)
{
    // Ctrl+Alt+F10 (key code 109), declined by the user.
    writeDefaults(R"(, "voiceInputShortcutKeyCode": 109, "voiceInputShortcutModifiers": 786432)");
    // The answer is tied to the trigger and has to be in place before the program starts, because
    // it binds its shortcut while starting. Answer 1 is the user's refusal.
    ASSERT_TRUE(test::PortalShortcutsBackend::setAnswer(QStringLiteral("CTRL+ALT+F10"), 1));
    // A session bus on which no service is started, so the program finds no portal there.
    test::PrivateSessionBus bus;
    const QString busWithoutPortal = bus.address();
    ASSERT_FALSE(busWithoutPortal.isEmpty());
    struct Case
    {
        const char* name;
        QString bus; // empty: the fixture's
        QString line;
    };
    const Case cases[] = {
        {"declined", QString(),
         QStringLiteral("⚠️ [tarnoApp] Wayland 会话：用户拒绝了桌面门户的全局快捷键，请在系统设置中为命令“tarno --push-to-talk=toggle”绑定快捷键")},
        {"no portal", busWithoutPortal,
         QStringLiteral("⚠️ [tarnoApp] Wayland 会话：桌面门户不提供全局快捷键，请在系统设置中为命令“tarno --push-to-talk=toggle”绑定快捷键")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-nobody"));
        // The refused case stays on the fixture's bus, where the prepared answer waits. Only the
        // other case is moved to the bus without a portal.
        if (!c.bus.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), c.bus);
        App app(env);
        ASSERT_TRUE(app.waitForLine(c.line)) << app.log().toStdString();
        EXPECT_EQ(app.count(QStringLiteral("全局快捷键经桌面门户")), 0);
        // No speech is played and the test only looks for the start and the stop of the recording.
        // dictate would not fit here, since it waits for a saved sentence.
        ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=press")}, env).code, 0);
        EXPECT_TRUE(app.waitForLine(QStringLiteral("录音已开始"))) << app.log().toStdString();
        ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=release")}, env).code, 0);
        EXPECT_TRUE(app.waitForLine(QStringLiteral("🎤 [tarnoApp] 停止录音..."))) << app.log().toStdString();
    }
}

// GNOME's own desktop, started once for these tests: gnome-shell with
// GNOME's portal, whose consent dialog the user answers with the keyboard.
class PushToTalkOnGnome : public PushToTalkCommand, public ::testing::WithParamInterface<bool>
{
protected:
    // The base set-up comes first, so settings and speech model are in place before the desktop
    // starts. Whether the desktop came up is only noted here; SetUp turns it into a failure.
    static void SetUpTestSuite()
    {
        PushToTalkCommand::SetUpTestSuite();
        s_gnome = new test::GnomeSession;
        s_ready = s_gnome->waitReady();
    }
    static void TearDownTestSuite()
    {
        delete s_gnome;
        s_gnome = nullptr;
        PushToTalkCommand::TearDownTestSuite();
    }
    // Without a working desktop each test fails here at once and shows the session's log, instead
    // of running into one timeout after another.
    void SetUp() override { ASSERT_TRUE(s_ready) << s_gnome->log().toStdString(); }

    // A dictation whose paste asks the desktop: the consent dialog is
    // answered once it shows, with key commands separated by commas.
    void dictateAnswering(App& app, const QProcessEnvironment& env, const QString& answer)
    {
        // The program may ask more than once in a run: in the test below a refusal is followed by
        // a second request. The dialog is therefore recognised by the count going up, from 0 to 1
        // and later from 1 to 2.
        const qsizetype asked = app.count(QStringLiteral("向桌面门户请求键盘"));
        // The dialog is answered inside the release step, so the wait for the saved dictation in
        // dictateThrough begins only after the user's answer.
        dictateThrough(
            app, [&] { ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=press")}, env).code, 0); },
            [&] {
                ASSERT_EQ(runTarno({QStringLiteral("--push-to-talk=release")}, env).code, 0);
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return app.count(QStringLiteral("向桌面门户请求键盘")) > asked; }, 20000))
                    << app.log().toStdString();
                QTest::qWait(1500); // the dialog opens and takes the keyboard
                s_gnome->screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/gnome-consent.png"));
                // Commands are sent one at a time, so "tap space,tap Tab" becomes two calls with a
                // pause between them. Sent faster, a key could arrive before the dialog has moved
                // its focus and act on the wrong button.
                for (const QString& key : answer.split(u',')) {
                    ASSERT_TRUE(s_gnome->keys(key));
                    QTest::qWait(100); // the dialog moves its focus
                }
            });
    }

    // The editor's text as saved with Ctrl+S (the editor ends it with a
    // line break).
    QString savedText(const QString& file)
    {
        // Saving is the way to read the editor's text: the key combination is typed, the editor
        // gets 300 ms to write, and the file is read. The texts in parentheses show up in a failed
        // check and tell keys that could not be sent from a file that is not there.
        if (!s_gnome->keys(QStringLiteral("press Control_L")) || !s_gnome->keys(QStringLiteral("tap s")) ||
            !s_gnome->keys(QStringLiteral("release Control_L")))
            return QStringLiteral("(no keys)");
        QTest::qWait(300);
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(not saved)");
    }

    static inline test::GnomeSession* s_gnome = nullptr;
    static inline bool s_ready = false;
};

// tarno on the session's default platform (XWayland under GNOME) and on
// Qt's Wayland platform: five dictations in a row land whole in GNOME's
// editor, the paste keys through GNOME's portal once the user allowed them.
TEST_P(PushToTalkOnGnome, FiveDictationsInARowLandInTheEditor)
{
    const bool qtWayland = GetParam();
    const QString platform = qtWayland ? QStringLiteral("qt-wayland") : QStringLiteral("default");
    const QProcessEnvironment env = s_gnome->environment(qtWayland);
    // The user opens the editor after tarno's window and types in it.
    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [tarnoApp] Wayland 会话：粘贴按键经桌面门户的 RemoteDesktop 键盘发送")))
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("辅助功能权限已授权")), 0);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.txt"));
    QProcess editor;
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.setProcessEnvironment(env);
    // With --standalone the editor is a process of its own and not a window of an instance already
    // running, so killing it at the end closes this window.
    editor.start(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone"), file});
    ASSERT_TRUE(editor.waitForStarted());
    // Typed until the editor, once it has the keyboard, saves what it got.
    QString typedText;
    const bool typed = QTest::qWaitFor(
        [&] {
            // Each round types one more x and saves again. How many arrive depends on when the
            // editor gets the keyboard, so the saved text is kept and used as the start of what is
            // expected later.
            typedText = s_gnome->keys(QStringLiteral("tap x")) ? savedText(file) : QString();
            return typedText.startsWith(u"x");
        },
        20000);
    s_gnome->screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/gnome-editor-start-%1.png").arg(platform));
    ASSERT_TRUE(typed) << "the editor has the keyboard\n" << QString::fromUtf8(editor.readAll()).toStdString();

    // Only the run on the default platform tries the refusal. It is one more dictation in that
    // run, which the paste number for the terminal takes into account at the end.
    if (!qtWayland) {
        // Refused: the text stays on the clipboard, and the user is told.
        const QJsonValue newest = newestHistoryEntry();
        dictateAnswering(app, env, QStringLiteral("tap Escape"));
        EXPECT_TRUE(app.waitForLine(QStringLiteral("📋 [tarnoApp] 文本已留在剪贴板，已通知用户手动粘贴")))
            << app.log().toStdString();
        EXPECT_EQ(app.count(QStringLiteral("文本已插入")), 0) << app.log().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return historyKeptNotPasted(newest); }, 10000));
        // The editor still holds just the typed text, so no part of the refused paste reached it.
        EXPECT_EQ(savedText(file), typedText);
    }

    // Drops the line break that the editor adds when saving: "xx" and a line break become "xx",
    // and the dictated text is then expected directly after it.
    QString expected = typedText.chopped(1);
    for (int n = 1; n <= kDictationsInARow; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(s_gnome->copyToClipboard(QStringLiteral("marker %1").arg(n)));
        // The desktop asks at the first allowed paste and the session then stays open, so the
        // later rounds go through plain dictate, which answers no dialog.
        if (n == 1)
            // Remote interaction on, then to the Share button past Cancel.
            dictateAnswering(app, env, QStringLiteral("tap space,tap Tab,tap Tab,tap Tab,tap space"));
        else
            dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
        expected += QStringLiteral("hello world");
        QString saved;
        // Each poll saves the file again and compares it with the line break put back. The last
        // text read is kept outside the lambda for the message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (saved = savedText(file)) == expected + u'\n'; }, 10000))
            << "the editor holds: " << saved.toStdString() << "\n" << app.log().toStdString();
    }
    // The log names no window here, because this desktop does not tell which one has the focus,
    // and the ordinary Ctrl+V is used. The refused dictation does not count, so the number is five
    // in both runs.
    EXPECT_EQ(app.count(QStringLiteral("文本已插入（RemoteDesktop 门户，Ctrl+V）")), kDictationsInARow)
        << app.log().toStdString();
    s_gnome->screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/gnome-editor-%1.png").arg(platform));
    editor.kill();
    editor.waitForFinished();

    // GNOME's terminal: the desktop does not say which window has the focus,
    // so the text arrives or the user is told it is on the clipboard.
    const QString terminalFile = dir.filePath(QStringLiteral("terminal.typed"));
    QProcess terminal;
    terminal.setProcessEnvironment(env);
    // The window belongs to GNOME's terminal server, not to this process. With --wait the process
    // stays until the command in the window has ended, which gives the test something to wait for
    // at the end.
    terminal.start(QStringLiteral("gnome-terminal"),
                   {QStringLiteral("--wait"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(terminalFile)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(terminalFile); }, 20000)) << "the terminal runs its shell";
    QTest::qWait(500); // its window takes the keyboard
    ASSERT_TRUE(s_gnome->copyToClipboard(QStringLiteral("marker terminal")));
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    auto terminalText = [&] {
        QFile f(terminalFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Three seconds are enough here because not arriving is allowed: without knowing the window
    // the program sends Ctrl+V, which a terminal need not take as a paste. The next condition
    // covers that case.
    const bool arrived = QTest::qWaitFor([&] { return terminalText() == u"hello world"; }, 3000);
    // The number follows from the dictations before: five in the editor make this one #6 on Qt's
    // Wayland platform, and with the refusal it is #7 on the default one. Being told counts only
    // if the clipboard really holds the sentence.
    const bool told = app.count(QStringLiteral("📋 [#%1] 桌面未告知焦点窗口，已提示用户文本也在剪贴板中")
                                    .arg(kDictationsInARow + (qtWayland ? 1 : 2))) == 1 &&
                      s_gnome->clipboardText() == u"hello world";
    EXPECT_TRUE(arrived || told) << "the terminal got: " << terminalText().toStdString() << "\n"
                                 << app.log().toStdString();
    s_gnome->screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/gnome-terminal-%1.png").arg(platform));
    // Its shell goes with an interrupt, and the window with it.
    EXPECT_TRUE(s_gnome->keys(QStringLiteral("press Control_L")) && s_gnome->keys(QStringLiteral("tap c")) &&
                s_gnome->keys(QStringLiteral("release Control_L")));
    // The interrupt ends cat and with it the command that --wait stays for, so the process ends by
    // itself here.
    terminal.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Platforms, PushToTalkOnGnome, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("QtWayland") : std::string("Default");
                         });

// KDE Plasma's own desktop, started once for these tests: KWin with KDE's
// portal, which asks no consent of a program outside a sandbox.
class PushToTalkOnKde : public PushToTalkCommand, public ::testing::WithParamInterface<bool>
{
protected:
    // As with GNOME, the base set-up runs first. The portal is started only if the session came
    // up, and one flag records both, which SetUp then checks before each test. The session is
    // given the path of the program that types the keys.
    static void SetUpTestSuite()
    {
        PushToTalkCommand::SetUpTestSuite();
        s_kde = new test::KdeSession(test::TestEnv::inBuildDir(QStringLiteral(TARNO_KDE_KEYS)));
        s_ready = s_kde->waitReady() && s_kde->startPortal();
    }
    static void TearDownTestSuite()
    {
        delete s_kde;
        s_kde = nullptr;
        PushToTalkCommand::TearDownTestSuite();
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_kde->logs().toStdString(); }

    // Control held around one key (Linux key codes).
    static bool withControl(const QString& key)
    {
        // All four steps go out in one call, so nothing comes between them. With key "31" they are
        // 29 down, 31 down, 31 up, 29 up: Control is held for as long as the other key is pressed.
        return s_kde->keys({QStringLiteral("press"), QStringLiteral("29"), QStringLiteral("press"), key,
                            QStringLiteral("release"), key, QStringLiteral("release"), QStringLiteral("29")});
    }

    // The editor's text as saved with Ctrl+S.
    static QString savedText(const QString& file)
    {
        // 31 is the Linux key code of S. As in the GNOME tests, a text in parentheses stands for
        // keys that could not be sent or a file that cannot be read.
        if (!withControl(QStringLiteral("31")))
            return QStringLiteral("(no keys)");
        QTest::qWait(300);
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(not saved)");
    }

    static inline test::KdeSession* s_kde = nullptr;
    static inline bool s_ready = false;
};

// tarno on Qt's Wayland platform (what it runs on in a KDE Plasma session)
// and through XWayland: five dictations in a row land whole in kwrite.
TEST_P(PushToTalkOnKde, FiveDictationsInARowLandInKWrite)
{
    const bool qtWayland = GetParam();
    const QString platform = qtWayland ? QStringLiteral("qt-wayland") : QStringLiteral("xwayland");
    const QProcessEnvironment env = s_kde->environment(qtWayland);
    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [tarnoApp] Wayland 会话：粘贴按键经桌面门户的 RemoteDesktop 键盘发送")))
        << app.log().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.txt"));
    {
        // Leaves an empty file behind, so kwrite opens a file that exists and not a path with
        // nothing there.
        QFile seed(file);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    }
    QProcess editor;
    editor.setProcessChannelMode(QProcess::MergedChannels);
    // The editor gets the Wayland environment in both runs. Only tarno's own platform changes with
    // the parameter, so a difference between the runs comes from tarno.
    editor.setProcessEnvironment(s_kde->environment(true));
    editor.start(QStringLiteral("kwrite"), {file});
    // Typing may start only when KWin reports kwrite as the active window, or the keys would go
    // elsewhere. No answer from KWin counts as an empty name and the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s_kde->activeWindow().value_or(QString()).startsWith(u"org.kde.kwrite |"); }, 20000))
        << s_kde->activeWindow().value_or(QStringLiteral("(no answer)")).toStdString();
    // x (key code 45), typed until the editor saves it.
    QString typedText;
    const bool typed = QTest::qWaitFor(
        [&] {
            if (!s_kde->keys({QStringLiteral("press"), QStringLiteral("45"), QStringLiteral("release"),
                              QStringLiteral("45")}))
                return false;
            typedText = savedText(file);
            return typedText.startsWith(u"x");
        },
        20000);
    ASSERT_TRUE(typed) << "kwrite has the keyboard: " << typedText.toStdString() << "\n"
                       << QString::fromUtf8(editor.readAll()).toStdString();

    // The saved file may or may not end in a line break, so at most one is taken off here and both
    // forms are accepted below. From "xx" with a line break the first round expects "xxhello
    // world", with or without one.
    QString expected = typedText;
    if (expected.endsWith(u'\n'))
        expected.chop(1);
    for (int n = 1; n <= kDictationsInARow; ++n) {
        SCOPED_TRACE(n);
        // As on sway, a marker in the clipboard before each round keeps an old copy of the
        // sentence from passing for a new paste.
        ASSERT_TRUE(copyToClipboard(env, QStringLiteral("marker %1").arg(n)));
        dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
        expected += QStringLiteral("hello world");
        QString saved;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                saved = savedText(file);
                return saved == expected || saved == expected + u'\n';
            },
            10000))
            << "kwrite holds: " << saved.toStdString() << "\n" << app.log().toStdString();
    }
    // KWin told which window that was: the usual keys, and no notice.
    EXPECT_EQ(app.count(QStringLiteral("文本已插入（RemoteDesktop 门户，Ctrl+V，窗口 org.kde.kwrite）")),
              kDictationsInARow)
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("桌面未告知焦点窗口")), 0) << app.log().toStdString();
    editor.kill();
    editor.waitForFinished();
}

// KWin says the focused window is Konsole: it gets Ctrl+Shift+V, and the
// program running in it receives the text, not a literal ^V.
TEST_P(PushToTalkOnKde, KonsoleGetsItsOwnPasteKeys)
{
    const QProcessEnvironment env = s_kde->environment(GetParam());
    App app(env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("✅ [tarnoApp] Wayland 会话：粘贴按键经桌面门户的 RemoteDesktop 键盘发送")))
        << app.log().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("typed"));
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminal.setProcessEnvironment(s_kde->environment(true));
    // With --separate and --nofork the window belongs to the process started here. Otherwise it
    // could be handed to another one, which the kill at the end would not reach.
    terminal.start(QStringLiteral("konsole"),
                   {QStringLiteral("--separate"), QStringLiteral("--nofork"), QStringLiteral("-e"), QStringLiteral("sh"),
                    QStringLiteral("-c"), QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(file)});
    // Both conditions are needed: the file shows that the shell is past stty, and the active
    // window shows that the keys will reach Konsole.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFile::exists(file) &&
                   s_kde->activeWindow().value_or(QString()).startsWith(u"org.kde.konsole |");
        },
        20000))
        << s_kde->activeWindow().value_or(QStringLiteral("(no answer)")).toStdString();
    ASSERT_TRUE(copyToClipboard(env, QStringLiteral("marker")));
    dictate(app, QStringLiteral("press"), QStringLiteral("release"), env);
    QString typed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(file);
            typed = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            // The comparison is exact, so a control character that cat received from a plain
            // Ctrl+V would make it fail, as would a sentence that arrived only in part.
            return typed == u"hello world";
        },
        10000))
        << "the terminal got: " << typed.toStdString() << "\n" << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("✅ [#1] 文本已插入（RemoteDesktop 门户，Ctrl+Shift+V，窗口 org.kde.konsole）")), 1)
        << app.log().toStdString();
    EXPECT_EQ(app.count(QStringLiteral("桌面未告知焦点窗口")), 0) << app.log().toStdString();
    s_kde->screenshot(test::TestEnv::artifactsDir() + QStringLiteral("/dictation-into-konsole-%1.png")
                                                          .arg(GetParam() ? u"qt-wayland" : u"xwayland"));
    // cat never reaches the end of its input by itself, so the terminal is killed.
    terminal.kill();
    terminal.waitForFinished();
}

// Both KDE tests run with each value, which makes four runs on the one desktop started by the
// fixture.
INSTANTIATE_TEST_SUITE_P(Platforms, PushToTalkOnKde, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("QtWayland") : std::string("XWayland");
                         });

} // namespace
