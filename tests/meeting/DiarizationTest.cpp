/*
 * Drives the service manager and its client against a fake Python service and checks how starting,
 * watching, stopping and uploading behave. The fixture steers the fake through a JSON file, which
 * a running fake follows too, and reads back what it received from a folder of logged requests.
 * Shell scripts written by the tests stand between manager and fake and can delay it, fail or
 * ignore signals. The environment variables naming the file and folder must be set before a
 * service starts, because the child inherits them. Asynchronous calls are made blocking by running
 * the event loop until their callback fires.
 */
#include "meeting/DiarizationServiceManager.h"
#include "meeting/MeetingWavFile.h"
#include "meeting/SpeakerDiarizationService.h"

#include "DiarizationWaits.h"
#include "FakeDiarizationService.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarno;
using namespace tarno::meeting;

namespace {

// Holds the result of one asynchronous call. It is empty until the callback stores something,
// which tells a failed result from one that has not come.
template <class T> struct Outcome
{
    std::optional<T> value;
    bool arrived() const { return value.has_value(); }
};

class DiarizationTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The paths are taken from dir, so it has to stay declared above them.
    QString logDir = dir.filePath(QStringLiteral("requests"));
    QString configPath = dir.filePath(QStringLiteral("config.json"));
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<DiarizationServiceManager> manager;
    std::unique_ptr<SpeakerDiarizationService> client;
    QObject context;
    // The services of these tests listen where only they look.
    quint16 port = test::freeLoopbackPort();

    void SetUp() override
    {
        QDir().mkpath(logDir);
        // Set before any service is launched, as a child gets a copy of the environment at that
        // moment and sees no later change.
        qputenv("FAKE_DIARIZATION_CONFIG", configPath.toUtf8());
        qputenv("FAKE_DIARIZATION_LOG", logDir.toUtf8());
        // An empty object leaves the fake to its own defaults.
        configure({});
        ASSERT_NE(port, 0);
        manager = std::make_unique<DiarizationServiceManager>(defaults, port);
        manager->setWaits(test::shortDiarizationWaits(0.2));
        client = std::make_unique<SpeakerDiarizationService>(*manager);
    }
    void TearDown() override
    {
        // The client was built on a reference to the manager, so it has to go first.
        client.reset();
        manager.reset();
    }

    // Replaces the whole configuration: a key left out is gone, not kept from the call before.
    // Tests also call this while the fake runs, to change what it answers next.
    void configure(const QJsonObject& config)
    {
        QFile f(configPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(config).toJson());
    }
    // A script in a private folder, set as the script to run.
    QString useScript(const QString& body, const QString& name = QStringLiteral("start.sh"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
        // Closed before it can be run, so that the script is complete on disk.
        f.close();
        // Write access for the owner alone matters: the manager refuses a script that its group
        // may write, as a test below shows.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The manager takes the path from the defaults at the next start, so a test can switch
        // scripts without building a new manager.
        defaults.setString(DiarizationServiceManager::scriptPathKey(), path);
        return path;
    }
    QString fakeServiceScript() const
    {
        // With exec, Python takes the place of the shell and keeps its process id, so signals sent
        // to that process reach the fake itself. Callers put shell lines in front of it to delay
        // it or change its surroundings.
        return QStringLiteral("exec /usr/bin/python3 ") + test::TestEnv::sourceDir() +
               QStringLiteral("/tests/meeting/fake_diarization_service.py\n");
    }
    // Starts through either entry point and waits for up to 30 s. Without a callback it records a
    // failure and returns an error with code -1, so the caller has a result to look at.
    Result<void> start(bool ensure = false)
    {
        Outcome<Result<void>> out;
        auto done = [&out](const Result<void>& r) { out.value = r; };
        if (ensure)
            manager->ensureServiceRunning(&context, done);
        else
            manager->startService(&context, done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.arrived(); }, 30000));
        return out.value.value_or(Result<void>(Error{-1, QStringLiteral("no answer")}));
    }
    // Needs no start before it: the client brings the service up when none is running.
    Result<QList<SpeakerSegment>> diarize(const QString& file, std::optional<qint64> min, std::optional<qint64> max)
    {
        Outcome<Result<QList<SpeakerSegment>>> out;
        client->performDiarization(file, min, max, &context,
                                   [&out](const Result<QList<SpeakerSegment>>& r) { out.value = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.arrived(); }, 30000));
        return out.value.value_or(Result<QList<SpeakerSegment>>(Error{-1, QStringLiteral("no answer")}));
    }
    // One logged request: its description as JSON, and the body exactly as received.
    struct Seen
    {
        QJsonObject meta;
        QByteArray body;
    };
    // Returns the logged requests of one method in the order of their file names. Tests that index
    // the list rely on that order being the order of arrival.
    QList<Seen> requests(const QString& method) const
    {
        QList<Seen> out;
        const QStringList names = QDir(logDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            QFile m(QDir(logDir).filePath(name));
            m.open(QIODevice::ReadOnly);
            const QJsonObject meta = QJsonDocument::fromJson(m.readAll()).object();
            if (meta.value(QStringLiteral("method")).toString() != method)
                continue;
            // Dropping the five characters of ".json" gives the name shared with the body file.
            QFile b(QDir(logDir).filePath(name.chopped(5) + QStringLiteral(".body")));
            b.open(QIODevice::ReadOnly);
            out.append({meta, b.readAll()});
        }
        return out;
    }
    QString wav()
    {
        const QString path = dir.filePath(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8.wav"));
        // The content is arbitrary but not zero. The file's name is seen again in the uploaded
        // form.
        EXPECT_TRUE(MeetingWavFile::save(QByteArray(3200, 5), 16000, 1, path).ok());
        return path;
    }
};

