/*
 * Loads a speech model through the ONNX Runtime C API and turns one feature matrix into decoded
 * CTC output. The constructor fetches the function table and an environment, loadModel() builds
 * the session from them, and run() needs that session. For each run the model's input and output
 * names are read, tensors are bound to them, and the first output goes to the decoder, with a
 * frame limit where the model gives one. API failures come back as status objects, whose text goes
 * into the log or the returned error.
 */
#include "speech/ONNXRuntimeWrapper.h"

#include "platform/Log.h"
#include "speech/CtcDecoding.h"
#include "speech/OrtStatus.h"
#include "speech/SpeechErrors.h"
#include "speech/SpeechFeatures.h"
#include "speech/TranscriptLanguageIds.h"

#include <QFile>
#include <QFileInfo>

#include <initializer_list>
#include <limits>

namespace tarno::speech {
namespace {

// What one run creates, released however it ends.
struct RunResources
{
    const ort::Api& api;
    OrtMemoryInfo* memoryInfo = nullptr;
    std::vector<OrtValue*> inputs;
    OrtRunOptions* runOptions = nullptr;
    std::vector<OrtValue*> outputs;

    ~RunResources()
    {
        if (runOptions)
            api.ReleaseRunOptions(runOptions);
        for (OrtValue* value : inputs)
            api.ReleaseValue(value);
        // Output slots start out null and may still be null when a run fails, so each is checked.
        // Inputs are added only once created and need no check.
        for (OrtValue* value : outputs) {
            if (value)
                api.ReleaseValue(value);
        }
        if (memoryInfo)
            api.ReleaseMemoryInfo(memoryInfo);
    }
};

// The result points into the given vector, so it holds only while that vector lives and is not
// changed.
const std::string* findName(const std::vector<std::string>& names, std::string_view equal)
{
    for (const std::string& name : names) {
        if (name == equal)
            return &name;
    }
    return nullptr;
}

const std::string* findContaining(const std::vector<std::string>& names, std::string_view part)
{
    for (const std::string& name : names) {
        if (name.find(part) != std::string::npos)
            return &name;
    }
    return nullptr;
}

// Gives null past the end, so a model with fewer names simply fails this lookup.
const std::string* nameAt(const std::vector<std::string>& names, std::size_t index)
{
    return index < names.size() ? &names[index] : nullptr;
}

// The first of the lookups that found a name.
const std::string* firstFound(std::initializer_list<const std::string*> candidates)
{
    // The order of the candidates is their priority: callers put exact names first and positions
    // last.
    for (const std::string* name : candidates) {
        if (name)
            return name;
    }
    return nullptr;
}

} // namespace

ONNXRuntimeWrapper::ONNXRuntimeWrapper(const QString& libraryPath)
{
    QString reason;
    const ort::ApiBase* base = OnnxRuntimeLibrary::apiBase(libraryPath, &reason);
    if (!base) {
        if (!reason.isEmpty())
            logText(QStringLiteral(u"警告：无法加载 ONNX Runtime 库: ") + reason);
        logText(u"警告：无法获取 ONNX Runtime API Base");
        return;
    }
    // The runtime returns null here when it does not support the requested API version.
    const ort::Api* api = base->GetApi(ort::kApiVersion);
    if (!api) {
        logText(u"警告：无法获取 ONNX Runtime API");
        return;
    }
    // Stored before the environment exists, so loadModel() can tell a missing API from a missing
    // environment, and the destructor copes with either.
    m_api = api;
    OrtEnv* env = nullptr;
    if (OrtStatus* status = m_api->CreateEnv(ort::kLoggingLevelWarning, "morvane", &env)) {
        logText(QStringLiteral(u"警告：无法初始化 ONNX Runtime 环境: ") + takeStatusMessage(*m_api, status));
        return;
    }
    m_env = env;
}

ONNXRuntimeWrapper::~ONNXRuntimeWrapper()
{
    if (!m_api)
        return;
    // The session was created in the environment, so it has to go first.
    if (m_session)
        m_api->ReleaseSession(m_session);
    if (m_env)
        m_api->ReleaseEnv(m_env);
}

Result<void> ONNXRuntimeWrapper::loadModel(const QString& path)
{
    if (!m_api)
        return modelLoadFailed(QStringLiteral(u"API 未初始化"));
    if (!m_env)
        return modelLoadFailed(QStringLiteral(u"环境未初始化"));
    if (!QFileInfo(path).isFile())
        return modelLoadFailed(QStringLiteral(u"模型文件不存在: ") + path);

    OrtSessionOptions* options = nullptr;
    if (OrtStatus* status = m_api->CreateSessionOptions(&options))
        return modelLoadFailed(QStringLiteral(u"无法创建会话选项: ") + takeStatusMessage(*m_api, status));
    OrtSession* session = nullptr;
    OrtStatus* status = m_api->CreateSession(m_env, QFile::encodeName(path).constData(), options, &session);
    // Released before the status is looked at, so success and failure both free the options; the
    // created session does not need them any more.
    m_api->ReleaseSessionOptions(options);
    if (status)
        return modelLoadFailed(QStringLiteral(u"无法加载模型: ") + takeStatusMessage(*m_api, status));
    // The old session is given up only once the new one exists. A failed load thus leaves the
    // previous model usable.
    if (m_session)
        m_api->ReleaseSession(m_session);
    m_session = session;
    return {};
}

Result<ONNXRuntimeWrapper::Names> ONNXRuntimeWrapper::getInputOutputNames(const OrtSession* session,
                                                                          const ort::Api& api)
{
    // This is the runtime's own default allocator, which the caller must not release.
    OrtAllocator* allocator = nullptr;
    if (OrtStatus* status = api.GetAllocatorWithDefaultOptions(&allocator))
        return modelLoadFailed(QStringLiteral(u"无法创建分配器: ") + takeStatusMessage(api, status));
    if (!allocator)
        return modelLoadFailed(QStringLiteral(u"分配器为空"));

    std::size_t inputCount = 0;
    std::size_t outputCount = 0;
    if (OrtStatus* status = api.SessionGetInputCount(session, &inputCount))
        return modelLoadFailed(QStringLiteral(u"无法获取输入数量: ") + takeStatusMessage(api, status));
    if (OrtStatus* status = api.SessionGetOutputCount(session, &outputCount))
        return modelLoadFailed(QStringLiteral(u"无法获取输出数量: ") + takeStatusMessage(api, status));

    Names names;
    // getName selects an entry of the API table, so inputs and outputs share one loop. The first
    // name that cannot be read ends it with an error that carries its index.
    const auto collect = [&](std::size_t count, auto getName, const QString& what,
                             std::vector<std::string>& into) -> Result<void> {
        for (std::size_t i = 0; i < count; ++i) {
            char* name = nullptr;
            if (OrtStatus* status = (api.*getName)(session, i, allocator, &name))
                return modelLoadFailed(what + QString::number(i) + QStringLiteral(": ") +
                                       takeStatusMessage(api, status));
            if (!name)
                continue;
            // Empty names are left out, so positions in the result count only the names kept and
            // can differ from the model's own indexes.
            if (*name)
                into.emplace_back(name);
            // The text has been copied by now, so the runtime's buffer can go. A failure to free
            // it does not spoil the names, so only its status is released.
            if (OrtStatus* status = api.AllocatorFree(allocator, name))
                api.ReleaseStatus(status);
        }
        return {};
    };
    if (Result<void> r = collect(inputCount, &ort::Api::SessionGetInputName,
                                 QStringLiteral(u"无法获取输入名称 "), names.inputs);
        !r)
        return r.error();
    if (Result<void> r = collect(outputCount, &ort::Api::SessionGetOutputName,
                                 QStringLiteral(u"无法获取输出名称 "), names.outputs);
        !r)
        return r.error();
    return names;
}

Result<int64_t> ONNXRuntimeWrapper::readEncoderOutLens(OrtValue* value, const ort::Api& api)
{
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (OrtStatus* status = api.GetTensorTypeAndShape(value, &info))
        return transcriptionFailed(QStringLiteral(u"无法获取 encoder_out_lens 张量信息: ") +
                                   takeStatusMessage(api, status));
    const TensorInfoGuard guard(api, info);

    void* data = nullptr;
    if (OrtStatus* status = api.GetTensorMutableData(value, &data))
        return transcriptionFailed(QStringLiteral(u"无法获取 encoder_out_lens 数据: ") +
                                   takeStatusMessage(api, status));
    if (!data)
        return transcriptionFailed(QStringLiteral(u"encoder_out_lens 数据为空"));
    int elementType = 0;
    if (OrtStatus* status = api.GetTensorElementType(info, &elementType))
        return transcriptionFailed(QStringLiteral(u"无法获取 encoder_out_lens 元素类型: ") +
                                   takeStatusMessage(api, status));
    // Only the first element is read, which is enough because run() feeds a batch of one. A 32-bit
    // length is widened, so callers see the same type either way.
    if (elementType == ort::kElementInt64)
        return *static_cast<const int64_t*>(data);
    if (elementType == ort::kElementInt32)
        return static_cast<int64_t>(*static_cast<const int32_t*>(data));
    return transcriptionFailed(QStringLiteral(u"不支持的 encoder_out_lens 类型: ") +
                               QString::number(elementType));
}

Result<CtcOutput> ONNXRuntimeWrapper::run(const FeatureMatrix& features, voice::TranscriptLanguage language)
{
    if (!m_api)
        return modelLoadFailed(QStringLiteral(u"API 未初始化"));
    if (!m_session)
        return modelLoadFailed(QStringLiteral(u"会话未创建，请先加载模型"));
    const ort::Api& api = *m_api;

    if (features.frames < 1 || features.dimension < 1)
        return transcriptionFailed(QStringLiteral(u"输入数据为空"));
    if (std::optional<Error> error = nonFiniteFeatureError(features, QStringLiteral(u"输入数据")))
        return *error;
    const int frames = features.frames;
    const int dim = features.dimension;
    // The tensor reads the features in place; the runtime never writes an input.
    std::vector<float>& buffer = const_cast<std::vector<float>&>(features.values);
    const std::size_t expected = static_cast<std::size_t>(frames) * static_cast<std::size_t>(dim);
    // The tensor below is given a shape and a raw pointer, so the buffer must hold exactly that
    // many values or the runtime would read past its end. Two frames of dimension 3 need 6 floats,
    // passed on as 24 bytes.
    if (buffer.size() != expected)
        return transcriptionFailed(
            QStringLiteral(u"输入数据大小不匹配: 实际=%1, 期望=%2").arg(buffer.size()).arg(expected));

    RunResources res{api};
    if (OrtStatus* status =
            api.CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &res.memoryInfo))
        return transcriptionFailed(QStringLiteral(u"无法创建内存信息: ") + takeStatusMessage(api, status));

