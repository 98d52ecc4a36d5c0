/*
 * Exercises the link resolver client, the media download and the view model on top of them against
 * a test HTTP server, checking messages, progress values and the files left in the private temp
 * directory. The calls are asynchronous, so the fixture's helpers start one, run the event loop
 * until its callback has stored a result, and hand that back as a plain value. Replies have to be
 * registered on the service before a call starts. Finished downloads stay on disk, so tests that
 * succeed in downloading remove the file themselves.
 */
#include "LinkServiceFixture.h"
#include "LogCapture.h"
#include "VideoFixtures.h"
#include "media/VideoProcessingError.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "video/LinkDownload.h"
#include "video/VideoProcessorViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tarno::video {
namespace {

using ::tarno::test::HttpMatch;
using ::tarno::test::HttpReply;

// The message is substituted last, so a percent sequence inside it is not taken for a placeholder.
QString describe(const Error& e)
{
    return QStringLiteral("%1 %2").arg(e.code).arg(e.message);
}

// Entries come back sorted by name, so two snapshots are equal when the same files are there.
// Hidden files are not listed.
QStringList tempFiles()
{
    return QDir(platform::AppPaths::privateTempDir()).entryList(QDir::Files);
}

class LinkDownloadTest : public ::testing::Test
{
protected:
    ::tarno::test::LinkServiceFixture service;
    ::tarno::test::LogCapture logs;

    // A fatal failure here makes gtest skip the test body, so no test runs against a service that
    // did not start.
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("TARNO_TEST_DESKTOP")) << "needs the desktop fixture's keyring";
        QString why;
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
    }

    // Turns the callback into a return value by running the event loop for up to 20 seconds. On a
    // timeout the expectation fails and the caller gets an error with code -1, so it can still
    // inspect a result.
    Result<VideoInfoResponse> resolve(const QString& link)
    {
        std::optional<Result<VideoInfoResponse>> result;
        QObject context;
        fetchLinkedVideoInfo(link, &context, [&](Result<VideoInfoResponse> r) { result = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(Result<VideoInfoResponse>(Error{-1, QStringLiteral("no result")}));
    }

    struct Outcome
    {
        // Empty when nothing arrived in time, and set but holding an error when the call failed.
        // Tests therefore check both the optional and the result in it.
        std::optional<Result<QUrl>> result;
        QList<double> progress;
        // Reports that came after the result.
        int late = 0;
    };

    // Fetches a media address directly, with no resolver request first.
    Outcome stream(const QString& url)
    {
        return run([&](QObject* c, DownloadProgress p, std::function<void(Result<QUrl>)> d) {
            streamMediaToTemporaryFile(url, c, std::move(p), std::move(d));
        });
    }

    // Goes the whole way: the link is resolved first, then the chosen video is fetched.
    Outcome download(const QString& link)
    {
        return run([&](QObject* c, DownloadProgress p, std::function<void(Result<QUrl>)> d) {
            downloadLinkedVideo(link, c, std::move(p), std::move(d));
        });
    }

    // Calls start with a context object, a progress callback and a result callback, then runs the
    // event loop until the result is in. The callbacks write to locals by reference, so out is
    // declared before context and outlives it.
    template <class Start> Outcome run(Start start)
    {
        Outcome out;
        QObject context;
        start(
            &context,
            [&](double f) {
                // A report that comes too late is still appended, so it shows up in progress as
                // well as in late.
                out.progress.append(f);
                if (out.result)
                    ++out.late;
            },
            [&](Result<QUrl> r) { out.result = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.result.has_value(); }, 30000));
        // Anything still queued would run now.
        QCoreApplication::processEvents();
        return out;
    }

    // The message is the part after the common prefix, so passing 下载失败 expects "下载失败: 下载失败". A
    // failed assertion leaves only this helper, and the calling test goes on.
    static void expectDownloadFailed(const Outcome& out, const QString& message)
    {
        ASSERT_TRUE(out.result);
        ASSERT_FALSE(*out.result);
        EXPECT_EQ(VideoProcessingError::caseOf(out.result->error()), VideoProcessingError::Case::downloadFailed)
            << describe(out.result->error()).toStdString();
        EXPECT_EQ(out.result->error().message, QStringLiteral(u"下载失败: ") + message);
    }
};

