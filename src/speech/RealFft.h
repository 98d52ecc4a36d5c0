#pragma once

#include <cstddef>

struct fftwf_plan_s;

namespace tarno::speech {

// The exact DFT X[k] = sum x[n]·e^(−2πikn/N) of N real values (N even,
// at least 4) through FFTW's single-precision real-to-complex transform.
// Each size is planned once for the whole process and the plan is shared;
// an instance only executes it, so one instance serves any number of
// threads, each with a Workspace of its own.
class RealFft final
{
public:
    // FFTW's arrays for one transform at a time: N input floats and N/2 + 1
    // complex outputs, aligned as the plan expects. Throws std::bad_alloc.
    class Workspace final
    {
    public:
        explicit Workspace(const RealFft& fft);
        ~Workspace();
        Workspace(const Workspace&) = delete;
        Workspace& operator=(const Workspace&) = delete;

        float* input() { return m_input; }

    private:
        friend class RealFft;
        float* m_input;
        float* m_output; // interleaved real and imaginary parts
    };

    // Without a plan (isValid() false) when FFTW cannot make one.
    explicit RealFft(int size);

    int size() const { return m_size; }
    bool isValid() const { return m_plan != nullptr; }
    // |X[k]|² for k = 0 … N/2 into power (N/2 + 1 values) of the N values in
    // work.input(), which the transform may overwrite.
    void powerSpectrum(Workspace& work, float* power) const;

private:
    int m_size;
    fftwf_plan_s* m_plan;
};

} // namespace tarno::speech
