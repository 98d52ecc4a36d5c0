#pragma once

#include "platform/Result.h"
#include "speech/FeatureMatrix.h"

#include <QString>

#include <vector>

// Low-frame-rate stacking and mean/variance normalisation of the features.
namespace tarno::speech {

// The shift and scale vectors of an "am.mvn" file.
struct Cmvn
{
    std::vector<float> shift;
    std::vector<float> scale;
};

// Output frame i is padded frames i·n … i·n + m − 1 laid end to end, where the
// padding is (m − 1) / 2 copies of frame 0 in front and copies of the last
// frame behind; ceil(T / n) frames of m·d values.
FeatureMatrix applyLFR(const FeatureMatrix& features, int m, int n);

// The bracketed lists after "<AddShift>" and "<Rescale>" (on the tag's line,
// or on the next one when the tag's line has none).
Result<Cmvn> parseCMVNFile(const QString& path);
Cmvn parseCMVNText(const QString& text);

// (value + shift) × scale for every frame; a dimension mismatch only logs a
// warning and leaves the features as they are.
void applyCMVN(FeatureMatrix& features, const Cmvn& cmvn);

} // namespace tarno::speech
