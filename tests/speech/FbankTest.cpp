/*
 * Turns audio samples into filter-bank features and checks them at several levels: the C-style
 * shim, the wrapper around it, the Kaldi-like function with its error checks, a simpler fallback,
 * and the stacked features made from them. Recorded reference values cover accuracy; seeded noise
 * covers frame counts and repeatability. The levels treat short input differently, so the same 399
 * samples are an empty success in one place and an error in another.
 */
#include "SpeechFixtures.h"
#include "speech/FbankShim.h"
#include "speech/KaldiFbankWrapper.h"
#include "speech/SpeechFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace tarno;
using namespace tarno::speech;
using tarno::speech::test::readFloats;

namespace {

// The fixed seed gives the same samples on each call, so separate calls with one count can be
// compared with each other.
std::vector<float> noise(std::size_t count, float amplitude = 0.1f)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(count);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Loops over the expected values and indexes the features with the same position, so callers check
// the sizes first.
float maxDifference(const FeatureMatrix& features, const std::vector<float>& expected)
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(features.values[i] - expected[i]));
    return worst;
}

} // namespace

TEST(FbankTest, FrameCountsFollowSnippedEdges)
{
    struct Case
    {
        std::size_t samples;
        int frames;
    };
    // A frame takes 400 samples and the next starts 160 later; samples left over at the end are
    // dropped. 559 samples leave 159 after the first frame, one too few for a second, and 16000
    // give 1 + 15600 / 160 = 98, rounded down.
    for (const Case c : {Case{399, 0}, Case{400, 1}, Case{559, 1}, Case{560, 2}, Case{16000, 98}}) {
        SCOPED_TRACE(c.samples);
        const Result<FeatureMatrix> features = KaldiFbankWrapper::shared().compute(noise(c.samples));
        ASSERT_TRUE(features.ok());
        EXPECT_EQ(features.value().frames, c.frames);
        // Without frames the matrix has no width either: the dimension is 0, not 80.
        EXPECT_EQ(features.value().dimension, c.frames ? 80 : 0);

        const Result<FeatureMatrix> fallback = computeFallbackFbank(noise(c.samples));
        ASSERT_TRUE(fallback.ok());
        EXPECT_EQ(fallback.value().frames, c.frames);
    }
}

// The expected values come from a float64 numpy rendering of Kaldi's fbank
// (make_speech_fixtures.py), not from this code.
TEST(FbankTest, MatchesKaldiOnToneAndNoise)
{
    for (const char* name : {"tone", "noise"}) {
        SCOPED_TRACE(name);
        const std::vector<float> samples =
            readFloats(QStringLiteral("fbank/%1.f32").arg(QLatin1StringView(name)));
        const std::vector<float> expected =
            readFloats(QStringLiteral("fbank/%1.kaldi.f32").arg(QLatin1StringView(name)));
        // Checked first so that an incomplete fixture stops here and does not show up as wrong
        // features.
        ASSERT_EQ(samples.size(), 16000u);
        ASSERT_EQ(expected.size(), 98u * 80u);
        const Result<FeatureMatrix> features = computeKaldiFbank(samples);
        ASSERT_TRUE(features.ok()) << features.error().message.toStdString();
        ASSERT_EQ(features.value().frames, 98);
        ASSERT_EQ(features.value().dimension, 80);
        EXPECT_LE(maxDifference(features.value(), expected), 1e-3f);
    }
}

TEST(FbankTest, FallbackMatchesItsDefinition)
{
    for (const char* name : {"tone", "noise"}) {
        SCOPED_TRACE(name);
        const std::vector<float> samples =
            readFloats(QStringLiteral("fbank/%1.f32").arg(QLatin1StringView(name)));
        const std::vector<float> expected =
            readFloats(QStringLiteral("fbank/%1.fallback.f32").arg(QLatin1StringView(name)));
        const Result<FeatureMatrix> features = computeFallbackFbank(samples);
        ASSERT_TRUE(features.ok());
        ASSERT_EQ(features.value().values.size(), expected.size());
        // Without pre-emphasis the tone's highest bands lie ~100 dB below its
        // peak, where float rounding shows in the third decimal.
        EXPECT_LE(maxDifference(features.value(), expected), 1e-2f);
    }
}

