#pragma once

#include <vector>

namespace tarno::meeting::diarization {

// Unit-length speaker vectors, one row per window.
struct SpeakerVectors
{
    int dimension = 0;
    std::vector<float> values;

    int count() const { return dimension > 0 ? static_cast<int>(values.size()) / dimension : 0; }
    const float* row(int i) const { return values.data() + static_cast<std::size_t>(i) * dimension; }
};

// Groups the rows by speaker: average-linkage agglomerative clustering on
// cosine distances (of at most a few hundred rows, spread evenly over the
// meeting, so time and memory stay bounded), the count with the best
// silhouette within [minSpeakers, maxSpeakers] (one speaker when even the
// best split is weak and the bounds allow it), then a few k-means passes
// over every row. Rows not marked `reliable` (short windows) take part only
// in the last assignment. Returns one label per row, 0 … count − 1.
std::vector<int> clusterSpeakers(const SpeakerVectors& rows, const std::vector<bool>& reliable,
                                 int minSpeakers, int maxSpeakers);

// Scales each row to unit length (a zero row stays zero).
void normaliseRows(SpeakerVectors& rows);

} // namespace tarno::meeting::diarization
