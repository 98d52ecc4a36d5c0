// Putting a downloaded model set in place: the checks made before anything
// is copied, the copy itself, and the folder watch that notices files the
// user copies in by hand. The models are generated with the real interface.
#include "speech/ModelFiles.h"
#include "speech/ModelFolderWatch.h"
#include "speech/ModelImporter.h"

#include "SpeechFixtures.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;
using tarno::speech::test::fixturePath;

namespace {

// These must equal the number of tokens the fixtures give out: 25 for models/model.onnx and 65 for
// models/model_large_vocab.onnx. The refusal messages below quote both numbers.
constexpr int kVocabulary = 25;
constexpr int kLargeVocabulary = 65;

// Makes a JSON array of distinct strings, so tokensOf(3) gives ["t0","t1","t2"]. The comma is
// written before each item but the first, which keeps the array valid for a count of 0 or 1 too.
QByteArray tokensOf(int count)
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i)
        json += (i ? ",\"t" : "\"t") + QByteArray::number(i) + '"';
    return json + ']';
}

// Makes a statistics file whose first bracket holds the offsets and whose second holds the scales,
// width values in each. With zeros and ones the normalisation changes nothing, so only the width
// matters: cmvnOf(2) carries "[ 0 0 ]" and "[ 1 1 ]".
QByteArray cmvnOf(int width)
{
    QByteArray zeros, ones;
    for (int i = 0; i < width; ++i) {
        zeros += " 0";
        ones += " 1";
    }
    const QByteArray w = QByteArray::number(width);
    return "<Nnet>\n<AddShift> " + w + " " + w + "\n<LearnRateCoef> 0 [" + zeros + " ]\n<Rescale> " + w + " " + w +
           "\n<LearnRateCoef> 0 [" + ones + " ]\n</Nnet>\n";
}

// Works with three folders: download is what the user picked, resources holds the files that ship
// with the program, and models is the target. The importer, the watch and inspectModelFolder() get
// the same config, so they judge by the same resources.
class ModelImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set through a static call and so shared by the whole process; TearDown puts 1.0 back for
        // the tests that follow.
        platform::TimeScale::setFactor(0.25);
        ASSERT_TRUE(dir.isValid());
        models = dir.filePath(QStringLiteral("models"));
        download = dir.filePath(QStringLiteral("SenseVoiceSmall-onnx"));
        resources = dir.filePath(QStringLiteral("resources"));
        // The models folder is deliberately not made here: an import has to create it, and a test
        // that needs it earlier makes it itself.
        QDir().mkpath(download);
        QDir().mkpath(resources);
        // The program's own stand-ins fit the small models.
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("tokens.json")), resources + QStringLiteral("/tokens.json")));
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("am.mvn")), resources + QStringLiteral("/am.mvn")));
        config.resourceFolders = {resources};
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Truncates, so a spoiled version can replace a good file at the same path. The folder must
    // exist already. The file is closed on return, so the bytes are on disk before the next step
    // reads them.
    void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void copyFixture(const QString& fixture, const QString& target)
    {
        // QFile::copy refuses an existing target, and the tests swap one model for another under
        // the same name.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(fixturePath(fixture), target));
    }
    // A downloaded set as the export carries it.
    void downloadedSet(const QString& model = QStringLiteral("models/model.onnx"), int tokens = kVocabulary,
                       const QString& modelName = QStringLiteral("model.onnx"))
    {
        // Rewrites all four files, so a second call repairs a set that a test has spoiled. Other
        // files in the folder stay, and so does a model saved earlier under another name.
        copyFixture(model, download + u'/' + modelName);
        write(download + QStringLiteral("/tokens.json"), tokensOf(tokens));
        write(download + QStringLiteral("/am.mvn"), cmvnOf(kFeatureWidth));
        write(download + QStringLiteral("/config.yaml"), "frontend: WavFrontend\n");
    }
    QStringList modelFiles() const
    {
        // Hidden files are listed too, so a partial copy left under a hidden name would show up. A
        // folder that does not exist gives an empty list, and sorting by name lets the result be
        // compared with a fixed list.
        return QDir(models).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Turns the asynchronous import into one call: starts it, runs the event loop until finished
    // arrives and returns that result. On the way it checks that the importer is running right
    // after start(), idle at the end, and reports exactly one end. If nothing arrives within 30
    // seconds, the caller gets the "no end" error.
    Result<void> runImport(const QStringList& picked, bool cancelAtOnce = false)
    {
        ModelImporter importer([this] { return models; }, config);
        std::optional<Result<void>> outcome;
        int ends = 0;
        QObject::connect(&importer, &ModelImporter::finished, &importer, [&](const Result<void>& result) {
            outcome = result;
            ++ends;
        });
        importer.start(picked);
        EXPECT_TRUE(importer.isRunning());
        if (cancelAtOnce)
            importer.cancel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
        // Gives a second finished signal the chance to arrive, so that the count of ends would
        // catch it.
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(importer.isRunning());
        return outcome.value_or(Result<void>(Error{0, QStringLiteral("no end")}));
    }

    QTemporaryDir dir;
    QString models;
    QString download;
    QString resources;
    RecognizerConfig config;
};

