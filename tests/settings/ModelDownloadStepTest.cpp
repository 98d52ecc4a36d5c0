// The wizard's model page against a real HTTP server on 127.0.0.1: presence,
// a download from an edited address, failures and their line, a page left
// and shown again while its download runs; the import of a downloaded set
// and files copied in by hand, with generated models of the real interface.
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "platform/DefaultsStore.h"
#include "preferences/L10n.h"
#include "preferences/LocalizationManager.h"
#include "preferences/UserPreferences.h"
#include "settings/ModelDownloadStepModel.h"
#include "settings/OnboardingModel.h"
#include "settings/screens/ModelDownloadStatusContentView.h"
#include "settings/screens/ModelDownloadStep.h"
#include "speech/ModelDownloadError.h"
#include "speech/ModelDownloader.h"
#include "speech/screens/ModelFolderRow.h"
#include "settings/screens/OnboardingView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using namespace std::chrono_literals;
using preferences::localized;
using preferences::localizedFormat;
using settings::ModelDownloadStep;
using settings::OnboardingView;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

// The size the fixture's downloader expects. The served bodies of the successful downloads have
// the same length, so their content can be plain filler.
constexpr qint64 kSmallSize = 200'000;

// Holds what outlives a page: the settings, the downloader and the wizard's model. Tests create a
// page on top of these, drop it and create another, and the state of a download has to survive
// that.
class ModelDownloadStepTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHttpServer server;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences prefs{store, dir.path()};
    preferences::LocalizationManager localization{prefs};
    // The wizard's model holds a plain pointer to the downloader, so it is declared after it and
    // destroyed before it. A test that replaces the downloader has to drop the wizard first.
    std::unique_ptr<speech::ModelDownloader> downloader;
    std::unique_ptr<settings::OnboardingModel> wizard;
    // Counts the store's change signals by key, so a test can show that a setting was not written
    // at all, which comparing its value before and after could not.
    QHash<QString, int> writes;
    // The downloader remembers an answer about the file for 5 s.
    std::chrono::seconds clockOffset{0};

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a server that
        // isn't listening.
        ASSERT_TRUE(server.listen());
        // A folder that holds the model's own table and statistics: any
        // model.onnx put beside them counts as ready.
        QDir().mkpath(modelsDir());
        // Opening for writing is enough to create the files; they stay empty.
        for (const char* name : {"tokens.json", "am.mvn"}) {
            QFile file(modelsDir() + u'/' + QLatin1StringView(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        speech::ModelDownloader::Options options;
        options.modelsDirectory = dir.filePath(QStringLiteral("models"));
        options.expectedSize = kSmallSize;
        downloader = std::make_unique<speech::ModelDownloader>(prefs, options);
        QCoreApplication::processEvents(); // the start-up check
        // The downloader reads the time through this function, so a test can raise clockOffset and
        // pass the time for which an answer is remembered without sleeping.
        downloader->setClock([this] { return std::chrono::steady_clock::now() + clockOffset; });
        wizard = std::make_unique<settings::OnboardingModel>(
            settings::OnboardingServices{&prefs, &localization, downloader.get(), [] { return QStringList(); },
                                         recognizer()},
            [] {});
        QObject::connect(&store, &platform::DefaultsStore::changed, &store,
                         [this](const QString& key) { ++writes[key]; });
    }

    // A page on its own, outside the wizard's window. The caller owns it: letting the pointer go
    // closes the page while the wizard and the downloader carry on.
    std::unique_ptr<ModelDownloadStep> page()
    {
        auto step = std::make_unique<ModelDownloadStep>(*wizard);
        step->resize(720, 600);
        step->show();
        return step;
    }
    QString modelsDir() const { return dir.filePath(QStringLiteral("models")); }
    QString modelPath() const { return dir.filePath(QStringLiteral("models/model.onnx")); }
    static QString fixture(const QString& relative)
    {
        return ::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES "/") + relative);
    }
    // The program's stand-ins are the generated models' table and statistics.
    static speech::RecognizerConfig recognizer()
    {
        speech::RecognizerConfig config;
        config.resourceFolders = {::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES))};
        return config;
    }
    // Removes the folder itself along with the table and statistics from SetUp. From then on a
    // model.onnx of arbitrary content no longer counts as ready, and a test that puts a file there
    // has to create the folder again.
    void emptyModelsFolder()
    {
        QDir(modelsDir()).removeRecursively();
    }
    // A downloaded model set: the small model, a table of `tokens` entries.
    QString downloadedSet(int tokens)
    {
        const QString folder = dir.filePath(QStringLiteral("Downloads/SenseVoiceSmall"));
        QDir().mkpath(folder);
        // QFile::copy doesn't overwrite, and a test may call this twice, so the earlier copies are
        // removed first.
        QFile::remove(folder + QStringLiteral("/model.onnx"));
        QFile::copy(fixture(QStringLiteral("models/model.onnx")), folder + QStringLiteral("/model.onnx"));
        QFile::remove(folder + QStringLiteral("/am.mvn"));
        QFile::copy(fixture(QStringLiteral("am.mvn")), folder + QStringLiteral("/am.mvn"));
        // The entries are distinct and separated by commas: for two tokens the text is
        // ["t0","t1"].
        QByteArray json = "[";
        for (int i = 0; i < tokens; ++i)
            json += (i ? ",\"t" : "\"t") + QByteArray::number(i) + '"';
        QFile table(folder + QStringLiteral("/tokens.json"));
        // Truncating keeps the tail of a longer, earlier table out of the new one. The file is
        // flushed and closed when it goes out of scope, before the caller uses the folder.
        table.open(QIODevice::WriteOnly | QIODevice::Truncate);
        table.write(json + ']');
        return folder;
    }
    // Two presses of the primary button lead from the first step to the model page, step 2. Tests
    // that read the wizard's button bar need this, because the bar belongs to the current step.
    void onModelPage()
    {
        wizard->primary();
        wizard->primary();
        ASSERT_EQ(wizard->currentStep(), 2);
    }
    // Replaces the folder dialog with a function that returns the given folder, then triggers the
    // import menu's first entry. The picker is static and so shared between pages; it is taken
    // back right after the trigger, so the page has to ask for it during the trigger.
    static void pickFolder(ModelDownloadStep& step, const QString& folder)
    {
        ModelDownloadStep::setPicker([folder](QWidget*, bool) { return QStringList{folder}; });
        step.importButton()->menu()->actions().first()->trigger();
        ModelDownloadStep::setPicker({});
    }
    QString url(const QString& path = QStringLiteral("/model.onnx")) const { return server.url(path).toString(); }

    // Looks the button up anew on each call and returns null while there is no status view. The
    // progress block takes that view's place during a download, so a pointer kept from before must
    // not be used afterwards.
    static QPushButton* startButton(ModelDownloadStep& step)
    {
        return step.statusView() ? step.statusView()->findChild<QPushButton*>(QStringLiteral("startDownloadButton"))
                                 : nullptr;
    }
    static QWidget* readyRow(ModelDownloadStep& step)
    {
        return step.statusView() ? step.statusView()->findChild<QWidget*>(QStringLiteral("modelReadyRow")) : nullptr;
    }
    static QWidget* spinner(ModelDownloadStep& step)
    {
        return step.statusView() ? step.statusView()->findChild<QWidget*>(QStringLiteral("modelCheckSpinner"))
                                 : nullptr;
    }
    // The status view's start offer, once its presence check has answered.
    static bool offersStart(ModelDownloadStep& step)
    {
        // Returns false after five seconds instead of asserting here, so that the ASSERT_TRUE in
        // the caller ends the test itself.
        return QTest::qWaitFor(
            [&] {
                QPushButton* start = startButton(step);
                return start && start->isVisible();
            },
            5000);
    }
    void typeAddress(ModelDownloadStep& step, const QString& text)
    {
        // Goes through the page's own edit mode: the field shows up filled with the current
        // address, is emptied by keyboard, takes the new text and is saved. An empty text is a
        // valid case and still reaches the save button.
        step.editButton()->click();
        ASSERT_TRUE(step.urlField()->isVisible());
        step.urlField()->selectAll();
        QTest::keyClick(step.urlField(), Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(step.urlField(), text);
        step.saveButton()->click();
    }
    // The wizard as the 800×600 main window holds it, shown on the model page.
    OnboardingView& showModelPage(QWidget& window)
    {
        window.resize(800, 600);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The view builds its own model, separate from the fixture's wizard but over the same
        // settings and downloader. Tests that use this window have to read the state from
        // view.model().
        auto* view = new OnboardingView(settings::OnboardingServices{&prefs, &localization, downloader.get(),
                                                                     [] { return QStringList(); }, recognizer()},
                                        [] {});
        // The layout puts the view under the window, which then owns and deletes it. The window is
        // local to the test, so the view is gone before the fixture's downloader.
        column->addWidget(view, 0, Qt::AlignHCenter);
        view->model().primary();
        view->model().primary();
        window.show();
        return *view;
    }
    // "下载失败：<reason>", the prefix once, whatever the failure.
    static QString errorLine(const Error& error)
    {
        // Formatting with an empty reason leaves just the prefix. The loop below then strips it as
        // often as the message repeats it, and the return adds it back once.
        const QString prefix = localizedFormat(u"model.download.error", {QString()});
        QString reason = error.message;
        while (reason.startsWith(prefix))
            reason.remove(0, prefix.size());
        return prefix + reason;
    }
};

