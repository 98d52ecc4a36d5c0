/*
 * Turns audio samples into the feature matrix the model takes. computeSpeechFeatures() leads: it
 * asks Kaldi for log filter bank frames, falls back to the FFT code here if that fails, stacks the
 * frames and applies the CMVN statistics when a path is given. Audio without samples gives an
 * empty filter bank matrix, not an error, and so does not start the fallback.
 */
#include "speech/SpeechFeatures.h"

#include "speech/FrameStacking.h"
#include "speech/KaldiFbankWrapper.h"
#include "speech/RealFft.h"
#include "speech/SpeechErrors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarno::speech {

std::vector<float> pcmInt16ToFloatSamples(const QByteArray& pcmData)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    const qsizetype count = pcmData.size() / 2;
    std::vector<float> samples(static_cast<std::size_t>(count));
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcmData.constData());
    for (qsizetype i = 0; i < count; ++i) {
        // Joining the bytes low first works on any host byte order. Bytes 00 80 become 0x8000,
        // which is -32768.
        const auto value =
            static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        samples[static_cast<std::size_t>(i)] = static_cast<float>(value) / 32767.0f;
    }
    return samples;
}

Result<FeatureMatrix> computeKaldiFbank(std::span<const float> samples)
{
    if (samples.empty())
        return FeatureMatrix();
    Result<FeatureMatrix> computed = KaldiFbankWrapper::shared().compute(samples);
    if (!computed)
        return computed.error();
    const FeatureMatrix& features = computed.value();
    // Samples went in but no frames came out; as an error this makes computeSpeechFeatures() try
    // the fallback.
    if (features.frames == 0)
        return transcriptionFailed(QStringLiteral(u"Kaldi FBank 返回空特征"));
    if (features.dimension == 0)
        return transcriptionFailed(QStringLiteral(u"Kaldi FBank 特征维度为 0"));
    // Frames are equal in length by construction; the values still need a look.
    if (std::optional<Error> error = nonFiniteFeatureError(features, QStringLiteral(u"Kaldi FBank 特征")))
        return *error;
    return computed;
}