    // The leading 1 is the batch size.
    const int64_t speechShape[3] = {1, frames, dim};
    OrtValue* speech = nullptr;
    if (OrtStatus* status =
            api.CreateTensorWithDataAsOrtValue(res.memoryInfo, buffer.data(), expected * sizeof(float),
                                               speechShape, 3, ort::kElementFloat, &speech))
        return transcriptionFailed(QStringLiteral(u"无法创建输入张量: ") + takeStatusMessage(api, status));
    // Handed over at once, so that every return from here on releases the tensor.
    res.inputs.push_back(speech);

    Result<Names> names = getInputOutputNames(m_session, api);
    if (!names)
        return names.error();
    // These strings must stay in place until the run is over: the name lists passed to the runtime
    // hold only their c_str() pointers.
    const std::vector<std::string>& inputNames = names.value().inputs;
    const std::vector<std::string>& outputNames = names.value().outputs;
    if (inputNames.empty() || outputNames.empty())
        return transcriptionFailed(QStringLiteral(u"无法获取模型的输入输出名称"));

    std::vector<const char*> boundNames;
    boundNames.push_back(firstFound({findName(inputNames, "speech"), &inputNames[0]})->c_str());

    // Scalars of the three integer inputs; they must outlive the run.
    int32_t scalars[3] = {frames, modelLanguageId(language), kTextNormalization};
    const int64_t scalarShape[1] = {1};
    // Entry k names the input for scalars[k], so both arrays must keep the same order. Exact names
    // go before partial ones and positions come last: for the inputs speech, speech_lengths, lang
    // and textnorm, neither search for "language" finds anything, and position 2 gives lang.
    const std::string* scalarNames[3] = {
        firstFound({findName(inputNames, "speech_lengths"), nameAt(inputNames, 1)}),
        firstFound({findName(inputNames, "language"), findContaining(inputNames, "language"),
                    nameAt(inputNames, 2)}),
        firstFound({findName(inputNames, "textnorm"), nameAt(inputNames, 3)}),
    };
    for (int k = 0; k < 3; ++k) {
        OrtValue* value = nullptr;
        if (OrtStatus* status = api.CreateTensorWithDataAsOrtValue(
                res.memoryInfo, &scalars[k], sizeof(int32_t), scalarShape, 1, ort::kElementInt32, &value)) {
            // The failure does not end the run here. Tensor and name are both left out, so a model
            // with four inputs is refused below, with 3 tensors and 3 names against 4.
            takeStatusMessage(api, status);
            continue;
        }
        res.inputs.push_back(value);
        // A tensor without a name stays in the list on purpose of the count check below: a model
        // with two inputs ends up with 4 tensors and 2 names and is refused.
        if (scalarNames[k])
            boundNames.push_back(scalarNames[k]->c_str());
    }

