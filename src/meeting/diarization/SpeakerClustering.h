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

// Groups the rows by speaker. Of at most a few hundred rows, spread evenly
// over the meeting (so time and memory stay bounded), it builds the graph
// of each row's nearest neighbours in cosine similarity among other
// stretches of speech (`stretches`: one id per row; the overlapping windows
// of one stretch are joined anyway), for neighbourhoods of several sizes.
// Each neighbourhood proposes the count within [minSpeakers, maxSpeakers]
// where the normalised Laplacian's eigenvalues jump the most, weighed by how
// clear that jump is, unless one of its groups is only a few stray windows;
// the count with the most weight wins (one speaker when even that split is
// weak and the bounds allow it), and a count given splits the graph the
// same way. The groups of the rows' spectral
// coordinates (k-means) are then refined by a few k-means passes over every
// row. Rows not marked `reliable` (short windows) take part only in the last
// assignment. Returns one label per row, 0 … count − 1.
std::vector<int> clusterSpeakers(const SpeakerVectors& rows, const std::vector<bool>& reliable,
                                 const std::vector<int>& stretches, int minSpeakers, int maxSpeakers);

// Scales each row to unit length (a zero row stays zero).
void normaliseRows(SpeakerVectors& rows);

} // namespace tarno::meeting::diarization
