// The real program from an empty HOME, tried as a new user would: the five
// wizard pages, the shortcut sheet, the full-size model from 127.0.0.1, a
// DashScope key into the keyring, then the settings sheet's tabs. Driven from
// outside: xdotool for the pointer and keys, the accessibility bus to find
// the controls.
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

#include <csignal>
#include <unistd.h>

using tarno::test::runTool;
using tarno::test::TestEnv;
using tarno::test::xdotool;

namespace {

constexpr qint64 kModelSize = 937'615'562;

// The accessibility bus of this test, started before the program and gone
// with the test.
class AccessibilityBus
{
public:
    AccessibilityBus()
    {
        m_process.setChildProcessModifier([] { ::setsid(); });
        m_process.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        m_process.waitForStarted();
    }
    ~AccessibilityBus()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(3000)) {
                ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
                m_process.waitForFinished(1000);
            }
        }
    }
    // Once the launcher owns its name on the session bus.
    bool waitUntilReady()
    {
        return QTest::qWaitFor(
            [] {
                const auto run = runTool(QStringLiteral("gdbus"),
                                         {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"),
                                          QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                                          QStringLiteral("org.a11y.Bus.GetAddress")},
                                         2000);
                return run.ok && run.output.contains("unix:");
            },
            10000);
    }

private:
    QProcess m_process;
};

class Program
{
public:
    Program()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_process,
                         [this] { m_output += m_process.readAll(); });
    }
    ~Program()
    {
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

    tarno::test::ToolRun run(const QStringList& args, double timeout = 10)
    {
        QStringList all{script, QStringLiteral("--timeout"), QString::number(timeout)};
        all << args;
        return runTool(QStringLiteral("/usr/bin/python3"), all, int(timeout * 1000) + 15000);
    }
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
    bool absent(const QString& name, const QString& role = {}, double timeout = 10)
    {
        QStringList args{QStringLiteral("absent"), name};
        if (!role.isEmpty())
            args << role;
        return run(args, timeout).ok;
    }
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
        if (!box || box->isEmpty())
            return false;
        const QPoint c = box->center();
        return xdotool({QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                        QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click"), QStringLiteral("1")});
    }
    QString dump() { return QString::fromUtf8(run({QStringLiteral("dump")}).output); }
};

QString defaultsPath()
{
    return QDir::homePath() + QStringLiteral("/.config/tarno/defaults.json");
}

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
    return QTest::qWaitFor([&] { return check(defaults().value(key)); }, ms);
}

void screenshot(const QString& name)
{
    QTest::qWait(400); // the page's fade
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       TestEnv::artifactsDir() + QStringLiteral("/settings-") + name +
                                           QStringLiteral(".png")});
}

bool typeText(const QString& text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

bool key(const QString& combo)
{
    return xdotool({QStringLiteral("key"), combo});
}

QString secretLookup(const QString& uuid)
{
    const auto r = runTool(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                                           QStringLiteral("com.tarno.ai"), QStringLiteral("user"), uuid});
    return QString::fromUtf8(r.output);
}

// Every piece of the key of this length or more.
bool holdsPartOf(const QByteArray& haystack, const QString& key, int piece = 6)
{
    const QByteArray k = key.toUtf8();
    for (int i = 0; i + piece <= k.size(); ++i) {
        if (haystack.contains(k.mid(i, piece)))
            return true;
    }
    return false;
}

class FirstRunDesktopTest : public ::testing::Test
{
protected:
    AccessibilityBus bus;
    Ui ui;
};

