#pragma once

#include "platform/FileStamp.h"
#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"
#include "speech/FeatureMatrix.h"
#include "speech/OnnxRuntimeLibrary.h"
#include "speech/TokenTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarno::speech {

class ONNXRuntimeWrapper;

// What the user is told to do with a real model's own "tokens.json" and
// "am.mvn": put them beside model.onnx in the models folder.
QString modelFilesNote(const QString& modelsDirectory);

// Where the recogniser finds what it does not download.
struct RecognizerConfig
{
    // Searched in order, after the models folder itself, each for
    // "Models/sensevoice-small/<file>" and then "<file>", for "tokens.json"
    // and "am.mvn".
    QStringList resourceFolders;
    QString onnxRuntimeLibrary = OnnxRuntimeLibrary::defaultPath();
    // Converted audio goes here; AppPaths::privateTempDir() when empty.
    QString temporaryFolder;

    // The data folder's "tarno" (real model files placed beside model.onnx
    // win), the installed "share/tarno", then the stand-ins built in.
    static RecognizerConfig standard();
    // The stand-in "tokens.json", "am.mvn" and "config.yaml" built into the
    // program.
    static QString builtInResources();
};

// The recognition pipeline, run synchronously on one thread at a time: PCM
// or a media file → features → one model run → text. The token table and the
// model's session are kept while their files stay the same files (same
// inode, size and modification time).
class RecognitionPipeline final
{
public:
    explicit RecognitionPipeline(RecognizerConfig config);
    ~RecognitionPipeline();
    RecognitionPipeline(const RecognitionPipeline&) = delete;
    RecognitionPipeline& operator=(const RecognitionPipeline&) = delete;

    // pcmData: 16-bit little-endian samples; only 1 channel at 16000 Hz
    // (less than 1 Hz off) is taken.
    Result<QString> transcribeSamples(const QByteArray& pcmData, int channels,
                                      voice::TranscriptLanguage language, double sampleRate,
                                      const QString& modelsDirectory);
    // Any local audio or video file; its converted copy is deleted afterwards.
    Result<QString> transcribeAudioFile(const QString& path, voice::TranscriptLanguage language,
                                        const QString& modelsDirectory);

    Result<FeatureMatrix> computeFeaturesFromPCM(const QByteArray& pcmData, int channels,
                                                 const std::optional<QString>& cmvnPath,
                                                 double sampleRate) const;
    Result<QString> runRecognitionModel(const FeatureMatrix& features, voice::TranscriptLanguage language,
                                        const QString& modelsDirectory);
    Result<QString> preprocessAudio(const QString& path) const;

    std::optional<QString> locateModelFile(const QString& modelsDirectory) const;
    // Beside model.onnx in the models folder, when it is given, and then in
    // the resource folders.
    std::optional<QString> locateTokensFile(const QString& modelsDirectory = QString()) const;
    std::optional<QString> locateCMVNFile(const QString& modelsDirectory = QString()) const;

    // How many times a model file was loaded into a new session.
    int sessionLoads() const { return m_sessionLoads; }

private:
    // The model's vocabulary against the token table and statistics found.
    std::optional<Error> checkFilesFit(int64_t vocabulary, const QString& tokensPath, int64_t tokenCount,
                                       const QString& modelsDirectory) const;

    RecognizerConfig m_config;
    TokenTableCache m_tokens;
    QString m_tokensPath;
    platform::FileStamp m_tokensStamp;
    std::unique_ptr<ONNXRuntimeWrapper> m_session;
    // The model file the session was loaded from, as it was then.
    QString m_sessionPath;
    platform::FileStamp m_sessionStamp;
    int m_sessionLoads = 0;
};

} // namespace tarno::speech
