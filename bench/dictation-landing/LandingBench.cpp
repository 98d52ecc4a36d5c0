// Push-to-talk release to the text in another program's field, on the
// desktops' own compositors: the real program, its speech model, the
// clipboard and the paste keys each desktop offers (sway's virtual keyboard,
// GNOME's and KDE Plasma's portals). A GTK entry writes its text to a file on every change;
// the clock runs from the release command to the change that holds the
// dictation. Five dictations per desktop after one that warms the way up
// (on GNOME the one that asks for the user's consent); the median counts.
#include "../Verdict.h"
#include "GnomeSession.h"
#include "KdeSession.h"
#include "MicFeed.h"
#include "RunningTarno.h"
#include "SwaySession.h"
#include "TestEnv.h"
#include "WaylandField.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace tarno;

namespace {

constexpr int kRuns = 5;
constexpr double kTargetMs = 500;

QString binary()
{
    return qEnvironmentVariable("TARNO_BENCH_TARNO");
}

bool tarnoCommand(const QString& request, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(binary(), {QStringLiteral("--push-to-talk=") + request});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

using Tarno = test::RunningTarno;

using Field = test::WaylandField;

class LandingBench : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::installGeneratedSpeechModel(qEnvironmentVariable("TARNO_BENCH_SPEECH_FIXTURES"));
        const QString config = QDir::homePath() + QStringLiteral("/.config/tarno");
        QDir().mkpath(config);
        QFile f(config + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"hasCompletedOnboarding": true, "enableVoiceInput": true, "voiceInputLanguage": "en",
                    "enableAIOptimization": false})");
        f.close();
        s_speech = new QTemporaryDir;
        s_sentence = s_speech->filePath(QStringLiteral("sentence.wav"));
        ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"),
                                   {QStringLiteral("-w"), s_sentence, QStringLiteral("hello world")}));
    }
    static void TearDownTestSuite() { delete s_speech; }

    // One dictation: press, speech, release; the milliseconds from the
    // release to the field's text holding it, none when it never came.
    std::optional<double> dictate(Tarno& app, Field& field, const QProcessEnvironment& env,
                                  const std::function<void()>& afterRelease = {})
    {
        const QString before = field.text();
        const qsizetype started = app.count(QStringLiteral("录音已开始"));
        if (!tarnoCommand(QStringLiteral("press"), env) ||
            !QTest::qWaitFor([&] { return app.count(QStringLiteral("录音已开始")) > started; }, 10000))
            return std::nullopt;
        {
            test::Feeder feeder(s_sentence);
            if (!feeder.waitDone(30000))
                return std::nullopt;
        }
        QTest::qWait(200); // the sound server's latency
        QElapsedTimer clock;
        clock.start();
        if (!tarnoCommand(QStringLiteral("release"), env))
            return std::nullopt;
        if (afterRelease)
            afterRelease();
        std::optional<double> landed;
        const bool arrived = QTest::qWaitFor(
            [&] {
                if (field.text() != before + QStringLiteral("hello world"))
                    return false;
                landed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                return true;
            },
            30000);
        // The paste's busy period ends before the next one.
        QTest::qWait(1000);
        return arrived ? landed : std::nullopt;
    }

    // One dictation that warms the way up (afterFirstRelease answers what it
    // asks), then the measured ones.
    std::vector<double> measure(Tarno& app, Field& field, const QProcessEnvironment& env,
                                const std::function<void()>& afterFirstRelease = {})
    {
        std::vector<double> times;
        for (int n = 0; n <= kRuns; ++n) {
            const std::optional<double> t = dictate(app, field, env, n == 0 ? afterFirstRelease : std::function<void()>());
            EXPECT_TRUE(t) << "dictation " << n << " arrived; the field holds " << field.text().toStdString();
            if (!t)
                break;
            if (n > 0)
                times.push_back(*t);
        }
        return times;
    }

    // A desktop whose portal sends the keys: tarno, then the field, which
    // takes the keyboard as it opens; answerFirst answers what the first
    // paste asks.
    void portalDesktop(const QString& desktop, const QProcessEnvironment& env,
                       const std::function<void(Tarno&)>& answerFirst = {})
    {
        QTemporaryDir dir;
        Tarno app(binary(), env);
        ASSERT_TRUE(app.waitForLine(QStringLiteral("Wayland 会话：粘贴按键经桌面门户的 RemoteDesktop 键盘发送")));
        Field field(env, dir.path());
        ASSERT_TRUE(field.waitReady());
        QTest::qWait(500);
        std::function<void()> first;
        if (answerFirst)
            first = [&] { answerFirst(app); };
        report(desktop, measure(app, field, env, first));
    }

    void report(const QString& desktop, std::vector<double> times)
    {
        ASSERT_EQ(times.size(), static_cast<std::size_t>(kRuns)) << "every dictation arrived";
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        QStringList all;
        for (const double t : times)
            all << QString::number(t, 'f', 0);
        std::printf("landing %s: %s ms\n", qPrintable(desktop), qPrintable(all.join(u' ')));
        bench::benchVerdict(QStringLiteral("dictation on %1: release to text in the field <= %2 ms, median of %3")
                                .arg(desktop)
                                .arg(kTargetMs)
                                .arg(kRuns),
                            QString::number(median, 'f', 0) + QStringLiteral(" ms"),
                            QStringLiteral("runs ") + all.join(u' ') + QStringLiteral(" ms"), median <= kTargetMs);
    }

    static inline QTemporaryDir* s_speech = nullptr;
    static inline QString s_sentence;
};

TEST_F(LandingBench, Sway)
{
    test::SwaySession sway;
    ASSERT_TRUE(sway.waitReady()) << sway.log().toStdString();
    QProcessEnvironment env = sway.environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the session's default
    QTemporaryDir dir;
    Tarno app(binary(), env);
    ASSERT_TRUE(app.waitForLine(QStringLiteral("Wayland 会话：粘贴按键经合成器的虚拟键盘")));
    Field field(env, dir.path());
    ASSERT_TRUE(field.waitReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sway.focus(QStringLiteral("gtk-entry")); }, 5000));
    report(QStringLiteral("sway"), measure(app, field, env));
}

TEST_F(LandingBench, Gnome)
{
    test::GnomeSession gnome;
    ASSERT_TRUE(gnome.waitReady()) << gnome.log().toStdString();
    portalDesktop(QStringLiteral("GNOME"), gnome.environment(), [&](Tarno& app) {
        // The consent dialog: remote interaction on, then Share.
        if (!QTest::qWaitFor([&] { return app.count(QStringLiteral("向桌面门户请求键盘")) > 0; }, 20000))
            return;
        QTest::qWait(1500);
        for (const char* key : {"tap space", "tap Tab", "tap Tab", "tap Tab", "tap space"}) {
            gnome.keys(QString::fromLatin1(key));
            QTest::qWait(100);
        }
    });
}

TEST_F(LandingBench, KdePlasma)
{
    test::KdeSession kde(qEnvironmentVariable("TARNO_BENCH_KDE_KEYS"));
    ASSERT_TRUE(kde.waitReady() && kde.startPortal()) << kde.logs().toStdString();
    portalDesktop(QStringLiteral("KDE Plasma"), kde.environment());
}

} // namespace
