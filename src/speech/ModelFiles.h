#pragma once

#include "platform/Result.h"
#include "speech/RecognitionPipeline.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tarno::speech {

// The width of a stacked feature frame, and so of each list in "am.mvn".
inline constexpr int kFeatureWidth = 560;

// fileName in modelsDirectory (when given) and then in the resource folders
// ("Models/sensevoice-small/<file>" before "<file>"), first hit wins.
std::optional<QString> locateResourceFile(const RecognizerConfig& config, const QString& fileName,
                                          const QString& modelsDirectory = QString());
// Whether path lies directly in modelsDirectory: a file of the model's own,
// not one of the program's stand-ins.
bool isInModelsDirectory(const QString& path, const QString& modelsDirectory);

// How many tokens the program's own token table holds (the one the resource
// folders give outside modelsDirectory), 0 when there is none; read once per
// version of the file.
int64_t builtInTokenCount(const RecognizerConfig& config, const QString& modelsDirectory);

// Loads the model into ONNX Runtime and runs it once on a few silent frames:
// the size of its vocabulary, or why it is no speech model. The answer is
// kept while the file stays the same file.
Result<int64_t> inspectModelVocabulary(const QString& modelPath, const QString& onnxRuntimeLibrary);

// What a models folder holds, and whether the recogniser can use it.
struct ModelFolderState
{
    bool hasModel = false;
    bool hasTokens = false;
    bool hasCmvn = false;
    // model.onnx there, with its own tokens.json and am.mvn or with a
    // vocabulary the built-in ones fit.
    bool ready = false;
    // The companions the model still lacks ("tokens.json", "am.mvn").
    QStringList missing;
    // Why model.onnx cannot be used; empty when it can or was not looked at.
    QString problem;

    bool operator==(const ModelFolderState&) const = default;
};

// Looks at the folder; loads the model only when it has to know whether the
// built-in token table fits it. Runs off the GUI thread.
ModelFolderState inspectModelFolder(const QString& modelsDirectory, const RecognizerConfig& config);

} // namespace tarno::speech