// Uploads one file with three sets of bounds and compares each logged body with multipartBody,
// then checks the order of the parts and the closing delimiter separately, because that comparison
// uses the program's own function on both sides.
TEST_F(DiarizationTest, SendsTheMultipartBodyByteForByte)
{
    useScript(fakeServiceScript());
    const QString file = wav();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray audio = f.readAll();
    // No bound, an upper one alone, and both. The uploads run one after another, so posts[i]
    // belongs to counts[i].
    const std::pair<std::optional<qint64>, std::optional<qint64>> counts[] = {
        {std::nullopt, std::nullopt}, {std::nullopt, 5}, {2, 5}};
    for (const auto& [min, max] : counts) {
        const auto result = diarize(file, min, max);
        ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
        ASSERT_EQ(result.value().size(), 1);
        EXPECT_EQ(result.value()[0].speaker, QStringLiteral("SPEAKER_00"));
    }
    const QList<Seen> posts = requests(QStringLiteral("POST"));
    ASSERT_EQ(posts.size(), 3);
    QStringList boundaries;
    for (int i = 0; i < 3; ++i) {
        const QString type = posts[i].meta.value(QStringLiteral("content_type")).toString();
        ASSERT_TRUE(type.startsWith(QStringLiteral("multipart/form-data; boundary=")));
        // "multipart/form-data; boundary=" is 30 characters long, and the boundary is what
        // follows.
        const QString boundary = type.mid(30);
        // A UUID without braces: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(boundary.size(), 36);
        EXPECT_EQ(boundary, boundary.toUpper());
        boundaries.append(boundary);
        // The boundary differs from upload to upload, so the expected body is built from the one
        // received.
        EXPECT_EQ(posts[i].body, SpeakerDiarizationService::multipartBody(
                                     boundary, QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8.wav"), audio,
                                     counts[i].first, counts[i].second));
    }
    EXPECT_NE(boundaries[0], boundaries[1]);
    const QByteArray both = posts[2].body;
    EXPECT_LT(both.indexOf("name=\"file\""), both.indexOf("name=\"min_speakers\"\r\n\r\n2\r\n"));
    EXPECT_LT(both.indexOf("name=\"min_speakers\""), both.indexOf("name=\"max_speakers\"\r\n\r\n5\r\n"));
    // A bound that is not set sends no field at all, rather than an empty one.
    EXPECT_FALSE(posts[1].body.contains("min_speakers"));
    EXPECT_TRUE(posts[0].body.endsWith("\r\n--" + boundaries[0].toUtf8() + "--\r\n"));
    // Our own listener passes the peer check.
    EXPECT_EQ(SpeakerDiarizationService::procListenerOwner(port), ::getuid());
}

