/*
 * Runs ModelDownloader against test HTTP servers and checks what it reports and what it leaves on
 * disk. The fixture empties the model folder before each test and builds fresh preferences; a test
 * then sets a route, makes a downloader and usually calls download(), which turns the asynchronous
 * call into a blocking one and records its progress. The checks compare the result, the status
 * text, the stored flag and the model and partial files. Routes, files and the flag last through a
 * test, so loops over several cases reset what the next case depends on.
 */
#include "speech/ModelDownloader.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "StreamingServer.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "speech/ModelDownloadError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;
using preferences::localized;
using preferences::localizedFormat;
using tarno::test::FakeHttpServer;
using tarno::test::HttpMatch;
using tarno::test::HttpReply;

namespace {

// Far larger than the size tolerance of 1024 bytes, yet quick to send.
constexpr qint64 kSmallSize = 100'000;

// The arguments of one progress callback, kept so that a test can examine the whole sequence
// afterwards.
struct Progress
{
    double fraction;
    QString status;
    QString speed;
};

class ModelDownloaderTest : public ::testing::Test
{
protected:
    // A failed assertion here makes googletest skip the test body, so no test runs without its
    // server. The preferences file lies in the temporary folder, which keeps a stored flag from
    // reaching the next test.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults);
        // The tests share one data folder.
        QDir(preferences::UserPreferences::modelFolderUnder(platform::AppPaths::applicationSupport()))
            .removeRecursively();
    }

    // Runs even when an assertion ended the test early, so a shortened time scale does not carry
    // over to later tests.
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // The expected size is an option, which lets most tests use a small body. Events are processed
    // once so that the start-up check is over before the test changes files or captures the log.
    std::unique_ptr<ModelDownloader> makeDownloader(qint64 expectedSize = kSmallSize)
    {
        ModelDownloader::Options options;
        options.expectedSize = expectedSize;
        auto downloader = std::make_unique<ModelDownloader>(*preferences, options);
        QCoreApplication::processEvents(); // the start-up check
        return downloader;
    }

    // Blocks until the downloader reports its result. Progress is appended to the shared list and
    // not cleared here, so a test that reads it over several downloads has to clear it in between.
    Result<void> download(ModelDownloader& downloader, const QString& url)
    {
        std::optional<Result<void>> result;
        // Declared after the result, so it is destroyed first, while the variable the callback
        // writes to still exists.
        QObject context;
        downloader.downloadModel(
            url,
            [this](double f, const QString& s, const QString& v) {
                progress.push_back({f, s, v});
            },
            &context, [&](const Result<void>& r) { result = r; });
        // The wait keeps this thread's event loop running, so its events and queued calls are
        // delivered. After 120 s the test is marked as failed and the caller gets an error of code
        // -1 instead of reading an empty optional.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 120000));
        return result.value_or(Result<void>(Error{-1, QStringLiteral("no result")}));
    }

    QString modelUrl() const { return server.url(QStringLiteral("/model.onnx")).toString(); }
    // A failure's text carries "下载失败：" once.
    static QString wrapped(const QString& message)
    {
        return ModelDownloadError::downloadFailed(message).localizedDescription();
    }

    // Gives a file a size without writing its content, so even a full model size costs little
    // time. An existing file is truncated first. A failed assertion here leaves only this helper;
    // the calling test goes on, marked as failed.
    static void makeSparseFile(const QString& path, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(size));
    }

    // Members are destroyed in reverse order: the preferences go before the store they were built
    // on, and the temporary folder goes last.
    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::vector<Progress> progress;
};

} // namespace

TEST_F(ModelDownloaderTest, ModelsFolderIsFixedUnderTheDataFolder)
{
    auto downloader = makeDownloader();
    const QString expected =
        platform::AppPaths::applicationSupport() + QStringLiteral("/tarno/Models/sensevoice-small");
    EXPECT_EQ(downloader->modelsDirectory(), expected);
    EXPECT_EQ(downloader->modelPath(), expected + QStringLiteral("/model.onnx"));
    EXPECT_FALSE(QFileInfo::exists(expected)); // naming it creates nothing
}

