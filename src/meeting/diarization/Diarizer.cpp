#include "meeting/diarization/Diarizer.h"

#include "meeting/diarization/SpeakerClustering.h"
#include "meeting/diarization/SpeakerEmbeddingModel.h"
#include "meeting/diarization/WavReader.h"
#include "speech/SpeechFeatures.h"

#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace tarno::meeting::diarization {
namespace {

// The filter bank's framing: 25 ms every 10 ms, edges snipped.
constexpr int kShift = 160;
constexpr int kLength = 400;
constexpr int kBlockFrames = 6000;
// Speaker windows, in frames.
constexpr int kWindow = 150;
constexpr int kHop = 75;
constexpr int kSingleWindowMax = 200; // a shorter region is one window
constexpr int kReliableWindow = 50;
// Voiced regions: pauses this short are bridged, bursts this short dropped.
constexpr int kBridgedPause = 20;
constexpr int kShortestBurst = 15;
// Turns of one speaker this close together are one turn.
constexpr int kJoinedPause = 100;
constexpr int kCepstra = 29;
constexpr int kMelBins = 80;

// Frame energies in half decibels above −120 dB, so an hour of them takes 360 kB.
constexpr int kLevelSteps = 256;
int levelCode(double db)
{
    return std::clamp(static_cast<int>(std::lround((db + 120.0) * 2.0)), 0, kLevelSteps - 1);
}
// Digital silence, left out of the loudness statistics.
const int kSilentCode = levelCode(-90);
// The meeting's absolute silence level (0.005) and a pause 18 dB below the
// loud part of the speech.
const int kAbsoluteFloor = levelCode(-46);
constexpr int kRelativeDrop = 36;
// Voice stands 6 dB above the noise floor, and the threshold stays 6 dB
// under the loud part where the noise is close to it.
constexpr int kAboveFloor = 12;
constexpr int kBelowLoud = 12;

Error readError(const QString& why)
{
    return Error{1, why};
}
Error workError(const QString& why)
{
    return Error{2, why};
}

qint64 framesOf(qint64 samples)
{
    return samples < kLength ? 0 : 1 + (samples - kLength) / kShift;
}

struct Window
{
    int start;
    int end;
    int region;
    bool reliable;
};

struct Region
{
    int start;
    int end;
};

// The cosine transform of the bands [first, last) that carry the signal
// (a telephone line leaves the top and bottom of the bank empty); the bands
// outside weigh nothing.
std::array<float, kCepstra * kMelBins> cepstrumMatrix(int first, int last)
{
    std::array<float, kCepstra * kMelBins> m{};
    const int bands = last - first;
    const double scale = std::sqrt(2.0 / bands);
    for (int k = 0; k < kCepstra; ++k)
        for (int b = first; b < last; ++b)
            m[static_cast<std::size_t>(k) * kMelBins + b] =
                static_cast<float>(scale * std::cos(std::numbers::pi * (k + 1) * (b - first + 0.5) / bands));
    return m;
}

// Frames of the first pass whose filter bank shows the meeting's band: a
// few short stretches of every block.
constexpr int kProbeStretches = 10;
constexpr int kProbeFrames = 20;
// Bands this far (in natural log units, about 26 dB) below the upper
// quartile of the bands are outside the signal.
constexpr double kOutOfBand = 6.0;
// A band too narrow for the cepstra is no band: the whole bank is used.
constexpr int kSpareBands = 4;

std::vector<Region> voicedRegions(const std::vector<quint8>& level, int threshold)
{
    std::vector<Region> runs;
    const int n = static_cast<int>(level.size());
    for (int f = 0; f < n;) {
        if (level[f] < threshold) {
            ++f;
            continue;
        }
        int end = f;
        while (end < n && level[end] >= threshold)
            ++end;
        if (!runs.empty() && f - runs.back().end <= kBridgedPause)
            runs.back().end = end;
        else
            runs.push_back({f, end});
        f = end;
    }
    std::erase_if(runs, [](const Region& r) { return r.end - r.start < kShortestBurst; });
    return runs;
}

std::vector<Window> windowsOf(const std::vector<Region>& regions)
{
    std::vector<Window> windows;
    for (int r = 0; r < static_cast<int>(regions.size()); ++r) {
        const Region& region = regions[r];
        const int length = region.end - region.start;
        if (length <= kSingleWindowMax) {
            windows.push_back({region.start, region.end, r, length >= kReliableWindow});
            continue;
        }
        int start = region.start;
        for (; start + kWindow < region.end; start += kHop)
            windows.push_back({start, start + kWindow, r, true});
        windows.push_back({region.end - kWindow, region.end, r, true});
    }
    return windows;
}

// A label that differs from both its neighbours, which agree, is a flicker.
void smooth(std::vector<int>& labels, const std::vector<Window>& windows)
{
    const std::vector<int> before = labels;
    for (std::size_t w = 1; w + 1 < windows.size(); ++w) {
        if (windows[w - 1].region == windows[w].region && windows[w + 1].region == windows[w].region &&
            before[w - 1] == before[w + 1] && before[w] != before[w - 1])
            labels[w] = before[w - 1];
    }
}

} // namespace

