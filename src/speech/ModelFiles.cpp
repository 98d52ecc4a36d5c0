/*
 * Decides whether a models folder can be used for recognition and finds the files that go with a
 * model. inspectModelFolder starts with plain file tests and loads the model only when a companion
 * file is missing; it then compares the model's vocabulary with the size of the built-in token
 * table. Both numbers come from static caches tied to a path and the file's stamp, so repeated
 * inspections stay cheap until a file changes.
 */
#include "speech/ModelFiles.h"

#include "platform/FileStamp.h"
#include "speech/ONNXRuntimeWrapper.h"
#include "speech/SpeechErrors.h"
#include "speech/TokenTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace tarno::speech {
namespace {

const QString kResourceSubfolder = QStringLiteral("Models/sensevoice-small");
constexpr int kProbeFrames = 4;

// One answer per path, kept while the file is the same file.
template <class T>
class StampedCache
{
public:
    // compute runs without the lock, so a slow model load does not hold up other paths; two
    // threads may then compute the same value, and the later insert stays.
    template <class Compute>
    T get(const QString& path, Compute compute)
    {
        // Taken before compute: if the file changes meanwhile, the entry carries the old stamp and
        // the next call computes again. Without a stamp nothing is cached.
        const std::optional<platform::FileStamp> stamp = platform::FileStamp::of(path);
        {
            QMutexLocker lock(&m_mutex);
            const auto it = m_entries.constFind(path);
            if (stamp && it != m_entries.constEnd() && it->first == *stamp)
                return it->second;
        }
        T value = compute();
        if (stamp) {
            QMutexLocker lock(&m_mutex);
            m_entries.insert(path, {*stamp, value});
        }
        return value;
    }

private:
    QMutex m_mutex;
    QHash<QString, std::pair<platform::FileStamp, T>> m_entries;
};

} // namespace

// Compares paths only, so the file need not exist. With "/m" as the folder, "/m/a" matches and
// "/m/sub/a" does not.
bool isInModelsDirectory(const QString& path, const QString& modelsDirectory)
{
    return !modelsDirectory.isEmpty() &&
           QFileInfo(path).absolutePath() == QFileInfo(modelsDirectory).absoluteFilePath();
}

std::optional<QString> locateResourceFile(const RecognizerConfig& config, const QString& fileName,
                                          const QString& modelsDirectory)
{
    if (!modelsDirectory.isEmpty()) {
        const QString beside = QDir(modelsDirectory).filePath(fileName);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    for (const QString& folder : config.resourceFolders) {
        for (const QString& candidate :
             {folder + u'/' + kResourceSubfolder + u'/' + fileName, folder + u'/' + fileName}) {
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return std::nullopt;
}

int64_t builtInTokenCount(const RecognizerConfig& config, const QString& modelsDirectory)
{
    static StampedCache<int64_t> counts;
    // A resource folder may be the models folder itself (the data folder's
    // default): its table is the model's own, not the program's.
    RecognizerConfig builtIn = config;
    // The "x" stands for any file name, as only its parent folder is compared. With
    // "/data/Models/sensevoice-small" as models folder, the resource folder "/data" is dropped.
    builtIn.resourceFolders.removeIf([&](const QString& folder) {
        return isInModelsDirectory(folder + u'/' + kResourceSubfolder + QStringLiteral("/x"), modelsDirectory) ||
               isInModelsDirectory(folder + QStringLiteral("/x"), modelsDirectory);
    });
    const std::optional<QString> path = locateResourceFile(builtIn, QStringLiteral("tokens.json"));
    if (!path)
        return 0;
    // A table that cannot be read or parsed counts as 0 tokens, and that answer is cached too.
    return counts.get(*path, [&] {
        const Result<QByteArray> bytes = readFileBytes(*path);
        if (!bytes)
            return int64_t{0};
        const Result<TokenTable> table = TokenTable::fromJson(bytes.value());
        return table ? static_cast<int64_t>(table.value().size()) : int64_t{0};
    });
}

// The vocabulary size is read from the output of a run, so loading alone is not enough. Errors are
// cached like sizes, so a broken model is not loaded again until its file changes.
Result<int64_t> inspectModelVocabulary(const QString& modelPath, const QString& onnxRuntimeLibrary)
{
    static StampedCache<Result<int64_t>> vocabularies;
    return vocabularies.get(modelPath, [&]() -> Result<int64_t> {
        ONNXRuntimeWrapper session(onnxRuntimeLibrary);
        if (Result<void> loaded = session.loadModel(modelPath); !loaded)
            return loaded.error();
        const FeatureMatrix silence(kProbeFrames, kFeatureWidth);
        Result<CtcOutput> output = session.run(silence, voice::TranscriptLanguage::auto_);
        if (!output)
            return output.error();
        return output.value().vocabulary;
    });
}

ModelFolderState inspectModelFolder(const QString& modelsDirectory, const RecognizerConfig& config)
{
    ModelFolderState state;
    if (modelsDirectory.isEmpty())
        return state;
    const QDir folder(modelsDirectory);
    const QString model = folder.filePath(QStringLiteral("model.onnx"));
    state.hasModel = QFileInfo(model).isFile();
    state.hasTokens = QFileInfo(folder.filePath(QStringLiteral("tokens.json"))).isFile();
    state.hasCmvn = QFileInfo(folder.filePath(QStringLiteral("am.mvn"))).isFile();
    if (!state.hasModel)
        return state;
    // With both companions present the model is not loaded, so ready says nothing about whether it
    // would run.
    if (state.hasTokens && state.hasCmvn) {
        state.ready = true;
        return state;
    }
    const Result<int64_t> vocabulary = inspectModelVocabulary(model, config.onnxRuntimeLibrary);
    if (!vocabulary) {
        state.problem = vocabulary.error().message;
        return state;
    }
    // Each output index needs a table entry: with 120 tokens, a vocabulary of 100 fits and one of
    // 130 does not.
    if (vocabulary.value() <= builtInTokenCount(config, modelsDirectory)) {
        state.ready = true;
        return state;
    }
    // Only what is really absent is listed, so a folder with its own tokens.json reports just
    // "am.mvn".
    if (!state.hasTokens)
        state.missing.append(QStringLiteral("tokens.json"));
    if (!state.hasCmvn)
        state.missing.append(QStringLiteral("am.mvn"));
    return state;
}

} // namespace tarno::speech