TEST_F(ModelDownloadStepTest, AModelAlreadyOnDiskShowsTheSpinnerThenReady)
{
    QDir().mkpath(dir.filePath(QStringLiteral("models")));
    QFile file(modelPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto step = page();
    ASSERT_NE(spinner(*step), nullptr);
    // No event has been processed since the page was shown, so the check's answer can't have
    // arrived and the page must still show that it is waiting.
    EXPECT_TRUE(spinner(*step)->isVisible()) << "the check runs off the GUI thread";
    EXPECT_FALSE(startButton(*step)->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readyRow(*step)->isVisible(); }, 5000));
    EXPECT_FALSE(spinner(*step)->isVisible());
    EXPECT_FALSE(startButton(*step)->isVisible());
    // Nothing in the test sets this flag; it must come from the check that found the file.
    EXPECT_TRUE(prefs.isModelDownloaded());
    EXPECT_FALSE(step->progressBlock()->isVisible());
    EXPECT_FALSE(step->errorLabel()->isVisible());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ModelDownloadStepTest, AModelCopiedInWhileThePageShowsIsNoticed)
{
    emptyModelsFolder();
    onModelPage();
    auto step = page();
    ASSERT_TRUE(offersStart(*step));
    EXPECT_FALSE(prefs.isModelDownloaded());
    // The button that leads on from the model page stays disabled until a model is ready.
    EXPECT_FALSE(wizard->buttonBar().primaryEnabled);
    EXPECT_EQ(step->folderRow()->pathLabel()->text(), QDir::toNativeSeparators(modelsDir()));

    // The user copies the model in with the file manager; the page sees it
    // while it stays open, without being shown again.
    QDir().mkpath(modelsDir());
    // This model is ready without files beside it because the table and statistics in the
    // recognizer's resource folder fit it. The model with the larger vocabulary, copied in further
    // down, doesn't fit them, so its own two files are reported as missing.
    ASSERT_TRUE(QFile::copy(fixture(QStringLiteral("models/model.onnx")), modelPath()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readyRow(*step)->isVisible(); }, 5000));
    EXPECT_FALSE(startButton(*step)->isVisible());
    EXPECT_TRUE(prefs.isModelDownloaded());
    EXPECT_TRUE(wizard->buttonBar().primaryEnabled);
    EXPECT_TRUE(server.requests().isEmpty());

    // A real model alone is not ready: the page names what it lacks.
    QFile::remove(modelPath());
    ASSERT_TRUE(QFile::copy(fixture(QStringLiteral("models/model_large_vocab.onnx")), modelPath()));
    QLabel* note = step->folderRow()->noteLabel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 5000));
    // The note lists the missing names in a fixed order, the table before the statistics, joined
    // by the separator of the current language.
    EXPECT_EQ(note->text(), localizedFormat(u"model.folder.missing.files",
                                            {QStringLiteral("tokens.json") + localized(u"model.folder.list.separator") +
                                             QStringLiteral("am.mvn")}));
}

