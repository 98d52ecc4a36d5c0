/*
 * Sorts picked paths into the parts of a model set, checks that set against what the recogniser
 * needs and copies it into the models folder on a worker thread. start() gathers the sources on
 * the GUI thread; the worker then checks, writes temporary files and commits them, posting stage
 * and progress back as queued calls. The shared Job carries the cancel flag to the worker. The
 * watcher hands the outcome to end(), which returns the importer to idle before it announces the
 * result.
 */
#include "speech/ModelImporter.h"

#include "platform/Log.h"
#include "preferences/L10n.h"
#include "speech/FrameStacking.h"
#include "speech/ModelFiles.h"
#include "speech/SpeechErrors.h"
#include "speech/TokenTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <memory>
#include <vector>

namespace tarno::speech {
namespace {

constexpr QStringView kModelImporterLogType = u"ModelImporter";
constexpr qint64 kChunkBytes = 4 * 1024 * 1024;

Error refused(const QString& reason)
{
    return Error{kDataErrorCode, reason};
}

// An empty result means the folder holds no such file, the same sign ModelSetSources uses for an
// absent part.
QString fileIn(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    return QFileInfo(path).isFile() ? path : QString();
}

// Where each picked file goes, under its name in the models folder.
struct Copy
{
    QString source;
    QString target;
};

std::vector<Copy> copiesOf(const ModelSetSources& sources, const QString& folder)
{
    std::vector<Copy> copies;
    const QDir dir(folder);
    // The model last: it is what makes the folder count as holding a model.
    for (const auto& [source, name] : {std::pair{sources.tokens, QStringLiteral("tokens.json")},
                                       {sources.cmvn, QStringLiteral("am.mvn")},
                                       {sources.config, QStringLiteral("config.yaml")},
                                       {sources.model, QStringLiteral("model.onnx")}}) {
        // A file picked from the models folder itself may already sit at its target and is then
        // skipped; absolute paths are compared so that a relative spelling still matches. A
        // model_quant.onnx picked there is copied all the same, since its target is model.onnx.
        if (!source.isEmpty() && QFileInfo(source).absoluteFilePath() != QFileInfo(dir.filePath(name)).absoluteFilePath())
            copies.push_back({source, dir.filePath(name)});
    }
    return copies;
}

} // namespace

ModelSetSources ModelSetSources::fromPicked(const QStringList& paths)
{
    ModelSetSources sources;
    const auto take = [&sources](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        // model.onnx wins over model_quant.onnx in whichever order they come: the second name is
        // taken only while no model is set, the first replaces whatever is there. Of two files
        // named model.onnx, the later pick is kept.
        if (name == u"model.onnx" || (name == u"model_quant.onnx" && sources.model.isEmpty()))
            sources.model = path;
        else if (name == u"tokens.json")
            sources.tokens = path;
        else if (name == u"am.mvn")
            sources.cmvn = path;
        else if (name == u"config.yaml")
            sources.config = path;
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            if (info.isFile())
                take(info.absoluteFilePath());
            continue;
        }
        // Only the folder's own level is searched, not its subfolders.
        const QDir dir(info.absoluteFilePath());
        for (const QString& name : {QStringLiteral("model.onnx"), QStringLiteral("model_quant.onnx"),
                                   QStringLiteral("tokens.json"), QStringLiteral("am.mvn"),
                                   QStringLiteral("config.yaml")}) {
            if (QFileInfo(dir.filePath(name)).isFile())
                take(dir.filePath(name));
        }
    }
    return sources;
}

