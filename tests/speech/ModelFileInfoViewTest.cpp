#include "speech/screens/ModelFileInfoView.h"

#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelDownloader.h"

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
    void SetUp() override
    {
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        ModelDownloader::Options options;
        options.modelsDirectory = dir.filePath(QStringLiteral("models"));
        options.expectedSize = 4096;
        downloader = std::make_unique<ModelDownloader>(*preferences, options);
        downloader->setClock([this] { return now; });
        QCoreApplication::processEvents();
        ModelFileInfoView::setOnboardingFactory([this](std::function<void()> dismiss, QWidget* parent) {
            dismissSheet = std::move(dismiss);
            auto* wizard = new QLabel(QStringLiteral("wizard"), parent);
            wizard->setObjectName(QStringLiteral("wizard"));
            return wizard;
        });
    }

    void TearDown() override
    {
        view.reset();
        ModelFileInfoView::setOnboardingFactory({});
    }

    void show()
    {
        view = std::make_unique<ModelFileInfoView>(*downloader, *preferences);
        view->show();
        QCoreApplication::processEvents();
    }

    void placeModel()
    {
        QDir().mkpath(downloader->modelsDirectory());
        QFile file(downloader->modelPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'm'));
    }

    QString text(const char* name) const { return view->findChild<QLabel*>(QLatin1StringView(name))->text(); }
    QPushButton* button() const
    {
        return view->findChild<QPushButton*>(QStringLiteral("modelDownloadButton"));
    }
    QDialog* sheet() const
    {
        return view->window()->findChild<QDialog*>(QStringLiteral("modelOnboardingSheet"));
    }

    void advance(std::chrono::seconds by) { now += by; }

    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<ModelDownloader> downloader;
    std::unique_ptr<ModelFileInfoView> view;
    std::function<void()> dismissSheet;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

} // namespace

TEST_F(ModelFileInfoViewTest, ShowsBothStatesAndWritesTheSetting)
{
    preferences->setIsModelDownloaded(true);
    show();
    EXPECT_FALSE(view->isModelDownloaded());
    EXPECT_EQ(text("modelStatusTitle"), preferences::localized(u"模型文件状态"));
    EXPECT_EQ(text("modelStatusText"), preferences::localized(u"未下载"));
    EXPECT_EQ(text("modelInfoText"), preferences::localized(u"首次使用需要下载模型文件（约 894MB）"));
    EXPECT_TRUE(button()->isVisible());
    EXPECT_FALSE(preferences->isModelDownloaded());

    // A file that appears is seen once the cached answer has expired.
    placeModel();
    view->hide();
    view->show();
    EXPECT_FALSE(view->isModelDownloaded());
    advance(std::chrono::seconds(5));
    view->hide();
    view->show();
    EXPECT_TRUE(view->isModelDownloaded());
    EXPECT_EQ(text("modelStatusText"), preferences::localized(u"已下载"));
    EXPECT_EQ(text("modelInfoText"), preferences::localized(u"模型文件已就绪，可以使用语音输入功能"));
    EXPECT_FALSE(button()->isVisible());
    EXPECT_TRUE(preferences->isModelDownloaded());
    EXPECT_EQ(defaults->boolValue(QStringLiteral("isModelDownloaded")), true);

    // The row shows the folder and, once the watch has looked, what keeps
    // the file there from being used.
    QLabel* path = view->findChild<QLabel*>(QStringLiteral("modelFolderPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), QDir::toNativeSeparators(downloader->modelsDirectory()));
    ASSERT_NE(view->findChild<QPushButton*>(QStringLiteral("openModelFolderButton")), nullptr);
    QLabel* note = view->findChild<QLabel*>(QStringLiteral("modelFolderNote"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 5000));
    EXPECT_TRUE(note->text().startsWith(preferences::localizedFormat(u"model.folder.unusable", {QString()})))
        << note->text().toStdString();
    view->resize(560, view->sizeHint().height());
    EXPECT_TRUE(view->grab().toImage().save(::tarno::test::TestEnv::artifactsDir() +
                                            QStringLiteral("/model-file-info.png")));
    for (const char* name : {"tokens.json", "am.mvn"}) {
        QFile file(downloader->modelsDirectory() + u'/' + QLatin1StringView(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->isHidden(); }, 5000)) << "noticed without being shown again";
    EXPECT_TRUE(view->isModelDownloaded());

    // Removed from disk: noticed the next time the view is shown.
    QFile::remove(downloader->modelPath());
    advance(std::chrono::seconds(5));
    view->hide();
    view->show();
    EXPECT_FALSE(view->isModelDownloaded());
    EXPECT_FALSE(preferences->isModelDownloaded());
}

TEST_F(ModelFileInfoViewTest, SettingTurnedTrueWithoutAFileIsCorrected)
{
    show();
    advance(std::chrono::seconds(5));
    preferences->setIsModelDownloaded(true);
    EXPECT_FALSE(view->isModelDownloaded());
    EXPECT_FALSE(preferences->isModelDownloaded());

    // A change to true with the file there switches the row.
    placeModel();
    advance(std::chrono::seconds(5));
    preferences->setIsModelDownloaded(true);
    EXPECT_TRUE(view->isModelDownloaded());
    EXPECT_TRUE(preferences->isModelDownloaded());
}

TEST_F(ModelFileInfoViewTest, ButtonOpensTheWizardAndDismissClosesIt)
{
    show();
    QTest::mouseClick(button(), Qt::LeftButton);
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
    show();
    QTest::mouseClick(button(), Qt::LeftButton);
    ASSERT_TRUE(view->showOnboarding());
    advance(std::chrono::seconds(5)); // the view's first answer has expired by the end

    std::optional<Result<void>> result;
    QObject context;
    downloader->downloadModel(server.url(QStringLiteral("/model.onnx")).toString(), {}, &context,
                              [&](const Result<void>& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok()) << result->error().message.toStdString();
    EXPECT_TRUE(view->isModelDownloaded());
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
    advance(std::chrono::seconds(5));
    std::optional<Result<void>> result;
    QObject context;
    downloader->downloadModel(server.url(QStringLiteral("/model.onnx")).toString(), {}, &context,
                              [&](const Result<void>& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(view->isModelDownloaded());
    EXPECT_TRUE(view->showOnboarding());
    EXPECT_TRUE(button()->isVisible());
}