TEST_F(ModelDownloadStepTest, AnImportedSetMakesTheModelReadyAndEnablesNext)
{
    emptyModelsFolder();
    QWidget window;
    OnboardingView& view = showModelPage(window);
    settings::OnboardingModel& model = view.model();
    ASSERT_EQ(model.currentStep(), 2);
    // The page is found inside the whole wizard view, because this test also checks the wizard's
    // real button and not just the model's state behind it.
    auto* step = view.findChild<ModelDownloadStep*>();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(offersStart(*step));
    EXPECT_FALSE(model.buttonBar().primaryEnabled);
    EXPECT_FALSE(view.primaryButton()->isEnabled());
    const QString shots = ::tarno::test::TestEnv::artifactsDir();
    // Past the page's fade-in, scrolled down to the folder and the import.
    const auto shoot = [&](const QString& name) {
        // The pause lets the fade-in finish, and the scrolling below brings the import button into
        // view with a margin of 80 pixels above and below.
        QTest::qWait(600);
        if (auto* scroll = view.findChild<QScrollArea*>())
            scroll->ensureWidgetVisible(step->importButton(), 0, 80);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().save(shots + u'/' + name));
    };
    shoot(QStringLiteral("model-page-before-import.png"));

    pickFolder(*step, downloadedSet(25));
    // Checked before events are processed again: choosing the folder must itself show the progress
    // and lock the button, so that a second import can't be started on top of the first.
    EXPECT_TRUE(step->importBlock()->isVisible()) << "the check and the copy show their progress";
    EXPECT_FALSE(step->importButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.primaryButton()->isEnabled(); }, 10000));
    EXPECT_TRUE(prefs.isModelDownloaded());
    EXPECT_FALSE(model.importError().has_value());
    // The ready row is looked up again on each round and tested for null, since the status view
    // that holds it may be absent for a while.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readyRow(*step) && readyRow(*step)->isVisible(); }, 5000));
    EXPECT_FALSE(step->importBlock()->isVisible());
    EXPECT_FALSE(step->importErrorLabel()->isVisible());
    EXPECT_FALSE(step->folderRow()->noteLabel()->isVisible());
    EXPECT_TRUE(QFileInfo(modelPath()).isFile());
    shoot(QStringLiteral("model-page-after-import.png"));
}

