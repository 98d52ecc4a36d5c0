/*
 * Turns a window of filter-bank frames into one speaker vector with an ONNX model. load opens the
 * runtime, creates the environment, the session and the memory description, then sends a window of
 * zeros through embed, so that a model with an unfit interface is refused before real audio
 * arrives. embed wraps the caller's frames as a tensor, runs the session and checks the output
 * before copying it out. Both work on the handles in the members, which the destructor releases; a
 * non-null m_session marks the model as loaded.
 */
#include "meeting/diarization/SpeakerEmbeddingModel.h"

#include "platform/AppPaths.h"
#include "speech/ONNXRuntimeWrapper.h"
#include "speech/OnnxRuntimeLibrary.h"
#include "speech/OrtStatus.h"

#include <QFile>
#include <QFileInfo>

namespace tarno::meeting::diarization {
namespace {

Error modelError(const QString& message)
{
    return Error{1, message};
}

// Releases an output value at the end of its scope.
struct ValueGuard
{
    const speech::ort::Api& api;
    // Null until a runtime call fills it in, so an early return after a failed call releases
    // nothing.
    OrtValue* value = nullptr;
    ~ValueGuard()
    {
        if (value)
            api.ReleaseValue(value);
    }
};

} // namespace

QString SpeakerEmbeddingModel::defaultPath()
{
    return platform::AppPaths::applicationSupport() + QStringLiteral("/tarno/Models/speaker-embedding.onnx");
}

SpeakerEmbeddingModel::~SpeakerEmbeddingModel()
{
    // Without the API table load created no handle, so there is nothing to release.
    if (!m_api)
        return;
    if (m_memory)
        m_api->ReleaseMemoryInfo(m_memory);
    // The session goes before the environment it was created in.
    if (m_session)
        m_api->ReleaseSession(m_session);
    if (m_env)
        m_api->ReleaseEnv(m_env);
}

Result<void> SpeakerEmbeddingModel::load(const QString& modelPath, const QString& runtimeLibrary)
{
    if (!QFileInfo(modelPath).isFile())
        return modelError(QStringLiteral("模型文件不存在: ") + modelPath);
    QString reason;
    const speech::ort::ApiBase* base = speech::OnnxRuntimeLibrary::apiBase(runtimeLibrary, &reason);
    if (!base)
        return modelError(QStringLiteral("无法加载 ONNX Runtime: ") + reason);
    // GetApi answers null when the library does not offer the requested API version.
    m_api = base->GetApi(speech::ort::kApiVersion);
    if (!m_api)
        return modelError(QStringLiteral("无法获取 ONNX Runtime API"));
    const speech::ort::Api& api = *m_api;
    if (OrtStatus* status = api.CreateEnv(speech::ort::kLoggingLevelWarning, "tarno-diarization", &m_env))
        return modelError(QStringLiteral("无法初始化 ONNX Runtime 环境: ") +
                          speech::takeStatusMessage(api, status));
    OrtSessionOptions* options = nullptr;
    if (OrtStatus* status = api.CreateSessionOptions(&options))
        return modelError(QStringLiteral("无法创建会话选项: ") + speech::takeStatusMessage(api, status));
    // The status is kept rather than tested at once, so the options are released whether or not
    // the session was created.
    OrtStatus* status =
        api.CreateSession(m_env, QFile::encodeName(modelPath).constData(), options, &m_session);
    api.ReleaseSessionOptions(options);
    if (status)
        return modelError(QStringLiteral("无法加载模型: ") + speech::takeStatusMessage(api, status));
    Result<speech::ONNXRuntimeWrapper::Names> names =
        speech::ONNXRuntimeWrapper::getInputOutputNames(m_session, api);
    // Further outputs are accepted, but embed asks for the first one alone.
    if (!names || names.value().inputs.size() != 1 || names.value().outputs.empty()) {
        // Setting m_session to null keeps isLoaded false and stops the destructor from releasing
        // the session a second time.
        api.ReleaseSession(std::exchange(m_session, nullptr));
        return modelError(names ? QStringLiteral("模型应有一个输入和至少一个输出") : names.error().message);
    }
    m_input = names.value().inputs.front();
    m_output = names.value().outputs.front();
    if (OrtStatus* memoryStatus =
            api.CreateCpuMemoryInfo(speech::ort::kArenaAllocator, speech::ort::kMemTypeDefault, &m_memory)) {
        api.ReleaseSession(std::exchange(m_session, nullptr));
        return modelError(QStringLiteral("无法创建内存信息: ") +
                          speech::takeStatusMessage(api, memoryStatus));
    }
    // One trial window tells a model of another interface at once.
    const std::vector<float> trial(static_cast<std::size_t>(kFeatureDimension) * 100, 0.0f);
    // embed needs the session, both names and the memory description, so the trial comes last. It
    // passes 100 frames of 80 values, 8000 zeros.
    if (Result<std::vector<float>> probe = embed(trial.data(), 100); !probe) {
        api.ReleaseSession(std::exchange(m_session, nullptr));
        return probe.error();
    }
    return {};
}

Result<std::vector<float>> SpeakerEmbeddingModel::embed(const float* frames, int count) const
{
    if (!m_session)
        return modelError(QStringLiteral("模型未加载"));
    const speech::ort::Api& api = *m_api;
    const int64_t shape[3] = {1, count, kFeatureDimension};
    // The tensor points at the caller's floats and copies nothing, so count * 80 of them must stay
    // valid until Run has returned.
    ValueGuard input{api};
    // The runtime never writes an input.
    if (OrtStatus* status = api.CreateTensorWithDataAsOrtValue(
            m_memory, const_cast<float*>(frames),
            static_cast<std::size_t>(count) * kFeatureDimension * sizeof(float), shape, 3,
            speech::ort::kElementFloat, &input.value))
        return modelError(QStringLiteral("无法创建输入张量: ") + speech::takeStatusMessage(api, status));
    ValueGuard output{api};
    const char* inputName = m_input.c_str();
    const char* outputName = m_output.c_str();
    const OrtValue* inputs[1] = {input.value};
    if (OrtStatus* status = api.Run(m_session, nullptr, &inputName, inputs, 1, &outputName, 1, &output.value))
        return modelError(QStringLiteral("推理失败: ") + speech::takeStatusMessage(api, status));
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (OrtStatus* status = api.GetTensorTypeAndShape(output.value, &info))
        return modelError(QStringLiteral("无法读取输出形状: ") + speech::takeStatusMessage(api, status));
    const speech::TensorInfoGuard guard(api, info);
    int type = 0;
    std::size_t rank = 0;
    if (OrtStatus* status = api.GetTensorElementType(info, &type))
        return modelError(speech::takeStatusMessage(api, status));
    if (OrtStatus* status = api.GetDimensionsCount(info, &rank))
        return modelError(speech::takeStatusMessage(api, status));
    std::vector<int64_t> dims(rank);
    if (OrtStatus* status = api.GetDimensions(info, dims.data(), rank))
        return modelError(speech::takeStatusMessage(api, status));
    // A shape of [1, 192] gives 192 elements and passes; [2, 192] fails on its first dimension, a
    // scalar on its rank.
    int64_t elements = 1;
    for (const int64_t d : dims)
        elements *= d;
    // One embedding: [D] or [1, D].
    if (type != speech::ort::kElementFloat || rank < 1 || rank > 2 || (rank == 2 && dims[0] != 1) ||
        elements < 2 || elements > 8192)
        return modelError(QStringLiteral("模型输出不是一个浮点嵌入向量 ([1, D])"));
    void* data = nullptr;
    if (OrtStatus* status = api.GetTensorMutableData(output.value, &data))
        return modelError(speech::takeStatusMessage(api, status));
    const float* values = static_cast<const float*>(data);
    // The data belongs to the output value, which its guard releases on return, so the floats are
    // copied.
    std::vector<float> embedding(values, values + elements);
    // One such number would spread into similarities computed from the vector, so the whole window
    // fails.
    for (const float v : embedding)
        if (!std::isfinite(v))
            return modelError(QStringLiteral("模型输出包含 NaN 或 Inf"));
    return embedding;
}

} // namespace tarno::meeting::diarization
