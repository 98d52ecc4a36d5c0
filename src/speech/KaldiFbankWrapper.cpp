/*
 * Wraps the C filter bank in an owning object that returns its features as a matrix value. The
 * options are created once and only read by each computation, and the C buffer is copied and
 * released before the result is handed back.
 */
#include "speech/KaldiFbankWrapper.h"

#include "speech/FbankShim.h"
#include "speech/SpeechErrors.h"

#include <cstring>
#include <limits>

namespace tarno::speech {

// Creation can yield null; the constructor does not report it, and compute() turns it into an
// error.
KaldiFbankWrapper::KaldiFbankWrapper()
    : m_handle(fbank_options_create(16000, 80, "hamming", true, 25.0f, 10.0f, 1.0f))
{
}

KaldiFbankWrapper::~KaldiFbankWrapper()
{
    fbank_options_destroy(m_handle);
}

KaldiFbankWrapper& KaldiFbankWrapper::shared()
{
    static KaldiFbankWrapper wrapper; // thread-safe initialisation
    return wrapper;
}

Result<FeatureMatrix> KaldiFbankWrapper::compute(std::span<const float> samples) const
{
    if (!m_handle)
        return transcriptionFailed(QStringLiteral(u"Kaldi FBank 未初始化"));
    // Longer input than a 32-bit count is outside what the recogniser takes.
    const auto count =
        static_cast<int32_t>(std::min<std::size_t>(samples.size(), std::numeric_limits<int32_t>::max()));
    float* matrix = nullptr;
    int32_t frames = 0;
    int32_t dim = 0;
    // An empty span arrives as count 0, so it ends as an error with status −1, not as an empty
    // matrix.
    const int32_t status = fbank_compute(m_handle, samples.data(), count, &matrix, &frames, &dim);
    if (status != 0) {
        fbank_free_features(matrix);
        return transcriptionFailed(QStringLiteral(u"Kaldi FBank 计算失败: status=") +
                                   QString::number(status));
    }
    if (!matrix)
        return FeatureMatrix();
    FeatureMatrix features(frames, dim);
    std::memcpy(features.values.data(), matrix, sizeof(float) * features.values.size());
    fbank_free_features(matrix);
    return features;
}

} // namespace tarno::speech
