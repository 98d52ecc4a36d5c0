/*
 * Checks a real-input power spectrum against a plain DFT summed in double precision, then the
 * sizes it refuses and its use from several threads. Random input from fixed seeds goes through
 * spectrum(), which makes a workspace for each call. The threaded test compares its results with
 * the same transforms run again on one thread.
 */
#include "speech/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using tarno::speech::RealFft;

namespace {

std::vector<float> randomValues(int count, unsigned seed)
{
    // A fixed seed repeats the same values from run to run, so a failing bin can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(static_cast<std::size_t>(count));
    for (float& x : v)
        x = d(rng);
    return v;
}

// |X[k]|² of the DFT X[k] = Σ x[n]·e^(−2πikn/N), summed in double.
std::vector<double> directPower(const std::vector<float>& x)
{
    const auto n = static_cast<int>(x.size());
    // The spectrum of real input is mirrored, so bins 0 to n/2 hold everything: 400 samples give
    // 201 bins.
    std::vector<double> power(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0;
        double im = 0;
        for (int t = 0; t < n; ++t) {
            const double angle = -2.0 * std::numbers::pi * k * t / n;
            re += x[static_cast<std::size_t>(t)] * std::cos(angle);
            im += x[static_cast<std::size_t>(t)] * std::sin(angle);
        }
        power[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    return power;
}

std::vector<float> spectrum(const RealFft& fft, const std::vector<float>& x)
{
    // The workspace belongs to this call, so threads in here at the same time do not share one.
    RealFft::Workspace work(fft);
    std::copy(x.begin(), x.end(), work.input());
    std::vector<float> power(static_cast<std::size_t>(fft.size() / 2 + 1));
    fft.powerSpectrum(work, power.data());
    return power;
}

} // namespace

// Unscaled, every bin from DC to Nyquist: the filter banks read it as is.
TEST(RealFftTest, PowerSpectrumIsTheDirectTransforms)
{
    for (const int size : {4, 8, 400, 512}) {
        SCOPED_TRACE(size);
        const RealFft fft(size);
        ASSERT_TRUE(fft.isValid());
        const std::vector<float> x = randomValues(size, static_cast<unsigned>(size));
        const std::vector<float> power = spectrum(fft, x);
        const std::vector<double> expected = directPower(x);
        double peak = 0;
        for (const double p : expected)
            peak = std::max(peak, p);
        // The tolerance follows the strongest bin, because float rounding from strong bins spreads
        // into weak ones. A tolerance relative to each bin would fail where the expected power is
        // near zero.
        for (std::size_t k = 0; k < expected.size(); ++k)
            EXPECT_NEAR(power[k], expected[k], 1e-5 * peak) << "bin " << k;
    }
}

TEST(RealFftTest, SizesWithoutATransformAreInvalid)
{
    // An unsupported size is reported through isValid() after construction, not by an exception.
    for (const int size : {0, 2, 7, -512})
        EXPECT_FALSE(RealFft(size).isValid()) << size;
}

// The first use of a size plans it while other threads plan and execute
// the same and other sizes.
TEST(RealFftTest, ThreadsShareAndPlanTransforms)
{
    const std::vector<int> sizes = {1024, 2048, 768, 1536};
    std::vector<std::vector<float>> inputs;
    for (const int size : sizes)
        inputs.push_back(randomValues(size, 3));
    // Eight threads share four sizes, so threads 0 and 4 both ask for 1024. The vector has its
    // full length before any thread starts, so each writes its own element and nothing is
    // reallocated.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while earlier threads are still running.
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            const std::size_t which = t % sizes.size();
            results[t] = spectrum(RealFft(sizes[which]), inputs[which]);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < results.size(); ++t) {
        const std::size_t which = t % sizes.size();
        // Compared without a tolerance: a transform planned among competing threads has to give
        // the very same floats as one used alone.
        EXPECT_EQ(results[t], spectrum(RealFft(sizes[which]), inputs[which])) << "thread " << t;
    }
}