// Goes frame by frame and reports only the first bad value, with its zero-based position.
std::optional<Error> nonFiniteFeatureError(const FeatureMatrix& features, const QString& subject)
{
    for (int i = 0; i < features.frames; ++i) {
        const float* row = features.row(i);
        for (int j = 0; j < features.dimension; ++j) {
            if (std::isnan(row[j]))
                return transcriptionFailed(subject +
                                           QStringLiteral(u"包含 NaN: 帧 %1, 维度 %2").arg(i).arg(j));
            if (std::isinf(row[j]))
                return transcriptionFailed(
                    subject + QStringLiteral(u"包含 Inf: 帧 %1, 维度 %2, 值=%3")
                                  .arg(i)
                                  .arg(j)
                                  .arg(row[j] > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")));
        }
    }
    return std::nullopt;
}

std::vector<std::vector<float>> makeMelFilterBank(int fftSize, int filterCount, double sampleRate)
{
    const int bins = fftSize / 2 + 1;
    // The top of the mel range is half the sample rate: 8000 Hz, about 2840 mel, at 16 kHz.
    const double melMax = 2595.0 * std::log10(1.0 + (sampleRate / 2.0) / 700.0);
    const auto toBin = [&](double mel) {
        const double hz = 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
        // The cast rounds down: with 512 points at 16 kHz, 100 Hz gives 3.2 and so bin 3.
        return static_cast<int>(hz * fftSize / sampleRate);
    };
    std::vector<std::vector<float>> filters(static_cast<std::size_t>(filterCount),
                                            std::vector<float>(static_cast<std::size_t>(bins), 0.0f));
    for (int j = 0; j < filterCount; ++j) {
        // Bands are equally wide in mel and lie side by side: the hi of one is the lo of the next.
        const int lo = toBin(melMax * j / filterCount);
        const int hi = toBin(melMax * (j + 1) / filterCount);
        // A band that starts and ends in the same bin keeps zero weights. With 80 filters, 512
        // points and 16 kHz the first band ends near 22 Hz, still in bin 0.
        if (lo == hi)
            continue;
        const int mid = (lo + hi) / 2;
        for (int k = std::max(lo, 0); k < hi && k <= fftSize / 2; ++k) {
            // A triangle over the band: lo 10 and hi 14 give the weights 0, 0.5, 1 and 0.5 for
            // bins 10 to 13.
            const double weight = k < mid ? 2.0 * (k - lo) / static_cast<double>(hi - lo)
                                          : 2.0 * (hi - k) / static_cast<double>(hi - lo);
            filters[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = static_cast<float>(weight);
        }
    }
    return filters;
}

Result<FeatureMatrix> computeFallbackFbank(std::span<const float> samples)
{
    constexpr int kLength = 400;
    constexpr int kShift = 160;
    constexpr int kFft = 512;
    constexpr int kFilters = 80;
    // Too short for one frame. The check also keeps the unsigned subtraction below from wrapping
    // around.
    if (samples.size() < kLength)
        return FeatureMatrix();

    // A Hamming window, 0.08 at both ends and close to 1 in the middle, built once and shared by
    // later calls.
    static const std::vector<float> window = [] {
        std::vector<float> w(kLength);
        for (int k = 0; k < kLength; ++k)
            w[static_cast<std::size_t>(k)] =
                static_cast<float>(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * k / (kLength - 1)));
        return w;
    }();
    static const std::vector<std::vector<float>> filters = makeMelFilterBank(kFft, kFilters, 16000.0);
    const RealFft fft(kFft);
    if (!fft.isValid())
        return transcriptionFailed(QStringLiteral(u"无法创建 FFT 设置"));

    // Only full frames count: 16000 samples give 1 + 15600 / 160 = 98, and the rest at the end is
    // left out.
    const int frames = 1 + static_cast<int>((samples.size() - kLength) / kShift);
    FeatureMatrix features(frames, kFilters);
    RealFft::Workspace work(fft);
    float* buffer = work.input();
    std::vector<float> power(kFft / 2 + 1);
    for (int f = 0; f < frames; ++f) {
        const float* start = samples.data() + static_cast<std::size_t>(f) * kShift;
        // Brings samples of -1 to 1 back to the 16-bit range before windowing.
        for (int i = 0; i < kLength; ++i)
            buffer[i] = start[i] * 32768.0f * window[static_cast<std::size_t>(i)];
        // Cleared for every frame, because the transform may overwrite its input.
        std::fill(buffer + kLength, buffer + kFft, 0.0f);
        fft.powerSpectrum(work, power.data());
        float* row = features.row(f);
        for (int j = 0; j < kFilters; ++j) {
            const std::vector<float>& weights = filters[static_cast<std::size_t>(j)];
            float energy = 0.0f;
            for (std::size_t k = 0; k < power.size(); ++k)
                energy += power[k] * weights[k];
            // The floor keeps silence and empty filters from giving log(0); they end at about
            // -23.03.
            row[j] = std::log(std::max(energy, 1e-10f));
        }
    }
    return features;
}

Result<FeatureMatrix> computeSpeechFeatures(std::span<const float> samples,
                                            const std::optional<QString>& cmvnPath)
{
    Result<FeatureMatrix> fbank = computeKaldiFbank(samples);
    if (!fbank) {
        // If the fallback fails too, its error is the one returned.
        fbank = computeFallbackFbank(samples);
        if (!fbank)
            return fbank.error();
    }
    // The statistics are applied to stacked frames, so this must come first.
    FeatureMatrix stacked = applyLFR(fbank.value(), 7, 6);
    if (!cmvnPath)
        return stacked;
    Result<Cmvn> cmvn = parseCMVNFile(*cmvnPath);
    // A statistics file that was found but does not parse is an error, unlike a missing path.
    if (!cmvn)
        return cmvn.error();
    applyCMVN(stacked, cmvn.value());
    return stacked;
}

} // namespace tarno::speech