TEST_F(ModelDownloaderTest, RealSizeDownloadLandsInPlace)
{
    // This server is given just a size, while the replies of the fixture's server take a ready
    // body, which would have to be as large as the model.
    tarno::test::StreamingServer streaming(ModelDownloader::kExpectedModelSize);
    auto downloader = makeDownloader(ModelDownloader::kExpectedModelSize);
    // Connected before the download starts, so that the change to true is recorded too.
    QSignalSpy downloading(downloader.get(), &ModelDownloader::isDownloadingChanged);
    const Result<void> r =
        download(*downloader, QStringLiteral("http://127.0.0.1:%1/model.onnx").arg(streaming.port()));
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();

    const QFileInfo model(downloader->modelPath());
    EXPECT_EQ(model.size(), ModelDownloader::kExpectedModelSize);
    EXPECT_FALSE(QFileInfo::exists(downloader->partialPath()));
    EXPECT_TRUE(preferences->isModelDownloaded());
    // The flag must have reached the store under this key, not just the preferences object.
    EXPECT_EQ(defaults->boolValue(QStringLiteral("isModelDownloaded")), true);
    EXPECT_FALSE(downloader->isDownloading());
    EXPECT_EQ(downloader->downloadProgress(), 1.0);
    EXPECT_EQ(downloader->downloadStatus(), localized(u"model.download.status.all.complete"));
    EXPECT_EQ(downloader->downloadSpeed(), QString());
    // Exactly two changes: on at the start and off at the end, with no flicker between.
    ASSERT_EQ(downloading.size(), 2);
    EXPECT_EQ(downloading.at(0).at(0).toBool(), true);
    EXPECT_EQ(downloading.at(1).at(0).toBool(), false);

    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed; the fraction must just not go back.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].fraction, progress[i - 1].fraction);
    EXPECT_EQ(progress.back().fraction, 1.0);
    // The text is a template with a file name and a percentage, filled in by hand here; a fraction
    // of 1.0 reads as 100.
    QString done = localized(u"model.download.status.downloading");
    done.replace(QStringLiteral("%@"), QStringLiteral("model.onnx"))
        .replace(QStringLiteral("%d"), QStringLiteral("100"));
    EXPECT_EQ(progress.back().status, done);

    // In place now: no second transfer.
    const Result<void> again =
        download(*downloader, QStringLiteral("http://127.0.0.1:%1/model.onnx").arg(streaming.port()));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(streaming.requests(), 1);
    EXPECT_EQ(downloader->downloadStatus(),
              localizedFormat(u"model.download.already.exists", {u"model.onnx"}));
    // The folder is emptied only when the next test sets up, so the large file is removed now.
    QFile::remove(downloader->modelPath());
}

TEST_F(ModelDownloaderTest, SizeCheckAllowsAKilobyteEitherWay)
{
    auto downloader = makeDownloader();
    for (const qint64 delta : {-1024, 0, 1024}) {
        SCOPED_TRACE(delta);
        // A file left by the previous round would be accepted as already in place, and the new
        // size would never be downloaded.
        QFile::remove(downloader->modelPath());
        server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                     HttpReply::text(200, QByteArray(kSmallSize + delta, 'm')));
        const Result<void> r = download(*downloader, modelUrl());
        ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
        EXPECT_EQ(QFileInfo(downloader->modelPath()).size(), kSmallSize + delta);
    }
    // One byte past the limit on either side: 98975 and 101025 bytes are refused, where 98976 and
    // 101024 passed above.
    for (const qint64 delta : {-1025, 1025}) {
        SCOPED_TRACE(delta);
        QFile::remove(downloader->modelPath());
        // The successful rounds left the flag set; cleared here, it shows that a refused file does
        // not set it again.
        preferences->setIsModelDownloaded(false);
        server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                     HttpReply::text(200, QByteArray(kSmallSize + delta, 'm')));
        const Result<void> r = download(*downloader, modelUrl());
        ASSERT_FALSE(r.ok());
        // Both sizes are given in units of 1048576 bytes with two decimals. 98975 bytes read as
        // 0.09 against an expected 0.10, while 101025 bytes also read as 0.10.
        const QString mismatch = localizedFormat(u"model.download.error.file.size.mismatch",
                                                 {QString::asprintf("%.2f", (kSmallSize + delta) / 1048576.0),
                                                  QString::asprintf("%.2f", kSmallSize / 1048576.0)});
        EXPECT_EQ(r.error().message, wrapped(mismatch));
        EXPECT_EQ(ModelDownloadError::caseOf(r.error()), ModelDownloadError::Case::downloadFailed);
        // The status holds the bare reason, while the error message above wraps it in the
        // download-failed text.
        EXPECT_EQ(downloader->downloadStatus(),
                  localizedFormat(
                      u"model.download.status.failed",
                      {u"model.onnx", mismatch}));
        EXPECT_FALSE(QFileInfo::exists(downloader->modelPath()));
        EXPECT_FALSE(QFileInfo::exists(downloader->partialPath()));
        EXPECT_FALSE(preferences->isModelDownloaded());
        EXPECT_FALSE(downloader->isDownloading());
    }
}