Diarizer::Diarizer(const SpeakerEmbeddingModel* model, const std::atomic<bool>* cancelled)
    : m_model(model), m_cancelled(cancelled)
{
}

Result<Diarization> Diarizer::run(const QString& wavPath, Bounds bounds) const
{
    const auto cancelled = [this] { return m_cancelled && m_cancelled->load(); };
    WavReader reader;
    if (Result<void> opened = reader.open(wavPath); !opened)
        return readError(opened.error().message);
    Diarization out;
    out.audioSeconds = static_cast<double>(reader.frameCount()) / WavReader::kSampleRate;
    const qint64 frameCount64 = framesOf(reader.frameCount());
    if (frameCount64 > std::numeric_limits<int>::max() / 2)
        return readError(QStringLiteral("音频过长"));
    const int frameCount = static_cast<int>(frameCount64);
    std::vector<float> samples;
    const auto readFrames = [&](int first, int last) {
        return reader.read(static_cast<qint64>(first) * kShift,
                           static_cast<qint64>(last - first - 1) * kShift + kLength, samples);
    };

    // Pass 1: the energy of every frame.
    std::vector<quint8> level(static_cast<std::size_t>(frameCount));
    std::array<qint64, kLevelSteps> histogram{};
    std::array<double, kMelBins> bandSum{};
    qint64 bandFrames = 0;
    for (int first = 0; first < frameCount; first += kBlockFrames) {
        if (cancelled())
            return workError(QStringLiteral("已取消"));
        const int last = std::min(frameCount, first + kBlockFrames);
        if (!readFrames(first, last))
            return readError(QStringLiteral("读取音频数据失败"));
        for (int f = first; f < last; ++f) {
            const float* x = samples.data() + static_cast<std::size_t>(f - first) * kShift;
            double power = 0;
            for (int i = 0; i < kLength; ++i)
                power += static_cast<double>(x[i]) * x[i];
            const int code = levelCode(10.0 * std::log10(power / kLength + 1e-13));
            level[f] = static_cast<quint8>(code);
            ++histogram[code];
        }
        const int stride = std::max(kProbeFrames, (last - first) / kProbeStretches);
        for (int probe = first; probe + kProbeFrames <= last; probe += stride) {
            const std::size_t offset = static_cast<std::size_t>(probe - first) * kShift;
            Result<speech::FeatureMatrix> bank = speech::computeKaldiFbank(std::span<const float>(
                samples.data() + offset, static_cast<std::size_t>(kProbeFrames - 1) * kShift + kLength));
            if (!bank || bank.value().dimension != kMelBins)
                return workError(QStringLiteral("滤波器组特征计算失败") +
                                 (bank ? QString() : QStringLiteral(": ") + bank.error().message));
            for (int f = 0; f < std::min(kProbeFrames, bank.value().frames); ++f) {
                if (level[probe + f] < kAbsoluteFloor)
                    continue;
                const float* bins = bank.value().row(f);
                for (int b = 0; b < kMelBins; ++b)
                    bandSum[b] += bins[b];
                ++bandFrames;
            }
        }
    }
    int bandFirst = 0;
    int bandLast = kMelBins;
    if (bandFrames > 0) {
        std::array<double, kMelBins> sorted = bandSum;
        std::nth_element(sorted.begin(), sorted.begin() + kMelBins * 3 / 4, sorted.end());
        const double typical = sorted[kMelBins * 3 / 4] / bandFrames;
        const auto inBand = [&](int b) { return bandSum[b] / bandFrames > typical - kOutOfBand; };
        while (bandFirst < kMelBins - 1 && !inBand(bandFirst))
            ++bandFirst;
        while (bandLast > bandFirst + 1 && !inBand(bandLast - 1))
            --bandLast;
        if (bandLast - bandFirst < kCepstra + kSpareBands) {
            bandFirst = 0;
            bandLast = kMelBins;
        }
    }
    qint64 audible = 0;
    for (int c = kSilentCode; c < kLevelSteps; ++c)
        audible += histogram[c];
    int loud = kAbsoluteFloor;
    for (qint64 c = kLevelSteps - 1, above = 0; c >= kSilentCode && audible > 0; --c) {
        above += histogram[c];
        if (above * 20 >= audible) {
            loud = static_cast<int>(c);
            break;
        }
    }
    // The steady floor under the speech (a room's hum, a fan, a line's
    // hiss): a frame must rise clearly above it to count as voice.
    int floor = kSilentCode;
    for (qint64 c = kSilentCode, below = 0; c < kLevelSteps && audible > 0; ++c) {
        below += histogram[c];
        if (below * 10 >= audible) {
            floor = static_cast<int>(c);
            break;
        }
    }
    const int threshold =
        std::max({kAbsoluteFloor, loud - kRelativeDrop, std::min(floor + kAboveFloor, loud - kBelowLoud)});
    const std::vector<Region> regions = voicedRegions(level, threshold);
    const std::vector<Window> windows = windowsOf(regions);
    if (windows.empty())
        return out;

    // Pass 2: the filter bank around the windows, a block at a time, each
    // block from the start of its first window, so every window lies whole
    // in one.
    const std::array<float, kCepstra* kMelBins> dct = cepstrumMatrix(bandFirst, bandLast);
    SpeakerVectors vectors;
    std::vector<float> cepstra;
    std::vector<float> normalised;
    std::size_t next = 0;
    for (int blockEnd = kBlockFrames; next < windows.size(); blockEnd += kBlockFrames) {
        if (cancelled())
            return workError(QStringLiteral("已取消"));
        const int last = std::min(frameCount, blockEnd);
        if (windows[next].end > last)
            continue;
        // Window starts only grow, so this is the earliest frame the block needs.
        const int first = windows[next].start;
        if (!readFrames(first, last))
            return readError(QStringLiteral("读取音频数据失败"));
        Result<speech::FeatureMatrix> bank = speech::computeKaldiFbank(samples);
        if (!bank || bank.value().dimension != kMelBins || bank.value().frames < last - first)
            return workError(QStringLiteral("滤波器组特征计算失败") +
                             (bank ? QString() : QStringLiteral(": ") + bank.error().message));
        const speech::FeatureMatrix& fbank = bank.value();
        for (; next < windows.size() && windows[next].end <= last; ++next) {
            const Window& w = windows[next];
            const int length = w.end - w.start;
            std::vector<float> vector;
            if (m_model) {
                normalised.assign(fbank.row(w.start - first), fbank.row(w.end - first));
                std::array<double, kMelBins> mean{};
                for (int f = 0; f < length; ++f)
                    for (int b = 0; b < kMelBins; ++b)
                        mean[b] += normalised[static_cast<std::size_t>(f) * kMelBins + b];
                for (int f = 0; f < length; ++f)
                    for (int b = 0; b < kMelBins; ++b)
                        normalised[static_cast<std::size_t>(f) * kMelBins + b] -=
                            static_cast<float>(mean[b] / length);
                Result<std::vector<float>> embedding = m_model->embed(normalised.data(), length);
                if (!embedding)
                    return workError(QStringLiteral("说话人嵌入模型出错: ") + embedding.error().message);
                vector = std::move(embedding.value());
            } else {
                std::array<double, kCepstra> sum{};
                std::array<double, kCepstra> square{};
                int used = 0;
                for (int pass = 0; pass < 2 && used < 10; ++pass) {
                    sum.fill(0);
                    square.fill(0);
                    used = 0;
                    for (int f = w.start; f < w.end; ++f) {
                        // Pauses inside the window say nothing of the voice.
                        if (pass == 0 && level[f] < threshold)
                            continue;
                        const float* bins = fbank.row(f - first);
                        for (int k = 0; k < kCepstra; ++k) {
                            const float* d = dct.data() + static_cast<std::size_t>(k) * kMelBins;
                            float c = 0;
                            for (int b = bandFirst; b < bandLast; ++b)
                                c += d[b] * bins[b];
                            sum[k] += c;
                            square[k] += static_cast<double>(c) * c;
                        }
                        ++used;
                    }
                }
                vector.resize(2 * kCepstra);
                for (int k = 0; k < kCepstra; ++k) {
                    const double mean = sum[k] / used;
                    vector[k] = static_cast<float>(mean);
                    vector[kCepstra + k] =
                        static_cast<float>(std::sqrt(std::max(0.0, square[k] / used - mean * mean)));
                }
            }
            if (vectors.dimension == 0)
                vectors.dimension = static_cast<int>(vector.size());
            if (static_cast<int>(vector.size()) != vectors.dimension)
                return workError(QStringLiteral("说话人嵌入的维度不一致"));
            vectors.values.insert(vectors.values.end(), vector.begin(), vector.end());
        }
    }

    // Each dimension centred on the meeting (and scaled, for the cepstra,
    // whose dimensions differ in range), then cosine geometry.
    std::vector<bool> reliable;
    for (const Window& w : windows)
        reliable.push_back(w.reliable);
    const bool anyReliable = std::find(reliable.begin(), reliable.end(), true) != reliable.end();
    if (m_model)
        normaliseRows(vectors);
    const int dim = vectors.dimension;
    const int rows = vectors.count();
    std::vector<double> mean(static_cast<std::size_t>(dim), 0.0);
    std::vector<double> spread(static_cast<std::size_t>(dim), 0.0);
    int counted = 0;
    for (int i = 0; i < rows; ++i) {
        if (anyReliable && !reliable[i])
            continue;
        ++counted;
        for (int d = 0; d < dim; ++d) {
            const double v = vectors.row(i)[d];
            mean[d] += v;
            spread[d] += v * v;
        }
    }
    for (int d = 0; d < dim; ++d) {
        mean[d] /= counted;
        spread[d] = std::sqrt(std::max(1e-12, spread[d] / counted - mean[d] * mean[d]));
    }
    for (int i = 0; i < rows; ++i) {
        float* r = vectors.values.data() + static_cast<std::size_t>(i) * dim;
        for (int d = 0; d < dim; ++d)
            r[d] = static_cast<float>((r[d] - mean[d]) / (m_model ? 1.0 : spread[d]));
    }
    normaliseRows(vectors);
    std::vector<int> stretches;
    for (const Window& w : windows)
        stretches.push_back(w.region);
    std::vector<int> labels =
        clusterSpeakers(vectors, reliable, stretches, bounds.minSpeakers, bounds.maxSpeakers);
    smooth(labels, windows);

    // Each voiced frame takes the label of the window whose centre is nearest.
    struct Piece
    {
        int start;
        int end;
        int label;
    };
    std::vector<Piece> pieces;
    const auto add = [&pieces](int start, int end, int label) {
        if (end <= start)
            return;
        if (!pieces.empty() && pieces.back().label == label && start - pieces.back().end <= kJoinedPause)
            pieces.back().end = end;
        else
            pieces.push_back({start, end, label});
    };
    for (std::size_t w = 0; w < windows.size();) {
        const Region& region = regions[windows[w].region];
        std::size_t last = w;
        while (last + 1 < windows.size() && windows[last + 1].region == windows[w].region)
            ++last;
        int start = region.start;
        for (std::size_t i = w; i < last; ++i) {
            const int boundary =
                (windows[i].start + windows[i].end + windows[i + 1].start + windows[i + 1].end) / 4;
            add(start, boundary, labels[i]);
            start = boundary;
        }
        add(start, region.end, labels[last]);
        w = last + 1;
    }
    std::vector<int> order;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        auto it = std::find(order.begin(), order.end(), p.label);
        if (it == order.end())
            it = order.insert(order.end(), p.label);
        const int speaker = static_cast<int>(it - order.begin());
        const double start = p.start * 0.01;
        double end = std::min(out.audioSeconds, (p.end - 1) * 0.01 + kLength / 16000.0);
        // The last frame reaches past its hop: where the next speaker takes
        // over at once, the turn ends where theirs begins.
        if (i + 1 < pieces.size())
            end = std::min(end, pieces[i + 1].start * 0.01);
        out.turns.push_back({start, end, speaker});
    }
    out.speakerCount = static_cast<int>(order.size());
    return out;
}

} // namespace tarno::meeting::diarization
