// The real program from an empty HOME, tried as a new user would: the five
// wizard pages, the shortcut sheet, the full-size model from 127.0.0.1, a
// DashScope key into the keyring, then the settings sheet's tabs. Driven from
// outside: xdotool for the pointer and keys, the accessibility bus to find
// the controls.
#include "AccessibilityBus.h"
#include "DesktopTools.h"
#include "StreamingServer.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>


using tarno::test::AccessibilityBus;
using tarno::test::runTool;
using tarno::test::TestEnv;
using tarno::test::xdotool;

namespace {

// Bytes the test server sends and the finished file must have. It has to equal the size the
// program expects: the last test serves 1'000'000 bytes instead and gets a size mismatch.
constexpr qint64 kModelSize = 937'615'562;

// Runs the program as a child process, gathers what it prints and stops it when the test's scope
// ends. The output grows only when QProcess gets to emit readyRead, for example inside
// QTest::qWaitFor, so a check for a fresh log line has to poll.
class Program
{
public:
    Program()
    {
        // Starting from the test's own environment hands HOME on to the child, so defaultsPath()
        // and modelPath() here name the same files the program uses.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        // Puts standard error into the same stream, so searches of the output cover both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                         [this] { m_output += m_process.readAll(); });
    }
    ~Program()
    {
        // This also runs when an ASSERT leaves a test early, so the next case does not meet a
        // program still using the same HOME. It asks politely first, waits five seconds, then
        // kills.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }
    void start() { m_process.start(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY)), {}); }
    QProcess& process() { return m_process; }
    const QByteArray& output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The controls, by their accessible names, through tests/support/atspi.py.
struct Ui
{
    QString script = TestEnv::sourceDir() + QStringLiteral("/tests/support/atspi.py");
    QStringList lastError;