TEST_F(LinkDownloadTest, ResolverStatusAndDecoding)
{
    // Of the statuses here only 200 is accepted: 201 fails despite a usable body. An audio entry
    // alone is enough at this stage, since only the empty list is refused; the need for a video is
    // checked later, by the download.
    const struct
    {
        int status;
        const char* body;
        const char16_t* failure;  // null: success
    } cases[] = {
        {200, R"({"medias":[{"type":"video","url":"https://a/v.mp4"}]})", nullptr},
        {200, R"({"medias":[{"type":"audio","url":"https://a/a.m4a"}]})", nullptr},
        {201, R"({"medias":[{"type":"video","url":"u"}]})", u"下载失败: API 请求失败: 201"},
        {204, "", u"下载失败: API 请求失败: 204"},
        {304, "", u"下载失败: API 请求失败: 304"},
        {403, R"({"message":"no"})", u"下载失败: API 请求失败: 403"},
        {200, R"({"medias":[]})", u"下载失败: 未找到视频媒体"},
    };
    for (const auto& c : cases) {
        service.resolveTo(HttpReply::json(c.status, c.body));
        const auto r = resolve(QStringLiteral("https://video.example/p/1"));
        if (!c.failure) {
            EXPECT_TRUE(r) << c.status << " " << c.body;
            continue;
        }
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error().message, QString::fromUtf16(c.failure));
    }
    // Decoding errors pass on as the decoder's own.
    for (const char* body : {R"({"title":"t"})", R"({"medias":[{"type":"video","url":"u","width":"1080"}]})"}) {
        service.resolveTo(HttpReply::json(200, body));
        const auto r = resolve(QStringLiteral("x"));
        ASSERT_FALSE(r) << body;
        // One body has no medias and the other gives width as a string. Neither error maps to a
        // VideoProcessingError case, so callers can't count on one for malformed replies.
        EXPECT_FALSE(VideoProcessingError::caseOf(r.error()).has_value()) << describe(r.error()).toStdString();
    }
}

TEST_F(LinkDownloadTest, ResolverRequestCarriesTheKeyAndTheLinkUnchanged)
{
    service.resolveTo(HttpReply::json(200, R"({"medias":[{"type":"video","url":"u"}]})"));
    // The spaces around the link are deliberate: the body checked below must hold them untrimmed.
    ASSERT_TRUE(resolve(QStringLiteral("  https://video.example/p/2 ")));
    const auto requests = service.server.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto& req = requests.first();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/social/autolink");
    EXPECT_EQ(req.header("x-rapidapi-key"), ::tarno::test::LinkServiceFixture::kKey);
    EXPECT_EQ(req.header("x-rapidapi-host"), service.host().toUtf8());
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // Names are lowered and filtered first, so headers the HTTP client adds by itself don't matter
    // and only the relative order of these three is compared.
    QList<QByteArray> order;
    for (const auto& [name, value] : req.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "x-rapidapi-key" || lower == "x-rapidapi-host" || lower == "content-type")
            order.append(lower);
    }
    EXPECT_EQ(order, (QList<QByteArray>{"x-rapidapi-key", "x-rapidapi-host", "content-type"}));
    EXPECT_EQ(req.body, R"({"url":"  https://video.example/p/2 "})");
    // Looked at after a request that did carry the key, so a log line written while sending it
    // would be caught.
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(::tarno::test::LinkServiceFixture::kKey))) << line.toStdString();
}

