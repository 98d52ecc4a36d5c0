#include "meeting/diarization/SpeakerClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tarno::meeting::diarization {
namespace {

// Rows that take part in the dendrogram; the silhouette costs their square.
constexpr int kMaxClusteredRows = 600;
// Below this the best split is one voice's own variety (one speaker's
// windows score about 0.2–0.3, two voices about 0.5 and more).
constexpr double kSingleSpeakerSilhouette = 0.4;
constexpr int kSmallestSpeaker = 2;
constexpr int kRefinePasses = 5;

float dot(const float* a, const float* b, int n)
{
    float s = 0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

struct Merge
{
    int a;
    int b;
};

// Average linkage with a nearest-neighbour cache per row; the merges in order.
std::vector<Merge> agglomerate(std::vector<float> distance, int m)
{
    std::vector<int> size(static_cast<std::size_t>(m), 1);
    std::vector<bool> active(static_cast<std::size_t>(m), true);
    std::vector<int> nearest(static_cast<std::size_t>(m), -1);
    std::vector<float> nearestDistance(static_cast<std::size_t>(m), std::numeric_limits<float>::max());
    const auto at = [&](int i, int j) -> float& { return distance[static_cast<std::size_t>(i) * m + j]; };
    const auto rescan = [&](int i) {
        nearest[i] = -1;
        nearestDistance[i] = std::numeric_limits<float>::max();
        for (int j = 0; j < m; ++j) {
            if (j != i && active[j] && at(i, j) < nearestDistance[i]) {
                nearestDistance[i] = at(i, j);
                nearest[i] = j;
            }
        }
    };
    for (int i = 0; i < m; ++i)
        rescan(i);
    std::vector<Merge> merges;
    for (int step = 0; step + 1 < m; ++step) {
        int a = -1;
        for (int i = 0; i < m; ++i)
            if (active[i] && nearest[i] >= 0 && (a < 0 || nearestDistance[i] < nearestDistance[a]))
                a = i;
        const int b = nearest[a];
        merges.push_back({a, b});
        // b joins a.
        for (int k = 0; k < m; ++k) {
            if (!active[k] || k == a || k == b)
                continue;
            const float d =
                (static_cast<float>(size[a]) * at(a, k) + static_cast<float>(size[b]) * at(b, k)) /
                static_cast<float>(size[a] + size[b]);
            at(a, k) = d;
            at(k, a) = d;
        }
        size[a] += size[b];
        active[b] = false;
        rescan(a);
        for (int k = 0; k < m; ++k) {
            if (!active[k] || k == a)
                continue;
            if (nearest[k] == a || nearest[k] == b)
                rescan(k);
            else if (at(k, a) < nearestDistance[k]) {
                nearestDistance[k] = at(k, a);
                nearest[k] = a;
            }
        }
    }
    return merges;
}

// Labels 0 … k − 1 after the first m − k merges.
std::vector<int> cut(const std::vector<Merge>& merges, int m, int k)
{
    std::vector<int> parent(static_cast<std::size_t>(m));
    std::iota(parent.begin(), parent.end(), 0);
    const auto find = [&](int i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (int s = 0; s < m - k; ++s)
        parent[find(merges[s].b)] = find(merges[s].a);
    std::vector<int> label(static_cast<std::size_t>(m), -1);
    std::vector<int> rootLabel(static_cast<std::size_t>(m), -1);
    int next = 0;
    for (int i = 0; i < m; ++i) {
        const int r = find(i);
        if (rootLabel[r] < 0)
            rootLabel[r] = next++;
        label[i] = rootLabel[r];
    }
    return label;
}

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
        if (members[own] < 2)
            continue;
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

std::vector<int> clusterSpeakers(const SpeakerVectors& rows, const std::vector<bool>& reliable,
                                 int minSpeakers, int maxSpeakers)
{
    const int n = rows.count();
    const int dim = rows.dimension;
    if (n == 0)
        return {};
    std::vector<int> pool;
    for (int i = 0; i < n; ++i)
        if (reliable[i])
            pool.push_back(i);
    if (pool.empty()) {
        pool.resize(static_cast<std::size_t>(n));
        std::iota(pool.begin(), pool.end(), 0);
    }
    std::vector<int> chosen;
    if (static_cast<int>(pool.size()) <= kMaxClusteredRows) {
        chosen = pool;
    } else {
        for (int s = 0; s < kMaxClusteredRows; ++s)
            chosen.push_back(pool[static_cast<std::size_t>(s) * pool.size() / kMaxClusteredRows]);
    }
    const int m = static_cast<int>(chosen.size());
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
    if (upper >= 2) {
        const std::vector<Merge> merges = agglomerate(distance, m);
        double best = -2;
        for (int c = std::max(2, lower); c <= upper; ++c) {
            std::vector<int> candidate = cut(merges, m, c);
            // A speaker is heard in more than one window; single outliers
            // would otherwise win the silhouette of short meetings.
            std::vector<int> members(static_cast<std::size_t>(c), 0);
            for (const int l : candidate)
                ++members[l];
            if (c > lower && *std::min_element(members.begin(), members.end()) < kSmallestSpeaker)
                continue;
            const double score = silhouette(distance, candidate, m, c);
            if (score > best + 1e-9) {
                best = score;
                k = c;
                label = std::move(candidate);
            }
        }
        if (lower == 1 && best < kSingleSpeakerSilhouette) {
            k = 1;
            std::fill(label.begin(), label.end(), 0);
        }
    }

    // Centroids of the dendrogram's groups, refined over every reliable row.
    std::vector<float> centroid(static_cast<std::size_t>(k) * dim, 0.0f);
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
    for (int pass = 0; pass < kRefinePasses && k > 1; ++pass) {
        for (std::size_t s = 0; s < pool.size(); ++s)
            poolLabel[s] = nearest(pool[s]);
        recentre(pool, poolLabel);
    }

    std::vector<int> result(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        result[i] = nearest(i);
    return result;
}

} // namespace tarno::meeting::diarization