    // The timeout is in seconds and goes to the script, which does the waiting. The limit on the
    // tool itself is 15 seconds longer, so the script can give its own answer first: 10 becomes
    // 25000 ms, 240 becomes 255000 ms.
    tarno::test::ToolRun run(const QStringList& args, double timeout = 10)
    {
        QStringList all{script, QStringLiteral("--timeout"), QString::number(timeout)};
        all << args;
        return runTool(QStringLiteral("/usr/bin/python3"), all, int(timeout * 1000) + 15000);
    }
    // The script prints the box as four numbers with single spaces, x, y, width and height: "100
    // 200 80 30" becomes QRect(100, 200, 80, 30). A failed run or any other number of fields gives
    // nullopt. An empty role is left out of the arguments.
    std::optional<QRect> find(const QString& name, const QString& role = {}, double timeout = 10)
    {
        QStringList args{QStringLiteral("find"), name};
        if (!role.isEmpty())
            args << role;
        const auto r = run(args, timeout);
        if (!r.ok)
            return std::nullopt;
        const QList<QByteArray> f = r.output.trimmed().split(' ');
        if (f.size() != 4)
            return std::nullopt;
        return QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
    }
    bool exists(const QString& name, const QString& role = {}, double timeout = 10)
    {
        return find(name, role, timeout).has_value();
    }
    // Not the same as !exists(): that would sit out the whole timeout when the control is gone,
    // and would take a failed tool run for absence. Here a failed run returns false.
    bool absent(const QString& name, const QString& role = {}, double timeout = 10)
    {
        QStringList args{QStringLiteral("absent"), name};
        if (!role.isEmpty())
            args << role;
        return run(args, timeout).ok;
    }
    // The states come back as one line of words. checked() splits it at the spaces, so only the
    // whole word counts.
    QString states(const QString& name, const QString& role = {})
    {
        QStringList args{QStringLiteral("states"), name};
        if (!role.isEmpty())
            args << role;
        return QString::fromUtf8(run(args).output.trimmed());
    }
    // A real pointer click on the control's centre.
    bool click(const QString& name, const QString& role = {}, double timeout = 10)
    {
        const std::optional<QRect> box = find(name, role, timeout);
        // A control without an area has no point to click, so that is a failure and not a click at
        // some corner.
        if (!box || box->isEmpty())
            return false;
        // For a box at 100,200 of 80 by 30 the centre is 139,214. The short sleep lets the
        // pointer's arrival be handled before the press. True means the click was sent, not that
        // the control reacted, so callers go on to wait for a visible or stored effect.
        const QPoint c = box->center();
        return xdotool({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                        QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("1")});
    }
    QString dump() { return QString::fromUtf8(run({QStringLiteral("dump")}).output); }
    // An action of the control by name, as a screen reader does it ("Toggle").
    bool act(const QString& action, const QString& name, const QString& role = {})
    {
        // Goes through the accessibility bus without moving the pointer, so it exercises the
        // control's own action handler.
        QStringList args{QStringLiteral("do"), action, name};
        if (!role.isEmpty())
            args << role;
        return run(args).ok;
    }
    bool checked(const QString& name, const QString& role) { return states(name, role).split(u' ').contains(u"checked"); }
};

QString defaultsPath()
{
    return QDir::homePath() + QStringLiteral("/.config/tarno/defaults.json");
}

// Reads the file again on each call, because the running program rewrites it. A file that is
// missing or does not parse gives an empty object.
QJsonObject defaults()
{
    QFile f(defaultsPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Waits until the stored value satisfies the check (the store writes soon,
// not at once).
bool waitForDefault(const QString& key, const std::function<bool(const QJsonValue&)>& check, int ms = 5000)
{
    // A key not stored yet arrives as an undefined value, whose toString() is empty, toInt() 0 and
    // toBool() false. Checks for a set value then fail and the polling goes on. Events are handled
    // meanwhile, so the program's output is collected too.
    return QTest::qWaitFor([&] { return check(defaults().value(key)); }, ms);
}

void screenshot(const QString& name)
{
    QTest::qWait(400); // the page's fade
    // Takes the whole screen. The result is not looked at, so a picture that could not be taken
    // does not fail the test.
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       TestEnv::artifactsDir() + QStringLiteral("/settings-") + name +
                                           QStringLiteral(".png")});
}

bool typeText(const QString& text)
{
    // Sends the text to whatever has the focus, so the field must have been clicked first. The
    // delay is 20 ms between keys.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

bool key(const QString& combo)
{
    return xdotool({QStringLiteral("key"), combo});
}

QString secretLookup(const QString& uuid)
{
    // Looks the secret up by its server and user attributes, the user being the profile's id as
    // written in defaults.json. The text is returned untrimmed, so a comparison with the typed key
    // is exact.
    const auto r = runTool(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                                           QStringLiteral("com.tarno.ai"), QStringLiteral("user"), uuid});
    return QString::fromUtf8(r.output);
}

// Every piece of the key of this length or more.
bool holdsPartOf(const QByteArray& haystack, const QString& key, int piece = 6)
{
    // Slides a window over the key: with 19 characters and pieces of 6 it tries 14 of them,
    // "sk-e2e", "k-e2eQ" and so on. A longer leaked piece contains one of these. A key shorter
    // than the piece gives false.
    const QByteArray k = key.toUtf8();
    for (int i = 0; i + piece <= k.size(); ++i) {
        if (haystack.contains(k.mid(i, piece)))
            return true;
    }
    return false;
}

QString modelPath()
{
    return QDir::homePath() + QStringLiteral("/.local/share/tarno/Models/sensevoice-small/model.onnx");
}

// Declared ahead because freshHome() calls it before its definition.
bool writeModelByHand(qint64 size);

// The HOME of this test with only these settings and, when given, a model
// file of that many bytes put into the folder by hand.
// The model's own token table and statistics are in place: a model.onnx
// downloaded or copied beside them makes the set ready.
void placeModelsOwnFiles()
{
    // The folder comes first, since opening a file does not create its directories. The files are
    // created empty. An ASSERT in here returns from this function only; the calling test goes on.
    QDir().mkpath(QFileInfo(modelPath()).absolutePath());
    for (const char* name : {"tokens.json", "am.mvn"}) {
        QFile companion(QFileInfo(modelPath()).absolutePath() + u'/' + QLatin1StringView(name));
        ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
    }
}

void freshHome(const QByteArray& settings, std::optional<qint64> model = std::nullopt)
{
    // Call this before the program starts. The removal has to come before placeModelsOwnFiles()
    // and the optional model, since both write into the folder it deletes.
    QDir(QDir::homePath() + QStringLiteral("/.local/share/tarno/Models")).removeRecursively();
    QDir().mkpath(QFileInfo(defaultsPath()).absolutePath());
    QFile f(defaultsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(settings);
    f.close();
    placeModelsOwnFiles();
    if (model) {
        ASSERT_TRUE(writeModelByHand(*model));
    }
}

bool writeModelByHand(qint64 size)
{
    QDir().mkpath(QFileInfo(modelPath()).absolutePath());
    QFile f(modelPath());
    // Truncating and then resizing gives a file of exactly this many bytes, all zero, without
    // writing them out. The folder is made here as well because a test also calls this directly.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

// The last shortcut the program registered, from its log: "keyCode=9, modifiers=524288".
QString lastRegistration(const QByteArray& output)
{
    // Positions and lengths are in bytes, so the marker is converted to UTF-8 before the search.
    // After "开始监听快捷键: keyCode=11, modifiers=524288" and a newline, the result is "keyCode=11,
    // modifiers=524288". Before any registration it is empty, and a last line without its newline
    // is taken up to the end.
    const QByteArray marker = QStringLiteral("开始监听快捷键: ").toUtf8();
    const qsizetype at = output.lastIndexOf(marker);
    if (at < 0)
        return {};
    const qsizetype end = output.indexOf('\n', at);
    return QString::fromUtf8(output.mid(at + marker.size(), end < 0 ? -1 : end - at - marker.size())).trimmed();
}

// The bus and the helper are new for each test, but HOME is shared by the cases, so a test that
// needs a certain starting state has to set it up itself.
class FirstRunDesktopTest : public ::testing::Test
{
protected:
    AccessibilityBus bus;
    Ui ui;
};

TEST_F(FirstRunDesktopTest, ANewUserGoesThroughTheWizardAndTheSettingsSheet)
{
    ASSERT_TRUE(bus.waitUntilReady()) << "at-spi-bus-launcher did not come up";
    // Declared before the program so that it is destroyed after it: the server stays up for as
    // long as the program may be downloading.
    tarno::test::StreamingServer model(kModelSize);
    placeModelsOwnFiles();
    Program app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    // Collects the control tree and the program's output. It stands to the right of an assertion's
    // <<, which is evaluated only on failure, so passing checks do not pay for the dump.
    const auto fail = [&] { return (ui.dump() + u'\n' + QString::fromUtf8(app.output())).toStdString(); };

    // Page 1: the recognition language, six tiles.
    ASSERT_TRUE(ui.exists(QStringLiteral("英文"), QStringLiteral("check box"), 30)) << fail();
    screenshot(QStringLiteral("wizard-1-language"));
    // 中文 is the tile checked on a fresh start, so clicking it alone would prove little. Going to
    // "en" and back to "zh" shows that both clicks are stored.
    ASSERT_TRUE(ui.click(QStringLiteral("英文"), QStringLiteral("check box")));
    ASSERT_TRUE(waitForDefault(QStringLiteral("voiceInputLanguage"), [](const QJsonValue& v) { return v.toString() == u"en"; }))
        << QJsonDocument(defaults()).toJson().toStdString();
    ASSERT_TRUE(ui.click(QStringLiteral("中文"), QStringLiteral("check box")));
    ASSERT_TRUE(waitForDefault(QStringLiteral("voiceInputLanguage"), [](const QJsonValue& v) { return v.toString() == u"zh"; }));
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 2: the shortcut, recorded in the capture sheet.
    ASSERT_TRUE(ui.exists(QStringLiteral("设置快捷键"), QStringLiteral("push button"))) << fail();
    screenshot(QStringLiteral("wizard-2-shortcut"));
    ASSERT_TRUE(ui.click(QStringLiteral("设置快捷键"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("点击录制新快捷键"), QStringLiteral("push button"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("点击录制新快捷键"), QStringLiteral("push button")));
    // Gives the sheet time to begin recording; keys sent too early would not be captured.
    QTest::qWait(300);
    ASSERT_TRUE(key(QStringLiteral("alt+k")));
    screenshot(QStringLiteral("wizard-2-capture-sheet"));
    // The value is stored as soon as the combination is pressed, while the sheet is still open.
    // These tests expect 40 for K, 11 for B and 9 for V.
    ASSERT_TRUE(waitForDefault(QStringLiteral("voiceInputShortcutKeyCode"), [](const QJsonValue& v) { return v.toInt() == 40; }))
        << QJsonDocument(defaults()).toJson().toStdString() << fail();
    // 0x80000 is 524288, the modifiers figure that the registration line in the log shows for Alt.
    EXPECT_EQ(defaults().value(QStringLiteral("voiceInputShortcutModifiers")).toInteger(), 0x80000);
    EXPECT_TRUE(defaults().value(QStringLiteral("enableVoiceInput")).toBool());
    ASSERT_TRUE(ui.click(QStringLiteral("完成"), QStringLiteral("push button")));
    // Waiting for the sheet to go keeps the next click from landing on it instead of on the page's
    // button.
    ASSERT_TRUE(ui.absent(QStringLiteral("点击录制新快捷键"))) << "the sheet closes";
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 3: the model, from an address typed into the page.
    ASSERT_TRUE(ui.exists(QStringLiteral("修改地址"), QStringLiteral("push button"))) << fail();
    EXPECT_FALSE(ui.states(QStringLiteral("下一步"), QStringLiteral("push button")).contains(u"enabled"))
        << "next waits for the model";
    screenshot(QStringLiteral("wizard-3-model"));
    ASSERT_TRUE(ui.click(QStringLiteral("修改地址"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.click(QStringLiteral("下载地址"), QStringLiteral("text")));
    // Selects what the field already holds, so the typed address replaces it and is not added to
    // it.
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    const QString address = QStringLiteral("http://127.0.0.1:%1/models/model.onnx").arg(model.port());
    ASSERT_TRUE(typeText(address));
    ASSERT_TRUE(ui.click(QStringLiteral("保存"), QStringLiteral("push button")));
    // The new address must be in force before the download starts, or the program could ask the
    // old one.
    ASSERT_TRUE(waitForDefault(QStringLiteral("modelDownloadURL"), [&](const QJsonValue& v) { return v.toString() == address; }))
        << QJsonDocument(defaults()).toJson().toStdString();
    ASSERT_TRUE(ui.click(QStringLiteral("开始下载"), QStringLiteral("push button")));
    // Up to 240 seconds for 937'615'562 bytes, so the transfer must average about 3.9 MB a second,
    // with any checking of the file on top.
    ASSERT_TRUE(ui.exists(QStringLiteral("模型已就绪"), {}, 240)) << fail();
    screenshot(QStringLiteral("wizard-3-model-ready"));
    // The whole model came in a single request, with no retry or second start.
    EXPECT_EQ(model.requests(), 1);
    const QString modelPath = QDir::homePath() + QStringLiteral("/.local/share/tarno/Models/sensevoice-small/model.onnx");
    EXPECT_EQ(QFileInfo(modelPath).size(), kModelSize);
    EXPECT_TRUE(waitForDefault(QStringLiteral("isModelDownloaded"), [](const QJsonValue& v) { return v.toBool(); }));
    // Polled, because the button may become enabled a moment after the ready label appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.states(QStringLiteral("下一步"), QStringLiteral("push button")).contains(u"enabled"); }, 5000));
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 4: a DashScope key, into the keyring only.
    ASSERT_TRUE(ui.exists(QStringLiteral("跳过"), QStringLiteral("push button"))) << fail();
    screenshot(QStringLiteral("wizard-4-ai"));
    const QString apiKey = QStringLiteral("sk-e2eQ7vT3kZp9WmX4");
    QString uuid;
    // Finds the default DashScope profile in the stored list and compares its keyring entry with
    // the typed key. The id is also left in uuid for the messages and checks below. Until the list
    // is stored, each step yields an empty value, so uuid stays empty and the keyring is not
    // asked.
    const auto keyStored = [&] {
        const QJsonValue stored = defaults().value(QStringLiteral("aiServiceProfiles"));
        // Stored as data: base64 under "@data".
        const QJsonArray profiles =
            QJsonDocument::fromJson(QByteArray::fromBase64(stored[QStringLiteral("@data")].toString().toLatin1()))
                .array();
        for (const QJsonValue& p : profiles) {
            if (p[QStringLiteral("protocolType")].toString() == u"dashscope" && p[QStringLiteral("isDefault")].toBool())
                uuid = p[QStringLiteral("id")].toString();
        }
        return !uuid.isEmpty() && secretLookup(uuid) == apiKey;
    };
    // Keys typed while the page is still fading in can reach no field on a
    // loaded machine: a user would click the field again and retype.
    bool stored = false;
    for (int attempt = 0; attempt < 3 && !stored; ++attempt) {
        ASSERT_TRUE(ui.click(QStringLiteral("~API"), QStringLiteral("password text"))) << fail();
        // Selecting all makes a retry replace whatever part of the key an earlier attempt got into
        // the field.
        ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(typeText(apiKey));
        stored = QTest::qWaitFor(keyStored, 10000);
    }
    ASSERT_TRUE(stored)
        << "uuid " << uuid.toStdString() << " holds " << secretLookup(uuid).toStdString() << "\n"
        << QJsonDocument(defaults()).toJson().toStdString();
    // The id is stored in upper case, and the keyring lookup above succeeded with that same
    // spelling.
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_TRUE(ui.exists(QStringLiteral("完成"), QStringLiteral("push button"))) << "a usable key completes here";
    // With a usable key the wizard could be completed on this page. Skipping leads on to the
    // guide, the page still to be checked.
    ASSERT_TRUE(ui.click(QStringLiteral("跳过"), QStringLiteral("push button")));

    // Page 5: the guide, then complete.
    ASSERT_TRUE(ui.exists(QStringLiteral("完成"), QStringLiteral("push button"))) << fail();
    screenshot(QStringLiteral("wizard-5-guide"));
    ASSERT_TRUE(ui.click(QStringLiteral("完成"), QStringLiteral("push button")));
    ASSERT_TRUE(waitForDefault(QStringLiteral("hasCompletedOnboarding"), [](const QJsonValue& v) { return v.toBool(); }));
    ASSERT_TRUE(ui.exists(QStringLiteral("会议记录"), QStringLiteral("list item"), 10)) << "the sidebar" << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("设置"), QStringLiteral("push button"))) << "the toolbar" << fail();
    EXPECT_TRUE(ui.absent(QStringLiteral("跳过"), QStringLiteral("push button"))) << "the wizard has gone";
    screenshot(QStringLiteral("main-window"));

    {
        QFile file(defaultsPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Checked after the wizard has completed, so the writes of all its pages have had their
        // chance to put the key into the file.
        EXPECT_FALSE(holdsPartOf(file.readAll(), apiKey)) << "defaults.json holds no part of the key";
    }
    EXPECT_FALSE(holdsPartOf(app.output(), apiKey)) << "the log holds no part of the key";

    // The settings sheet: each tab's controls write their keys.
    ASSERT_TRUE(ui.click(QStringLiteral("设置"), QStringLiteral("push button"))) << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("启用语音输入"), QStringLiteral("check box"))) << "opens on the quick tab" << fail();
    screenshot(QStringLiteral("sheet-1-quick"));
    struct Control
    {
        const char16_t* tab;
        const char16_t* control;
        const char* key; // null: some key of the tab
    };
    // One switch for each of four tabs. The fifth tab, 数据与其他, has none here and is checked
    // separately after the loop.
    const Control controls[] = {
        {u"快速配置", u"启用语音输入", "enableVoiceInput"},
        {u"AI与模型", u"快速纠错（毫秒级，推荐）", nullptr},
        {u"会议与录音", u"检测到会议时自动开始录音", "enableAutoStartRecording"},
        {u"邮箱", u"显示附件", "emailShowAttachments"},
    };
    int shot = 1;
    for (const Control& c : controls) {
        const QString tab = QString::fromUtf16(c.tab);
        SCOPED_TRACE(tab.toStdString());
        ASSERT_TRUE(ui.click(tab, QStringLiteral("check box"))) << fail(); // the sidebar has a "邮箱" too
        ASSERT_TRUE(ui.exists(QString::fromUtf16(c.control), QStringLiteral("check box"))) << fail();
        screenshot(QStringLiteral("sheet-%1").arg(shot++));
        // Taken just before the click, so the test needs no knowledge of how a switch starts out.
        // For example, enableVoiceInput was true after the shortcut was recorded, so this click
        // turns it off. A key that was absent before and is written now counts as a change too.
        const QJsonObject before = defaults();
        ASSERT_TRUE(ui.click(QString::fromUtf16(c.control), QStringLiteral("check box")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return defaults() != before; }, 5000)) << "the switch wrote nothing";
        if (c.key) {
            const QString key = QString::fromLatin1(c.key);
            EXPECT_NE(defaults().value(key), before.value(key)) << c.key;
        }
    }
    ASSERT_TRUE(ui.click(QStringLiteral("数据与其他"), QStringLiteral("check box"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("关于"))) << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("~tarno"), QStringLiteral("label"))) << fail();
    screenshot(QStringLiteral("sheet-5-about"));
    // Return closes the about view only; the sheet behind it stays open on its tab.
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(ui.exists(QStringLiteral("关于"))) << "back on the data tab" << fail();
    screenshot(QStringLiteral("sheet-5-data"));

    // Done closes it; it opens again on the quick tab; Return closes it.
    ASSERT_TRUE(ui.click(QStringLiteral("完成"), QStringLiteral("push button")));
    // The tab's label exists only while the sheet is shown, so its absence tells that the sheet
    // has closed.
    ASSERT_TRUE(ui.absent(QStringLiteral("数据与其他"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("设置"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("启用语音输入"), QStringLiteral("check box"))) << fail();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(ui.absent(QStringLiteral("快速配置"))) << fail();
}

// A user who completed the wizard without the model: the voice page's banner
// opens the wizard as a sheet, and its model page downloads for real.
TEST_F(FirstRunDesktopTest, TheModelMissingBannerLeadsToARealDownload)
{
    ASSERT_TRUE(bus.waitUntilReady()) << "at-spi-bus-launcher did not come up";
    // Whatever an earlier case of this HOME left.
    QDir(QDir::homePath() + QStringLiteral("/.local/share/tarno/Models")).removeRecursively();
    placeModelsOwnFiles();
    {
        // The inner block closes the file, and so flushes it, before the program starts and reads
        // it.
        QDir().mkpath(QFileInfo(defaultsPath()).absolutePath());
        QFile f(defaultsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"hasCompletedOnboarding": true})");
    }
    tarno::test::StreamingServer model(kModelSize);
    Program app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    const auto fail = [&] { return (ui.dump() + u'\n' + QString::fromUtf8(app.output())).toStdString(); };

    ASSERT_TRUE(ui.exists(QStringLiteral("语音模型未下载"), {}, 30)) << fail();
    screenshot(QStringLiteral("banner"));
    ASSERT_TRUE(ui.click(QStringLiteral("语音模型未下载")));
    ASSERT_TRUE(ui.exists(QStringLiteral("中文"), QStringLiteral("check box"))) << "the wizard, from its first page" << fail();
    // Nothing is chosen on this page or the next: neither the language nor the shortcut holds the
    // wizard back, unlike the model page.
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("设置快捷键"), QStringLiteral("push button"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.click(QStringLiteral("修改地址"), QStringLiteral("push button"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("下载地址"), QStringLiteral("text")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    const QString address = QStringLiteral("http://127.0.0.1:%1/model.onnx").arg(model.port());
    ASSERT_TRUE(typeText(address));
    ASSERT_TRUE(ui.click(QStringLiteral("保存"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.click(QStringLiteral("开始下载"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("模型已就绪"), {}, 240)) << fail();
    EXPECT_EQ(model.requests(), 1);
    EXPECT_EQ(QFileInfo(QDir::homePath() + QStringLiteral("/.local/share/tarno/Models/sensevoice-small/model.onnx")).size(),
              kModelSize);
    EXPECT_TRUE(waitForDefault(QStringLiteral("isModelDownloaded"), [](const QJsonValue& v) { return v.toBool(); }));
}

// A screen reader's user: the tiles and the tabs answer to their toggle
// action as to a click; the capture sheet's cancel keeps a recording;
// a model put into the folder by hand lets the wizard go on without a
// download.
TEST_F(FirstRunDesktopTest, ToggleActionsCancelAndAModelAlreadyInPlace)
{
    ASSERT_TRUE(bus.waitUntilReady()) << "at-spi-bus-launcher did not come up";
    // A model of 4096 bytes is enough to count as present, so a file placed by hand is not held to
    // the size a download must have. No shortcut or language is given, so the program's own
    // defaults, Alt+V and 中文, are what the test meets first.
    freshHome(R"({"enableVoiceInput": true})", 4096);
    Program app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    const auto fail = [&] { return (ui.dump() + u'\n' + QString::fromUtf8(app.output())).toStdString(); };

    // Page 1: "Toggle" on 粤语 stores it, and it alone stays checked.
    ASSERT_TRUE(ui.exists(QStringLiteral("粤语"), QStringLiteral("check box"), 30)) << fail();
    ASSERT_TRUE(ui.checked(QStringLiteral("中文"), QStringLiteral("check box")));
    ASSERT_TRUE(ui.act(QStringLiteral("Toggle"), QStringLiteral("粤语"), QStringLiteral("check box"))) << fail();
    ASSERT_TRUE(waitForDefault(QStringLiteral("voiceInputLanguage"), [](const QJsonValue& v) { return v.toString() == u"yue"; }))
        << QJsonDocument(defaults()).toJson().toStdString();
    EXPECT_TRUE(ui.checked(QStringLiteral("粤语"), QStringLiteral("check box")));
    // The five other tiles of the page: they behave as an exclusive choice although their role is
    // check box.
    for (const char16_t* other : {u"自动检测", u"中文", u"英文", u"日文", u"韩文"})
        EXPECT_FALSE(ui.checked(QString::fromUtf16(other), QStringLiteral("check box"))) << QString::fromUtf16(other).toStdString();
    // Toggling the checked tile leaves it checked.
    ASSERT_TRUE(ui.act(QStringLiteral("Toggle"), QStringLiteral("粤语"), QStringLiteral("check box")));
    EXPECT_TRUE(ui.checked(QStringLiteral("粤语"), QStringLiteral("check box")));
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 2: the shortcut in its Linux form; cancel keeps the new one.
    ASSERT_TRUE(ui.exists(QStringLiteral("Alt+V"), QStringLiteral("label"))) << fail();
    // The registration is read from the log, which shows that the shortcut is in force and not
    // merely displayed. It is polled because the line reaches the test through the output pipe.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastRegistration(app.output()) == u"keyCode=9, modifiers=524288"; }, 5000))
        << lastRegistration(app.output()).toStdString();
    ASSERT_TRUE(ui.click(QStringLiteral("设置快捷键"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.click(QStringLiteral("点击录制新快捷键"), QStringLiteral("push button"))) << fail();
    QTest::qWait(300);
    ASSERT_TRUE(key(QStringLiteral("alt+b")));
    ASSERT_TRUE(waitForDefault(QStringLiteral("voiceInputShortcutKeyCode"), [](const QJsonValue& v) { return v.toInt() == 11; }))
        << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("Alt+B"), QStringLiteral("label"))) << fail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastRegistration(app.output()) == u"keyCode=11, modifiers=524288"; }, 5000))
        << "Alt+B in force while the sheet is open";
    ASSERT_TRUE(ui.click(QStringLiteral("取消"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.absent(QStringLiteral("点击录制新快捷键"))) << "the sheet closes";
    // The value is already 11, so polling for it would succeed at once. A fixed pause gives a
    // wrongly restored shortcut time to reach the file before it is read.
    QTest::qWait(300);
    EXPECT_EQ(defaults().value(QStringLiteral("voiceInputShortcutKeyCode")).toInt(), 11)
        << QJsonDocument(defaults()).toJson().toStdString();
    EXPECT_EQ(defaults().value(QStringLiteral("voiceInputShortcutModifiers")).toInteger(), 0x80000);
    EXPECT_TRUE(defaults().value(QStringLiteral("enableVoiceInput")).toBool());
    // Being the last registration in the log, this also shows that cancel did not go back to Alt+V
    // afterwards.
    EXPECT_EQ(lastRegistration(app.output()), u"keyCode=11, modifiers=524288") << "Alt+B still in force";
    EXPECT_TRUE(ui.exists(QStringLiteral("Alt+B"), QStringLiteral("label"))) << fail();
    screenshot(QStringLiteral("wizard-2-after-cancel"));
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 3: the model is there; next goes on without a download.
    ASSERT_TRUE(ui.exists(QStringLiteral("模型已就绪"), {}, 10)) << fail();
    EXPECT_TRUE(ui.absent(QStringLiteral("开始下载"), QStringLiteral("push button")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.states(QStringLiteral("下一步"), QStringLiteral("push button")).contains(u"enabled"); }, 5000))
        << fail();
    screenshot(QStringLiteral("wizard-3-model-in-place"));
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("跳过"), QStringLiteral("push button"))) << fail();
    // The flag is set for a model that was found in place as well, without any download in this
    // run.
    EXPECT_TRUE(waitForDefault(QStringLiteral("isModelDownloaded"), [](const QJsonValue& v) { return v.toBool(); }));
    EXPECT_EQ(QFileInfo(modelPath()).size(), 4096) << "the model put there by hand stays";
    ASSERT_TRUE(ui.click(QStringLiteral("跳过"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("Alt+B"), QStringLiteral("label"))) << "the guide" << fail();
    screenshot(QStringLiteral("wizard-5-guide-linux-keys"));
    ASSERT_TRUE(ui.click(QStringLiteral("完成"), QStringLiteral("push button")));

    // The settings sheet: "Toggle" on a tab shows that tab.
    ASSERT_TRUE(ui.click(QStringLiteral("设置"), QStringLiteral("push button"), 10)) << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("启用语音输入"), QStringLiteral("check box"))) << fail();
    // The role is needed here: the main window's sidebar also has an entry named 邮箱, but as a list
    // item.
    ASSERT_TRUE(ui.act(QStringLiteral("Toggle"), QStringLiteral("邮箱"), QStringLiteral("check box"))) << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("显示附件"), QStringLiteral("check box"))) << fail();
    EXPECT_TRUE(ui.checked(QStringLiteral("邮箱"), QStringLiteral("check box")));
    EXPECT_FALSE(ui.checked(QStringLiteral("快速配置"), QStringLiteral("check box")));
    ASSERT_TRUE(ui.act(QStringLiteral("Toggle"), QStringLiteral("快速配置"), QStringLiteral("check box")));
    ASSERT_TRUE(ui.exists(QStringLiteral("启用语音输入"), QStringLiteral("check box"))) << fail();
    EXPECT_TRUE(ui.exists(QStringLiteral("当前快捷键：Alt+B"), QStringLiteral("label"))) << fail();
    screenshot(QStringLiteral("sheet-1-quick-linux-keys"));
}

// A download that fails says "下载失败" once; a model the user then puts
// into the folder is noticed and left as it is.
TEST_F(FirstRunDesktopTest, AFailedDownloadSaysSoOnceAndAModelPutThereByHandStays)
{
    ASSERT_TRUE(bus.waitUntilReady()) << "at-spi-bus-launcher did not come up";
    // A server that works but sends 1'000'000 bytes, so the transfer itself succeeds and the
    // failure comes from the size check.
    tarno::test::StreamingServer wrongSize(1'000'000);
    const QString address = QStringLiteral("http://127.0.0.1:%1/model.onnx").arg(wrongSize.port());
    // The address is in the settings before the start, so this test needs no typing on the model
    // page; the page shows it as a label.
    freshHome(QStringLiteral(R"({"modelDownloadURL": "%1"})").arg(address).toUtf8());
    Program app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    const auto fail = [&] { return (ui.dump() + u'\n' + QString::fromUtf8(app.output())).toStdString(); };

    ASSERT_TRUE(ui.exists(QStringLiteral("中文"), QStringLiteral("check box"), 30)) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("设置快捷键"), QStringLiteral("push button"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(address, QStringLiteral("label"))) << fail();
    ASSERT_TRUE(ui.click(QStringLiteral("开始下载"), QStringLiteral("push button"))) << fail();
    ASSERT_TRUE(ui.exists(QStringLiteral("~文件大小不匹配"), QStringLiteral("label"), 30)) << fail();
    // The name given with "~" is found inside a longer label, so the full text is fetched here to
    // check how it begins and that the failure wording is not doubled.
    const QString line = QString::fromUtf8(
        ui.run({QStringLiteral("text"), QStringLiteral("~文件大小不匹配"), QStringLiteral("label")}).output.trimmed());
    EXPECT_TRUE(line.startsWith(u"下载失败：文件大小不匹配")) << line.toStdString();
    EXPECT_EQ(line.count(u"下载失败"), 1) << line.toStdString();
    {
        // In view above the button bar, not below the fold.
        const std::optional<QRect> shown = ui.find(QStringLiteral("~文件大小不匹配"), QStringLiteral("label"));
        const std::optional<QRect> next = ui.find(QStringLiteral("下一步"), QStringLiteral("push button"));
        ASSERT_TRUE(shown && next);
        // bottom() is the last row inside the box, y + height - 1. A message at y 400 with height
        // 20 ends at 419, so the button has to start at 428 or lower.
        EXPECT_LT(shown->bottom(), next->top() - 8) << shown->y() << " " << next->y();
    }
    screenshot(QStringLiteral("wizard-3-failed"));
    // A rejected download must leave nothing under the final name, or the next check would take it
    // for a model.
    EXPECT_FALSE(QFileInfo::exists(modelPath()));

    // Written while the program is running and the failed page is open: the ready label has to
    // follow within ten seconds without a click or a restart.
    ASSERT_TRUE(writeModelByHand(4096));
    ASSERT_TRUE(ui.exists(QStringLiteral("模型已就绪"), {}, 10)) << fail();
    EXPECT_TRUE(ui.absent(QStringLiteral("开始下载"), QStringLiteral("push button")));
    EXPECT_EQ(QFileInfo(modelPath()).size(), 4096) << "a model the download did not write stays";
    // Still the one request from the click: neither the failure nor the new file started another
    // download, which would have overwritten the user's model.
    EXPECT_EQ(wrongSize.requests(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.states(QStringLiteral("下一步"), QStringLiteral("push button")).contains(u"enabled"); }, 5000));
}

} // namespace