// Both ways to a model, the download and the folder with its import, are in
// sight on the unscrolled page of the 800×600 window.
TEST_F(ModelDownloadStepTest, TheFolderAndTheImportShowWithoutScrolling)
{
    emptyModelsFolder();
    QWidget window;
    OnboardingView& view = showModelPage(window);
    auto* step = view.findChild<ModelDownloadStep*>();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(offersStart(*step));
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::processEvents();
    // The positions below are compared with the viewport, so they say something about the
    // unscrolled page only while the scroll bar is at the top.
    ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
    const QWidget* viewport = scroll->viewport();
    const std::vector<std::pair<const char*, QWidget*>> controls = {
        {"start download", startButton(*step)},
        {"open folder", step->folderRow()->openButton()},
        {"folder path", step->folderRow()->pathLabel()},
        {"import", step->importButton()},
    };
    for (const auto& [name, widget] : controls) {
        SCOPED_TRACE(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        // The widget's rectangle in the viewport's coordinates. contains() asks for the whole of
        // it, so a control cut off at the bottom edge fails even though isVisible() is true for
        // it.
        const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(viewport->rect().contains(shown))
            << "at " << shown.y() << ".." << shown.bottom() << " of " << viewport->height();
    }
    // Nothing was left out to make room.
    auto* otherFiles = step->findChild<QLabel*>(QStringLiteral("modelOtherFiles"));
    ASSERT_NE(otherFiles, nullptr);
    EXPECT_EQ(otherFiles->text(), localized(u"onboarding.model.other.files"));
    EXPECT_TRUE(window.grab().save(::tarno::test::TestEnv::artifactsDir() + QStringLiteral("/model-page-800x600.png")));
}

TEST_F(ModelDownloadStepTest, ARefusedImportSaysWhyAndLeavesTheFolderEmpty)
{
    emptyModelsFolder();
    onModelPage();
    auto step = page();
    ASSERT_TRUE(offersStart(*step));
    // The generated model wants 25 entries. A table of 10 must be refused before anything reaches
    // the models folder.
    pickFolder(*step, downloadedSet(10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->importError().has_value(); }, 10000));
    EXPECT_TRUE(step->importErrorLabel()->isVisible());
    const QString line = localizedFormat(u"model.import.error",
                                         {localizedFormat(u"model.import.error.tokens.count", {10, 25})});
    EXPECT_EQ(step->importErrorLabel()->text(), line);
    // Spells the text out as well: the comparison above takes both sides from the same
    // translations and wouldn't notice a changed wording there.
    EXPECT_EQ(step->importErrorLabel()->text(), QStringLiteral(u"导入失败：tokens.json 有 10 项，模型需要 25 项"));
    EXPECT_EQ(step->importErrorLabel()->accessibleName(), line);
    // Hidden files are listed too, so a partial copy under a name that starts with a dot would
    // also be found.
    EXPECT_TRUE(QDir(modelsDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // Leaves time for a later check of the folder to enable the button by mistake; an immediate
    // look would miss that.
    QTest::qWait(500);
    EXPECT_FALSE(wizard->buttonBar().primaryEnabled);
    EXPECT_TRUE(startButton(*step)->isVisible());

    // The next import clears the line.
    pickFolder(*step, downloadedSet(25));
    // Read straight after the pick, so the old line must go when the import starts and not when it
    // succeeds.
    EXPECT_FALSE(step->importErrorLabel()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->buttonBar().primaryEnabled; }, 10000));
}