// One running service is given a new answer for each row. An HTTP error carries status and body
// into the message, and a reply that reports no success fails even with status 200.
TEST_F(DiarizationTest, ReplyTable)
{
    useScript(fakeServiceScript());
    struct Case
    {
        int status;
        const char* body;
        // An empty text means that the wording is left open and just the platform code is checked.
        const char* error; // null: success
        int segments;
    };
    // The fifth row lacks total_segments and must fail, while the sixth has unknown keys at both
    // levels and must pass. The 503 row shows that the message keeps its colon when the body is
    // empty.
    const Case cases[] = {
        {500, "模型崩溃", "请求失败 (状态码: 500): 模型崩溃", 0},
        {503, "", "请求失败 (状态码: 503): ", 0},
        {200, R"({"success":false,"segments":[],"speaker_count":0,"total_segments":0})", "处理失败: 说话人分离处理失败", 0},
        {200, R"({"success":true,"segments":[],"speaker_count":0,"total_segments":0})", nullptr, 0},
        {200, R"({"success":true,"segments":[],"speaker_count":0})", "", 0},
        {200, R"({"success":true,"segments":[{"start":1,"end":2,"speaker":"B","duration":1,"x":1}],"speaker_count":1,"total_segments":1,"more":true})", nullptr, 1},
    };
    const QString file = wav();
    for (const Case& c : cases) {
        configure({{QStringLiteral("status"), c.status}, {QStringLiteral("body"), QString::fromUtf8(c.body)}});
        const auto result = diarize(file, std::nullopt, std::nullopt);
        if (!c.error) {
            ASSERT_TRUE(result.ok()) << c.body << result.error().message.toStdString();
            EXPECT_EQ(result.value().size(), c.segments);
        } else {
            ASSERT_FALSE(result.ok()) << c.body;
            // Looks at the first character, so an empty text goes to the code check below.
            if (*c.error)
                EXPECT_EQ(result.error().message, QString::fromUtf8(c.error));
            else
                EXPECT_EQ(result.error().code, int(DiarizationError::platform));
        }
    }
}

// Three ways of not becoming ready: exiting with an error text, exiting quietly with code 0, and
// staying alive without listening. Each gives its own message.
TEST_F(DiarizationTest, EarlyExitAndNeverReady)
{
    test::LogCapture logs;
    useScript(QStringLiteral("echo boom >&2\nexit 1\n"));
    Result<void> r = start();
    ASSERT_FALSE(r.ok());
    // The result puts a prefix before the reason, while the manager's status message holds the
    // reason alone.
    EXPECT_EQ(r.error().message, QStringLiteral("启动服务失败: 服务进程已退出: boom"));
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::error);
    EXPECT_EQ(manager->statusMessage(), QStringLiteral("服务进程已退出: boom"));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [DiarizationService] boom")));

    // An exit with code 0 is a failed start as well. Nothing was printed, so no colon and text
    // follow.
    useScript(QStringLiteral("exit 0\n"));
    r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, QStringLiteral("启动服务失败: 服务进程已退出"));

    // Drops the lines of the two starts before, as the counts below concern the third alone.
    logs.clear();
    useScript(QStringLiteral("exec sleep 60\n"));
    r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, QStringLiteral("服务未就绪: 服务在 10 次尝试后仍未就绪"));
    EXPECT_EQ(manager->statusMessage(),
              QStringLiteral("服务进程在运行但无法连接（可能端口被占用或服务启动失败）"));
    const QStringList retries = logs.matching({QStringLiteral("服务未就绪，等待 0.6 秒后重试")});
    // Ten tries have nine pauses between them, and the last try is not followed by another wait.
    ASSERT_EQ(retries.size(), 9);
    // The 0.6 in the text comes from the shortened waits, so a change to the factor in SetUp
    // changes it.
    EXPECT_EQ(retries.first(), QStringLiteral("⏳ [DiarizationServiceManager] 服务未就绪，等待 0.6 秒后重试 (1/10)..."));
    EXPECT_EQ(logs.matching({QStringLiteral("首次启动可能需要下载模型")}).size(), 3);
}

