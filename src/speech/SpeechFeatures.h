#pragma once

#include "platform/Result.h"
#include "speech/FeatureMatrix.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// The front end of the recogniser: 16-bit PCM to samples, 80 log mel
// energies per 10 ms frame, then stacking and normalisation.
namespace tarno::speech {

// Little-endian 16-bit samples divided by 32767; an odd last byte is ignored.
std::vector<float> pcmInt16ToFloatSamples(const QByteArray& pcmData);

// The filter bank through KaldiFbankWrapper::shared(), checked for empty,
// ragged, NaN and infinite output. No samples give no frames.
Result<FeatureMatrix> computeKaldiFbank(std::span<const float> samples);
// The simple second computation (no pre-emphasis or DC removal, own mel
// filters) used when the first one fails.
Result<FeatureMatrix> computeFallbackFbank(std::span<const float> samples);
// fftSize / 2 + 1 weights per filter.
std::vector<std::vector<float>> makeMelFilterBank(int fftSize, int filterCount, double sampleRate);

// A transcription failure naming the first NaN or infinite value,
// "<subject>包含 NaN: 帧 i, 维度 j" or "<subject>包含 Inf: 帧 i, 维度 j, 值=±inf";
// none when every value is finite.
std::optional<Error> nonFiniteFeatureError(const FeatureMatrix& features, const QString& subject);

// Filter bank (falling back to the second computation), stacked 7 frames at a
// stride of 6, normalised with the "am.mvn" file when one is given.
Result<FeatureMatrix> computeSpeechFeatures(std::span<const float> samples,
                                            const std::optional<QString>& cmvnPath);

} // namespace tarno::speech
