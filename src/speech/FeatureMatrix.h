/*
 * Keeps all frames in one contiguous block, so that whole rows can be copied or filled through a
 * plain pointer.
 */
#pragma once

#include <cstddef>
#include <vector>

namespace tarno::speech {

// Frames of equal length, row after row.
struct FeatureMatrix
{
    int frames = 0;
    int dimension = 0;
    std::vector<float> values;

    FeatureMatrix() = default;
    FeatureMatrix(int frameCount, int frameDimension)
        : frames(frameCount), dimension(frameDimension),
          values(static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(frameDimension))
    {
    }

    bool empty() const { return frames == 0; }
    // The caller must keep frame within 0 … frames − 1. The offset is computed in size_t, so a
    // large matrix does not overflow int.
    float* row(int frame) { return values.data() + static_cast<std::size_t>(frame) * dimension; }
    const float* row(int frame) const { return values.data() + static_cast<std::size_t>(frame) * dimension; }
    float at(int frame, int index) const { return row(frame)[index]; }

    friend bool operator==(const FeatureMatrix&, const FeatureMatrix&) = default;
};

} // namespace tarno::speech