TEST_F(FirstRunDesktopTest, ANewUserGoesThroughTheWizardAndTheSettingsSheet)
{
    ASSERT_TRUE(bus.waitUntilReady()) << "at-spi-bus-launcher did not come up";
    tarno::test::StreamingServer model(kModelSize);
    Program app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    const auto fail = [&] { return (ui.dump() + u'\n' + QString::fromUtf8(app.output())).toStdString(); };

    // Page 1: the recognition language, six tiles.
    ASSERT_TRUE(ui.exists(QStringLiteral("英文"), QStringLiteral("check box"), 30)) << fail();
    screenshot(QStringLiteral("wizard-1-language"));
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
    QTest::qWait(300);
    ASSERT_TRUE(key(QStringLiteral("alt+k")));
    screenshot(QStringLiteral("wizard-2-capture-sheet"));
    ASSERT_TRUE(waitForDefault(QStringLiteral("voiceInputShortcutKeyCode"), [](const QJsonValue& v) { return v.toInt() == 40; }))
        << QJsonDocument(defaults()).toJson().toStdString() << fail();
    EXPECT_EQ(defaults().value(QStringLiteral("voiceInputShortcutModifiers")).toInteger(), 0x80000);
    EXPECT_TRUE(defaults().value(QStringLiteral("enableVoiceInput")).toBool());
    ASSERT_TRUE(ui.click(QStringLiteral("完成"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.absent(QStringLiteral("点击录制新快捷键"))) << "the sheet closes";
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 3: the model, from an address typed into the page.
    ASSERT_TRUE(ui.exists(QStringLiteral("修改地址"), QStringLiteral("push button"))) << fail();
    EXPECT_FALSE(ui.states(QStringLiteral("下一步"), QStringLiteral("push button")).contains(u"enabled"))
        << "next waits for the model";
    screenshot(QStringLiteral("wizard-3-model"));
    ASSERT_TRUE(ui.click(QStringLiteral("修改地址"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.click(QStringLiteral("下载地址"), QStringLiteral("text")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    const QString address = QStringLiteral("http://127.0.0.1:%1/models/model.onnx").arg(model.port());
    ASSERT_TRUE(typeText(address));
    ASSERT_TRUE(ui.click(QStringLiteral("保存"), QStringLiteral("push button")));
    ASSERT_TRUE(waitForDefault(QStringLiteral("modelDownloadURL"), [&](const QJsonValue& v) { return v.toString() == address; }))
        << QJsonDocument(defaults()).toJson().toStdString();
    ASSERT_TRUE(ui.click(QStringLiteral("开始下载"), QStringLiteral("push button")));
    ASSERT_TRUE(ui.exists(QStringLiteral("模型已就绪"), {}, 240)) << fail();
    screenshot(QStringLiteral("wizard-3-model-ready"));
    EXPECT_EQ(model.requests(), 1);
    const QString modelPath = QDir::homePath() + QStringLiteral("/.local/share/tarno/Models/sensevoice-small/model.onnx");
    EXPECT_EQ(QFileInfo(modelPath).size(), kModelSize);
    EXPECT_TRUE(waitForDefault(QStringLiteral("isModelDownloaded"), [](const QJsonValue& v) { return v.toBool(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.states(QStringLiteral("下一步"), QStringLiteral("push button")).contains(u"enabled"); }, 5000));
    ASSERT_TRUE(ui.click(QStringLiteral("下一步"), QStringLiteral("push button")));

    // Page 4: a DashScope key, into the keyring only.
    ASSERT_TRUE(ui.exists(QStringLiteral("跳过"), QStringLiteral("push button"))) << fail();
    screenshot(QStringLiteral("wizard-4-ai"));
    const QString apiKey = QStringLiteral("sk-e2eQ7vT3kZp9WmX4");
    QString uuid;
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
        ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(typeText(apiKey));
        stored = QTest::qWaitFor(keyStored, 10000);
    }
    ASSERT_TRUE(stored)
        << "uuid " << uuid.toStdString() << " holds " << secretLookup(uuid).toStdString() << "\n"
        << QJsonDocument(defaults()).toJson().toStdString();
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_TRUE(ui.exists(QStringLiteral("完成"), QStringLiteral("push button"))) << "a usable key completes here";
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
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(ui.exists(QStringLiteral("关于"))) << "back on the data tab" << fail();
    screenshot(QStringLiteral("sheet-5-data"));

    // Done closes it; it opens again on the quick tab; Return closes it.
    ASSERT_TRUE(ui.click(QStringLiteral("完成"), QStringLiteral("push button")));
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
    {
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

} // namespace