TEST_F(ModelImportTest, AValidSetIsCheckedThenCopiedWhole)
{
    downloadedSet();
    const Result<void> result = runImport({download});
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // The exact list also shows that no temporary file stays behind and that config.yaml travels
    // with the set.
    EXPECT_EQ(modelFiles(), (QStringList{QStringLiteral("am.mvn"), QStringLiteral("config.yaml"),
                                         QStringLiteral("model.onnx"), QStringLiteral("tokens.json")}));
    for (const QString& name : {QStringLiteral("model.onnx"), QStringLiteral("tokens.json"), QStringLiteral("am.mvn")}) {
        QFile a(download + u'/' + name), b(models + u'/' + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll()) << name.toStdString();
    }
    // Asks the folder check as well, so success does not rest on the importer's word alone.
    EXPECT_TRUE(inspectModelFolder(models, config).ready);
}

TEST_F(ModelImportTest, TheQuantisedExportPickedAsFilesLandsAsModelOnnx)
{
    // The content is the ordinary small model; only the file name differs.
    downloadedSet(QStringLiteral("models/model.onnx"), kVocabulary, QStringLiteral("model_quant.onnx"));
    const QStringList files{download + QStringLiteral("/model_quant.onnx"), download + QStringLiteral("/tokens.json"),
                            download + QStringLiteral("/am.mvn"), download + QStringLiteral("/notes.txt")};
    write(files.last(), "not part of the model");
    const Result<void> result = runImport(files);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    // Three of the four picked files land. The model has changed its name and notes.txt is left
    // out; config.yaml lies in the same folder but was not picked, so it is absent too.
    EXPECT_EQ(modelFiles(), (QStringList{QStringLiteral("am.mvn"), QStringLiteral("model.onnx"),
                                         QStringLiteral("tokens.json")}));
}

// What does not fit is refused in the user's words, and nothing lands.
TEST_F(ModelImportTest, ASetThatDoesNotFitIsRefusedAndNothingLands)
{
    // Spoils one thing in an otherwise valid set and gives the start of the message expected for
    // it.
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        QString message;
    };
    // The empty second argument cuts the message off before the detail, so that detail is not
    // compared.
    const QString notAModel = preferences::localizedFormat(u"model.import.error.not.a.model",
                                                           {QStringLiteral("model.onnx"), QString()});
    // The numbers in the messages come from the spoiled files: tokensOf(10) is counted as 10 items
    // against the 25 of the model, and cmvnOf(80) as 80 offsets and 80 scales against 560 each.
    // The text "hello" holds no values, hence 0 and 0.
    const std::vector<Case> cases = {
        {"token table of the wrong size", [&] { write(download + QStringLiteral("/tokens.json"), tokensOf(10)); },
         QStringLiteral(u"tokens.json 有 10 项，模型需要 25 项")},
        {"statistics of the wrong width", [&] { write(download + QStringLiteral("/am.mvn"), cmvnOf(80)); },
         QStringLiteral(u"am.mvn 有 80 个偏移值和 80 个缩放值，模型需要各 560 个")},
        {"statistics that are no statistics", [&] { write(download + QStringLiteral("/am.mvn"), "hello"); },
         QStringLiteral(u"am.mvn 有 0 个偏移值和 0 个缩放值，模型需要各 560 个")},
        {"a file that is no model", [&] { write(download + QStringLiteral("/model.onnx"), tokensOf(25)); },
         notAModel},
        {"a model of another interface",
         [&] { copyFixture(QStringLiteral("models/model_two_inputs.onnx"), download + QStringLiteral("/model.onnx")); },
         notAModel},
        {"no model at all", [&] { QFile::remove(download + QStringLiteral("/model.onnx")); },
         QStringLiteral(u"所选位置没有 model.onnx（或 model_quant.onnx）")},
        {"a real model without its own table",
         [&] {
             // The table in resources fits the small model with 25 tokens, so it cannot fill in
             // for one with 65 and the set must bring its own.
             copyFixture(QStringLiteral("models/model_large_vocab.onnx"), download + QStringLiteral("/model.onnx"));
             QFile::remove(download + QStringLiteral("/tokens.json"));
         },
         QStringLiteral(u"缺少 tokens.json：此模型需要它自带的 tokens.json（65 项）")},
        {"a token table that is no JSON", [&] { write(download + QStringLiteral("/tokens.json"), "[\"a\","); },
         QStringLiteral(u"tokens.json 无法读取：")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, including files it removed, so that one fault is tested at a
        // time.
        downloadedSet();
        c.spoil();
        const Result<void> result = runImport({download});
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().message.startsWith(c.message)) << result.error().message.toStdString();
        // The folder is never cleared between cases, so a file landed by an earlier one would be
        // caught here as well.
        EXPECT_TRUE(modelFiles().isEmpty()) << modelFiles().join(u' ').toStdString();
    }
}

