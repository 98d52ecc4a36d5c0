/*
 * Drives the row that reports whether the speech model is on disk, using a real downloader, a
 * settings store in a temporary directory and a stub in place of the onboarding wizard. A test
 * puts files in the models directory, calls show(), and lets the event loop turn until the folder
 * watch of the view has looked. What the folder holds decides; the row and the stored setting have
 * to follow it, even when the setting claimed something else before. The wizard factory is static
 * state of the view class, so the fixture installs it before a test and clears it afterwards.
 */
#include "speech/screens/ModelFileInfoView.h"

#include "FakeHttpServer.h"
#include "SpeechFixtures.h"
#include "TestEnv.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelDownloader.h"
#include "speech/ModelFolderWatch.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;
using tarno::test::HttpMatch;
using tarno::test::HttpReply;

namespace {

class ModelFileInfoViewTest : public ::testing::Test
{
protected:
    // Builds the chain from the bottom up: store, preferences, downloader. The view is left to
    // show(), so a test can arrange the setting and the files before the row first sees them.
    void SetUp() override
    {
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        ModelDownloader::Options options;
        options.modelsDirectory = dir.filePath(QStringLiteral("models"));
        // Must agree with the fake model bodies used here: placeModel() writes 4096 bytes and the
        // fake server replies with 4096.
        options.expectedSize = 4096;
        downloader = std::make_unique<ModelDownloader>(*preferences, options);
        // Runs events that are already queued, so they do not arrive in the middle of a test.
        QCoreApplication::processEvents();
        // The stub keeps the dismiss callback so that a test can act as a wizard that has
        // finished. The label gets the given parent, which owns it under Qt's rules, and an object
        // name by which the sheet can be searched for it.
        ModelFileInfoView::setOnboardingFactory([this](std::function<void()> dismiss, QWidget* parent) {
            dismissSheet = std::move(dismiss);
            auto* wizard = new QLabel(QStringLiteral("wizard"), parent);
            wizard->setObjectName(QStringLiteral("wizard"));
            return wizard;
        });
    }

    void TearDown() override
    {
        // The view goes first, while the things it was built on still exist. The factory captures
        // this fixture, so it is emptied before the fixture dies; otherwise the static would hold
        // a dangling pointer during the next test.
        view.reset();
        ModelFileInfoView::setOnboardingFactory({});
    }

    // Returns without waiting for the folder watch. A test that depends on the result of the first
    // look must call waitForLook() or wait for the row itself to change.
    void show()
    {
        view = std::make_unique<ModelFileInfoView>(*downloader, *preferences);
        view->show();
        QCoreApplication::processEvents();
    }

