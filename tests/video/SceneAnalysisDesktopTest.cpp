/*
 * Drives the scene-analysis view model without a window: a link goes in, a fake resolver and media
 * server answers it, and the tests read the resulting status, progress, error and video. A
 * separate test checks the D-Bus call that shows a folder, using a mock service that logs the
 * calls it gets. The work is asynchronous, so the tests wait in Qt's event loop with a time limit.
 * They stop at once unless TARNO_TEST_DESKTOP is set, because they need a keyring or a session
 * bus.
 */
#include "LinkServiceFixture.h"
#include "VideoFixtures.h"
#include "platform/DefaultsStore.h"
#include "platform/screens/FileManagerReveal.h"
#include "preferences/UserPreferences.h"
#include "video/VideoSceneAnalysisViewModel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tarno::video {
namespace {

using ::tarno::test::HttpReply;
using Model = VideoSceneAnalysisViewModel;

// The scene-analysis download through the real resolver and transfer against
// the fake resolver on 127.0.0.1.
class SceneAnalysisDownloadTest : public ::testing::Test
{
protected:
    ::tarno::test::LinkServiceFixture service;
    test::MediaFixtures media;
    QTemporaryDir dir;
    // Declaration order matters: the store takes its path from dir, and the preferences take both,
    // so dir must be built first and destroyed last of the three.
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    // Handed to the view model. The resolver host is not set here: service.start() writes it to
    // UserPreferences::shared().
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("TARNO_TEST_DESKTOP"))
            << "needs the desktop fixture's keyring";
        QString why;
        ASSERT_TRUE(service.start(&why)) << why.toStdString();
    }
};

TEST_F(SceneAnalysisDownloadTest, DownloadsSelectsAndLoadsTheVideo)
{
    const QString cuts = media.cuts();
    QFile file(cuts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    service.serveVideo(QStringLiteral("/media/clip.mp4"), file.readAll());

    Model vm(preferences, SceneAnalysisEngine::standard());
    QList<std::pair<double, QString>> steps;
    // Connected before the download begins, so the first entry is the opening status with progress
    // 0.
    QObject::connect(&vm, &Model::analysisStatusChanged, &vm, [&] {
        steps.append({vm.progress(), vm.analysisStatus()});
    });
    vm.downloadVideoFromURL(QStringLiteral("https://www.example.com/video/123"));
    // The busy flag is already set when the call returns, so the wait for it to clear cannot pass
    // before the download has started.
    EXPECT_TRUE(vm.isAnalyzing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isAnalyzing(); }, 30000));
    EXPECT_FALSE(vm.errorMessage()) << vm.errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(vm.videoURL());
    EXPECT_TRUE(QFileInfo::exists(vm.videoURL()->toLocalFile()));
    EXPECT_EQ(QFileInfo(vm.videoURL()->toLocalFile()).size(), QFileInfo(cuts).size());
    ASSERT_TRUE(vm.videoInfo());
    EXPECT_NEAR(vm.videoInfo()->duration, 10.0, 0.1);
    EXPECT_EQ(vm.analysisStatus(), u"视频下载并加载完成");
    EXPECT_EQ(vm.progress(), 1.0);
    // Four entries at least: the opening status, one or more download steps, the loading status
    // and the final one. The count is asserted because the lines below index from both ends.
    ASSERT_GE(steps.size(), 4);
    EXPECT_EQ(steps.first(), std::pair(0.0, QStringLiteral(u"正在下载视频...")));
    EXPECT_EQ(steps[steps.size() - 2].second, u"正在加载视频信息...");
    // Leaves out the first entry and the last two: with 6 entries, mid(1, 3) checks indexes 1 to
    // 3. Download steps stay at or below 0.8, which leaves the rest of the bar for loading.
    for (const auto& s : steps.mid(1, steps.size() - 3)) {
        EXPECT_TRUE(s.second.startsWith(u"正在下载视频... ")) << s.second.toStdString();
        EXPECT_LE(s.first, 0.8);
    }
    QFile::remove(vm.videoURL()->toLocalFile());
}

TEST_F(SceneAnalysisDownloadTest, AResolverFailureKeepsTheScreen)
{
    // This body decodes as a valid reply, so the failure comes after decoding, from a reply that
    // offers no stream.
    service.resolveTo(HttpReply::json(200, R"({"medias":[]})"));
    Model vm(preferences, SceneAnalysisEngine::standard());
    vm.downloadVideoFromURL(QStringLiteral("https://www.example.com/video/404"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isAnalyzing(); }, 30000));
    ASSERT_TRUE(vm.errorMessage());
    EXPECT_TRUE(vm.errorMessage()->startsWith(u"下载失败")) << vm.errorMessage()->toStdString();
    EXPECT_FALSE(vm.videoURL());
    // The failure shows in errorMessage only; the status keeps the text it had when the download
    // began.
    EXPECT_EQ(vm.analysisStatus(), u"正在下载视频...");
}

// The export's folder form reaches a FileManager1 service on the session bus.
TEST(SceneAnalysisFileManagerTest, ShowFoldersGetsTheFolder)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("TARNO_TEST_DESKTOP"))
        << "needs the desktop fixture's session bus";
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("calls.log"));
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    const QString path = QStringLiteral("/org/freedesktop/FileManager1");
    QProcess mock;
    // dbusmock takes the bus name, the object path and the main interface, and here the name and
    // the interface are the same string.
    mock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"), service,
                                                    path, service, QStringLiteral("-l"), log});
    ASSERT_TRUE(mock.waitForStarted());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A started process is not yet on the bus. Calling before the name is owned could fail or make
    // the bus launch a real file manager.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(service).value(); }, 10000));
    QDBusMessage add = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
    // "ass" is an array of strings followed by one string, the URIs and the startup ID that
    // ShowFolders takes.
    add << service << QStringLiteral("ShowFolders") << QStringLiteral("ass") << QString() << QString();
    const QDBusMessage added = bus.call(add);
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    // The folder is never created, as only its URI matters here. The name is not ASCII so that the
    // encoding is tested too: 关 has to reach the service as %E5%85%B3.
    const QString folder = dir.filePath(QStringLiteral("关键帧"));
    showFolderInFileManager(QUrl::fromLocalFile(folder));
    const QByteArray expected = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toUtf8();
    QByteArray calls;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Another process writes the log, so it is read afresh at each look. calls lives
            // outside the lambda so that a failure can print the last contents.
            QFile f(log);
            calls = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return calls.contains("ShowFolders") && calls.contains(expected);
        },
        10000))
        << calls.toStdString();
    mock.terminate();
    mock.waitForFinished(5000);
}

} // namespace
} // namespace tarno::video