TEST_F(ModelDownloaderTest, ModelAlreadyInPlaceNeedsNoNetwork)
{
    auto downloader = makeDownloader(ModelDownloader::kExpectedModelSize);
    // Both ends of the tolerance count as present; the content is not looked at, since the sparse
    // file holds only zeros.
    for (const qint64 delta : {-1024, 1024}) {
        SCOPED_TRACE(delta);
        makeSparseFile(downloader->modelPath(), ModelDownloader::kExpectedModelSize + delta);
        preferences->setIsModelDownloaded(false);
        progress.clear();
        const Result<void> r = download(*downloader, modelUrl());
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(downloader->downloadStatus(),
                  localizedFormat(u"model.download.already.exists", {u"model.onnx"}));
        EXPECT_EQ(downloader->downloadProgress(), 1.0);
        EXPECT_TRUE(preferences->isModelDownloaded());
        EXPECT_TRUE(QFileInfo::exists(downloader->modelPath()));
    }
    // Checked after both rounds, so neither may have reached the server.
    EXPECT_TRUE(server.requests().isEmpty());

}

// A download asked for over a file more than a kilobyte off the expected size
// (a copy cut short, say) deletes it and fetches the model anew.
TEST_F(ModelDownloaderTest, AFileOfTheWrongSizeMakesWayForAFreshDownload)
{
    auto downloader = makeDownloader();
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                 HttpReply::text(200, QByteArray(kSmallSize, 'm')));
    // A size found on disk, and whether asking for the model should lead to a transfer.
    struct Case
    {
        qint64 size;
        bool fetched;
    };
    // The sizes 1025 bytes off lie just outside the tolerance and those 1024 off just on it. An
    // empty file must be replaced as well, although it exists.
    const Case cases[] = {{kSmallSize - 1025, true}, {kSmallSize + 1025, true}, {4096, true}, {0, true},
                          {kSmallSize - 1024, false}, {kSmallSize + 1024, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        makeSparseFile(downloader->modelPath(), c.size);
        preferences->setIsModelDownloaded(false);
        // The server's list grows over the rounds, so each round counts only the requests it
        // added.
        const qsizetype before = server.requests().size();
        const Result<void> r = download(*downloader, modelUrl());
        ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
        EXPECT_EQ(server.requests().size() - before, c.fetched ? 1 : 0);
        // A kept file still has its own size, such as 101024, which shows that it was not fetched
        // again.
        EXPECT_EQ(QFileInfo(downloader->modelPath()).size(), c.fetched ? kSmallSize : c.size);
        EXPECT_TRUE(preferences->isModelDownloaded());
        EXPECT_EQ(downloader->downloadProgress(), 1.0);
    }
    // A failed fresh download leaves no model behind.
    makeSparseFile(downloader->modelPath(), 4096);
    // Routing the same request again replaces the good reply used in the loop.
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), HttpReply::text(404, "gone"));
    preferences->setIsModelDownloaded(false);
    EXPECT_FALSE(download(*downloader, modelUrl()).ok());
    EXPECT_FALSE(QFileInfo::exists(downloader->modelPath()));
    EXPECT_FALSE(preferences->isModelDownloaded());
    QFile::remove(downloader->modelPath());
}

TEST_F(ModelDownloaderTest, HttpErrors)
{
    auto downloader = makeDownloader();
    struct Case
    {
        int status;
        QString text;
    };
    // 418 has no text of its own, so it stands for the general message with the status number
    // filled in.
    QString teapot = localized(u"model.download.error.http");
    teapot.replace(QStringLiteral("%d"), QStringLiteral("418"));
    const std::vector<Case> cases = {{403, localized(u"model.download.error.403")},
                                     {404, localized(u"model.download.error.404")},
                                     {500, localized(u"model.download.error.500")},
                                     {418, teapot}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A new capture for each status, so a line logged in an earlier round cannot satisfy the
        // check.
        tarno::test::LogCapture log;
        server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                     HttpReply::text(c.status, QByteArray(kSmallSize, 'e')));
        const Result<void> r = download(*downloader, modelUrl());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, wrapped(c.text));
        EXPECT_TRUE(
            log.contains(QStringLiteral(u"❌ [ModelDownloader] HTTP错误状态码: ") + QString::number(c.status)))
            << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(downloader->downloadStatus(),
                  localizedFormat(
                      u"model.download.status.failed",
                      {u"model.onnx", c.text}));
        // The error page never becomes a model, even when its size would pass.
        EXPECT_FALSE(QFileInfo::exists(downloader->modelPath()));
        EXPECT_FALSE(QFileInfo::exists(downloader->partialPath()));
    }
}