    std::size_t modelInputs = 0;
    if (OrtStatus* status = api.SessionGetInputCount(m_session, &modelInputs))
        return modelLoadFailed(QStringLiteral(u"无法获取输入数量: ") + takeStatusMessage(api, status));
    // The runtime pairs names and tensors by index and is told one count for both, so unequal
    // lists must not reach it. Comparing with the model's own count also catches inputs that
    // nothing was bound to.
    if (res.inputs.size() != boundNames.size() || boundNames.size() != modelInputs)
        return transcriptionFailed(QStringLiteral(u"输入数量和名称数量不匹配: 张量=%1, 名称=%2, 模型要求=%3")
                                       .arg(res.inputs.size())
                                       .arg(boundNames.size())
                                       .arg(modelInputs));

    std::vector<const char*> requested;
    // The order matters: the logits are read from slot 0 and the lengths from slot 1 after the
    // run.
    requested.push_back(firstFound({findContaining(outputNames, "ctc_logits"), &outputNames[0]})->c_str());
    const std::string* lengthName = firstFound({findContaining(outputNames, "encoder_out_lens"),
                                                findContaining(outputNames, "lens"), nameAt(outputNames, 1)});
    // A model whose single output matches neither length pattern has no name here; only the logits
    // are then requested and decoded without a frame limit.
    if (lengthName)
        requested.push_back(lengthName->c_str());

