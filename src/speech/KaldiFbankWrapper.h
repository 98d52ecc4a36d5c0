#pragma once

#include "platform/Result.h"
#include "speech/FeatureMatrix.h"

#include <span>

struct FbankOptions;

namespace tarno::speech {

// Owns the filter-bank options the speech model's features need (16 kHz, 80
// mel bins, Hamming window, snipped edges, 25 ms frames every 10 ms).
class KaldiFbankWrapper final
{
public:
    KaldiFbankWrapper();
    ~KaldiFbankWrapper();
    KaldiFbankWrapper(const KaldiFbankWrapper&) = delete;
    KaldiFbankWrapper& operator=(const KaldiFbankWrapper&) = delete;

    // Made on first use, from any thread, and kept for the process.
    static KaldiFbankWrapper& shared();

    const FbankOptions* handle() const { return m_handle; }
    Result<FeatureMatrix> compute(std::span<const float> samples) const;

private:
    FbankOptions* m_handle = nullptr;
};

} // namespace tarno::speech
