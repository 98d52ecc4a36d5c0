#pragma once

#include "platform/Result.h"
#include "speech/OrtApi.h"

#include <QString>

#include <vector>

namespace tarno::meeting::diarization {

// A speaker-embedding model in ONNX form that the user put in the model
// folder: 80 filter-bank energies per 10 ms frame in ([1, T, 80] float),
// one embedding per window out (its first output, [1, D] float). Run
// through the ONNX Runtime the speech engine loads. One thread at a time.
class SpeakerEmbeddingModel final
{
public:
    static constexpr int kFeatureDimension = 80;

    // "<data>/tarno/Models/speaker-embedding.onnx".
    static QString defaultPath();

    SpeakerEmbeddingModel() = default;
    ~SpeakerEmbeddingModel();
    SpeakerEmbeddingModel(const SpeakerEmbeddingModel&) = delete;
    SpeakerEmbeddingModel& operator=(const SpeakerEmbeddingModel&) = delete;

    Result<void> load(const QString& modelPath, const QString& runtimeLibrary);
    bool isLoaded() const { return m_session != nullptr; }
    // frames: count rows of kFeatureDimension values.
    Result<std::vector<float>> embed(const float* frames, int count) const;

private:
    const speech::ort::Api* m_api = nullptr;
    OrtEnv* m_env = nullptr;
    OrtSession* m_session = nullptr;
    OrtMemoryInfo* m_memory = nullptr;
    std::string m_input;
    std::string m_output;
};

} // namespace tarno::meeting::diarization