TEST_F(ModelDownloaderTest, NoContentLengthKeepsTheFractionAtZero)
{
    platform::TimeScale::setFactor(0.05); // speed samples every 50 ms
    auto downloader = makeDownloader();
    HttpReply reply = HttpReply::text(200, QByteArray(kSmallSize, 'c'));
    // A chunked reply has no Content-Length, so the total is unknown. Twenty pieces of 5000 bytes,
    // 15 ms apart, take about 300 ms, long enough for several speed samples.
    reply.chunked = true;
    reply.pieceSize = kSmallSize / 20;
    reply.pieceDelay = std::chrono::milliseconds(15);
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), reply);
    QStringList speeds;
    QObject::connect(downloader.get(), &ModelDownloader::downloadSpeedChanged, downloader.get(),
                     [&](const QString& s) { speeds.append(s); });
    const Result<void> r = download(*downloader, modelUrl());
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    ASSERT_FALSE(progress.empty());
    QString zero = localized(u"model.download.status.downloading");
    zero.replace(QStringLiteral("%@"), QStringLiteral("model.onnx"))
        .replace(QStringLiteral("%d"), QStringLiteral("0"));
    // Holds for the last callback too: without a total, the percentage does not jump to 100 at the
    // end.
    for (const Progress& p : progress) {
        EXPECT_EQ(p.fraction, 0.0);
        EXPECT_EQ(p.status, zero);
    }
    // The ending fits B/s, KB/s and MB/s alike, so the check does not depend on how fast the
    // machine is.
    EXPECT_TRUE(std::any_of(speeds.begin(), speeds.end(), [](const QString& s) {
        return s.endsWith(u"B/s");
    })) << speeds.join(u',').toStdString();
    // The speed text is cleared once the transfer is over.
    EXPECT_EQ(downloader->downloadSpeed(), QString());
}

TEST_F(ModelDownloaderTest, NetworkFailures)
{
    auto downloader = makeDownloader();
    // A port nobody listens on.
    QTcpServer probe;
    // Listening briefly lets the system pick a free port. The number is read before close, as a
    // closed server no longer reports it; connecting to it is then refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    {
        tarno::test::LogCapture log;
        const Result<void> r =
            download(*downloader, QStringLiteral("http://127.0.0.1:%1/model.onnx").arg(closed));
        ASSERT_FALSE(r.ok());
        const QString text = localized(u"model.download.error.cannot.connect");
        EXPECT_EQ(r.error().message, wrapped(text));
        // The log carries the plain reason, without the wrapping the error message has.
        EXPECT_TRUE(log.contains(QStringLiteral(u"❌ [ModelDownloader] 下载任务完成时出错: ") + text));
    }

    // A server that never answers: the request's time-out.
    platform::TimeScale::setFactor(0.005);
    // The scale set above shortens the time-out, so the silent server is given up on well within
    // the 120 s that download() waits.
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), HttpReply::hanging());
    const Result<void> timedOut = download(*downloader, modelUrl());
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.error().message, wrapped(localized(u"model.download.error.timeout")));
    EXPECT_FALSE(QFileInfo::exists(downloader->partialPath()));
}

TEST_F(ModelDownloaderTest, InvalidUrls)
{
    auto downloader = makeDownloader();
    // Covers text that is no address, schemes other than HTTP and an HTTP address without a host.
    // One downloader takes them all in turn, so a refusal must not block the next call.
    for (const QString& url :
         {QString(), QStringLiteral("not a url"), QStringLiteral("ftp://127.0.0.1/model.onnx"),
          QStringLiteral("file:///etc/passwd"), QStringLiteral("http://")}) {
        SCOPED_TRACE(url.toStdString());
        const Result<void> r = download(*downloader, url);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(ModelDownloadError::caseOf(r.error()), ModelDownloadError::Case::invalidURL);
        // Unlike the network and HTTP failures, this message is not wrapped in the download-failed
        // text.
        EXPECT_EQ(r.error().message, localized(u"model.download.error.invalid.url"));
        // The status has already moved to preparing when the address is refused, and it stays
        // there.
        EXPECT_EQ(downloader->downloadStatus(), localized(u"model.download.status.preparing"));
        EXPECT_EQ(downloader->downloadProgress(), 0.0);
        EXPECT_FALSE(downloader->isDownloading());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ModelDownloaderTest, SecondDownloadWhileOneRunsIsRefused)
{
    auto downloader = makeDownloader();
    // Ten pieces, 20 ms apart, stretch the first transfer to about 200 ms.
    HttpReply slow = HttpReply::text(200, QByteArray(kSmallSize, 's'));
    slow.pieceSize = kSmallSize / 10;
    slow.pieceDelay = std::chrono::milliseconds(20);
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), slow);
    std::optional<Result<void>> first;
    std::optional<Result<void>> second;
    QObject context;
    // Both calls are made before the event loop runs again, so the first is still under way when
    // the second arrives.
    downloader->downloadModel(modelUrl(), {}, &context, [&](const Result<void>& r) { first = r; });
    downloader->downloadModel(modelUrl(), {}, &context, [&](const Result<void>& r) { second = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 30000));
    EXPECT_TRUE(first->ok());
    // The refused call still gets its callback, with an error, and the first transfer completes
    // undisturbed.
    EXPECT_FALSE(second->ok());
    EXPECT_EQ(QFileInfo(downloader->modelPath()).size(), kSmallSize);
}