    // A model.onnx no runtime can load.
    void placeModel()
    {
        QDir().mkpath(downloader->modelsDirectory());
        QFile file(downloader->modelPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is the one the downloader was told to expect; it is the content that makes
        // the file unusable.
        file.write(QByteArray(4096, 'm'));
    }

    // QFile::copy does not overwrite, so the target name must still be free. A failing ASSERT
    // leaves only this helper: the failure is recorded, but the calling test runs on.
    void placeFixture(const QString& fixture, const QString& name)
    {
        QDir().mkpath(downloader->modelsDirectory());
        ASSERT_TRUE(QFile::copy(speech::test::fixturePath(fixture), downloader->modelsDirectory() + u'/' + name))
            << fixture.toStdString();
    }

    void placeCompanions()
    {
        placeFixture(QStringLiteral("tokens.json"), QStringLiteral("tokens.json"));
        placeFixture(QStringLiteral("am.mvn"), QStringLiteral("am.mvn"));
    }

    // Both conditions are needed: a state can be left from an earlier look while a new one is
    // still running. Gives false after ten seconds, so callers wrap it in ASSERT_TRUE.
    bool waitForLook() const
    {
        return QTest::qWaitFor(
            [&] { return view->folderWatch().state().has_value() && !view->folderWatch().isLooking(); }, 10000);
    }

    // The label must exist: the pointer found is used without a check, so a renamed object name
    // ends in a crash and not in a failed expectation.
    QString text(const char* name) const { return view->findChild<QLabel*>(QLatin1StringView(name))->text(); }
    QPushButton* button() const
    {
        return view->findChild<QPushButton*>(QStringLiteral("modelDownloadButton"));
    }
    // Searched from the window down. The result is null when there is no such dialog, so the tests
    // for a closed sheet accept either a missing dialog or a hidden one.
    QDialog* sheet() const
    {
        return view->window()->findChild<QDialog*>(QStringLiteral("modelOnboardingSheet"));
    }

    // The order of declaration matters: members are destroyed in reverse, so the view goes before
    // the downloader, the preferences and the store, and the directory with the files goes last.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<ModelDownloader> downloader;
    std::unique_ptr<ModelFileInfoView> view;
    std::function<void()> dismissSheet;
};

} // namespace

TEST_F(ModelFileInfoViewTest, ShowsBothStatesAndWritesTheSetting)
{
    // Starts with a false claim: the setting says downloaded while the folder is empty. The first
    // look has to turn the row and the setting back.
    preferences->setIsModelDownloaded(true);
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isModelDownloaded(); }, 5000));
    EXPECT_EQ(text("modelStatusTitle"), preferences::localized(u"模型文件状态"));
    EXPECT_EQ(text("modelStatusText"), preferences::localized(u"未下载"));
    EXPECT_EQ(text("modelInfoText"), preferences::localized(u"首次使用需要下载模型文件（约 894MB）"));
    EXPECT_TRUE(button()->isVisible());
    EXPECT_FALSE(preferences->isModelDownloaded());

    // A model.onnx that cannot be used: the row says why and stays not ready.
    placeModel();
    QLabel* path = view->findChild<QLabel*>(QStringLiteral("modelFolderPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), QDir::toNativeSeparators(downloader->modelsDirectory()));
    ASSERT_NE(view->findChild<QPushButton*>(QStringLiteral("openModelFolderButton")), nullptr);
    QLabel* note = view->findChild<QLabel*>(QStringLiteral("modelFolderNote"));
    ASSERT_NE(note, nullptr);
    // The view was not shown again after placeModel(), so the note can appear only if the watch
    // noticed the new file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 5000));
    // An empty argument leaves the fixed start of the message, so the reason that follows it is
    // not compared.
    EXPECT_TRUE(note->text().startsWith(preferences::localizedFormat(u"model.folder.unusable", {QString()})))
        << note->text().toStdString();
    EXPECT_FALSE(view->isModelDownloaded());
    EXPECT_FALSE(preferences->isModelDownloaded());
    view->resize(560, view->sizeHint().height());
    EXPECT_TRUE(view->grab().toImage().save(::tarno::test::TestEnv::artifactsDir() +
                                            QStringLiteral("/model-file-info.png")));

    // Its companions arrive: noticed without the view being shown again.
    for (const char* name : {"tokens.json", "am.mvn"}) {
        // Opening for writing creates the file and nothing is written, so both stay empty. The
        // expectations below rest on their presence beside the same model.onnx.
        QFile file(downloader->modelsDirectory() + u'/' + QLatin1StringView(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->isHidden() && view->isModelDownloaded(); }, 5000));
    EXPECT_EQ(text("modelStatusText"), preferences::localized(u"已下载"));
    EXPECT_EQ(text("modelInfoText"), preferences::localized(u"模型文件已就绪，可以使用语音输入功能"));
    EXPECT_FALSE(button()->isVisible());
    EXPECT_TRUE(preferences->isModelDownloaded());
    EXPECT_EQ(defaults->boolValue(QStringLiteral("isModelDownloaded")), true);

    // Removed from disk: noticed when the view is shown again.
    QFile::remove(downloader->modelPath());
    view->hide();
    view->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isModelDownloaded(); }, 5000));
    EXPECT_FALSE(preferences->isModelDownloaded());
}