TEST_F(ModelDownloadStepTest, ADownloadFromAnEditedAddressEndsReady)
{
    // 200,000 bytes in pieces of 20,000 make ten pieces with 20 ms between them, slow enough for
    // the progress block to be seen before the download ends.
    server.route(HttpMatch::exact("GET", QStringLiteral("/mirror/model.onnx")),
                 HttpReply{.body = QByteArray(kSmallSize, 'm'), .pieceSize = 20'000, .pieceDelay = 20ms});
    auto step = page();
    ASSERT_TRUE(offersStart(*step));
    const QString typed = url(QStringLiteral("/mirror/model.onnx"));
    typeAddress(*step, typed);
    EXPECT_EQ(store.stringValue(QStringLiteral("modelDownloadURL")), typed);
    EXPECT_EQ(step->urlLabel()->text(), typed);
    EXPECT_FALSE(step->urlField()->isVisible());

    startButton(*step)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->progressBlock()->isVisible(); }, 5000));
    EXPECT_EQ(step->statusView(), nullptr) << "the progress block takes the status view's place";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isDownloading(); }, 20000));
    // One request to the edited path shows that the typed address was used and that no other was
    // tried first.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), u"/mirror/model.onnx");
    EXPECT_EQ(QFileInfo(modelPath()).size(), kSmallSize);
    EXPECT_TRUE(prefs.isModelDownloaded());
    EXPECT_EQ(wizard->downloadProgress(), 1.0);
    EXPECT_FALSE(wizard->downloadError().has_value());
    EXPECT_FALSE(step->progressBlock()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readyRow(*step) && readyRow(*step)->isVisible(); }, 5000));
    EXPECT_FALSE(step->errorLabel()->isVisible());
}