// The time scale shortens the program's own pauses, never how long a
// starting service is given: one that takes a second to answer still starts.
TEST_F(DiarizationTest, TheTimeScaleLeavesTheWaitsForTheServiceAlone)
{
    using namespace std::chrono_literals;
    // At this factor even a wait of 5 s would shrink to 5 ms, far less than the second the script
    // sleeps, and the start would give up.
    platform::TimeScale::setFactor(0.001);
    manager->setWaits({300ms, 500ms, 5000ms, 1000ms});
    useScript(QStringLiteral("sleep 1\n") + fakeServiceScript());
    const Result<void> r = start();
    // The factor is shared by the whole program, so it is put back before the checks, for the
    // tests that follow.
    platform::TimeScale::setFactor(1.0);
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::running);
}

TEST_F(DiarizationTest, ModelLoadedThroughTheMonitorAndOneChildPerStart)
{
    test::LogCapture logs;
    configure({{QStringLiteral("model_loaded"), false}});
    useScript(fakeServiceScript());
    Outcome<Result<void>> second;
    // This first call is still unanswered when start() below makes the next one. Both must be
    // answered, with a single child launched.
    manager->startService(&context, [&second](const Result<void>& r) { second.value = r; });
    ASSERT_TRUE(start().ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.arrived(); }, 5000));
    EXPECT_TRUE(second.value->ok());
    EXPECT_EQ(logs.matching({QStringLiteral("服务进程已启动 (PID: ")}).size(), 1);
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::running);
    EXPECT_FALSE(manager->isModelLoaded());
    // Nothing is started again here: the running fake changes its health reply and the manager's
    // monitor has to notice it.
    configure({{QStringLiteral("model_loaded"), true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->isModelLoaded(); }, 10000));
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::running);

    // After the manager goes, no child is left.
    const auto pid = static_cast<pid_t>(manager->processId());
    ASSERT_GT(pid, 0);
    client.reset();
    manager.reset();
    // Signal 0 delivers nothing and just tests whether the process exists. A child that has ended
    // but was not waited for would still count as existing, so this also asks for it to be reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

// A healthy service already answers on the port (started by hand, or one
// that outlived our record of it): it is used, not fought over.
TEST_F(DiarizationTest, AHealthyServiceOnThePortIsUsedInsteadOfASecond)
{
    test::LogCapture logs;
    // Launched by the test itself, so the manager has no record of this process.
    QProcess running;
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Outside the manager nobody else tells the fake its port, so the test sets the variable for
    // it.
    environment.insert(DiarizationServiceManager::portVariable(), QString::number(port));
    running.setProcessEnvironment(environment);
    running.start(QStringLiteral("/usr/bin/python3"),
                  {test::TestEnv::sourceDir() + QStringLiteral("/tests/meeting/fake_diarization_service.py")});
    ASSERT_TRUE(running.waitForStarted(5000));
    // Asks for the health page from a separate Python process. urlopen raises an exception when
    // the connection or the request fails, which makes the exit code nonzero.
    auto answers = [this] {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import urllib.request as u; u.urlopen('http://127.0.0.1:%1/health', timeout=1)")
                         .arg(port)});
        return probe.waitForFinished(3000) && probe.exitCode() == 0;
    };
    // The service must be answering before the manager looks, or the manager would find the port
    // quiet and launch the script.
    ASSERT_TRUE(QTest::qWaitFor(answers, 10000));
    const QString marker = dir.filePath(QStringLiteral("ran"));
    // The script would leave the marker file as its first act, so a missing marker shows that it
    // was not run.
    useScript(QStringLiteral("touch ") + marker + QStringLiteral("\n") + fakeServiceScript());
    const Result<void> r = start();
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::running);
    EXPECT_EQ(manager->processId(), 0) << "no child of ours";
    EXPECT_FALSE(QFile::exists(marker)) << "the script was not run";
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [DiarizationServiceManager] 端口上已有健康的说话人分离服务，直接使用")));
    const auto result = diarize(wav(), std::nullopt, std::nullopt);
    EXPECT_TRUE(result.ok()) << result.error().message.toStdString();
    // The manager did not launch this process, so the test has to end it.
    running.kill();
    running.waitForFinished(5000);
}

