// Runs the real program on the test desktop: start-up log, windows, hiding on
// close, reopening by a second launch and quitting from the tray menu.
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString tool(const QString& program, const QStringList& args, int timeoutMs = 5000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct Window
{
    QString id;
    QSize size;
};

// The windows the window manager shows for a process.
QList<Window> managedWindows(qint64 pid)
{
    QList<Window> out;
    for (const QString& row : tool(QStringLiteral("wmctrl"), {QStringLiteral("-lpG")}).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = row.simplified().split(u' ');
        if (f.size() >= 7 && f.at(2).toLongLong() == pid)
            out.append({QString::number(f.at(0).toULongLong(nullptr, 16)), QSize(f.at(5).toInt(), f.at(6).toInt())});
    }
    return out;
}

QStringList managedIds(qint64 pid)
{
    QStringList ids;
    for (const Window& w : managedWindows(pid))
        ids << w.id;
    return ids;
}

bool isDialog(const QString& id)
{
    return tool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
        .contains(QStringLiteral("DIALOG"));
}

QString windowName(const QString& id)
{
    return tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
}

// The tray host's panel; tarno's icon is the only one embedded in it.
QString trayPanelWindow()
{
    return tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^panel$")})
        .section(u'\n', 0, 0);
}

// The program's windows the X server shows, popups included.
QStringList visibleWindows(qint64 pid)
{
    return tool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(pid)})
        .split(u'\n', Qt::SkipEmptyParts);
}

QSize viewableSize(const QString& id)
{
    const QString info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto w = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
    const auto h = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
    if (!info.contains(QStringLiteral("IsViewable")) || !w.hasMatch() || !h.hasMatch())
        return {};
    return {w.captured(1).toInt(), h.captured(1).toInt()};
}

class App
{
public:
    App()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNO_TIME_SCALE"), QStringLiteral("0.2"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_buffer += m_process.readAllStandardOutput();
            qsizetype nl;
            while ((nl = m_buffer.indexOf('\n')) >= 0) {
                m_lines << QString::fromUtf8(m_buffer.left(nl));
                m_buffer.remove(0, nl + 1);
            }
        });
    }
    ~App()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void start() { m_process.start(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY)), {}); }
    QProcess& process() { return m_process; }
    const QStringList& lines() const { return m_lines; }

    bool waitForLine(const QString& fragment, int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return indexOf(fragment) >= 0; }, timeoutMs);
    }
    qsizetype indexOf(const QString& fragment) const
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).contains(fragment))
                return i;
        }
        return -1;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};

void seedDefaults()
{
    const QString dir = QDir::homePath() + QStringLiteral("/.config/tarno");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/defaults.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"hasCompletedOnboarding": true})");
}

TEST(AppLifecycleTest, StartsHidesReopensAndQuitsFromTheTray)
{
    seedDefaults();
    App app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("[tarnoApp] 语音输入已禁用（原因: initial setup）"))) << app.lines().join(u'\n').toStdString();

    // The start-up lines in their order (the microphone answer arrives on its
    // own, before the shortcut is set up).
    const QStringList ordered{
        QStringLiteral("📱 [AppDelegate] 应用启动完成，初始化状态栏"),
        QStringLiteral("🧹 [tarnoApp] 应用启动，清理可能遗留的工具条窗口"),
        QStringLiteral("🧹 [WaveformWindowManager] cleanup() 被调用，强制清理窗口"),
        QStringLiteral("ℹ️ [WaveformWindowManager] 窗口不存在，无需清理"),
        QStringLiteral("✅ [tarnoApp] 辅助功能权限已授权"),
        QStringLiteral("🔧 [tarnoApp] 开始设置全局快捷键"),
        QStringLiteral("🔧 [tarnoApp] 语音输入设置: enableVoiceInput=false, keyCode=9, modifiers=524288"),
        QStringLiteral("🔧 [tarnoApp] 设置快捷键回调函数"),
        QStringLiteral("ℹ️ [tarnoApp] 语音输入已禁用（原因: initial setup），停止快捷键监听"),
    };
    qsizetype previous = -1;
    for (const QString& line : ordered) {
        const qsizetype at = app.lines().indexOf(line);
        ASSERT_GT(at, previous) << line.toStdString() << "\n" << app.lines().join(u'\n').toStdString();
        previous = at;
    }
    const qsizetype mic = app.indexOf(QStringLiteral("🎤 [tarnoApp] 当前麦克风权限状态: "));
    ASSERT_GE(mic, 0);
    EXPECT_LT(mic, app.lines().indexOf(ordered.at(5)));

    // The main window, titled after the program; a permission alert may sit on it.
    const qint64 pid = app.process().processId();
    QString mainWindow;
    QSize mainSize;
    (void)QTest::qWaitFor([&] {
        for (const Window& w : managedWindows(pid)) {
            if (!isDialog(w.id) && w.size.width() >= 720) {
                mainWindow = w.id;
                mainSize = w.size;
            }
        }
        return !mainWindow.isEmpty();
    }, 5000);
    ASSERT_FALSE(mainWindow.isEmpty());
    EXPECT_EQ(windowName(mainWindow), QStringLiteral("tarno"));
    EXPECT_EQ(mainSize, QSize(800, 600));
    QTest::qWait(300);
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                    tarno::test::TestEnv::artifactsDir() + QStringLiteral("/app-started.png")});
    for (const QString& id : managedIds(pid)) {
        if (isDialog(id))
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return managedIds(pid) == QStringList{mainWindow}; }, 5000))
        << managedIds(pid).join(u' ').toStdString();

    // Closing the window hides it; the program keeps running.
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), mainWindow});
    ASSERT_TRUE(app.waitForLine(QStringLiteral("📱 [AppDelegate] 最后一个窗口关闭，隐藏窗口并保留在系统托盘")));
    QTest::qWait(300);
    EXPECT_EQ(app.process().state(), QProcess::Running);
    EXPECT_TRUE(managedIds(pid).isEmpty());

    // A second launch brings the same window back and leaves at once.
    QProcess second;
    second.start(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY)), {});
    // A loaded machine can take several seconds to start a second Qt process.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<Window> windows = managedWindows(pid);
        return windows.size() == 1 && windows.first().size == mainSize;
    }, 5000));

    // The tray menu's last entry quits, with the termination clean-up.
    const QString panel = trayPanelWindow();
    ASSERT_FALSE(panel.isEmpty()) << "no tray host";
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewableSize(panel).width() >= 16; }, 5000))
        << "the tray icon is not embedded";
    const QSize panelSize = viewableSize(panel);
    const QStringList before = visibleWindows(pid);
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), panel,
                                     QString::number(panelSize.width() / 2), QString::number(panelSize.height() / 2),
                                     QStringLiteral("click"), QStringLiteral("1")});
    // The menu is the window that comes up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList now = visibleWindows(pid);
            return std::any_of(now.begin(), now.end(), [&](const QString& id) { return !before.contains(id); });
        },
        5000))
        << "the tray menu did not open";
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(app.process().waitForFinished(30000)) << app.lines().join(u'\n').toStdString();
    QTest::qWait(50);
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    const qsizetype terminating = app.indexOf(QStringLiteral("🧹 [AppDelegate] 应用即将退出，清理资源"));
    ASSERT_GE(terminating, 0) << app.lines().join(u'\n').toStdString();
    EXPECT_GT(app.lines().lastIndexOf(QStringLiteral("🧹 [WaveformWindowManager] cleanup() 被调用，强制清理窗口")),
              terminating);
}

} // namespace