TEST_F(LinkDownloadTest, NothingIsSentWithoutKeyOrHost)
{
    ASSERT_TRUE(service.removeKey());
    auto r = resolve(QStringLiteral("https://video.example/p/3"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral(u"下载失败: 未配置链接解析服务的 API Key"));

    QString why;
    // The key goes back in so that the host is the only thing wrong in the loop below.
    ASSERT_TRUE(service.storeKey(QString::fromLatin1(::tarno::test::LinkServiceFixture::kKey), &why));
    // An empty host, one with a path and query, and one with user info all have to be refused, as
    // each would change or break the address built from it.
    for (const char* host : {"", "127.0.0.1/x?y", "user@127.0.0.1"}) {
        preferences::UserPreferences::shared().setResolverHost(QString::fromLatin1(host));
        r = resolve(QStringLiteral("https://video.example/p/3"));
        ASSERT_FALSE(r) << host;
        EXPECT_EQ(r.error().message, QStringLiteral(u"下载失败: 无效的 API URL")) << host;
    }
    // Covers all four attempts: one without a key and three with a bad host.
    EXPECT_TRUE(service.server.requests().isEmpty());
}

TEST_F(LinkDownloadTest, OversizedResolverReplyIsInvalid)
{
    // The filler alone is as long as the limit, so the JSON around it takes the body over. The
    // text is otherwise well formed, which leaves size as the reason for failure.
    QByteArray body = R"({"medias":[{"type":"video","url":")";
    body += QByteArray(kMaxResolverReplyBytes, 'a');
    body += R"("}]})";
    HttpReply reply = HttpReply::json(200, body);
    // A chunked reply announces no length, so the excess can only be noticed while the body is
    // being read.
    reply.chunked = true;
    reply.pieceSize = 1 << 20;
    service.resolveTo(reply);
    const auto r = resolve(QStringLiteral("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral(u"下载失败: 无效的响应"));
}

TEST_F(LinkDownloadTest, ProgressSequences)
{
    const QByteArray body200k(200000, 'v');
    const QByteArray body64k(65536, 'w');
    HttpReply chunked = HttpReply::text(200, body200k);
    chunked.chunked = true;
    chunked.pieceSize = 50000;
    // Progress is reported after each full 65536 bytes and once more at the end. For 200000 bytes
    // that gives 65536/200000 = 0.32768, then 0.65536, 0.98304 and the closing 1.0. Without a
    // known length only the closing report comes. Exactly 65536 bytes gives 1.0 twice, once for
    // the block and once for the end, and an empty body gives just the closing one.
    const struct
    {
        const char* path;
        HttpReply reply;
        QByteArray expected;
        QList<double> progress;
    } cases[] = {
        {"/200k.mp4", HttpReply::text(200, body200k), body200k, {0.32768, 0.65536, 0.98304, 1.0}},
        {"/chunked.mp4", chunked, body200k, {1.0}},
        {"/64k.mp4", HttpReply::text(200, body64k), body64k, {1.0, 1.0}},
        {"/empty.mp4", HttpReply::text(200, {}), {}, {1.0}},
    };
    for (const auto& c : cases) {
        service.server.on("GET", QString::fromLatin1(c.path), c.reply);
        const Outcome out = stream(service.mediaUrl(QString::fromLatin1(c.path)));
        ASSERT_TRUE(out.result && *out.result) << c.path << " " << describe(out.result->error()).toStdString();
        EXPECT_EQ(out.progress, c.progress) << c.path;
        EXPECT_EQ(out.late, 0) << c.path;
        const QString path = out.result->value().toLocalFile();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.path;
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole body.
        EXPECT_TRUE(file.readAll() == c.expected) << c.path;
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(platform::AppPaths::privateTempDir()).absolutePath());
        // The name is an upper-case UUID without braces, in groups of 8, 4, 4, 4 and 12 digits,
        // followed by .mp4.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.mp4$"))
                        .match(QFileInfo(path).fileName())
                        .hasMatch())
            << path.toStdString();
        // Qt reports the current user's rights beside the owner's, so those bits are masked out.
        // What remains must be owner read and write alone; a group, other or execute bit fails the
        // check.
        EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.remove();
    }
}