// A copy cut short stays until the user asks for a download: the page only
// offers the button; the press replaces the copy with the whole model.
TEST_F(ModelDownloadStepTest, ACopyCutShortIsReplacedOnlyWhenTheUserStartsADownload)
{
    QFile whole(fixture(QStringLiteral("models/model.onnx")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray model = whole.readAll();
    // Makes sure that taking 2,048 bytes off the end below still leaves a sizeable file that
    // differs from the whole one.
    ASSERT_GT(model.size(), 4096);
    // A downloader that expects the fixture's model, so the whole one lands.
    wizard.reset();
    speech::ModelDownloader::Options options;
    options.modelsDirectory = modelsDir();
    options.expectedSize = model.size();
    // The old wizard is already gone, so nothing points to the downloader that this assignment
    // destroys. The clock and the wizard have to be set up again for the new one.
    downloader = std::make_unique<speech::ModelDownloader>(prefs, options);
    QCoreApplication::processEvents();
    downloader->setClock([this] { return std::chrono::steady_clock::now() + clockOffset; });
    wizard = std::make_unique<settings::OnboardingModel>(
        settings::OnboardingServices{&prefs, &localization, downloader.get(), [] { return QStringList(); },
                                     recognizer()},
        [] {});
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), HttpReply::text(200, model));
    prefs.setModelDownloadURL(url());

    // Needed for the premise: beside the table and statistics from SetUp, the cut copy would count
    // as ready and the page wouldn't offer a download.
    emptyModelsFolder();
    QDir().mkpath(modelsDir());
    const QByteArray cutShort = model.left(model.size() - 2048);
    {
        // The inner scope closes the file, which puts the bytes on disk before the page looks at
        // them.
        QFile copy(modelPath());
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        ASSERT_EQ(copy.write(cutShort), cutShort.size());
    }
    // Gives an empty array when the file can't be opened, so a copy that was deleted differs from
    // both contents it is compared with.
    const auto onDisk = [this] {
        QFile file(modelPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    onModelPage();
    auto step = page();
    ASSERT_TRUE(offersStart(*step)) << "a copy that does not load is not ready";
    // The page stays open for a while, to catch a repair or a download that would begin without a
    // press.
    QTest::qWait(600);
    EXPECT_EQ(onDisk(), cutShort) << "showing the page touches nothing";
    EXPECT_TRUE(server.requests().isEmpty());

    startButton(*step)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isDownloading(); }, 20000));
    EXPECT_FALSE(wizard->downloadError().has_value());
    EXPECT_EQ(server.requests().size(), 1);
    // Compares the full contents and not just the length: the shorter copy must have been replaced
    // by exactly what was served.
    EXPECT_EQ(onDisk(), model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readyRow(*step) && readyRow(*step)->isVisible(); }, 5000));
    EXPECT_TRUE(prefs.isModelDownloaded());
}

TEST_F(ModelDownloadStepTest, FailuresShowTheirLineUntilTheNextStart)
{
    // The address and the message are functions, so each is worked out when its case runs.
    struct Case
    {
        const char* name;
        std::function<QString()> address; // what the user saves
        std::function<QString()> expectedMessage;
    };
    // The first address has no route on the server and relies on it answering 404 for unknown
    // paths. The second is empty and must fail as an invalid address.
    const std::vector<Case> cases{
        {"404", [this] { return url(QStringLiteral("/missing.onnx")); },
         [] { return speech::ModelDownloadError::downloadFailed(localized(u"model.download.error.404")).localizedDescription(); }},
        {"empty address", [] { return QString(); },
         [] { return speech::ModelDownloadError::invalidURL().localizedDescription(); }},
    };
    // The delay keeps the second download's outcome away for 300 ms, so the checks in between see
    // the cleared line and not a new failure.
    server.route(HttpMatch::exact("GET", QStringLiteral("/slow-missing.onnx")),
                 HttpReply{.status = 404, .body = "gone", .delay = 300ms});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is new in each round but the wizard is not, so the second case begins with the
        // error that the first one left behind.
        auto step = page();
        ASSERT_TRUE(offersStart(*step));
        typeAddress(*step, c.address());
        EXPECT_EQ(store.stringValue(QStringLiteral("modelDownloadURL")), c.address()) << "stored exactly as typed";
        startButton(*step)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->downloadError().has_value(); }, 10000));
        const Error error = *wizard->downloadError();
        // The wizard's message is checked first and the label second, so a failure tells whether
        // the wrong text comes from the download or from the page.
        EXPECT_EQ(error.message, c.expectedMessage());
        EXPECT_TRUE(step->errorLabel()->isVisible());
        EXPECT_EQ(step->errorLabel()->text(), errorLine(error));
        // Guards against a prefix added twice, by the error's own description and again by the
        // page.
        EXPECT_EQ(step->errorLabel()->text().count(localizedFormat(u"model.download.error", {QString()})), 1);
        EXPECT_EQ(step->errorLabel()->accessibleName(), errorLine(error));
        EXPECT_FALSE(prefs.isModelDownloaded());
        ASSERT_TRUE(offersStart(*step)) << "the start button comes back";

        // The next start clears the line at once, before its own outcome.
        typeAddress(*step, url(QStringLiteral("/slow-missing.onnx")));
        startButton(*step)->click();
        // No events run between the click and this check, so the error must be dropped by the
        // start itself.
        EXPECT_FALSE(wizard->downloadError().has_value());
        EXPECT_FALSE(step->errorLabel()->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isDownloading(); }, 10000));
        // This address answers 404 as well, so the line comes back once the download has ended.
        EXPECT_TRUE(step->errorLabel()->isVisible());
    }
}