Result<void> checkModelSet(const ModelSetSources& sources, const QString& modelsDirectory,
                           const RecognizerConfig& config)
{
    using preferences::localized;
    using preferences::localizedFormat;
    // Each part comes from the picked set first and from the models folder otherwise. A lone
    // tokens.json can therefore be imported when a model is already in place, and is checked
    // against that model.
    const QString model = sources.model.isEmpty() ? fileIn(modelsDirectory, QStringLiteral("model.onnx")) : sources.model;
    if (model.isEmpty())
        return refused(localized(u"model.import.error.no.model"));
    const Result<int64_t> vocabulary = inspectModelVocabulary(model, config.onnxRuntimeLibrary);
    if (!vocabulary)
        return refused(localizedFormat(u"model.import.error.not.a.model",
                                       {QFileInfo(model).fileName(), vocabulary.error().message}));
    const int64_t needed = vocabulary.value();
    // Decides whether the table and the statistics may both be absent. For a vocabulary of 100, a
    // built-in count of 120 is enough and one of 90 is not.
    const bool builtInFits = needed <= builtInTokenCount(config, modelsDirectory);

    const QString tokens =
        sources.tokens.isEmpty() ? fileIn(modelsDirectory, QStringLiteral("tokens.json")) : sources.tokens;
    if (tokens.isEmpty()) {
        if (!builtInFits)
            return refused(localizedFormat(u"model.import.error.tokens.missing", {needed}));
    } else {
        const Result<QByteArray> bytes = readFileBytes(tokens);
        if (!bytes)
            return refused(localizedFormat(u"model.import.error.tokens.unreadable", {bytes.error().message}));
        const Result<TokenTable> table = TokenTable::fromJson(bytes.value());
        if (!table)
            return refused(localizedFormat(u"model.import.error.tokens.unreadable", {table.error().message}));
        const auto count = static_cast<int64_t>(table.value().size());
        // A table that is present must match exactly, even where the built-in one would do. With
        // 90 entries for a vocabulary of 100 the import is refused, and the message carries both
        // numbers.
        if (count != needed)
            return refused(localizedFormat(u"model.import.error.tokens.count", {count, needed}));
    }

    const QString cmvn = sources.cmvn.isEmpty() ? fileIn(modelsDirectory, QStringLiteral("am.mvn")) : sources.cmvn;
    if (cmvn.isEmpty()) {
        if (!builtInFits)
            return refused(localized(u"model.import.error.cmvn.missing"));
    } else {
        const Result<QByteArray> bytes = readFileBytes(cmvn);
        // A file that cannot be read is reported through the width message, with zero for both
        // widths.
        if (!bytes)
            return refused(localizedFormat(u"model.import.error.cmvn.width", {0, 0}));
        const Cmvn values = parseCMVNText(QString::fromUtf8(bytes.value()));
        if (values.shift.size() != kFeatureWidth || values.scale.size() != kFeatureWidth)
            return refused(localizedFormat(u"model.import.error.cmvn.width", {values.shift.size(), values.scale.size()}));
    }
    return {};
}

struct ModelImporter::Job
{
    // Written on the GUI thread and read by the worker, hence atomic. Both sides hold the Job by
    // shared pointer, so the flag stays valid whichever lets go first.
    std::atomic<bool> cancelled = false;
};

ModelImporter::ModelImporter(std::function<QString()> modelsDirectory, RecognizerConfig config, QObject* parent)
    : QObject(parent), m_modelsDirectory(std::move(modelsDirectory)), m_config(std::move(config))
{
    connect(&m_watcher, &QFutureWatcher<Result<void>>::finished, this, [this] { end(m_watcher.result()); });
}

ModelImporter::~ModelImporter()
{
    if (m_job)
        m_job->cancelled = true;
    // The worker looks at the flag after the check and before each chunk, so this wait can last as
    // long as the whole check or the copying of one chunk.
    m_watcher.waitForFinished();
}

void ModelImporter::setStage(Stage stage)
{
    // Progress reports name the copying stage again and again; listeners hear of it once.
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged(stage);
}

void ModelImporter::cancel()
{
    // Only raises the flag. The importer stays running until the worker has returned and end() has
    // reported the outcome.
    if (m_job)
        m_job->cancelled = true;
}