TEST_F(LinkDownloadTest, FailuresLeaveNoFile)
{
    // The connection closes halfway through the announced 200000 bytes. One full block of 65536
    // has arrived by then, hence the single 0.32768 expected below.
    HttpReply cut = HttpReply::text(200, QByteArray(200000, 'c'));
    cut.closeAfterBytes = 100000;
    service.server.on("GET", QStringLiteral("/403.mp4"), HttpReply::text(403, "no"));
    service.server.on("GET", QStringLiteral("/cut.mp4"), cut);
    // The directory may already hold files, so each check compares with this snapshot and not with
    // an empty list.
    const QStringList before = tempFiles();

    expectDownloadFailed(stream(service.mediaUrl(QStringLiteral("/403.mp4"))), QStringLiteral(u"下载失败"));
    EXPECT_EQ(tempFiles(), before);

    const Outcome broken = stream(service.mediaUrl(QStringLiteral("/cut.mp4")));
    ASSERT_TRUE(broken.result);
    ASSERT_FALSE(*broken.result);
    // A broken transfer keeps the network error code, unlike a refused status, which becomes
    // downloadFailed.
    EXPECT_EQ(broken.result->error().code, kNetworkErrorCode) << describe(broken.result->error()).toStdString();
    EXPECT_EQ(broken.progress, QList<double>{0.32768});
    EXPECT_EQ(tempFiles(), before);

    for (const QString& url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("data:video/mp4;base64,AAAA"),
                               QStringLiteral("ftp://127.0.0.1/v.mp4"), QString(), QStringLiteral("not a url")}) {
        expectDownloadFailed(stream(url), QStringLiteral(u"无效的视频 URL"));
        EXPECT_EQ(tempFiles(), before) << url.toStdString();
    }
    // Only the 403 and the cut download reached the server, each once: nothing was retried and no
    // invalid address led to a request.
    EXPECT_EQ(service.server.requests().size(), 2);
}

TEST_F(LinkDownloadTest, LoweredCapStopsTheDownload)
{
    // Starts from the current options so that only the cap differs.
    LinkServiceOptions options = linkServiceOptions();
    options.maxDownloadBytes = 150000;
    setLinkServiceOptions(options);
    // With no length announced, the cap is passed only in the fourth piece, at 160000 bytes. The
    // other large reply states 200000 up front.
    HttpReply chunked = HttpReply::text(200, QByteArray(200000, 'v'));
    chunked.chunked = true;
    chunked.pieceSize = 40000;
    service.server.on("GET", QStringLiteral("/announced.mp4"), HttpReply::text(200, QByteArray(200000, 'v')));
    service.server.on("GET", QStringLiteral("/chunked.mp4"), chunked);
    // Exactly as long as the cap, which must still be allowed.
    service.server.on("GET", QStringLiteral("/small.mp4"), HttpReply::text(200, QByteArray(150000, 's')));
    const QStringList before = tempFiles();
    for (const char* path : {"/announced.mp4", "/chunked.mp4"}) {
        expectDownloadFailed(stream(service.mediaUrl(QString::fromLatin1(path))), QStringLiteral(u"下载失败"));
        EXPECT_EQ(tempFiles(), before) << path;
    }
    const Outcome small = stream(service.mediaUrl(QStringLiteral("/small.mp4")));
    ASSERT_TRUE(small.result && *small.result);
    QFile::remove(small.result->value().toLocalFile());
}

