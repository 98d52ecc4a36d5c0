/*
 * Turns recorded PCM or a media file into text. Both ways compute features and meet in
 * runRecognitionModel(), which gets the token table, loads or reuses the model session, runs it,
 * checks that the files fit the model and decodes the ids. A step that fails ends the call, and
 * its Error goes back to the caller. The cached table, the session and their stamps change without
 * a lock, so calls that run the model must not overlap on one instance.
 */
#include "speech/RecognitionPipeline.h"

#include "media/FileRemoval.h"
#include "platform/AppPaths.h"
#include "speech/AudioFileConverter.h"
#include "speech/CtcDecoding.h"
#include "speech/ModelFiles.h"
#include "speech/ONNXRuntimeWrapper.h"
#include "speech/OnnxRuntimeLibrary.h"
#include "speech/SpeechErrors.h"
#include "speech/SpeechFeatures.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace tarno::speech {

QString modelFilesNote(const QString& modelsDirectory)
{
    return QStringLiteral(u"请将模型自带的 tokens.json 和 am.mvn 与 model.onnx 放在同一文件夹：") + modelsDirectory +
           QStringLiteral(u"，或在设置中用“从本地导入…”导入整套模型文件（程序自带的这两个文件只适用于测试模型）");
}

QString RecognizerConfig::builtInResources()
{
    return QStringLiteral(":/tarno/speech");
}

RecognizerConfig RecognizerConfig::standard()
{
    RecognizerConfig config;
    const QString dataFolder = platform::AppPaths::applicationSupport();
    // The order of the appends is the order of the search. An empty base folder is left out, as it
    // would otherwise turn into "/tarno" at the root of the file system.
    if (!dataFolder.isEmpty())
        config.resourceFolders.append(dataFolder + QStringLiteral("/tarno"));
    if (const QString installed = platform::AppPaths::installedDataDir(); !installed.isEmpty())
        config.resourceFolders.append(installed);
    config.resourceFolders.append(builtInResources());
    config.onnxRuntimeLibrary = OnnxRuntimeLibrary::defaultPath();
    return config;
}

RecognitionPipeline::RecognitionPipeline(RecognizerConfig config) : m_config(std::move(config)) {}

// Defined here because the header only forward-declares ONNXRuntimeWrapper, and unique_ptr needs
// the complete type to destroy it.
RecognitionPipeline::~RecognitionPipeline() = default;

