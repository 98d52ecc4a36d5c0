/*
 * Computes log mel filter-bank features from float samples behind a C interface. Creating the
 * options derives the window, the FFT plan and the mel weights once; computing then only reads
 * them and keeps its scratch memory to the call. Each frame is cut out, freed of its mean,
 * pre-emphasised, windowed, zero-padded and transformed, and its power spectrum is summed into mel
 * bins. The resulting matrix belongs to the caller, who returns it through the matching free
 * function.
 */
#include "speech/FbankShim.h"

#include "speech/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

namespace {

// One triangular filter, stored only over the FFT bins it touches: weights[k] applies to power bin
// offset + k. Empty weights mean that no FFT bin fell inside the triangle.
struct MelBin
{
    int offset = 0;
    std::vector<float> weights;
};

// Maps Hz to mel: 0 Hz gives 0 and 700 Hz gives 1127 · ln 2, about 781.
float melScale(float frequency)
{
    return 1127.0f * std::log(1.0f + frequency / 700.0f);
}

// Needs a length of at least 2, because the angle step divides by length − 1; prepare() checks
// this first. An unknown type returns false.
bool makeWindow(const std::string& type, int length, std::vector<float>& window)
{
    window.resize(static_cast<std::size_t>(length));
    // The step makes the last sample land on a full turn, so the window is symmetric: "hamming" is
    // 0.08 at both ends.
    const double a = 2.0 * std::numbers::pi / (length - 1);
    for (int i = 0; i < length; ++i) {
        double w;
        if (type == "hamming")
            w = 0.54 - 0.46 * std::cos(a * i);
        else if (type == "hanning")
            w = 0.5 - 0.5 * std::cos(a * i);
        else if (type == "povey")
            w = std::pow(0.5 - 0.5 * std::cos(a * i), 0.85);
        else if (type == "rectangular")
            w = 1.0;
        else if (type == "sine")
            w = std::sin(0.5 * a * i);
        else if (type == "blackman")
            w = 0.42 - 0.5 * std::cos(a * i) + 0.08 * std::cos(2 * a * i);
        else
            return false;
        window[static_cast<std::size_t>(i)] = static_cast<float>(w);
    }
    return true;
}

} // namespace

struct FbankOptions
{
    int sampleRate = 16000;
    int melBins = 80;
    std::string windowType = "hamming";
    bool snipEdges = true;
    float frameLengthMs = 25.0f;
    float frameShiftMs = 10.0f;
    float dither = 1.0f;
    float preemphCoeff = 0.97f;
    bool removeDcOffset = true;
    float lowFreq = 20.0f;
    // Zero or a negative value is an offset from the Nyquist frequency: at 16 kHz, 0 means 8000 Hz
    // and −400 means 7600 Hz.
    float highFreq = 0.0f;
    float energyFloor = 0.0f;

    // Derived once; read-only afterwards, so computations may share them.
    int windowLength = 0;
    int windowShift = 0;
    int paddedLength = 0;
    std::vector<float> window;
    std::vector<MelBin> bins;
    tarno::speech::RealFft fft{0}; // planned by prepare()

    bool prepare();
};