TEST_F(DiarizationTest, StopKillsAGroupThatIgnoresTerm)
{
    // An ignored signal stays ignored across exec, so the Python process inherits this from the
    // shell.
    useScript(QStringLiteral("trap '' TERM\n") + fakeServiceScript());
    ASSERT_TRUE(start().ok());
    const auto pid = static_cast<pid_t>(manager->processId());
    manager->stopService();
    // The status changes at once, while the process may live on until the grace period is over.
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::stopped);
    // 200 ms is well within the grace period of one second, so the process must not have been
    // killed yet.
    QTest::qWait(200);
    EXPECT_EQ(::kill(pid, 0), 0); // still there: it ignores SIGTERM
    // The grace period is 5 s × 0.2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, 10000));
    // A following start waits for the old group and then gets the port.
    useScript(fakeServiceScript());
    EXPECT_TRUE(start().ok());
}

// Puts a script that would leave a marker into folders the manager must not search, and then
// configures one with permissions it must not accept. Both end as scriptNotFound without the
// marker.
TEST_F(DiarizationTest, OnlyTheTwoPlacesCountAndUnsafeScriptsAreRefused)
{
    test::LogCapture logs;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString planted = QStringLiteral("touch ") + marker + QStringLiteral("\nexec sleep 30\n");
    for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath(),
                                  QDir::homePath() + QStringLiteral("/Sites/tarno")}) {
        QDir().mkpath(folder + QStringLiteral("/SpeakerDiarization"));
        QFile f(folder + QStringLiteral("/") + DiarizationServiceManager::scriptRelativePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(planted.toUtf8());
    }
    Result<void> r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, int(DiarizationServiceError::scriptNotFound));
    EXPECT_EQ(r.error().message, QStringLiteral("找不到说话人分离服务脚本"));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [DiarizationServiceManager] 未找到脚本文件")));
    // These folders lie outside the temporary one and would stay behind for other tests.
    QDir(QDir::currentPath() + QStringLiteral("/SpeakerDiarization")).removeRecursively();
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/SpeakerDiarization")).removeRecursively();

    const QString script = useScript(planted);
    // useScript gives the owner alone access. Adding write access for the group is the one
    // difference from a script that is accepted.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup);
    r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, int(DiarizationServiceError::scriptNotFound));
    EXPECT_FALSE(QFile::exists(marker));
    // The code is the same as for a missing script, so it is the log that tells which file was
    // turned down.
    EXPECT_EQ(logs.matching({QStringLiteral("拒绝运行脚本: ") + script}).size(), 1);
}

TEST_F(DiarizationTest, ChildInheritsTheEnvironmentWithoutAddedProxies)
{
    const QString out = dir.filePath(QStringLiteral("env.json"));
    // Removed from this process first, so that a proxy variable found in the child can only have
    // been added on the way.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"})
        qunsetenv(name);
    qputenv("TARNO_TEST_MARKER", "inherited");
    // Tells the fake where to write what it sees of its environment.
    qputenv("FAKE_DIARIZATION_MARKER_OUT", out.toUtf8());
    useScript(fakeServiceScript());
    ASSERT_TRUE(start().ok());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject env = QJsonDocument::fromJson(f.readAll()).object();
    // The whole object is compared, so one more reported variable, such as a proxy, fails the test
    // as well as a missing marker.
    EXPECT_EQ(env, (QJsonObject{{QStringLiteral("TARNO_TEST_MARKER"), QStringLiteral("inherited")}}));
    // Keeps the fakes of later tests from writing this file.
    qunsetenv("FAKE_DIARIZATION_MARKER_OUT");
}

