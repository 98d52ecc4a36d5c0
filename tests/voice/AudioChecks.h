/*
 * Makes and measures audio for sound tests. sineBlock produces float tones, pcmSamples turns
 * 16-bit PCM bytes into doubles near the range -1 to 1, and rms and spectralPeak take such doubles
 * to tell how loud a stretch is and which pitch dominates it. The functions keep no state.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <numbers>
#include <vector>

namespace tarno::test {

// Passing the number of frames already produced as offset continues the phase, so consecutive
// blocks join without a jump.
inline std::vector<float> sineBlock(qsizetype frames, double frequency, double rate, double amplitude,
                                    qsizetype offset = 0)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i + offset) / rate));
    return samples;
}

inline std::vector<double> pcmSamples(const QByteArray& pcm)
{
    // Integer division drops an odd last byte: 5 bytes give 2 samples.
    std::vector<double> samples(static_cast<size_t>(pcm.size() / 2));
    const auto* data = reinterpret_cast<const qint16*>(pcm.constData());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = data[i] / 32767.0;
    return samples;
}

inline double rms(const std::vector<double>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += samples[i] * samples[i];
    // An empty range gives 0 instead of dividing by zero; to must not exceed samples.size().
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// The frequency (in steps of `step` Hz, up to the Nyquist limit) with the
// largest DFT magnitude, Hann-windowed.
inline double spectralPeak(const std::vector<double>& samples, double rate, double step = 10)
{
    const size_t n = samples.size();
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i)
        windowed[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n));
    double best = 0;
    // Starting below zero lets silence, with magnitude 0, still pick the first step.
    double bestMagnitude = -1;
    for (double f = step; f < rate / 2; f += step) {
        double re = 0;
        double im = 0;
        const double w = 2 * std::numbers::pi * f / rate;
        for (size_t i = 0; i < n; ++i) {
            re += windowed[i] * std::cos(w * static_cast<double>(i));
            im -= windowed[i] * std::sin(w * static_cast<double>(i));
        }
        const double magnitude = re * re + im * im;
        // Squared magnitudes rank the same as real ones, and a tie keeps the lower frequency.
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = f;
        }
    }
    return best;
}

} // namespace tarno::test