TEST(FbankTest, SameSamplesGiveSameFeatures)
{
    const std::vector<float> samples = noise(8000);
    const Result<FeatureMatrix> first = computeKaldiFbank(samples);
    const Result<FeatureMatrix> second = computeKaldiFbank(samples);
    ASSERT_TRUE(first.ok() && second.ok());
    // Exact equality, with no tolerance: random dither or state carried over from the first call
    // would break it.
    EXPECT_EQ(first.value(), second.value());
}

TEST(FbankTest, ShimChecksItsArguments)
{
    // A null window name is accepted here, whereas an unknown name is refused further down. 25 ms
    // at 16000 Hz makes a frame of 400 samples.
    FbankOptions* options = fbank_options_create(16000, 80, nullptr, true, 25.0f, 10.0f, 1.0f);
    ASSERT_NE(options, nullptr);
    const std::vector<float> samples(399, 0.1f);
    // Starts as a non-null dummy that is never read through, so that the null found later proves
    // the call wrote it.
    float* matrix = reinterpret_cast<float*>(0x1);
    int32_t frames = -1;
    int32_t dim = -1;
    // Each of these calls breaks one requirement: a sample count above zero, options, samples, and
    // a place for the result.
    EXPECT_EQ(fbank_compute(options, samples.data(), 0, &matrix, &frames, &dim), -1);
    EXPECT_EQ(fbank_compute(nullptr, samples.data(), 399, &matrix, &frames, &dim), -1);
    EXPECT_EQ(fbank_compute(options, nullptr, 399, &matrix, &frames, &dim), -1);
    EXPECT_EQ(fbank_compute(options, samples.data(), 399, nullptr, &frames, &dim), -1);
    EXPECT_EQ(frames, -1); // untouched on failure

    // Too short for a frame: success with nothing.
    EXPECT_EQ(fbank_compute(options, samples.data(), 399, &matrix, &frames, &dim), 0);
    EXPECT_EQ(matrix, nullptr);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(dim, 0);

    EXPECT_EQ(fbank_options_create(16000, 80, "triangle", true, 25.0f, 10.0f, 0.0f), nullptr);
    EXPECT_EQ(fbank_options_create(0, 80, "hamming", true, 25.0f, 10.0f, 0.0f), nullptr);
    fbank_options_destroy(options);
    // Both release functions must accept null, so callers can clean up without checking.
    fbank_options_destroy(nullptr);
    fbank_free_features(nullptr);
}

TEST(FbankTest, KaldiCheckReportsNaNAndInfinity)
{
    std::vector<float> withNaN(800, 0.1f);
    // Sample 500 lies outside frame 0 and inside frame 1, which covers 160 to 559. The transform
    // spreads it over the whole spectrum, so the first bad value is found at dimension 0.
    withNaN[500] = std::numeric_limits<float>::quiet_NaN();
    const Result<FeatureMatrix> nan = computeKaldiFbank(withNaN);
    ASSERT_FALSE(nan.ok());
    // Frame 0 covers samples 0 … 399; frame 1 starts at 160.
    EXPECT_EQ(nan.error().message, QStringLiteral(u"语音转文字失败: Kaldi FBank 特征包含 NaN: 帧 1, 维度 0"));

    // Big enough that the power spectrum overflows to infinity.
    std::vector<float> huge(400);
    // The samples are finite; only their power is not. A float ends near 3.4e38, so squaring
    // anything above about 1.8e19 overflows, and the alternating signs let 400 samples of 1e17 add
    // up at the highest frequency.
    for (std::size_t i = 0; i < huge.size(); ++i)
        huge[i] = (i % 2 ? 1.0f : -1.0f) * 1e17f;
    const Result<FeatureMatrix> inf = computeKaldiFbank(huge);
    ASSERT_FALSE(inf.ok());
    // Only the frame is fixed here; the band where infinity appears first is left open.
    EXPECT_TRUE(inf.error().message.startsWith(
        QStringLiteral(u"语音转文字失败: Kaldi FBank 特征包含 Inf: 帧 0, 维度 ")))
        << inf.error().message.toStdString();
    EXPECT_TRUE(inf.error().message.endsWith(QStringLiteral(u"值=inf")));
}