// The service is the usual fake and its health is fine; just the lookup of the listening socket's
// owner is replaced, to report another user. This needs no root, unlike the test with a real
// process of another user below.
TEST_F(DiarizationTest, AForeignListenerGetsNoAudio)
{
    useScript(fakeServiceScript());
    ASSERT_TRUE(start().ok());
    client->setListenerOwner([](quint16) { return std::optional<uint>(65534); });
    const auto result = diarize(wav(), std::nullopt, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, QStringLiteral("说话人分离服务不可用，请检查服务是否正在运行"));
    // The refusal has to come before the upload: an error after sending would leave a POST in the
    // log.
    EXPECT_TRUE(requests(QStringLiteral("POST")).isEmpty());
}

TEST_F(DiarizationTest, NoHealthRequestWhileDiarizing)
{
    // The monitor asks every 5 s × 0.2; the reply takes three of its periods.
    configure({{QStringLiteral("post_delay"), 3.0}});
    // The reply takes 3 s and the monitor's period is 1 s, so a monitor that did not pause would
    // leave requests in the log during the upload.
    useScript(fakeServiceScript());
    ASSERT_TRUE(start().ok());
    const auto result = diarize(wav(), std::nullopt, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // Lists the methods logged after the first POST. The flag is set after the append, so that
    // POST itself is not in the list.
    auto methodsAfterPost = [this] {
        QStringList out;
        bool posted = false;
        const QStringList names = QDir(logDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            QFile m(QDir(logDir).filePath(name));
            m.open(QIODevice::ReadOnly);
            const QString method = QJsonDocument::fromJson(m.readAll()).object().value(QStringLiteral("method")).toString();
            if (posted)
                out.append(method);
            posted = posted || method == QStringLiteral("POST");
        }
        return out;
    };
    EXPECT_TRUE(methodsAfterPost().isEmpty()) << methodsAfterPost().join(u' ').toStdString();
    // The monitor was running all along: it asks again once the reply is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !methodsAfterPost().isEmpty(); }, 10000));
    EXPECT_EQ(requests(QStringLiteral("POST")).size(), 1);
}

// The real lookup at work: the service runs under another uid and answers health requests, so the
// start succeeds, yet the recording must not be sent to it.
TEST_F(DiarizationTest, AListenerOfAnotherUserGetsNoAudio)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a process as uid 65534 needs root";
    // The service as nobody reads its configuration and writes its log in
    // a folder it can reach (the test's own temporary folder is private).
    QTemporaryDir shared(QStringLiteral("/tmp/tarno-foreign-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    // A QTemporaryDir belongs to its creator alone; 0755 lets the other user enter it.
    ASSERT_EQ(::chmod(shared.path().toLocal8Bit().constData(), 0755), 0);
    // configure() and requests() use these members, so pointing them elsewhere moves both sides of
    // the exchange.
    logDir = shared.filePath(QStringLiteral("requests"));
    configPath = shared.filePath(QStringLiteral("config.json"));
    QDir().mkpath(logDir);
    // The other user has to create its log files in here.
    ASSERT_EQ(::chmod(logDir.toLocal8Bit().constData(), 0777), 0);
    configure({});
    ASSERT_EQ(::chmod(configPath.toLocal8Bit().constData(), 0644), 0);
    // SetUp named the private folder, so the variables are set again before the service starts.
    qputenv("FAKE_DIARIZATION_CONFIG", configPath.toUtf8());
    qputenv("FAKE_DIARIZATION_LOG", logDir.toUtf8());
    // setpriv changes the ids and then runs Python in its own place. The script file still belongs
    // to the user running the test, so the manager accepts it.
    useScript(QStringLiteral("exec setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 ") +
              test::TestEnv::sourceDir() + QStringLiteral("/tests/meeting/fake_diarization_service.py\n"));
    ASSERT_TRUE(start().ok());
    const auto result = diarize(wav(), std::nullopt, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, int(DiarizationError::serviceNotAvailable));
    EXPECT_EQ(result.error().message, QStringLiteral("说话人分离服务不可用，请检查服务是否正在运行"));
    // Health requests did reach the service, so the empty POST list comes from the refusal and not
    // from a service that was out of reach.
    EXPECT_FALSE(requests(QStringLiteral("GET")).isEmpty());
    EXPECT_TRUE(requests(QStringLiteral("POST")).isEmpty());
}

} // namespace

namespace {

// The service's state as it is, not as the last launch guessed it: a slow
// start that answers later, a service that dies, one without a model.
TEST_F(DiarizationTest, TheStatusFollowsWhatTheServiceAnswersAndWhatItsProcessDoes)
{
    test::LogCapture logs;
    // Slower than the launch waits: ten tries, then an error.
    manager = std::make_unique<DiarizationServiceManager>(defaults, port);
    // By the same scaling that gives pauses of 0.6 s at 0.2, they are 0.15 s here. Nine of them
    // take about 1.35 s, so the tries run out before the script's sleep of 3 s ends. With the
    // factor of SetUp the start would succeed.
    manager->setWaits(test::shortDiarizationWaits(0.05));
    // The client made in SetUp refers to the manager just replaced, so it is built again on the
    // new one.
    client = std::make_unique<SpeakerDiarizationService>(*manager);
    useScript(QStringLiteral("sleep 3\n") + fakeServiceScript());
    const Result<void> slow = start();
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().code, int(DiarizationServiceError::serviceNotReady));
    EXPECT_EQ(manager->status(), DiarizationServiceStatus::error);
    // Giving up on the start leaves the process running, which is what allows it to answer later.
    const qint64 child = manager->processId();
    ASSERT_GT(child, 0);
    // It answers after all: the error goes, and the next use keeps that service.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->status() == DiarizationServiceStatus::running; }, 15000));
    EXPECT_TRUE(manager->statusMessage().isEmpty());
    // Goes through ensureServiceRunning, which must accept the service that came up late.
    EXPECT_TRUE(start(true).ok());
    EXPECT_EQ(manager->processId(), child) << "a working service is not ended and started again";
    EXPECT_EQ(logs.matching({QStringLiteral("服务进程已启动 (PID: ")}).size(), 1);

    // It dies: logged with its exit code and shown as stopped unexpectedly.
    configure({{QStringLiteral("exit_code"), 7}});
    // The fake ends itself with the configured code, and the manager has to notice without being
    // called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->status() == DiarizationServiceStatus::error; }, 15000));
    EXPECT_EQ(manager->statusMessage(), DiarizationServiceManager::unexpectedExitText(7, false));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [DiarizationServiceManager] 服务进程意外退出 (退出码: 7)")));
    // What the last health reply said about the model must not outlive the process.
    EXPECT_FALSE(manager->isModelLoaded());
    EXPECT_EQ(manager->processId(), 0);

    // Started again, without a speaker model: it says it uses its built-in method.
    configure({{QStringLiteral("model_loaded"), false}, {QStringLiteral("features"), QStringLiteral("cepstral-statistics")}});
    // This script has no sleep, so the short waits are enough. The configuration written above
    // also drops exit_code, which would otherwise end the new service too.
    useScript(fakeServiceScript());
    ASSERT_TRUE(start(true).ok());
    EXPECT_FALSE(manager->isModelLoaded());
    EXPECT_TRUE(manager->usesBuiltInMethod());
    // A service of another kind that has no model says nothing of a method.
    configure({{QStringLiteral("model_loaded"), false}});
    // No start follows, so the check below shows that stopping clears what the last health reply
    // said about the method.
    manager->stopService();
    EXPECT_FALSE(manager->usesBuiltInMethod());
}

// A start that fails reaches the meeting in words, the script's own output
// only in the log.
TEST_F(DiarizationTest, AServiceThatCannotStartIsToldInPlainWords)
{
    test::LogCapture logs;
    // 127 is the code a shell gives for a command it cannot find. The text holds a path and a line
    // number, details meant for the log.
    useScript(QStringLiteral("echo '/opt/x/run.sh: line 3: python9: command not found' >&2\nexit 127\n"));
    // The client starts the service itself, so the failed start comes back through the diarization
    // call.
    const auto result = diarize(wav(), std::nullopt, std::nullopt);
    ASSERT_FALSE(result.ok());
    // start() returns the script's output in its message, as the test of early exits shows; the
    // client puts its own wording in its place.
    EXPECT_EQ(result.error().message, diarizationError::serviceNotStarted());
    EXPECT_FALSE(logs.matching({QStringLiteral("command not found")}).isEmpty());
}

} // namespace
