/*
 * Runs small fixture models through the wrapper and checks what comes out at the far end: a
 * feature matrix and a language go in, token ids come back, and the fixture table turns them into
 * text. The model variants differ in their inputs, outputs or widths, to show what the wrapper
 * adapts to and what it refuses. Failures are checked by their message: in full where the wrapper
 * words it alone, and by its start where detail from the runtime follows.
 */
#include "speech/ONNXRuntimeWrapper.h"

#include "SpeechFixtures.h"
#include "speech/CtcDecoding.h"
#include "speech/TokenTable.h"
#include "speech/TranscriptLanguageIds.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace tarno;
using namespace tarno::speech;
using tarno::speech::test::expectedText;
using tarno::speech::test::fixturePath;
using voice::TranscriptLanguage;

namespace {

// Gives each value the same number, so the result depends on the language and the number of frames
// alone. The default width of 560 is the one model.onnx takes.
FeatureMatrix features(int frames, int dim = 560, float value = 0.5f)
{
    FeatureMatrix m(frames, dim);
    std::fill(m.values.begin(), m.values.end(), value);
    return m;
}

TokenTable fixtureTokens()
{
    QFile file(fixturePath(QStringLiteral("tokens.json")));
    file.open(QIODevice::ReadOnly);
    return TokenTable::fromJson(file.readAll()).value();
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// load the wrapper is still returned, and the test goes on to fail at its own checks.
std::unique_ptr<ONNXRuntimeWrapper> loaded(const QString& model)
{
    auto wrapper = std::make_unique<ONNXRuntimeWrapper>();
    const Result<void> r = wrapper->loadModel(fixturePath(QStringLiteral("models/") + model));
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    return wrapper;
}

// Passes an error from run() on unchanged, so a caller can check either the text or the message on
// one result.
Result<QString> recognise(ONNXRuntimeWrapper& wrapper, TranscriptLanguage language, int frames = 20)
{
    const Result<CtcOutput> ids = wrapper.run(features(frames), language);
    if (!ids)
        return ids.error();
    return tokensToText(ids.value().ids, fixtureTokens());
}

} // namespace

TEST(ONNXRuntimeWrapperTest, EachLanguageIdReachesTheModel)
{
    auto wrapper = loaded(QStringLiteral("model.onnx"));
    // One loaded wrapper serves all languages, which also shows that a session can be run
    // repeatedly.
    for (const TranscriptLanguage language : voice::allTranscriptLanguages) {
        SCOPED_TRACE(voice::rawValue(language).toString().toStdString());
        const Result<QString> text = recognise(*wrapper, language);
        ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
        EXPECT_EQ(text.value(), expectedText(modelLanguageId(language)));
    }
}

TEST(ONNXRuntimeWrapperTest, TheTestModelSpellsItsPhraseOnlyWhenTheFeaturesCarrySpeech)
{
    // Silent frames hold the logarithm of the float epsilon, as the filter
    // bank gives for digital silence.
    struct Case
    {
        const char* name;
        int speakingFrames;
        QString text;
    };
    // The limit lies between the second and third case: two loud frames give no text, three give
    // the whole phrase.
    const std::vector<Case> cases{
        {"silence", 0, QString()},
        {"a click", 2, QString()},
        {"speech", 3, QStringLiteral("hello world")},
        {"all speech", 20, QStringLiteral("hello world")},
    };
    auto wrapper = loaded(QStringLiteral("model.onnx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureMatrix m = features(20, 560, -15.942385f);
        // The loud frames begin at row 8 and wrap after row 19: t = 0 fills row 8, t = 11 row 19,
        // and t = 12 row 8 again. With 20 speaking frames rows 8 to 19 are loud, eight of them
        // written twice, and rows 0 to 7 stay silent.
        for (int t = 0; t < c.speakingFrames; ++t)
            std::fill(m.row(8 + t % 12), m.row(8 + t % 12) + 560, 12.0f);
        const Result<CtcOutput> ids = wrapper->run(m, TranscriptLanguage::en);
        ASSERT_TRUE(ids.ok()) << ids.error().message.toStdString();
        EXPECT_EQ(tokensToText(ids.value().ids, fixtureTokens()), c.text);
    }
}

TEST(ONNXRuntimeWrapperTest, InputsAreFoundByNameOrPosition)
{
    // Each variant must give the same phrase, so neither the naming of the inputs nor their
    // arrangement or integer type may show in the result.
    for (const char* model : {"model_shuffled.onnx", "model_renamed.onnx", "model_int64_lens.onnx"}) {
        SCOPED_TRACE(model);
        auto wrapper = loaded(QString::fromLatin1(model));
        const Result<QString> text = recognise(*wrapper, TranscriptLanguage::en);
        ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
        EXPECT_EQ(text.value(), QStringLiteral("hello world"));
    }
}

TEST(ONNXRuntimeWrapperTest, OutputsAndFrameLimits)
{
    // One output of another name: all its frames decode.
    auto single = loaded(QStringLiteral("model_single_output.onnx"));
    EXPECT_EQ(recognise(*single, TranscriptLanguage::zh).value(), QStringLiteral(u"你好世界"));

    // encoder_out_lens = T + 1000: held to the frames there are.
    auto longLens = loaded(QStringLiteral("model_long_lens.onnx"));
    const Result<QString> clamped = recognise(*longLens, TranscriptLanguage::zh);
    ASSERT_TRUE(clamped.ok()) << clamped.error().message.toStdString();
    EXPECT_EQ(clamped.value(), QStringLiteral(u"你好世界"));

    // Fewer frames than the phrase: encoder_out_lens limits the decoding.
    auto wrapper = loaded(QStringLiteral("model.onnx"));
    // Six frames in place of the usual 20 leave room for the first of the four characters.
    EXPECT_EQ(recognise(*wrapper, TranscriptLanguage::zh, 6).value(), QStringLiteral(u"你"));

    auto floatLens = loaded(QStringLiteral("model_float_lens.onnx"));
    const Result<QString> unsupported = recognise(*floatLens, TranscriptLanguage::en);
    ASSERT_FALSE(unsupported.ok());
    // The 1 at the end is the number ONNX gives to the float element type.
    EXPECT_EQ(unsupported.error().message,
              QStringLiteral(u"语音转文字失败: 不支持的 encoder_out_lens 类型: 1"));
}

TEST(ONNXRuntimeWrapperTest, FeaturesReachTheModelRowByRow)
{
    // The echo model's logits are the first 8 values of each frame.
    auto wrapper = loaded(QStringLiteral("model_echo.onnx"));
    FeatureMatrix m(4, 560);
    // The strongest token of each frame. CTC decoding first merges the repeated 3 and then drops
    // the blank 0, so 3, 3, 0, 6 becomes 3, 6. Were rows and columns mixed up, the ones would land
    // in other frames and the ids would differ.
    const int best[] = {3, 3, 0, 6};
    for (int t = 0; t < 4; ++t)
        m.row(t)[best[t]] = 1.0f;
    const Result<CtcOutput> ids = wrapper->run(m, TranscriptLanguage::auto_);
    ASSERT_TRUE(ids.ok()) << ids.error().message.toStdString();
    EXPECT_EQ(ids.value().ids, (std::vector<int64_t>{3, 6}));
}

TEST(ONNXRuntimeWrapperTest, ModelsWhoseInputsDoNotFit)
{
    auto twoInputs = loaded(QStringLiteral("model_two_inputs.onnx"));
    const Result<QString> mismatch = recognise(*twoInputs, TranscriptLanguage::en);
    ASSERT_FALSE(mismatch.ok());
    // Four tensors are prepared but the model names two inputs, and the message gives all the
    // counts.
    EXPECT_EQ(mismatch.error().message,
              QStringLiteral(u"语音转文字失败: 输入数量和名称数量不匹配: 张量=4, 名称=2, 模型要求=2"));

    // Here the number of inputs fits and the width does not, so the refusal comes from the
    // inference itself and only the start of the message is compared.
    auto narrow = loaded(QStringLiteral("model_dim80.onnx"));
    const Result<QString> rejected = recognise(*narrow, TranscriptLanguage::en);
    ASSERT_FALSE(rejected.ok());
    EXPECT_TRUE(rejected.error().message.startsWith(QStringLiteral(u"语音转文字失败: 推理失败: ")))
        << rejected.error().message.toStdString();
}

TEST(ONNXRuntimeWrapperTest, BadFeatures)
{
    auto wrapper = loaded(QStringLiteral("model.onnx"));
    struct Case
    {
        const char* name;
        FeatureMatrix input;
        QString message;
    };
    // Frames and dimensions are counted from zero in the messages: the value at row 2, column 5 is
    // reported as frame 2, dimension 5.
    FeatureMatrix withNaN = features(3);
    withNaN.row(2)[5] = std::numeric_limits<float>::quiet_NaN();
    FeatureMatrix withInf = features(3);
    withInf.row(1)[7] = -std::numeric_limits<float>::infinity();
    // A matrix without frames and one with three frames of no width count as the same error. For
    // an infinity the message also gives the value, with its sign.
    const std::vector<Case> cases = {
        {"no frames", FeatureMatrix(), QStringLiteral(u"语音转文字失败: 输入数据为空")},
        {"no values", FeatureMatrix(3, 0), QStringLiteral(u"语音转文字失败: 输入数据为空")},
        {"NaN", withNaN, QStringLiteral(u"语音转文字失败: 输入数据包含 NaN: 帧 2, 维度 5")},
        {"infinity", withInf, QStringLiteral(u"语音转文字失败: 输入数据包含 Inf: 帧 1, 维度 7, 值=-inf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<CtcOutput> r = wrapper->run(c.input, TranscriptLanguage::en);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(ONNXRuntimeWrapperTest, LoadFailures)
{
    // The same wrapper goes through all the failures in turn, starting with a run before a model
    // was ever loaded.
    ONNXRuntimeWrapper wrapper;
    const Result<CtcOutput> noSession = wrapper.run(features(3), TranscriptLanguage::en);
    ASSERT_FALSE(noSession.ok());
    EXPECT_EQ(noSession.error().message, QStringLiteral(u"模型加载失败: 会话未创建，请先加载模型"));

    const QString missing = fixturePath(QStringLiteral("models/absent.onnx"));
    const Result<void> absent = wrapper.loadModel(missing);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().message, QStringLiteral(u"模型加载失败: 模型文件不存在: ") + missing);

    // This file exists, so the check for a missing file lets it pass and the failure comes from
    // reading it as a model. No session may be left afterwards.
    const Result<void> notAModel = wrapper.loadModel(fixturePath(QStringLiteral("tokens.json")));
    ASSERT_FALSE(notAModel.ok());
    EXPECT_TRUE(notAModel.error().message.startsWith(QStringLiteral(u"模型加载失败: 无法加载模型: ")));
    EXPECT_FALSE(wrapper.hasSession());
}