// Must succeed before the options are used for computing. The window length comes first, since the
// FFT size, the window and the mel bins all depend on it.
bool FbankOptions::prepare()
{
    // Fractions of a sample are cut off. At 16 kHz, 25 ms gives 400 samples and 10 ms gives 160.
    windowLength = static_cast<int>(sampleRate * 0.001 * frameLengthMs);
    windowShift = static_cast<int>(sampleRate * 0.001 * frameShiftMs);
    // A window below 2 would break the division in makeWindow, and a shift below 1 the one in
    // frameCount.
    if (sampleRate <= 0 || melBins < 1 || windowLength < 2 || windowShift < 1)
        return false;
    // Doubling from 4 finds the first power of two that holds the window: 400 samples give 512.
    paddedLength = 4;
    while (paddedLength < windowLength)
        paddedLength <<= 1;
    if (!makeWindow(windowType, windowLength, window))
        return false;
    fft = tarno::speech::RealFft(paddedLength);
    if (!fft.isValid())
        return false;

    // Kaldi's triangular mel bins over FFT bins 0 … N/2 − 1, in float as it does.
    const int fftBins = paddedLength / 2;
    const float nyquist = 0.5f * static_cast<float>(sampleRate);
    const float high = highFreq <= 0.0f ? nyquist + highFreq : highFreq;
    if (lowFreq < 0.0f || lowFreq >= nyquist || high <= 0.0f || high > nyquist || high <= lowFreq)
        return false;
    // The distance between FFT bins in Hz, for example 16000 / 512 = 31.25.
    const float binWidth = static_cast<float>(sampleRate) / static_cast<float>(paddedLength);
    const float melLow = melScale(lowFreq);
    const float melHigh = melScale(high);
    // The triangles share evenly spaced mel points, so the band is cut into melBins + 1 steps and
    // each centre is the left edge of the next triangle.
    const float delta = (melHigh - melLow) / static_cast<float>(melBins + 1);
    bins.resize(static_cast<std::size_t>(melBins));
    for (int b = 0; b < melBins; ++b) {
        const float left = melLow + static_cast<float>(b) * delta;
        const float center = melLow + static_cast<float>(b + 1) * delta;
        const float right = melLow + static_cast<float>(b + 2) * delta;
        int first = -1;
        int last = -1;
        std::vector<float> weights(static_cast<std::size_t>(fftBins), 0.0f);
        for (int i = 0; i < fftBins; ++i) {
            const float mel = melScale(binWidth * static_cast<float>(i));
            // The edges are excluded because their weight would be zero, which keeps the stored
            // range short.
            if (mel > left && mel < right) {
                weights[static_cast<std::size_t>(i)] =
                    mel <= center ? (mel - left) / (center - left) : (right - mel) / (right - center);
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        MelBin& bin = bins[static_cast<std::size_t>(b)];
        if (first >= 0) {
            bin.offset = first;
            bin.weights.assign(weights.begin() + first, weights.begin() + last + 1);
        }
    }
    return true;
}

namespace {

// With a window of 400 and a shift of 160, 16000 samples give 1 + 15600 / 160 = 98 snipped frames.
// Centred frames depend on the shift alone: 16080 / 160 = 100.
int frameCount(const FbankOptions& o, int samples)
{
    if (o.snipEdges)
        return samples < o.windowLength ? 0 : 1 + (samples - o.windowLength) / o.windowShift;
    return (samples + o.windowShift / 2) / o.windowShift;
}

// Kaldi's frame extraction: whole frames from sample 0, or centred frames
// with the signal mirrored at both ends.
void extractFrame(const FbankOptions& o, const float* samples, int count, int frame, float* out)
{
    const float scale = 32768.0f;
    if (o.snipEdges) {
        const float* start = samples + static_cast<std::ptrdiff_t>(frame) * o.windowShift;
        for (int i = 0; i < o.windowLength; ++i)
            out[i] = start[i] * scale;
        return;
    }
    // Centres the window on the middle of the frame's shift. Frame 0 with a window of 400 and a
    // shift of 160 begins at 80 − 200 = −120.
    const long long begin =
        static_cast<long long>(frame) * o.windowShift + o.windowShift / 2 - o.windowLength / 2;
    for (int i = 0; i < o.windowLength; ++i) {
        long long s = begin + i;
        // One reflection may overshoot the other end when the signal is shorter than the window,
        // so this repeats: with 100 samples, −120 becomes 119 and then 80. It needs count to be at
        // least 1.
        while (s < 0 || s >= count) {
            if (s < 0)
                s = -s - 1;
            else
                s = 2LL * count - 1 - s;
        }
        out[i] = samples[s] * scale;
    }
}

} // namespace

extern "C" {

FbankOptions* fbank_options_create(int32_t sample_rate, int32_t mel_bins, const char* window_type,
                                   bool snip_edges, float frame_length_ms, float frame_shift_ms, float dither)
{
    auto* options = new (std::nothrow) FbankOptions;
    if (!options)
        return nullptr;
    try {
        options->sampleRate = sample_rate;
        options->melBins = mel_bins;
        options->windowType = window_type ? window_type : "hamming";
        options->snipEdges = snip_edges;
        options->frameLengthMs = frame_length_ms;
        options->frameShiftMs = frame_shift_ms;
        options->dither = dither;
        if (!options->prepare()) {
            delete options;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        delete options;
        return nullptr;
    }
    return options;
}

void fbank_options_destroy(FbankOptions* options)
{
    delete options;
}

int32_t fbank_compute(const FbankOptions* options, const float* samples, int32_t sample_count,
                      float** out_matrix, int32_t* out_frames, int32_t* out_dim)
{
    // An empty input is a bad argument here, whereas a non-empty one too short for a frame
    // succeeds with no matrix.
    if (!options || !samples || !out_matrix || !out_frames || !out_dim || sample_count < 1)
        return -1;
    const FbankOptions& o = *options;
    const int frames = frameCount(o, sample_count);
    const int dim = o.melBins;
    if (frames < 1) {
        *out_matrix = nullptr;
        *out_frames = 0;
        *out_dim = 0;
        return 0;
    }
    // malloc is used because the caller releases the matrix through fbank_free_features, which
    // calls free.
    auto* matrix = static_cast<float*>(std::malloc(sizeof(float) * static_cast<std::size_t>(frames) * dim));
    if (!matrix)
        return -2;
    std::unique_ptr<tarno::speech::RealFft::Workspace> work;
    std::vector<float> power;
    try {
        // The workspace is made for this call, so the shared options stay unchanged.
        work = std::make_unique<tarno::speech::RealFft::Workspace>(o.fft);
        power.resize(static_cast<std::size_t>(o.paddedLength / 2 + 1));
    } catch (const std::bad_alloc&) {
        // The matrix is a raw pointer, so it has to be released by hand on this path.
        std::free(matrix);
        return -2;
    }

    // Keeps the logarithm finite: a silent frame or a bin without weights gives ln(1.19e−7), about
    // −15.9.
    const float floor = std::numeric_limits<float>::epsilon();
    const int length = o.windowLength;
    for (int f = 0; f < frames; ++f) {
        float* w = work->input();
        extractFrame(o, samples, sample_count, f, w);
        if (o.removeDcOffset) {
            float sum = 0.0f;
            for (int i = 0; i < length; ++i)
                sum += w[i];
            const float mean = sum / static_cast<float>(length);
            for (int i = 0; i < length; ++i)
                w[i] -= mean;
        }
        if (o.preemphCoeff != 0.0f) {
            // Runs backwards so that w[i − 1] still holds its unfiltered value when it is used.
            for (int i = length - 1; i > 0; --i)
                w[i] -= o.preemphCoeff * w[i - 1];
            // The first sample has no predecessor and stands in for it, so 0.97 leaves 3 % of it.
            w[0] -= o.preemphCoeff * w[0];
        }
        for (int i = 0; i < length; ++i)
            w[i] *= o.window[static_cast<std::size_t>(i)];
        // The buffer serves every frame and the window fills only its front, such as 400 of 512
        // places, so the rest is cleared each time.
        std::fill(w + length, w + o.paddedLength, 0.0f);
        o.fft.powerSpectrum(*work, power.data());

        float* row = matrix + static_cast<std::size_t>(f) * dim;
        for (int b = 0; b < dim; ++b) {
            const MelBin& bin = o.bins[static_cast<std::size_t>(b)];
            const float* p = power.data() + bin.offset;
            float energy = 0.0f;
            const std::size_t n = bin.weights.size();
            for (std::size_t k = 0; k < n; ++k)
                energy += bin.weights[k] * p[k];
            row[b] = std::log(std::max(energy, floor));
        }
    }
    *out_matrix = matrix;
    *out_frames = frames;
    *out_dim = dim;
    return 0;
}

void fbank_free_features(float* matrix)
{
    std::free(matrix);
}

} // extern "C"