TEST_F(ModelDownloaderTest, ExistenceAnswerIsReusedForFiveSeconds)
{
    auto downloader = makeDownloader();
    auto now = std::chrono::steady_clock::now();
    // The test moves this clock by hand, so five seconds pass without waiting.
    downloader->setClock([&now] { return now; });
    // This first answer, no file, is the one stored; the next check repeats it although the file
    // has appeared.
    EXPECT_FALSE(downloader->checkModelExists());
    makeSparseFile(downloader->modelPath(), 10);
    now += std::chrono::milliseconds(4999);
    EXPECT_FALSE(downloader->checkModelExists());
    // The age is now exactly 5000 ms, which already counts as expired. The file has only 10 bytes
    // and is still reported, so this check does not compare sizes.
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(downloader->checkModelExists());

    QFile::remove(downloader->modelPath());
    std::optional<bool> async;
    QObject context;
    // The file is gone, but the asynchronous check shares the stored answer with the direct one,
    // which was renewed a moment ago on this clock.
    downloader->checkModelExistsAsync(&context, [&](bool exists) { async = exists; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return async.has_value(); }));
    EXPECT_TRUE(*async); // still the cached answer
    // Makes the stored answer expire, so the next asynchronous check has to look at the disk.
    now += std::chrono::seconds(5);
    async.reset();
    downloader->checkModelExistsAsync(&context, [&](bool exists) { async = exists; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return async.has_value(); }));
    EXPECT_FALSE(*async);
    now += std::chrono::seconds(1);
    EXPECT_FALSE(downloader->checkModelExists()); // the async answer was stored
}

TEST_F(ModelDownloaderTest, StartUpCheckWarnsAboutAPartialDownload)
{
    // Worked out without a downloader, because the leftover has to be there before the start-up
    // check runs.
    const QString folder = preferences::UserPreferences::modelFolderUnder(platform::AppPaths::applicationSupport());
    makeSparseFile(folder + QStringLiteral("/model.onnx.part"), 1234);
    {
        // The capture starts before the downloader is made, as the warning comes during its
        // start-up. The block ends both, so the second half starts with an empty log.
        tarno::test::LogCapture log;
        auto downloader = makeDownloader();
        EXPECT_TRUE(log.contains(QStringLiteral(
            u"⚠️ [ModelDownloader] 发现未完成的下载临时文件，但无法恢复下载任务")));
        EXPECT_TRUE(QFileInfo::exists(downloader->partialPath())); // neither resumed nor deleted
        EXPECT_EQ(downloader->downloadStatus(), QString());
    }
    // With a model of plausible size in place the leftover is not mentioned.
    makeSparseFile(folder + QStringLiteral("/model.onnx"), ModelDownloader::kPresentModelSize);
    tarno::test::LogCapture log;
    auto downloader = makeDownloader();
    // Not a single line may be logged, so this also catches a warning with other wording.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(ModelDownloaderTest, SpeedTexts)
{
    struct Case
    {
        double speed;
        QString text;
    };
    // Units step by 1000, not 1024, so 1536 reads as 1.5 KB/s. The unit is chosen before rounding:
    // 999'999 is still below a million and reads as 1000.0 KB/s. Plain bytes have no decimals.
    for (const Case& c :
         {Case{0, QStringLiteral("0 B/s")}, Case{999.4, QStringLiteral("999 B/s")},
          Case{1000, QStringLiteral("1.0 KB/s")}, Case{1536, QStringLiteral("1.5 KB/s")},
          Case{999'999, QStringLiteral("1000.0 KB/s")}, Case{1'000'000, QStringLiteral("1.0 MB/s")},
          Case{2'345'678, QStringLiteral("2.3 MB/s")}})
        EXPECT_EQ(ModelDownloader::formatSpeed(c.speed), c.text) << c.speed;
}
