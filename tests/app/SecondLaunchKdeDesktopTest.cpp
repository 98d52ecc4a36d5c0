// A second `tarno` on a real KDE Plasma session brings the running program's
// window to the front, with the activation token its launcher gave it, as
// when the user starts it again from the desktop's menu; without a token
// the desktop keeps the focus where it is.
#include "KdeSession.h"
#include "ProcessLines.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#ifndef TARNO_KDE_KEYS
#error "TARNO_KDE_KEYS names the tarno_test_kde_keys program"
#endif
#ifndef TARNO_ACTIVATION_TOKEN
#error "TARNO_ACTIVATION_TOKEN names the tarno_test_activation_token program"
#endif
#ifndef TARNO_BINARY
#error "TARNO_BINARY names the program"
#endif

using namespace tarno;
using test::TestEnv;

namespace {

TEST(SecondLaunchOnKde, RaisesTheWindowWithTheLaunchersActivationToken)
{
    test::KdeSession kde(TestEnv::inBuildDir(QStringLiteral(TARNO_KDE_KEYS)),
                         TestEnv::inBuildDir(QStringLiteral(TARNO_ACTIVATION_TOKEN)));
    ASSERT_TRUE(kde.waitReady()) << kde.logs().toStdString();
    const QString dir = QDir::homePath() + QStringLiteral("/.config/tarno");
    QDir().mkpath(dir);
    {
        QFile f(dir + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"hasCompletedOnboarding": true})");
    }
    const QProcessEnvironment env = kde.environment(true);
    auto active = [&] { return kde.activeWindow().value_or(QStringLiteral("(no answer)")); };

    QProcess app;
    app.setProcessEnvironment(env);
    test::ProcessLines log(app);
    app.start(TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY)), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return active().startsWith(u"tarno |"); }, 20000))
        << active().toStdString() << "\n" << log.joined().toStdString();

    // Another window takes the focus.
    const QString file = TestEnv::home() + QStringLiteral("/other-field.txt");
    QProcess field;
    field.setProcessEnvironment(env);
    field.start(QStringLiteral("/usr/bin/python3"),
                {TestEnv::sourceDir() + QStringLiteral("/tests/support/wayland/text-field.py"),
                 QStringLiteral("tarno-other-field"), file});
    ASSERT_TRUE(QTest::qWaitFor([&] { return active().startsWith(u"tarno-other-field |"); }, 15000))
        << active().toStdString();

    auto launch = [&](const QString& token) {
        QProcessEnvironment second = env;
        second.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        second.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (!token.isEmpty())
            second.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
        QProcess p;
        p.setProcessEnvironment(second);
        p.start(TestEnv::inBuildDir(QStringLiteral(TARNO_BINARY)), {});
        return p.waitForFinished(15000) && p.exitCode() == 0;
    };

    // Without a token the desktop does not hand the focus over.
    ASSERT_TRUE(launch({}));
    ASSERT_TRUE(log.waitFor(QStringLiteral("收到再次启动的请求，显示主窗口"), 5000)) << log.joined().toStdString();
    QTest::qWait(500);
    EXPECT_TRUE(active().startsWith(u"tarno-other-field |")) << active().toStdString();

    // The launcher asks the desktop for a token and starts tarno with it.
    QProcess tokens;
    tokens.setProcessEnvironment(env);
    tokens.start(TestEnv::inBuildDir(QStringLiteral(TARNO_ACTIVATION_TOKEN)), {QStringLiteral("tarno")});
    ASSERT_TRUE(tokens.waitForFinished(10000));
    const QString token = QString::fromUtf8(tokens.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(token.isEmpty()) << tokens.readAllStandardError().toStdString();
    ASSERT_TRUE(launch(token));
    EXPECT_TRUE(QTest::qWaitFor([&] { return active().startsWith(u"tarno |"); }, 10000))
        << active().toStdString() << "\n" << log.joined().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("收到再次启动的请求（带启动器的激活令牌），显示主窗口")), 1);
    EXPECT_TRUE(kde.screenshot(TestEnv::artifactsDir() + QStringLiteral("/kde-second-launch-raised.png")));

    field.kill();
    field.waitForFinished();
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished();
    }
}

} // namespace