void ModelImporter::start(const QStringList& picked)
{
    if (isRunning())
        return;
    const ModelSetSources sources = ModelSetSources::fromPicked(picked);
    const QString folder = m_modelsDirectory();
    logLine(u"📦", kModelImporterLogType, QStringLiteral(u"开始导入模型文件到 ") + folder);
    m_job = std::make_shared<Job>();
    m_progress = 0.0;
    Q_EMIT progressChanged(0.0);
    // Leaving idle before the task is queued makes isRunning() true, so a second start() is turned
    // away and the worker's reports are accepted.
    setStage(Stage::checking);

    const QPointer<ModelImporter> self(this);
    const auto report = [self](Stage stage, double progress) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, stage, progress] {
                // A report delivered once the importer is idle again is dropped; it would
                // otherwise put the stage back to copying with no import left to end it.
                if (!self || !self->isRunning())
                    return;
                self->setStage(stage);
                if (progress != self->m_progress) {
                    self->m_progress = progress;
                    Q_EMIT self->progressChanged(progress);
                }
            },
            Qt::QueuedConnection);
    };
    // The worker gets its own copies of the sources, folder and configuration, so it reads no
    // member of the importer while the GUI thread goes on using it.
    m_watcher.setFuture(QtConcurrent::run([sources, folder, config = m_config, job = m_job, report]() -> Result<void> {
        using preferences::localized;
        using preferences::localizedFormat;
        if (Result<void> checked = checkModelSet(sources, folder, config); !checked)
            return checked;
        if (job->cancelled)
            return Error{kImportCancelledCode, localized(u"model.import.cancelled")};
        if (!QDir().mkpath(folder))
            return Error{kFileErrorCode, localizedFormat(u"model.import.error.copy", {folder, QString()})};
        report(Stage::copying, 0.0);

        const std::vector<Copy> copies = copiesOf(sources, folder);
        qint64 total = 0;
        for (const Copy& copy : copies)
            total += QFileInfo(copy.source).size();
        qint64 done = 0;
        int lastPercent = 0;
        // Written in full before any is renamed into place.
        std::vector<std::unique_ptr<QSaveFile>> written;
        QByteArray chunk;
        for (const Copy& copy : copies) {
            const QString name = QFileInfo(copy.target).fileName();
            QFile in(copy.source);
            auto out = std::make_unique<QSaveFile>(copy.target);
            // Makes open() fail where no temporary file can be created, instead of writing
            // straight into the target. A QSaveFile destroyed without commit() discards what it
            // wrote, which is how the early returns below clean up.
            out->setDirectWriteFallback(false);
            if (!in.open(QIODevice::ReadOnly))
                return Error{kFileErrorCode, localizedFormat(u"model.import.error.copy", {name, in.errorString()})};
            if (!out->open(QIODevice::WriteOnly))
                return Error{kFileErrorCode, localizedFormat(u"model.import.error.copy", {name, out->errorString()})};
            while (!in.atEnd()) {
                if (job->cancelled)
                    return Error{kImportCancelledCode, localized(u"model.import.cancelled")};
                chunk = in.read(kChunkBytes);
                if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                    return Error{kFileErrorCode, localizedFormat(u"model.import.error.copy", {name, in.errorString()})};
                if (out->write(chunk) != chunk.size())
                    return Error{kFileErrorCode,
                                 localizedFormat(u"model.import.error.copy", {name, out->errorString()})};
                done += chunk.size();
                const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
                // Reports once per whole percent rather than once per chunk, to keep the GUI
                // thread's event queue short. With 1600 MiB in total a 4 MiB chunk is a quarter of
                // a percent, so one chunk in four is reported.
                if (percent != lastPercent) {
                    lastPercent = percent;
                    report(Stage::copying, static_cast<double>(done) / static_cast<double>(total));
                }
            }
            written.push_back(std::move(out));
        }
        // The last point at which a cancel counts. The loop below does not look at the flag, so a
        // cancel cannot stop it between two renames.
        if (job->cancelled)
            return Error{kImportCancelledCode, localized(u"model.import.cancelled")};
        // Commits follow the order of copiesOf(), so model.onnx is renamed into place after its
        // companions.
        for (const std::unique_ptr<QSaveFile>& out : written) {
            if (!out->commit())
                return Error{kFileErrorCode, localizedFormat(u"model.import.error.copy",
                                                             {QFileInfo(out->fileName()).fileName(), out->errorString()})};
        }
        return {};
    }));
}

void ModelImporter::end(const Result<void>& result)
{
    m_job.reset();
    if (result.ok()) {
        logLine(u"✅", kModelImporterLogType, u"模型文件已导入");
        m_progress = 1.0;
        Q_EMIT progressChanged(1.0);
    } else {
        logLine(u"❌", kModelImporterLogType, QStringLiteral(u"导入模型文件失败: ") + result.error().message);
    }
    // Idle comes before finished(), so a slot connected to that signal may call start() again at
    // once.
    setStage(Stage::idle);
    Q_EMIT finished(result);
}

} // namespace tarno::speech
