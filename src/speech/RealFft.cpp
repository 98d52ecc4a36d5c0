#include "speech/RealFft.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>

namespace tarno::speech {
namespace {

// FFTW's planner is not thread-safe (executing a plan is): every plan is
// made under this lock, once per size, and kept until the process ends.
fftwf_plan sharedPlan(int size)
{
    static std::mutex mutex;
    static std::map<int, fftwf_plan> plans;
    const std::lock_guard lock(mutex);
    if (const auto found = plans.find(size); found != plans.end())
        return found->second;
    // Planned on arrays allocated as a Workspace's are, so executing on any
    // Workspace meets the plan's alignment.
    float* in = fftwf_alloc_real(static_cast<std::size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1));
    fftwf_plan plan = in && out ? fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE) : nullptr;
    fftwf_free(in);
    fftwf_free(out);
    // A failure is not kept: it may have been a passing lack of memory.
    if (plan)
        plans.emplace(size, plan);
    return plan;
}

} // namespace

RealFft::RealFft(int size) : m_size(size), m_plan(size >= 4 && size % 2 == 0 ? sharedPlan(size) : nullptr) {}

RealFft::Workspace::Workspace(const RealFft& fft)
    : m_input(fftwf_alloc_real(static_cast<std::size_t>(fft.size()))),
      m_output(reinterpret_cast<float*>(fftwf_alloc_complex(static_cast<std::size_t>(fft.size() / 2 + 1))))
{
    if (!m_input || !m_output) {
        fftwf_free(m_input);
        fftwf_free(m_output);
        throw std::bad_alloc();
    }
}

RealFft::Workspace::~Workspace()
{
    fftwf_free(m_input);
    fftwf_free(m_output);
}

void RealFft::powerSpectrum(Workspace& work, float* power) const
{
    fftwf_execute_dft_r2c(m_plan, work.m_input, reinterpret_cast<fftwf_complex*>(work.m_output));
    const float* x = work.m_output;
    for (int k = 0; k <= m_size / 2; ++k)
        power[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
}

} // namespace tarno::speech