TEST(FbankTest, EmptyAndShortInput)
{
    // No samples at all is a success with nothing in it, but samples too few for one frame are an
    // error.
    const Result<FeatureMatrix> empty = computeKaldiFbank({});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());

    const Result<FeatureMatrix> tooShort = computeKaldiFbank(noise(399));
    ASSERT_FALSE(tooShort.ok());
    EXPECT_EQ(tooShort.error().message, QStringLiteral(u"语音转文字失败: Kaldi FBank 返回空特征"));

    // The pipeline falls back and ends with no frames, without an error.
    const Result<FeatureMatrix> features = computeSpeechFeatures(noise(399), std::nullopt);
    ASSERT_TRUE(features.ok());
    EXPECT_TRUE(features.value().empty());
}

TEST(FbankTest, SpeechFeaturesAreStackedFilterBanks)
{
    const std::vector<float> samples = noise(16000);
    const Result<FeatureMatrix> fbank = computeKaldiFbank(samples);
    const Result<FeatureMatrix> features = computeSpeechFeatures(samples, std::nullopt);
    ASSERT_TRUE(fbank.ok() && features.ok());
    // Seven neighbouring frames of 80 values make one stacked frame of 560, and each next one
    // starts six frames later.
    EXPECT_EQ(features.value().frames, 17); // ceil(98 / 6)
    EXPECT_EQ(features.value().dimension, 560);
    // Frame 1 starts at filter-bank frame 6 − 3 = 3.
    for (int k = 0; k < 80; ++k)
        EXPECT_EQ(features.value().at(1, k), fbank.value().at(3, k));
}

TEST(FbankTest, PcmConversion)
{
    struct Case
    {
        QByteArray bytes;
        std::vector<float> samples;
    };
    // Samples are little-endian and divided by 32767, so 0x7fff gives exactly 1 and -32768 falls
    // slightly below -1. A lone last byte is dropped. The lengths are spelled out because the data
    // contains zero bytes.
    const std::vector<Case> cases = {
        {QByteArray(), {}},
        {QByteArray("\x01", 1), {}},
        {QByteArray("\x00\x80", 2), {-32768.0f / 32767.0f}},
        {QByteArray("\xff\x7f", 2), {1.0f}},
        {QByteArray("\xff\xff\x00\x00\x07", 5), {-1.0f / 32767.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(pcmInt16ToFloatSamples(c.bytes), c.samples);
    }
}

TEST(FbankTest, MelFilterBankOfTheFallback)
{
    // A 512-point transform has 512 / 2 + 1 = 257 bins, spaced 16000 / 512 = 31.25 Hz apart.
    const auto filters = makeMelFilterBank(512, 80, 16000.0);
    ASSERT_EQ(filters.size(), 80u);
    for (const auto& filter : filters)
        ASSERT_EQ(filter.size(), 257u);
    // The lowest filters are narrower than one FFT bin and stay empty.
    EXPECT_TRUE(std::all_of(filters[0].begin(), filters[0].end(), [](float w) { return w == 0.0f; }));
    // The top filter spans bins 247 … 255 (7728 Hz to Nyquist) with its
    // peak 2·(256 − 251)/9 at the middle bin.
    const auto& last = filters[79];
    // With edges at bins 247 and 256 the filter is 9 bins wide. The values fit 2·(k − 247)/9 on
    // the way up and 2·(256 − k)/9 from bin 251 on, and both edges are zero.
    EXPECT_EQ(last[246], 0.0f);
    EXPECT_EQ(last[247], 0.0f);
    EXPECT_FLOAT_EQ(last[250], 2.0f * 3 / 9);
    EXPECT_FLOAT_EQ(last[251], 2.0f * 5 / 9);
    EXPECT_FLOAT_EQ(last[255], 2.0f * 1 / 9);
    EXPECT_EQ(last[256], 0.0f);
}
