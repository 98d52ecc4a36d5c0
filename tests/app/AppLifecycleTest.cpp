// Runs the real program on the test desktop: start-up log, windows, hiding on
// close, reopening by a second launch and quitting from the tray menu, by
// Ctrl+Q, and by closing the window on a display without a tray.
#include "ProcessLines.h"
#include "TestEnv.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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
    const QStringList& lines() const { return m_output.lines(); }

    bool waitForLine(const QString& fragment, int timeoutMs = 10000) { return m_output.waitFor(fragment, timeoutMs); }
    qsizetype indexOf(const QString& fragment) const { return m_output.indexOf(fragment); }

private:
    QProcess m_process;
    ::tarno::test::ProcessLines m_output{m_process};
};

void seedDefaults()
{
    const QString dir = QDir::homePath() + QStringLiteral("/.config/tarno");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/defaults.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"hasCompletedOnboarding": true})");
}

// The program's main window (not a permission alert), once the window
// manager shows it; the alerts are closed.
QString mainWindowOf(qint64 pid)
{
    QString mainWindow;
    (void)QTest::qWaitFor([&] {
        for (const Window& w : managedWindows(pid)) {
            if (!isDialog(w.id) && w.size.width() >= 720)
                mainWindow = w.id;
        }
        return !mainWindow.isEmpty();
    }, 5000);
    if (mainWindow.isEmpty())
        return {};
    for (const QString& id : managedIds(pid)) {
        if (isDialog(id))
            tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
    }
    if (!QTest::qWaitFor([&] { return managedIds(pid) == QStringList{mainWindow}; }, 5000))
        return {};
    return mainWindow;
}

// The main window's size as the program stored it in window-state.json.
QSize storedWindowSize()
{
    QFile f(QDir::homePath() + QStringLiteral("/.config/tarno/window-state.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray geometry = QByteArray::fromBase64(QJsonDocument::fromJson(f.readAll())
                                                           .object()
                                                           .value(QStringLiteral("mainWindowGeometry"))
                                                           .toObject()
                                                           .value(QStringLiteral("@data"))
                                                           .toString()
                                                           .toLatin1());
    // QWidget::saveGeometry: magic, version, frame geometry, normal geometry, …
    QDataStream in(geometry);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    in >> magic >> major >> minor >> frame >> normal;
    return in.status() == QDataStream::Ok ? normal.size() : QSize();
}

// Resizes the window through the window manager and waits for it.
bool resizeWindow(qint64 pid, const QString& id, QSize size)
{
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), id, QString::number(size.width()),
                                     QString::number(size.height())});
    return QTest::qWaitFor([&] {
        const QList<Window> windows = managedWindows(pid);
        return windows.size() == 1 && windows.first().size == size;
    }, 5000);
}

// Starts the program with no stored window place, waits for its start-up
// and resizes its main window to 900x650; the window's id, or none.
QString launchAndResize(App& app)
{
    seedDefaults();
    QFile::remove(QDir::homePath() + QStringLiteral("/.config/tarno/window-state.json"));
    app.start();
    if (!app.waitForLine(QStringLiteral("[tarnoApp] 语音输入已禁用（原因: initial setup）")))
        return {};
    const qint64 pid = app.process().processId();
    const QString mainWindow = mainWindowOf(pid);
    if (mainWindow.isEmpty() || !resizeWindow(pid, mainWindow, QSize(900, 650)))
        return {};
    return mainWindow;
}

// The program quit by itself, cleanly, with its termination clean-up.
void expectCleanQuit(App& app)
{
    ASSERT_TRUE(app.process().waitForFinished(30000)) << app.lines().join(u'\n').toStdString();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    const qsizetype terminating = app.indexOf(QStringLiteral("🧹 [AppDelegate] 应用即将退出，清理资源"));
    ASSERT_GE(terminating, 0) << app.lines().join(u'\n').toStdString();
    EXPECT_GT(app.lines().lastIndexOf(QStringLiteral("🧹 [WaveformWindowManager] cleanup() 被调用，强制清理窗口")),
              terminating);
}

TEST(AppLifecycleTest, StartsHidesReopensAndQuitsFromTheTray)
{
    seedDefaults();
    App app;
    app.start();
    ASSERT_TRUE(app.process().waitForStarted());
    ASSERT_TRUE(app.waitForLine(QStringLiteral("[tarnoApp] 语音输入已禁用（原因: initial setup）"))) << app.lines().join(u'\n').toStdString();

    // The start-up lines in their order. The microphone answer comes from the
    // sound server on its own time: it is there, wherever it falls.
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
    EXPECT_TRUE(app.waitForLine(QStringLiteral("🎤 [tarnoApp] 当前麦克风权限状态: ")));

    // The main window, titled after the program; a permission alert may sit on it.
    const qint64 pid = app.process().processId();
    QTest::qWait(300);
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                    tarno::test::TestEnv::artifactsDir() + QStringLiteral("/app-started.png")});
    const QString mainWindow = mainWindowOf(pid);
    ASSERT_FALSE(mainWindow.isEmpty()) << managedIds(pid).join(u' ').toStdString();
    EXPECT_EQ(windowName(mainWindow), QStringLiteral("tarno"));
    const QSize mainSize = managedWindows(pid).first().size;
    EXPECT_EQ(mainSize, QSize(800, 600));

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
    expectCleanQuit(app);
}

// With a tray, Ctrl+Q in the main window quits as the tray menu's entry does,
// and what the session changed is written.
TEST(AppLifecycleTest, CtrlQInTheMainWindowQuits)
{
    App app;
    const QString mainWindow = launchAndResize(app);
    ASSERT_FALSE(mainWindow.isEmpty()) << app.lines().join(u'\n').toStdString();

    tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow});
    // Through XTest, as typed: a key sent to one window would leave the
    // server's Ctrl state to the tests after.
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    expectCleanQuit(app);
    EXPECT_EQ(storedWindowSize(), QSize(900, 650));
}

// A display of the test's own with a window manager and no tray host.
class TraylessDisplay
{
public:
    TraylessDisplay()
    {
        m_x.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_x.waitForReadyRead(10000))
            return;
        m_display = u':' + QString::fromLatin1(m_x.readLine().trimmed());
        m_previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toLatin1());
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        m_ready = QTest::qWaitFor([] {
            return tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        }, 10000);
    }
    ~TraylessDisplay()
    {
        if (!m_display.isEmpty())
            qputenv("DISPLAY", m_previous);
        for (QProcess* p : {&m_wm, &m_x}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_x, m_wm;
    QString m_display;
    QByteArray m_previous;
    bool m_ready = false;
};

// Without a tray, closing the main window quits instead of hiding it, and
// what the session changed is written.
TEST(AppLifecycleTest, WithoutATrayClosingTheWindowQuits)
{
    TraylessDisplay display;
    ASSERT_TRUE(display.ready());
    App app;
    const QString mainWindow = launchAndResize(app);
    ASSERT_FALSE(mainWindow.isEmpty()) << app.lines().join(u'\n').toStdString();

    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), mainWindow});
    expectCleanQuit(app);
    EXPECT_GE(app.indexOf(QStringLiteral("📱 [AppDelegate] 最后一个窗口关闭，没有系统托盘，退出应用")), 0);
    EXPECT_LT(app.indexOf(QStringLiteral("隐藏窗口并保留在系统托盘")), 0);
    EXPECT_EQ(storedWindowSize(), QSize(900, 650));
}

} // namespace