// The row counts a folder ready exactly when the first-run wizard does, and
// corrects a setting that says otherwise.
TEST_F(ModelFileInfoViewTest, ReadyOnlyForASetTheRecogniserCanUse)
{
    // One content of the models folder and the verdict that the row, the watch, the button and the
    // setting must all share.
    struct Case
    {
        const char* name;
        std::function<void()> place;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"a broken model.onnx alone", [&] { placeModel(); }, false},
        {"a broken model.onnx with a token table only",
         [&] {
             placeModel();
             placeFixture(QStringLiteral("tokens.json"), QStringLiteral("tokens.json"));
         },
         false},
        {"a model with its token table and statistics",
         [&] {
             placeFixture(QStringLiteral("models/model.onnx"), QStringLiteral("model.onnx"));
             placeCompanions();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the previous case would change the verdict, and placeFixture() cannot copy over
        // them.
        QDir(downloader->modelsDirectory()).removeRecursively();
        c.place();
        // Set to the opposite of the expected value, so that each case proves a correction: a
        // folder that is not ready starts with true, a ready one with false.
        preferences->setIsModelDownloaded(!c.ready);
        show();
        ASSERT_TRUE(waitForLook());
        EXPECT_EQ(view->isModelDownloaded(), c.ready);
        EXPECT_EQ(view->folderWatch().isReady(), c.ready);
        EXPECT_EQ(text("modelStatusText"),
                  c.ready ? preferences::localized(u"已下载") : preferences::localized(u"未下载"));
        EXPECT_EQ(button()->isVisible(), !c.ready);
        EXPECT_EQ(preferences->isModelDownloaded(), c.ready);
        // Ends this view before the next case empties the folder, so its watch does not react to
        // files of another case.
        view.reset();
    }
}

TEST_F(ModelFileInfoViewTest, SettingTurnedTrueWithoutAUsableModelIsCorrected)
{
    show();
    // With the first look over, the correction below must come from the change of the setting and
    // not from the opening look.
    ASSERT_TRUE(waitForLook());
    preferences->setIsModelDownloaded(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !preferences->isModelDownloaded(); }, 5000));
    EXPECT_FALSE(view->isModelDownloaded());

    // A change to true with a usable set there switches the row.
    view->hide(); // no watching: the change of the setting alone must do it
    // The whole set is placed before the setting changes, since the look caused by that change has
    // to find it complete.
    placeFixture(QStringLiteral("models/model.onnx"), QStringLiteral("model.onnx"));
    placeCompanions();
    preferences->setIsModelDownloaded(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->isModelDownloaded(); }, 5000));
    EXPECT_TRUE(preferences->isModelDownloaded());
}

TEST_F(ModelFileInfoViewTest, ButtonOpensTheWizardAndDismissClosesIt)
{
    show();
    QTest::mouseClick(button(), Qt::LeftButton);
    // Checked without turning the event loop: the click opens the sheet before it returns.
    EXPECT_TRUE(view->showOnboarding());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_NE(sheet()->findChild<QLabel*>(QStringLiteral("wizard")), nullptr);
    ASSERT_TRUE(dismissSheet);
    dismissSheet();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !view->showOnboarding() && (!sheet() || !sheet()->isVisible()); }));

    // Closed by the user, the same.
    QTest::mouseClick(button(), Qt::LeftButton);
    // A dismissed sheet must not block the next one: the second click has to bring up a dialog
    // again. reject() is also what the Escape key calls on a QDialog.
    ASSERT_NE(sheet(), nullptr);
    sheet()->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->showOnboarding(); }));
}

TEST_F(ModelFileInfoViewTest, FinishedDownloadElsewhereSwitchesTheRowAndClosesTheSheet)
{
    tarno::test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                 HttpReply::text(200, QByteArray(4096, 'x')));
    placeCompanions(); // the download brings the one file still missing
    show();
    // Settles the row on not downloaded first, so that the later switch can be credited to the
    // download.
    ASSERT_TRUE(waitForLook());
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(view->showOnboarding());

    std::optional<Result<void>> result;
    QObject context;
    // Started on the downloader directly and not through the sheet, which is open meanwhile and is
    // never dismissed by the test.
    downloader->downloadModel(server.url(QStringLiteral("/model.onnx")).toString(), {}, &context,
                              [&](const Result<void>& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error().message.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->isModelDownloaded(); }, 5000));
    EXPECT_FALSE(button()->isVisible());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !view->showOnboarding() && (!sheet() || !sheet()->isVisible()); }));
}

TEST_F(ModelFileInfoViewTest, FailedDownloadLeavesTheSheetOpen)
{
    tarno::test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), HttpReply::text(404, "no"));
    show();
    QTest::mouseClick(button(), Qt::LeftButton);
    std::optional<Result<void>> result;
    QObject context;
    downloader->downloadModel(server.url(QStringLiteral("/model.onnx")).toString(), {}, &context,
                              [&](const Result<void>& r) { result = r; });
    // Waits for the download to end, whatever the outcome. The look is awaited after it, so the
    // row is judged on the folder as the failure left it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(waitForLook());
    EXPECT_FALSE(view->isModelDownloaded());
    EXPECT_TRUE(view->showOnboarding());
    EXPECT_TRUE(button()->isVisible());
}
