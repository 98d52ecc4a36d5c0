#pragma once

#include <vector>

namespace tarno::speech {

// The exact DFT X[k] = sum x[n]·e^(−2πikn/N) of N real values (N a power of
// two, at least 4), through one complex FFT of N/2 points. Immutable after
// construction, so one instance serves any number of threads.
class RealFft final
{
public:
    explicit RealFft(int size);

    int size() const { return m_size; }
    // |X[k]|² for k = 0 … N/2 into power (N/2 + 1 values). scratch holds N
    // floats; input and scratch may be the same buffer.
    void powerSpectrum(const float* input, float* power, float* scratch) const;

private:
    int m_size;
    int m_half;
    std::vector<int> m_bitReversed;
    std::vector<float> m_twiddleRe; // e^(−2πik/(N/2)), k < N/4
    std::vector<float> m_twiddleIm;
    std::vector<float> m_splitRe; // e^(−2πik/N), k < N/2
    std::vector<float> m_splitIm;
};

} // namespace tarno::speech