TEST_F(ModelImportTest, ARealModelImportsWithItsOwnFilesAndItsTableMayComeLater)
{
    // The downloaded model.onnx is already in place; its own files come after.
    QDir().mkpath(models);
    copyFixture(QStringLiteral("models/model_large_vocab.onnx"), models + QStringLiteral("/model.onnx"));
    ModelFolderState state = inspectModelFolder(models, config);
    EXPECT_FALSE(state.ready);
    // Both files are reported missing although resources has files of the same names: those do not
    // serve a model of this size.
    EXPECT_EQ(state.missing, (QStringList{QStringLiteral("tokens.json"), QStringLiteral("am.mvn")}));

    write(download + QStringLiteral("/tokens.json"), tokensOf(kLargeVocabulary));
    write(download + QStringLiteral("/am.mvn"), cmvnOf(kFeatureWidth));
    // The picked folder has no model of its own, so the set has to be checked against the
    // model.onnx already in the models folder. Its 65 tokens match the table just written.
    const Result<void> result = runImport({download});
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_TRUE(inspectModelFolder(models, config).ready);
}

TEST_F(ModelImportTest, ACancelledOrFailedCopyLeavesNoFile)
{
    downloadedSet();
    // Cancelled straight after start(), before the event loop has turned. The import must still
    // report its end, through finished and with the code for a cancellation.
    const Result<void> cancelled = runImport({download}, true);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code, kImportCancelledCode);
    EXPECT_EQ(cancelled.error().message, preferences::localized(u"model.import.cancelled"));
    EXPECT_TRUE(modelFiles().isEmpty()) << modelFiles().join(u' ').toStdString();

    // A models folder that cannot be made.
    write(models, "a file where the folder belongs");
    const Result<void> failed = runImport({download});
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().message.startsWith(
        preferences::localizedFormat(u"model.import.error.copy", {models, QString()})));
    QFile::remove(models);

    // A refused set leaves the set already in place untouched.
    QDir().mkpath(models);
    ASSERT_TRUE(runImport({download}).ok());
    // Read inside a lambda so that the file is closed again before the next import touches the
    // folder.
    const QByteArray before = [&] {
        QFile f(models + QStringLiteral("/tokens.json"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Three items against 25: the refusal has to come before the first file is replaced, or the
    // good table would be lost.
    write(download + QStringLiteral("/tokens.json"), tokensOf(3));
    ASSERT_FALSE(runImport({download}).ok());
    QFile after(models + QStringLiteral("/tokens.json"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(ModelImportTest, TheWatchNoticesFilesCopiedInByHand)
{
    // The watch asks a function for its folder, and at this point that folder does not exist yet.
    ModelFolderWatch watch([this] { return models; }, config);
    QSignalSpy changed(&watch, &ModelFolderWatch::stateChanged);
    watch.start();
    // The first look reports even though there is nothing to find: the state then has a value, but
    // hasModel is false.
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_TRUE(watch.state().has_value());
    EXPECT_FALSE(watch.state()->hasModel);
    EXPECT_FALSE(watch.isReady());

    // A small model: the built-in table fits it.
    QDir().mkpath(models);
    copyFixture(QStringLiteral("models/model.onnx"), models + QStringLiteral("/model.onnx"));
    // Ready with model.onnx alone, because resources supplies a table of 25 tokens and the
    // statistics.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isReady(); }, 5000));

    // A real model: not ready until its own files are there too.
    copyFixture(QStringLiteral("models/model_large_vocab.onnx"), models + QStringLiteral("/model.onnx"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isReady(); }, 5000));
    EXPECT_EQ(watch.state()->missing, (QStringList{QStringLiteral("tokens.json"), QStringLiteral("am.mvn")}));
    write(models + QStringLiteral("/tokens.json"), tokensOf(kLargeVocabulary));
    write(models + QStringLiteral("/am.mvn"), cmvnOf(kFeatureWidth));
    // The two files are written one after the other, so the watch may see the set half complete;
    // the wait passes over that stage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isReady(); }, 5000));

    // A broken model says why.
    QFile::remove(models + QStringLiteral("/tokens.json"));
    write(models + QStringLiteral("/model.onnx"), "not a model");
    // Waits for the problem text and not for readiness, which can already be lost when tokens.json
    // is removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.state()->problem.isEmpty(); }, 5000));
    EXPECT_FALSE(watch.isReady());

    // Stopped, it looks no more.
    watch.stop();
    // Drops the signals collected so far, so that the check below counts only what comes after
    // stop().
    changed.clear();
    QFile::remove(models + QStringLiteral("/model.onnx"));
    // A signal that must not come offers no condition to wait for, so a fixed time has to pass
    // with the event loop running.
    QTest::qWait(600);
    EXPECT_TRUE(changed.isEmpty());
}

} // namespace
