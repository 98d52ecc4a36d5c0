#include "speech/RealFft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tarno::speech {

RealFft::RealFft(int size) : m_size(size), m_half(size / 2)
{
    int bits = 0;
    while ((1 << bits) < m_half)
        ++bits;
    m_bitReversed.resize(static_cast<std::size_t>(m_half));
    for (int i = 0; i < m_half; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReversed[static_cast<std::size_t>(i)] = r;
    }
    for (int k = 0; k < m_half / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / m_half;
        m_twiddleRe.push_back(static_cast<float>(std::cos(angle)));
        m_twiddleIm.push_back(static_cast<float>(std::sin(angle)));
    }
    for (int k = 0; k < m_half; ++k) {
        const double angle = -2.0 * std::numbers::pi * k / m_size;
        m_splitRe.push_back(static_cast<float>(std::cos(angle)));
        m_splitIm.push_back(static_cast<float>(std::sin(angle)));
    }
}

void RealFft::powerSpectrum(const float* input, float* power, float* scratch) const
{
    // Pack x[2k] + i·x[2k+1] in bit-reversed order.
    float* z = scratch;
    if (input == scratch) {
        for (int i = 0; i < m_half; ++i) {
            const int j = m_bitReversed[static_cast<std::size_t>(i)];
            if (i < j) {
                std::swap(z[2 * i], z[2 * j]);
                std::swap(z[2 * i + 1], z[2 * j + 1]);
            }
        }
    } else {
        for (int i = 0; i < m_half; ++i) {
            const int j = m_bitReversed[static_cast<std::size_t>(i)];
            z[2 * j] = input[2 * i];
            z[2 * j + 1] = input[2 * i + 1];
        }
    }

    for (int length = 2; length <= m_half; length <<= 1) {
        const int halfLength = length / 2;
        const int stride = m_half / length;
        for (int start = 0; start < m_half; start += length) {
            for (int j = 0; j < halfLength; ++j) {
                const float wr = m_twiddleRe[static_cast<std::size_t>(j * stride)];
                const float wi = m_twiddleIm[static_cast<std::size_t>(j * stride)];
                float* a = z + 2 * (start + j);
                float* b = z + 2 * (start + j + halfLength);
                const float tr = b[0] * wr - b[1] * wi;
                const float ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }

    // Split the half-size transform into the real input's spectrum.
    const float dc = z[0] + z[1];
    const float nyquist = z[0] - z[1];
    power[0] = dc * dc;
    power[m_half] = nyquist * nyquist;
    for (int k = 1; k < m_half; ++k) {
        const float zr = z[2 * k];
        const float zi = z[2 * k + 1];
        const float nr = z[2 * (m_half - k)];
        const float ni = -z[2 * (m_half - k) + 1];
        const float er = 0.5f * (zr + nr);
        const float ei = 0.5f * (zi + ni);
        // (Z[k] − conj(Z[N/2−k])) / 2i
        const float orr = 0.5f * (zi - ni);
        const float oi = -0.5f * (zr - nr);
        const float wr = m_splitRe[static_cast<std::size_t>(k)];
        const float wi = m_splitIm[static_cast<std::size_t>(k)];
        const float xr = er + orr * wr - oi * wi;
        const float xi = ei + orr * wi + oi * wr;
        power[k] = xr * xr + xi * xi;
    }
}

} // namespace tarno::speech
