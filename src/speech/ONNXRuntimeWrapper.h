#pragma once

#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"
#include "speech/CtcDecoding.h"
#include "speech/FeatureMatrix.h"
#include "speech/OnnxRuntimeLibrary.h"
#include "speech/OrtApi.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tarno::speech {

// One ONNX Runtime environment and session around the speech model. Used by
// one thread at a time.
class ONNXRuntimeWrapper final
{
public:
    // Gets the runtime's table and an environment; problems are only logged,
    // and loadModel() then reports them.
    explicit ONNXRuntimeWrapper(const QString& libraryPath = OnnxRuntimeLibrary::defaultPath());
    ~ONNXRuntimeWrapper();
    ONNXRuntimeWrapper(const ONNXRuntimeWrapper&) = delete;
    ONNXRuntimeWrapper& operator=(const ONNXRuntimeWrapper&) = delete;

    Result<void> loadModel(const QString& path);
    // One run on the stacked features in the given language; the decoded
    // token ids and the model's vocabulary size.
    Result<CtcOutput> run(const FeatureMatrix& features, voice::TranscriptLanguage language);

    struct Names
    {
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    };
    static Result<Names> getInputOutputNames(const OrtSession* session, const ort::Api& api);
    static Result<int64_t> readEncoderOutLens(OrtValue* value, const ort::Api& api);

    const ort::Api* api() const { return m_api; }
    bool hasSession() const { return m_session != nullptr; }

private:
    const ort::Api* m_api = nullptr;
    OrtEnv* m_env = nullptr;
    OrtSession* m_session = nullptr;
};

} // namespace tarno::speech