TEST_F(ModelDownloadStepTest, CancelKeepsTheSettingAndASecondStartIsIgnored)
{
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                 HttpReply{.body = QByteArray(kSmallSize, 'm'), .pieceSize = 10'000, .pieceDelay = 30ms});
    prefs.setModelDownloadURL(url());
    auto step = page();
    ASSERT_TRUE(offersStart(*step));
    // Cleared after the page is shown, so the count below covers only the edit that is given up.
    writes.clear();
    step->editButton()->click();
    // Typed into the field without emptying it, so the abandoned text differs from the setting.
    QTest::keyClicks(step->urlField(), QStringLiteral("/elsewhere"));
    step->cancelButton()->click();
    EXPECT_EQ(prefs.modelDownloadURL(), url());
    EXPECT_FALSE(writes.contains(QStringLiteral("modelDownloadURL")));
    EXPECT_EQ(step->model().editedURL(), url()) << "the edited text goes back to the setting";
    // Opening the editor again must show the saved address and not the text given up a moment ago.
    step->editButton()->click();
    EXPECT_EQ(step->urlField()->text(), url());
    step->cancelButton()->click();

    startButton(*step)->click();
    wizard->startDownload(); // before the downloader reports it runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->progressBlock()->isVisible(); }, 5000));
    // The third start, now that the download visibly runs. The request count below shows that of
    // the click and the two direct calls just one reached the server.
    wizard->startDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isDownloading(); }, 20000));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(wizard->downloadError().has_value()) << "no error line under the running download";
    EXPECT_TRUE(prefs.isModelDownloaded());
}

TEST_F(ModelDownloadStepTest, LeavingThePageKeepsTheProgressAndTheError)
{
    // Forty pieces of 5,000 bytes, 40 ms apart, take well over a second, which leaves time to
    // close the first page and open another while the download still runs.
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")),
                 HttpReply{.body = QByteArray(kSmallSize, 'm'), .pieceSize = 5'000, .pieceDelay = 40ms});
    prefs.setModelDownloadURL(url());
    {
        auto step = page();
        ASSERT_TRUE(offersStart(*step));
        startButton(*step)->click();
        // Leaves the page once more than a tenth has arrived; the scope's end then destroys it in
        // the middle of the download.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->downloadProgress() > 0.1; }, 10000));
    }
    {
        auto step = page();
        EXPECT_TRUE(step->progressBlock()->isVisible()) << "the download outlived its page";
        EXPECT_EQ(step->statusView(), nullptr);
        // The bar runs to 1000, so the progress of more than 0.1 seen before must show as at least
        // 100 on the new page. Starting over from zero would fail here.
        EXPECT_GE(step->progressBar()->value(), 100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->isDownloading(); }, 20000));
        EXPECT_EQ(step->progressBar()->value(), 1000);
    }
    EXPECT_TRUE(prefs.isModelDownloaded());

    // A failure seen by a page that has gone.
    QFile::remove(modelPath());
    // Ten seconds is more than the five for which an answer is remembered, so the downloader looks
    // again and finds that the file has gone.
    clockOffset += std::chrono::seconds(10);
    server.route(HttpMatch::exact("GET", QStringLiteral("/model.onnx")), HttpReply::text(404, "gone"));
    {
        auto step = page();
        ASSERT_TRUE(offersStart(*step));
        // The page is destroyed right after the click, before the event loop can deliver the
        // failure to it.
        startButton(*step)->click();
    }
    // The error is kept by the wizard's model, so it arrives without a page, and the page opened
    // next must show it from there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->downloadError().has_value(); }, 10000));
    auto step = page();
    EXPECT_TRUE(step->errorLabel()->isVisible());
    EXPECT_EQ(step->errorLabel()->text(), errorLine(*wizard->downloadError()));
}

} // namespace