TEST_F(LinkDownloadTest, LinkedDownloadTakesTheWidestVideo)
{
    const QByteArray wide(70000, 'W');
    service.server.on("GET", QStringLiteral("/narrow.mp4"), HttpReply::text(200, "narrow"));
    service.server.on("GET", QStringLiteral("/wide.mp4"), HttpReply::text(200, wide));
    // The audio entry has the largest width and the 1280 video the higher bandwidth, so picking by
    // either would be wrong. Both point at the narrow file, whose content would give the mistake
    // away, and the right entry comes last.
    const QString replyText =
        QStringLiteral(R"({"medias":[{"type":"audio","url":"%1","width":4000},)"
                       R"({"type":"video","url":"%1","width":1280,"bandwidth":9000000},)"
                       R"({"type":"video","url":"%2","width":1920,"bandwidth":800000}],"title":"t"})")
            .arg(service.mediaUrl(QStringLiteral("/narrow.mp4")), service.mediaUrl(QStringLiteral("/wide.mp4")));
    service.resolveTo(HttpReply::json(200, replyText.toUtf8()));
    const Outcome out = download(QStringLiteral("https://video.example/p/4"));
    ASSERT_TRUE(out.result && *out.result) << describe(out.result->error()).toStdString();
    EXPECT_EQ(out.progress, (QList<double>{65536.0 / 70000.0, 1.0}));
    QFile file(out.result->value().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == wide);
    file.remove();

    // The list is not empty, so resolving succeeds and the download step has to refuse it. The
    // type match is case-sensitive: "Video" does not count.
    service.resolveTo(HttpReply::json(200, R"({"medias":[{"type":"audio","url":"https://a/a"},)"
                                           R"({"type":"Video","url":"https://a/b"}]})"));
    expectDownloadFailed(download(QStringLiteral("x")), QStringLiteral(u"未找到可用的视频"));
}

TEST_F(LinkDownloadTest, GoneContextEndsTheTransfer)
{
    // Six pieces with 50 ms between them take about 300 ms, which leaves time to destroy the
    // context in mid-transfer.
    HttpReply slow = HttpReply::text(200, QByteArray(400000, 's'));
    slow.pieceSize = 70000;
    slow.pieceDelay = std::chrono::milliseconds(50);
    service.server.on("GET", QStringLiteral("/slow.mp4"), slow);
    const QStringList before = tempFiles();
    auto context = std::make_unique<QObject>();
    int calls = 0;
    bool progressed = false;
    QObject* raw = context.get();
    streamMediaToTemporaryFile(
        service.mediaUrl(QStringLiteral("/slow.mp4")), raw,
        [&](double) {
            ++calls;
            progressed = true;
        },
        [&](Result<QUrl>) { ++calls; });
    // The first report means at least 65536 bytes have arrived, so the transfer is really under
    // way when the context goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progressed; }, 20000));
    // No events run between this line and the reset, so the count can't change in between.
    const int seen = calls;
    context.reset();
    // The partial file may be removed only once the event loop runs again, so this waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tempFiles() == before; }, 5000));
    // The server finishes sending in well under this; nothing more may come.
    QTest::qWait(600);
    // Counts both callbacks: neither progress nor a result, not even an error, may be delivered
    // after the context is gone.
    EXPECT_EQ(calls, seen);
}

TEST_F(LinkDownloadTest, ViewModelDownloadStates)
{
    // A real clip is needed because the view model reads video information from the downloaded
    // file.
    test::MediaFixtures media;
    const QString clip = media.clip(QStringLiteral("clip.mp4"), QStringLiteral("30"), 1.0);
    ASSERT_FALSE(clip.isEmpty());
    QFile source(clip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    service.serveVideo(QStringLiteral("/clip.mp4"), source.readAll());
    QTemporaryDir dir;
    // Settings and share path live in a temporary directory, declared first so that it outlives
    // the objects using it.
    platform::DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")));
    VideoProcessorViewModel vm(prefs, VideoEngine::standard());
    QList<DownloadState::Case> states;
    QObject::connect(&vm, &VideoProcessorViewModel::downloadStateChanged, &vm,
                     [&] { states.append(vm.downloadState().kind()); });

    vm.downloadFromLink(QString());
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(QStringLiteral(u"请输入有效的视频链接")));
    // An empty link sets the error message without any change of download state.
    EXPECT_TRUE(states.isEmpty());

    // Spaces alone are not treated as empty; they go to the resolver as they are.
    vm.downloadFromLink(QStringLiteral("   "));
    // Waits for the video information, which is the last thing to arrive, and not just for the
    // download to complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo().has_value(); }, 30000));
    EXPECT_EQ(service.server.requests().first().body, R"({"url":"   "})");
    // Only a lower bound, since the downloading state may be signalled more than once as progress
    // comes in.
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), DownloadState::Case::fetchingInfo);
    EXPECT_EQ(states[1], DownloadState::Case::downloading);
    EXPECT_EQ(states.last(), DownloadState::Case::completed);
    const QUrl file = vm.downloadState().file();
    EXPECT_EQ(vm.appState(), AppState::singleVideo(file));
    // Its outputs go where they survive a reboot, not beside the download.
    EXPECT_EQ(vm.outputDirectory(),
              std::optional<QUrl>(QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))));

    service.resolveTo(HttpReply::json(500, "{}"));
    vm.downloadFromLink(QStringLiteral("https://video.example/p/5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.downloadState().kind() == DownloadState::Case::failed; }, 20000));
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(QStringLiteral(u"下载失败: API 请求失败: 500")));
    // A failed second download leaves the earlier video open, so its file is removed only after
    // this check.
    EXPECT_EQ(vm.appState(), AppState::singleVideo(file));
    QFile::remove(file.toLocalFile());
}

} // namespace
} // namespace tarno::video
