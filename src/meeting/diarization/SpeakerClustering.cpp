/*
 * Sorts speaker vectors into speakers by how alike their directions are. clusterSpeakers() takes
 * the reliable rows, thinned out when there are many, and builds their distance matrix. For
 * several neighbourhood sizes it turns that matrix into spectral coordinates, splits them with
 * k-means and lets each size vote for a speaker count; a silhouette test may then fall back to one
 * speaker. The chosen groups become centroids, which are refined and finally label every row. Dot
 * products stand for cosines throughout, which holds only for rows of unit length, so
 * normaliseRows() has to come first.
 */
#include "meeting/diarization/SpeakerClustering.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

namespace tarno::meeting::diarization {
namespace {

// Rows that take part in the graph; each neighbourhood tried costs an
// eigendecomposition of their square matrix.
constexpr int kMaxClusteredRows = 600;
// Below this silhouette the split found is one voice's own variety (one
// speaker's windows score about 0.2–0.34, voices alike about 0.4, voices
// apart 0.5 and more).
constexpr double kSingleSpeakerSilhouette = 0.35;
// A group of fewer windows is no speaker, nor one of fewer than half its
// neighbourhood.
constexpr int kSmallestSpeaker = 2;
constexpr int kRefinePasses = 5;
// The smallest neighbourhood tried, and how far past its share of the
// windows a neighbourhood may reach for a count.
constexpr int kFewestNeighbours = 3;
// With 100 windows, keep × count may reach 120: three speakers can be proposed with up to 40
// neighbours, not with 41.
constexpr double kNeighbourSlack = 1.2;
constexpr int kLloydPasses = 30;

float dot(const float* a, const float* b, int n)
{
    float s = 0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// Mean over the windows of (b − a) / max(a, b), where a is the mean distance to the window's own
// group and b that to the closest other group: a = 0.2 and b = 0.5 give 0.6. It needs at least two
// groups with members, else b stays at its huge start value and the score comes out near 1.
double silhouette(const std::vector<float>& distance, const std::vector<int>& label, int m, int k)
{
    std::vector<double> sum(static_cast<std::size_t>(k));
    std::vector<int> members(static_cast<std::size_t>(k), 0);
    for (int i = 0; i < m; ++i)
        ++members[label[i]];
    double total = 0;
    for (int i = 0; i < m; ++i) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (int j = 0; j < m; ++j)
            sum[label[j]] += distance[static_cast<std::size_t>(i) * m + j];
        const int own = label[i];
        // A window alone in its group has no a; it adds 0 but still counts in the division by m.
        if (members[own] < 2)
            continue;
        // The sum includes the window's distance to itself, which is 0, hence one member fewer in
        // the divisor.
        const double a = sum[own] / (members[own] - 1);
        double b = std::numeric_limits<double>::max();
        for (int c = 0; c < k; ++c)
            if (c != own && members[c] > 0)
                b = std::min(b, sum[c] / members[c]);
        const double spread = std::max(a, b);
        if (spread > 0)
            total += (b - a) / spread;
    }
    return total / m;
}


// Eigenvalues (ascending, in values) and eigenvectors (the columns of a,
// row-major n × n) of the symmetric matrix a: Householder reduction to a
// tridiagonal matrix, then implicit QL steps.
void symmetricEigen(std::vector<double>& a, int n, std::vector<double>& values)
{
    const auto at = [&a, n](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
    std::vector<double> d(static_cast<std::size_t>(n), 0.0);
    std::vector<double> e(static_cast<std::size_t>(n), 0.0);
    // Works from the last row up. Each pass reflects row i so that only the entry beside the
    // diagonal is left, and keeps the reflection vector in the row for the second stage.
    for (int i = n - 1; i > 0; --i) {
        const int l = i - 1;
        double h = 0;
        if (l > 0) {
            // Dividing by the row's absolute sum keeps the squares in h from overflowing or
            // vanishing.
            double scale = 0;
            for (int k = 0; k <= l; ++k)
                scale += std::fabs(at(i, k));
            if (scale == 0) {
                e[i] = at(i, l);
            } else {
                for (int k = 0; k <= l; ++k) {
                    at(i, k) /= scale;
                    h += at(i, k) * at(i, k);
                }
                double f = at(i, l);
                // g takes the sign opposite to f so that f − g cannot cancel. For a scaled row (4,
                // 3), h = 25 and g = −5: the vector becomes (4, 8) and h becomes 40, half its
                // squared length.
                double g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);
                e[i] = scale * g;
                h -= f * g;
                at(i, l) = f - g;
                f = 0;
                for (int j = 0; j <= l; ++j) {
                    // The vector divided by h goes into column i, above the diagonal, for the
                    // accumulation below. From here on the matrix is read and updated in its lower
                    // triangle alone, which is why the sum for g comes in two halves.
                    at(j, i) = at(i, j) / h;
                    g = 0;
                    for (int k = 0; k <= j; ++k)
                        g += at(j, k) * at(i, k);
                    for (int k = j + 1; k <= l; ++k)
                        g += at(k, j) * at(i, k);
                    e[j] = g / h;
                    f += e[j] * at(i, j);
                }
                const double hh = f / (h + h);
                for (int j = 0; j <= l; ++j) {
                    f = at(i, j);
                    // e[j] must have its final value before the inner loop, which reads e[0] to
                    // e[j] for the symmetric update of row j.
                    e[j] = g = e[j] - hh * f;
                    for (int k = 0; k <= j; ++k)
                        at(j, k) -= f * e[k] + g * at(i, k);
                }
            }
        } else {
            e[i] = at(i, l);
        }
        // Holds h for now, as a mark: 0 says that row i needed no reflection.
        d[i] = h;
    }
    d[0] = 0;
    e[0] = 0;
    // Multiplies the stored reflections into one orthogonal matrix, growing it from the top left
    // corner. d[i] is read as the mark first and only then replaced by the diagonal entry.
    for (int i = 0; i < n; ++i) {
        const int l = i - 1;
        if (d[i] != 0) {
            for (int j = 0; j <= l; ++j) {
                double g = 0;
                for (int k = 0; k <= l; ++k)
                    g += at(i, k) * at(k, j);
                for (int k = 0; k <= l; ++k)
                    at(k, j) -= g * at(k, i);
            }
        }
        d[i] = at(i, i);
        at(i, i) = 1;
        // Row and column i become those of the identity, which the next, larger step expects to
        // find.
        for (int j = 0; j <= l; ++j)
            at(j, i) = at(i, j) = 0;
    }
    // Shifts the off-diagonal so that e[i] now joins d[i] and d[i + 1].
    for (int i = 1; i < n; ++i)
        e[i - 1] = e[i];
    e[n - 1] = 0;
    for (int l = 0; l < n; ++l) {
        // Each round brings e[l] closer to zero. After 60 rounds the value is taken as it stands,
        // with no error reported.
        for (int iteration = 0; iteration < 60; ++iteration) {
            // Looks for the first negligible off-diagonal entry, which cuts off the block l … m.
            // When that is at l itself, d[l] is an eigenvalue; otherwise e[l] is not zero and can
            // be divided by below.
            int m = l;
            for (; m < n - 1; ++m) {
                const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                if (std::fabs(e[m]) <= std::numeric_limits<double>::epsilon() * dd)
                    break;
            }
            if (m == l)
                break;
            double g = (d[l + 1] - d[l]) / (2 * e[l]);
            double r = std::hypot(g, 1.0);
            // The shift that speeds up convergence; copysign makes g and r add up in size, so the
            // divisor cannot be zero.
            g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
            double s = 1;
            double c = 1;
            double p = 0;
            int i = m - 1;
            // Rotates neighbouring pairs from the bottom of the block up to l, and turns the
            // eigenvector columns by the same angles so that they stay matched to d.
            for (; i >= l; --i) {
                const double f = s * e[i];
                const double b = c * e[i];
                e[i + 1] = r = std::hypot(f, g);
                // The rotation vanished, so the block splits here; the check after the loop starts
                // the search for m again.
                if (r == 0) {
                    d[i + 1] -= p;
                    e[m] = 0;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2 * c * b;
                d[i + 1] = g + (p = s * r);
                g = c * r - b;
                for (int k = 0; k < n; ++k) {
                    const double z = at(k, i + 1);
                    at(k, i + 1) = s * at(k, i) + c * z;
                    at(k, i) = c * at(k, i) - s * z;
                }
            }
            if (r == 0 && i >= l)
                continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0;
        }
    }
    // Ascending order, vectors alongside.
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Callers rely on this order: the smallest eigenvalues and their vectors, in the first
    // columns, are the ones that show the groups.
    std::sort(order.begin(), order.end(), [&d](int x, int y) { return d[x] < d[y]; });
    std::vector<double> sorted(a.size());
    values.resize(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        values[c] = d[order[c]];
        for (int k = 0; k < n; ++k)
            sorted[static_cast<std::size_t>(k) * n + c] = at(k, order[c]);
    }
    a = std::move(sorted);
}


// The first `columns` of each of the m rows (of `stride` values) of a
// row-major matrix, each row then scaled to unit length.
std::vector<double> leadingColumns(const std::vector<double>& matrix, int m, int stride, int columns)
{
    std::vector<double> out(static_cast<std::size_t>(m) * columns);
    for (int i = 0; i < m; ++i) {
        double* row = out.data() + static_cast<std::size_t>(i) * columns;
        std::copy_n(matrix.data() + static_cast<std::size_t>(i) * stride, columns, row);
        double norm = 0;
        for (int c = 0; c < columns; ++c)
            norm += row[c] * row[c];
        // A row of zeros has no direction and is left as it is. Otherwise (3, 4, 12) cut to two
        // columns gives (0.6, 0.8).
        if (norm > 0)
            for (int c = 0; c < columns; ++c)
                row[c] /= std::sqrt(norm);
    }
    return out;
}

// The eigenvalues of the normalised Laplacian of the windows' affinity
// (each window keeping only its nearest neighbours, so that one speaker's
// windows form one tight block), ascending; embedding gets, per row, its
// coordinates on the first `dimensions` eigenvectors, scaled to unit length.
std::vector<double> spectralEmbedding(const std::vector<float>& distance, const std::vector<int>& stretch, int m,
                                      int keep, int dimensions, std::vector<double>& embedding)
{
    std::vector<double> affinity(static_cast<std::size_t>(m) * m, 0.0);
    std::vector<float> row(static_cast<std::size_t>(m));
    std::vector<float> others;
    for (int i = 0; i < m; ++i) {
        // Windows of one stretch of speech overlap and are each other's
        // nearest; the neighbours counted are those of other stretches.
        others.clear();
        for (int j = 0; j < m; ++j) {
            row[j] = j == i ? -2.0f : 1.0f - distance[static_cast<std::size_t>(i) * m + j];
            if (stretch[j] != stretch[i])
                others.push_back(row[j]);
        }
        // If all windows belong to one stretch, this stays out of reach and only the links within
        // the stretch remain.
        float least = std::numeric_limits<float>::max();
        if (!others.empty()) {
            const int n = std::min(keep, static_cast<int>(others.size()));
            // Finds the similarity of the keep-th nearest window without a full sort. Ties with it
            // are kept too: with keep = 3 and 0.9, 0.8, 0.7, 0.7, 0.2, four windows are linked.
            std::nth_element(others.begin(), others.begin() + (n - 1), others.end(), std::greater<float>());
            least = others[static_cast<std::size_t>(n - 1)];
        }
        for (int j = 0; j < m; ++j)
            if (j != i && (row[j] >= least || stretch[j] == stretch[i]) && row[j] > 0) {
                // Each side adds half, so the matrix is symmetric as symmetricEigen() requires. A
                // similarity of 0.8 counts in full when both windows choose each other and as 0.4
                // when only one does. Leaving out values of 0 or less keeps the degrees fit for a
                // square root.
                affinity[static_cast<std::size_t>(i) * m + j] += 0.5 * row[j];
                affinity[static_cast<std::size_t>(j) * m + i] += 0.5 * row[j];
            }
    }
    std::vector<double> degree(static_cast<std::size_t>(m), 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            degree[i] += affinity[static_cast<std::size_t>(i) * m + j];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            double& a = affinity[static_cast<std::size_t>(i) * m + j];
            // A window without links gets a scale of 0 and so an eigenvalue of 1. It does not add
            // a zero eigenvalue, which would look like one more group.
            const double scale = degree[i] > 0 && degree[j] > 0 ? 1.0 / std::sqrt(degree[i] * degree[j]) : 0.0;
            a = (i == j ? 1.0 : 0.0) - a * scale;
        }
    std::vector<double> values;
    // Overwrites affinity with the eigenvectors, which the next line reads.
    symmetricEigen(affinity, m, values);
    embedding = leadingColumns(affinity, m, m, std::min(dimensions, m));
    return values;
}

// k groups of the rows' spectral coordinates (on the first k of them):
// seeds spread as far apart as the rows go, then Lloyd's passes.
std::vector<int> kMeansOfRows(const std::vector<double>& embedding, int m, int k)
{
    const int stride = static_cast<int>(embedding.size() / static_cast<std::size_t>(m));
    // The rows had unit length over all their coordinates; cut to k of them, they have to be
    // scaled again.
    const std::vector<double> points = leadingColumns(embedding, m, stride, k);
    const auto squared = [&](const double* a, const double* b) {
        double s = 0;
        for (int c = 0; c < k; ++c)
            s += (a[c] - b[c]) * (a[c] - b[c]);
        return s;
    };
    std::vector<double> centre(static_cast<std::size_t>(k) * k);
    std::vector<double> nearestSeed(static_cast<std::size_t>(m), std::numeric_limits<double>::max());
    // Starting at row 0 and then taking the row farthest from all seeds so far uses no random
    // numbers, so equal input gives equal groups.
    int seed = 0;
    for (int c = 0; c < k; ++c) {
        std::copy_n(points.data() + static_cast<std::size_t>(seed) * k, k, centre.data() + static_cast<std::size_t>(c) * k);
        int farthest = 0;
        for (int i = 0; i < m; ++i) {
            nearestSeed[i] = std::min(nearestSeed[i], squared(points.data() + static_cast<std::size_t>(i) * k,
                                                              centre.data() + static_cast<std::size_t>(c) * k));
            if (nearestSeed[i] > nearestSeed[farthest])
                farthest = i;
        }
        seed = farthest;
    }
    std::vector<int> label(static_cast<std::size_t>(m), 0);
    for (int pass = 0; pass < kLloydPasses; ++pass) {
        bool moved = false;
        for (int i = 0; i < m; ++i) {
            int best = 0;
            double bestDistance = std::numeric_limits<double>::max();
            for (int c = 0; c < k; ++c) {
                const double d = squared(points.data() + static_cast<std::size_t>(i) * k,
                                         centre.data() + static_cast<std::size_t>(c) * k);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            moved = moved || label[i] != best;
            label[i] = best;
        }
        // Labels start at 0, so a first pass that leaves all rows in group 0 looks settled though
        // the centres are still bare seeds; hence the second condition.
        if (!moved && pass > 0)
            break;
        std::vector<int> counts(static_cast<std::size_t>(k), 0);
        std::vector<double> sum(static_cast<std::size_t>(k) * k, 0.0);
        for (int i = 0; i < m; ++i) {
            ++counts[label[i]];
            for (int c = 0; c < k; ++c)
                sum[static_cast<std::size_t>(label[i]) * k + c] += points[static_cast<std::size_t>(i) * k + c];
        }
        // A group that lost its rows keeps its old centre, which avoids a division by zero.
        for (int g = 0; g < k; ++g)
            if (counts[g] > 0)
                for (int c = 0; c < k; ++c)
                    centre[static_cast<std::size_t>(g) * k + c] = sum[static_cast<std::size_t>(g) * k + c] / counts[g];
    }
    return label;
}

} // namespace

void normaliseRows(SpeakerVectors& rows)
{
    for (int i = 0; i < rows.count(); ++i) {
        float* r = rows.values.data() + static_cast<std::size_t>(i) * rows.dimension;
        const float norm = std::sqrt(dot(r, r, rows.dimension));
        if (norm > 0)
            for (int d = 0; d < rows.dimension; ++d)
                r[d] /= norm;
    }
}

// reliable and stretches need an entry for each row. The result holds one label from 0 to k − 1
// per row; the numbers follow the clusters, not the order of speech, and a cluster may end up with
// no row.
std::vector<int> clusterSpeakers(const SpeakerVectors& rows, const std::vector<bool>& reliable,
                                 const std::vector<int>& stretches, int minSpeakers, int maxSpeakers)
{
    const int n = rows.count();
    const int dim = rows.dimension;
    if (n == 0)
        return {};
    std::vector<int> pool;
    for (int i = 0; i < n; ++i)
        if (reliable[i])
            pool.push_back(i);
    // With no reliable row at all, every row is used rather than giving no answer.
    if (pool.empty()) {
        pool.resize(static_cast<std::size_t>(n));
        std::iota(pool.begin(), pool.end(), 0);
    }
    std::vector<int> chosen;
    if (static_cast<int>(pool.size()) <= kMaxClusteredRows) {
        chosen = pool;
    } else {
        // Takes rows evenly over the whole pool: out of 1500, the rows 0, 2, 5, 7, 10 and so on.
        for (int s = 0; s < kMaxClusteredRows; ++s)
            chosen.push_back(pool[static_cast<std::size_t>(s) * pool.size() / kMaxClusteredRows]);
    }
    const int m = static_cast<int>(chosen.size());
    std::vector<int> stretchOf;
    for (const int i : chosen)
        stretchOf.push_back(stretches[i]);
    // There cannot be more speakers than windows, and a minimum above the maximum gives way to it:
    // bounds of 1 to 8 with 5 windows become 1 to 5.
    const int upper = std::clamp(maxSpeakers, 1, m);
    const int lower = std::clamp(minSpeakers, 1, upper);

    std::vector<float> distance(static_cast<std::size_t>(m) * m, 0.0f);
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j) {
            const float d = 1.0f - dot(rows.row(chosen[i]), rows.row(chosen[j]), dim);
            distance[static_cast<std::size_t>(i) * m + j] = d;
            distance[static_cast<std::size_t>(j) * m + i] = d;
        }

    std::vector<int> label(static_cast<std::size_t>(m), 0);
    int k = 1;
    if (upper >= 2 && m >= 3) {
        // Each neighbourhood size proposes the count at its widest
        // eigengap, with that gap relative to the largest eigenvalue as
        // the clarity of its block structure.
        struct Proposal
        {
            // Support adds up the clarity of all sizes that proposed this count; clearest is the
            // best single one, whose split is kept in label.
            double support = 0;
            double clearest = 0;
            std::vector<int> label;
        };
        std::vector<Proposal> proposals(static_cast<std::size_t>(upper) + 1);
        std::vector<double> fallback;
        // Past this, not even two speakers keep their neighbours among their own.
        const int most = std::max(kFewestNeighbours, static_cast<int>(kNeighbourSlack * m / std::max(2, lower)));
        for (int keep = kFewestNeighbours; keep <= most;
             keep = std::max(keep + 1, keep * 3 / 2)) {
            std::vector<double> vectors;
            std::vector<double> values = spectralEmbedding(distance, stretchOf, m, keep, upper, vectors);
            int c = lower;
            double widest = 0;
            for (int candidate = std::max(2, lower); candidate <= upper && candidate < m; ++candidate) {
                // Speakers of about m / candidate windows each cannot keep
                // many more neighbours than that among their own.
                if (lower < upper && keep * candidate > kNeighbourSlack * m)
                    break;
                // As many eigenvalues lie near 0 as there are separate blocks. For 0, 0.02, 0.05,
                // 0.6 the gaps are 0.03 at two speakers and 0.55 at three, so three is proposed.
                // One speaker is not a candidate here; that case is left to the checks after the
                // loop.
                const double gap = values[candidate] - values[candidate - 1];
                if (gap > widest) {
                    widest = gap;
                    c = candidate;
                }
            }
            double clarity = widest / std::max(1e-9, values.back());
            // Groups smaller than the neighbourhood are no blocks of it: a
            // few stray windows, not a speaker.
            std::vector<int> grouping = kMeansOfRows(vectors, m, c);
            std::vector<int> sizes(static_cast<std::size_t>(c), 0);
            for (const int g : grouping)
                ++sizes[g];
            // With 9 neighbours a group needs at least 5 windows. Failing that, the proposal stays
            // but carries no weight.
            if (*std::min_element(sizes.begin(), sizes.end()) < std::max(kSmallestSpeaker, (keep + 1) / 2))
                clarity = 0;
            Proposal& p = proposals[static_cast<std::size_t>(c)];
            p.support += clarity;
            if (clarity > p.clearest) {
                p.clearest = clarity;
                p.label = std::move(grouping);
            }
            // Keeps the coordinates of the smallest neighbourhood, the first tried, in case no
            // proposal earns support.
            if (fallback.empty())
                fallback = std::move(vectors);
        }
        // The count that the neighbourhoods support the most, split as the
        // clearest of them splits it.
        double strongest = 0;
        for (int c = 1; c <= upper; ++c) {
            // Strictly greater, so equal support goes to the smaller count.
            if (proposals[static_cast<std::size_t>(c)].support > strongest) {
                strongest = proposals[static_cast<std::size_t>(c)].support;
                k = c;
                label = proposals[static_cast<std::size_t>(c)].label;
            }
        }
        // No neighbourhood shows speakers apart: as few as the bounds allow.
        if (strongest <= 0) {
            k = lower;
            label = k > 1 ? kMeansOfRows(fallback, m, k) : std::vector<int>(static_cast<std::size_t>(m), 0);
        }
        // Tested only when the bounds allow one speaker; a caller who asks for two or more gets
        // them even if the voices are alike.
        if (k > 1 && lower == 1 && silhouette(distance, label, m, k) < kSingleSpeakerSilhouette) {
            k = 1;
            std::fill(label.begin(), label.end(), 0);
        }
    } else if (m == 2 && lower == 2) {
        // Two windows and two speakers asked for.
        k = 2;
        label = {0, 1};
    }

    // Centroids of the groups, refined over every reliable row.
    std::vector<float> centroid(static_cast<std::size_t>(k) * dim, 0.0f);
    // Adds up the unit rows of each cluster and scales the sum to unit length, giving its mean
    // direction. A cluster without members keeps its previous centroid.
    const auto recentre = [&](const std::vector<int>& members, const std::vector<int>& of) {
        std::vector<float> next(static_cast<std::size_t>(k) * dim, 0.0f);
        std::vector<int> counts(static_cast<std::size_t>(k), 0);
        for (std::size_t s = 0; s < members.size(); ++s) {
            const int c = of[s];
            ++counts[c];
            const float* r = rows.row(members[s]);
            for (int d = 0; d < dim; ++d)
                next[static_cast<std::size_t>(c) * dim + d] += r[d];
        }
        for (int c = 0; c < k; ++c) {
            if (counts[c] == 0)
                continue;
            float* out = centroid.data() + static_cast<std::size_t>(c) * dim;
            std::copy_n(next.data() + static_cast<std::size_t>(c) * dim, dim, out);
            const float norm = std::sqrt(dot(out, out, dim));
            if (norm > 0)
                for (int d = 0; d < dim; ++d)
                    out[d] /= norm;
        }
    };
    const auto nearest = [&](int row) {
        int bestCluster = 0;
        float bestScore = -std::numeric_limits<float>::max();
        for (int c = 0; c < k; ++c) {
            const float s = dot(rows.row(row), centroid.data() + static_cast<std::size_t>(c) * dim, dim);
            if (s > bestScore) {
                bestScore = s;
                bestCluster = c;
            }
        }
        return bestCluster;
    };
    recentre(chosen, label);
    std::vector<int> poolLabel(pool.size(), 0);
    // The first centroids come from the chosen rows alone; these passes bring in the pool rows
    // that were thinned out. With one cluster there is nothing to reassign.
    for (int pass = 0; pass < kRefinePasses && k > 1; ++pass) {
        for (std::size_t s = 0; s < pool.size(); ++s)
            poolLabel[s] = nearest(pool[s]);
        recentre(pool, poolLabel);
    }

    std::vector<int> result(static_cast<std::size_t>(n));
    // Unreliable rows get a label too, though they had no part in the centroids unless no row was
    // reliable.
    for (int i = 0; i < n; ++i)
        result[i] = nearest(i);
    return result;
}

} // namespace tarno::meeting::diarization