    if (OrtStatus* status = api.CreateRunOptions(&res.runOptions))
        return transcriptionFailed(QStringLiteral(u"无法创建运行选项: ") + takeStatusMessage(api, status));

    // Null slots ask the runtime to allocate the outputs itself; RunResources then releases them.
    res.outputs.assign(requested.size(), nullptr);
    std::vector<const OrtValue*> inputValues(res.inputs.begin(), res.inputs.end());
    if (OrtStatus* status =
            api.Run(m_session, res.runOptions, boundNames.data(), inputValues.data(), inputValues.size(),
                    requested.data(), requested.size(), res.outputs.data()))
        return transcriptionFailed(QStringLiteral(u"推理失败: ") + takeStatusMessage(api, status));
    if (!res.outputs[0])
        return transcriptionFailed(QStringLiteral(u"无法获取 ctc_logits 输出结果"));

    std::optional<int64_t> frameLimit;
    // A length output that is present but unreadable fails the run rather than decoding without
    // its limit.
    if (res.outputs.size() > 1 && res.outputs[1]) {
        Result<int64_t> lens = readEncoderOutLens(res.outputs[1], api);
        if (!lens)
            return lens.error();
        frameLimit = lens.value();
    }
    // Decoding finishes before res is destroyed, so the logits tensor is still alive while it is
    // read.
    return decodeCTCOutput(res.outputs[0], frameLimit, api);
}

} // namespace tarno::speech