std::optional<QString> RecognitionPipeline::locateModelFile(const QString& modelsDirectory) const
{
    // QDir takes an empty path as the current directory, so without this check a model.onnx lying
    // there would be picked up.
    if (modelsDirectory.isEmpty())
        return std::nullopt;
    const QString path = QDir(modelsDirectory).filePath(QStringLiteral("model.onnx"));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString> RecognitionPipeline::locateTokensFile(const QString& modelsDirectory) const
{
    return locateResourceFile(m_config, QStringLiteral("tokens.json"), modelsDirectory);
}

std::optional<QString> RecognitionPipeline::locateCMVNFile(const QString& modelsDirectory) const
{
    return locateResourceFile(m_config, QStringLiteral("am.mvn"), modelsDirectory);
}

Result<FeatureMatrix> RecognitionPipeline::computeFeaturesFromPCM(const QByteArray& pcmData, int channels,
                                                                  const std::optional<QString>& cmvnPath,
                                                                  double sampleRate) const
{
    if (channels != 1)
        return transcriptionFailed(QStringLiteral(u"仅支持单声道录音"));
    // Written as a negated "less than" so that a NaN rate is refused too. 16000.5 passes, 16001
    // does not.
    if (!(std::abs(sampleRate - 16000.0) < 1.0))
        return transcriptionFailed(QStringLiteral(u"录音采样率需为16kHz"));
    const std::vector<float> samples = pcmInt16ToFloatSamples(pcmData);
    return computeSpeechFeatures(samples, cmvnPath);
}

Result<QString> RecognitionPipeline::transcribeSamples(const QByteArray& pcmData, int channels,
                                                       voice::TranscriptLanguage language, double sampleRate,
                                                       const QString& modelsDirectory)
{
    // Features come first, so unsuitable audio is refused before a model is loaded. A missing
    // "am.mvn" is no error at this point: the features are then computed without statistics.
    Result<FeatureMatrix> features =
        computeFeaturesFromPCM(pcmData, channels, locateCMVNFile(modelsDirectory), sampleRate);
    if (!features)
        return features.error();
    return runRecognitionModel(features.value(), language, modelsDirectory);
}

Result<QString> RecognitionPipeline::preprocessAudio(const QString& path) const
{
    QString folder = m_config.temporaryFolder;
    if (folder.isEmpty())
        folder = platform::AppPaths::privateTempDir();
    // The qualifier picks the free function; the bare name would find this member.
    return speech::preprocessAudio(path, folder);
}

Result<QString> RecognitionPipeline::transcribeAudioFile(const QString& path,
                                                         voice::TranscriptLanguage language,
                                                         const QString& modelsDirectory)
{
    Result<QString> wav = preprocessAudio(path);
    if (!wav)
        return wav.error();
    const QString wavPath = wav.value();
    // Once the conversion has succeeded, every return goes through finish, which deletes the
    // converted copy. Its argument is evaluated first, so the file is still there while it is
    // needed.
    const auto finish = [&wavPath](Result<QString> result) {
        video::removeFileIgnoringError(wavPath);
        return result;
    };
    const std::optional<QString> cmvn = locateCMVNFile(modelsDirectory);
    Result<std::vector<float>> samples = loadAudioSamples(wavPath);
    if (!samples)
        return finish(samples.error());
    Result<FeatureMatrix> features = computeSpeechFeatures(samples.value(), cmvn);
    if (!features)
        return finish(features.error());
    return finish(runRecognitionModel(features.value(), language, modelsDirectory));
}

std::optional<Error> RecognitionPipeline::checkFilesFit(int64_t vocabulary, const QString& tokensPath,
                                                        int64_t tokenCount, const QString& modelsDirectory) const
{
    // The program's own table and statistics belong to its small test models:
    // a model they do not fit needs its own, and a table shorter than the
    // vocabulary would drop every id it lacks and give wrong text.
    const bool ownTokens = isInModelsDirectory(tokensPath, modelsDirectory);
    const std::optional<QString> cmvnPath = locateCMVNFile(modelsDirectory);
    const bool ownCmvn = cmvnPath && isInModelsDirectory(*cmvnPath, modelsDirectory);
    if (!ownTokens || !ownCmvn) {
        // With a table from the models folder, tokenCount describes that table, so the built-in
        // count has to be looked up; otherwise tokenCount is already the figure to compare with.
        const int64_t builtIn = ownTokens ? builtInTokenCount(m_config, modelsDirectory) : tokenCount;
        // A missing file alone is no error. With a count of 100 here, a model of 80 entries passes
        // and one of 120 is refused, with only the files that are really missing named.
        if (vocabulary > builtIn) {
            QStringList missing;
            if (!ownTokens)
                missing.append(QStringLiteral("tokens.json"));
            if (!ownCmvn)
                missing.append(QStringLiteral("am.mvn"));
            return modelLoadFailed(QStringLiteral(u"模型文件夹缺少 %1：%2\n程序自带的 tokens.json 和 am.mvn "
                                                  u"只适用于测试模型（%3 项），此模型需要 %4 项。")
                                       .arg(missing.join(u'、'), modelsDirectory)
                                       .arg(builtIn)
                                       .arg(vocabulary) +
                                   modelFilesNote(modelsDirectory));
        }
    }
    // The model's own table must cover the vocabulary as well, whether or not its "am.mvn" was
    // found. A table longer than the vocabulary is accepted.
    if (ownTokens && vocabulary > tokenCount)
        return modelLoadFailed(QStringLiteral(u"tokens.json 有 %1 项，模型需要 %2 项。").arg(tokenCount).arg(vocabulary) +
                               modelFilesNote(modelsDirectory));
    return std::nullopt;
}

Result<QString> RecognitionPipeline::runRecognitionModel(const FeatureMatrix& features,
                                                         voice::TranscriptLanguage language,
                                                         const QString& modelsDirectory)
{
    const std::optional<QString> tokensPath = locateTokensFile(modelsDirectory);
    if (!tokensPath)
        return modelLoadFailed(QStringLiteral(u"tokens 文件未找到"));
    // A table put in place or replaced (an import) is read again.
    const std::optional<platform::FileStamp> tokensStamp = platform::FileStamp::of(*tokensPath);
    // The stamp is taken before the table is loaded, so a file replaced during loading differs
    // from it at the next call. A stamp that cannot be taken counts as a default one.
    if (*tokensPath != m_tokensPath || tokensStamp.value_or(platform::FileStamp{}) != m_tokensStamp) {
        m_tokens.clear();
        m_tokensPath = *tokensPath;
        m_tokensStamp = tokensStamp.value_or(platform::FileStamp{});
    }
    // The table is only borrowed from m_tokens: the pointer must not be used after the cache is
    // cleared.
    Result<const TokenTable*> table = m_tokens.load(*tokensPath);
    if (!table)
        return table.error();

    const std::optional<QString> modelPath = locateModelFile(modelsDirectory);
    if (!modelPath)
        return modelLoadFailed(
            QStringLiteral(u"模型文件未找到。\n\n请先在设置中下载 model.onnx 文件。\n模型文件应位于：") +
            modelsDirectory + QStringLiteral(u"\n\n注意：") + modelFilesNote(modelsDirectory));

    // A session stays loaded while the model file is the same file.
    const std::optional<platform::FileStamp> stamp = platform::FileStamp::of(*modelPath);
    // Without a stamp there is no telling whether the file changed, so the model is loaded again.
    if (!m_session || !stamp || *modelPath != m_sessionPath || *stamp != m_sessionStamp) {
        // The old session goes before the new one loads, so this pipeline does not hold two models
        // at once. If loading fails, m_session stays null and the next call tries again.
        m_session.reset();
        auto session = std::make_unique<ONNXRuntimeWrapper>(m_config.onnxRuntimeLibrary);
        if (Result<void> loaded = session->loadModel(*modelPath); !loaded)
            return loaded.error();
        ++m_sessionLoads;
        m_session = std::move(session);
        // Path and stamp are recorded only after a successful load, so they describe the session
        // that is kept.
        m_sessionPath = *modelPath;
        m_sessionStamp = stamp.value_or(platform::FileStamp{});
    }

    Result<CtcOutput> output = m_session->run(features, language);
    if (!output)
        return output.error();
    // The vocabulary size is taken from the model's output, so the fit can only be checked after a
    // run, but before any id is decoded.
    if (std::optional<Error> unfit = checkFilesFit(output.value().vocabulary, *tokensPath,
                                                   static_cast<int64_t>(table.value()->size()), modelsDirectory)) {
        // The refused table is not kept. The error was built beforehand, and the table pointer is
        // not used again on this way out.
        m_tokens.clear();
        return *unfit;
    }
    return tokensToText(output.value().ids, *table.value());
}

} // namespace tarno::speech
