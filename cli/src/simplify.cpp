// SPDX-License-Identifier: MIT
#include <lomir/lomir.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch.h"
#include "topology.h"

namespace lomir::cli {

void RunParallel(std::size_t count, std::size_t chunk, unsigned threads,
                 const std::function<void(std::size_t, std::size_t)>& job) {
    const std::size_t chunks = (count + chunk - 1) / chunk;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads, chunks));
    if (workers <= 1) {
        if (count) job(0, count);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        try {
            for (std::size_t c; (c = next.fetch_add(1)) < chunks;) job(c * chunk, std::min(count, (c + 1) * chunk));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            next = chunks;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned t = 1; t < workers; ++t) {
        // a thread the system cannot start (address space or process limits) leaves its share to
        // the threads that did start: they take chunks until none is left
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

namespace {

double SquaredDistance(unsigned dim, const double* a, const double* b) {
    double sum = 0.0;
    for (unsigned d = 0; d < dim; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
    return sum;
}

// squared distance of p from the line through a and b (from a when they coincide)
double SquaredLineDistance(unsigned dim, const double* a, const double* b, const double* p) {
    double vv = 0.0, wv = 0.0;
    for (unsigned d = 0; d < dim; ++d) {
        vv += (b[d] - a[d]) * (b[d] - a[d]);
        wv += (p[d] - a[d]) * (b[d] - a[d]);
    }
    if (vv == 0.0) return SquaredDistance(dim, a, p);
    const double t = wv / vv;
    double sum = 0.0;
    for (unsigned d = 0; d < dim; ++d) {
        const double q = a[d] + t * (b[d] - a[d]);
        sum += (p[d] - q) * (p[d] - q);
    }
    return sum;
}

// The smallest valid form of a ring of n >= 4 points whose simplification kept fewer than 4: its
// first point, the interior point farthest from it, the interior point farthest from the line
// through both, and the last point. The library's ring mode will replace this.
void SmallestRingForm(unsigned dim, const double* points, std::size_t n, std::size_t* kept) {
    std::size_t a = 1;
    double best = -1.0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double d = SquaredDistance(dim, points, points + i * dim);
        if (d > best) best = d, a = i;
    }
    std::size_t b = a == 1 ? 2 : 1;
    best = -1.0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (i == a) continue;
        const double d = SquaredLineDistance(dim, points, points + a * dim, points + i * dim);
        if (d > best) best = d, b = i;
    }
    kept[0] = 0;
    kept[1] = std::min(a, b);
    kept[2] = std::max(a, b);
    kept[3] = n - 1;
}

// The largest distance of a part's points to its simplification; lomir::MaxError will replace
// the statistics, which measure more than this needs.
double LargestError(unsigned dim, const double* first, std::size_t n, const std::size_t* kept, std::size_t keptCount,
                    std::vector<double>& scratch) {
    if (keptCount == n || n < 2) return 0.0;
    scratch.clear();
    for (std::size_t k = 0; k < keptCount; ++k)
        scratch.insert(scratch.end(), first + kept[k] * dim, first + (kept[k] + 1) * dim);
    const double* last = first + n * dim;
    bool valid = false;
    const PositionalErrorStatistics stats =
        dim == 3 ? lomir::ComputePositionalErrorStatistics<3>(first, last, scratch.cbegin(), scratch.cend(), &valid)
                 : lomir::ComputePositionalErrorStatistics<2>(first, last, scratch.cbegin(), scratch.cend(), &valid);
    return valid ? stats.max : 0.0;
}

// Puts the parts of a feature on longitude/latitude on a local plane in metres: the origin at its
// first point, scaled by the ellipsoid's radii of curvature at its middle latitude.
void ToGround(const Ground& ground, unsigned dim, double* points, std::size_t n) {
    if (n == 0) return;
    const unsigned lat = ground.latitudeAxis, lon = 1 - ground.latitudeAxis;
    double low = points[lat], high = points[lat];
    for (std::size_t i = 1; i < n; ++i)
        low = std::min(low, points[i * dim + lat]), high = std::max(high, points[i * dim + lat]);
    const double phi = 0.5 * (low + high) * ground.radiansPerUnit;
    const double s = std::sin(phi);
    const double w2 = 1.0 - ground.eccentricity2 * s * s;
    const double primeVertical = ground.semiMajor / std::sqrt(w2);
    const double meridional = ground.semiMajor * (1.0 - ground.eccentricity2) / (w2 * std::sqrt(w2));
    const double kLon = primeVertical * std::cos(phi) * ground.radiansPerUnit;
    const double kLat = meridional * ground.radiansPerUnit;
    const double lon0 = points[lon], lat0 = points[lat];
    for (std::size_t i = 0; i < n; ++i) {
        points[i * dim + lon] = (points[i * dim + lon] - lon0) * kLon;
        points[i * dim + lat] = (points[i * dim + lat] - lat0) * kLat;
    }
}

// --keep N for a feature of several parts: each keeps its least (2 points, 4 for a ring), and
// the rest of N goes to the parts by the points they can give up, largest remainders first
void ShareKeep(const Batch& batch, std::size_t firstPart, std::size_t lastPart, unsigned keep,
               std::vector<unsigned>& counts) {
    counts.assign(lastPart - firstPart, 0);
    std::size_t least = 0, spare = 0;
    for (std::size_t p = firstPart; p < lastPart; ++p) {
        const std::size_t n = batch.PartPoints(p);
        const std::size_t minimum = std::min<std::size_t>(n, batch.kinds[p] == PartKind::kLine ? 2 : 4);
        counts[p - firstPart] = static_cast<unsigned>(minimum);
        least += minimum;
        spare += n - minimum;
    }
    if (keep <= least || spare == 0) return;
    const std::size_t extra = std::min<std::size_t>(keep - least, spare);
    std::vector<std::pair<double, std::size_t>> remainders;
    std::size_t given = 0;
    for (std::size_t p = firstPart; p < lastPart; ++p) {
        const double share = static_cast<double>(extra) *
                             static_cast<double>(batch.PartPoints(p) - counts[p - firstPart]) /
                             static_cast<double>(spare);
        const auto whole = static_cast<std::size_t>(share);
        counts[p - firstPart] += static_cast<unsigned>(whole);
        given += whole;
        remainders.emplace_back(share - static_cast<double>(whole), p - firstPart);
    }
    std::sort(remainders.begin(), remainders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; given < extra && i < remainders.size(); ++i, ++given) ++counts[remainders[i].second];
}

// the rank levels of part p; a ring's first two interior points by rank (its smallest form) are
// kept whatever the level, unless --drop-small lets it collapse
void PartLevels(const Batch& batch, const Settings& settings, std::size_t p, std::vector<double>& levels) {
    const std::size_t n = batch.PartPoints(p);
    settings.algorithm->rank(batch.dim, batch.coords.data() + batch.offsets[p] * batch.dim, n, levels);
    if (batch.kinds[p] != PartKind::kLine && n >= 4 && !settings.dropSmall) {
        for (int pick = 0; pick < 2; ++pick) {
            std::size_t best = 1;
            for (std::size_t i = 1; i + 1 < n; ++i) {
                if (std::isfinite(levels[i]) && (!std::isfinite(levels[best]) || levels[i] > levels[best])) best = i;
            }
            levels[best] = std::numeric_limits<double>::infinity();
        }
    }
}

}  // namespace

void RankBatch(Batch& batch, const Settings& settings, unsigned threads, std::vector<float>& levels) {
    const std::size_t begin = levels.size();
    levels.resize(begin + batch.Points());
    RunParallel(batch.Parts(), 256, threads, [&](std::size_t first, std::size_t last) {
        std::vector<double> partLevels;
        for (std::size_t p = first; p < last; ++p) {
            PartLevels(batch, settings, p, partLevels);
            float* out = levels.data() + begin + batch.offsets[p];
            for (std::size_t i = 0; i < partLevels.size(); ++i) out[i] = static_cast<float>(partLevels[i]);
        }
    });
}

float LevelKeeping(std::vector<float>& levels, double percent) {
    const auto wanted = static_cast<std::size_t>(std::llround(percent / 100.0 * static_cast<double>(levels.size())));
    // the points kept whatever the level come first
    const auto finite = std::partition(levels.begin(), levels.end(), [](float v) { return !std::isfinite(v); });
    const std::size_t forced = static_cast<std::size_t>(finite - levels.begin());
    if (wanted <= forced) return std::numeric_limits<float>::infinity();
    const std::size_t more = wanted - forced;
    if (more >= static_cast<std::size_t>(levels.end() - finite)) return 0.0f;
    std::nth_element(finite, finite + static_cast<std::ptrdiff_t>(more - 1), levels.end(), std::greater<float>());
    return finite[static_cast<std::ptrdiff_t>(more - 1)];
}

void SimplifyBatch(Batch& batch, const Settings& settings, unsigned threads) {
    const std::size_t parts = batch.Parts();
    batch.kept.resize(batch.Points());
    batch.keptCount.assign(parts, 0);
    batch.dropped.assign(parts, 0);
    batch.atMinimum.assign(parts, 0);
    batch.error.assign(parts, 0.0);
    const unsigned dim = batch.dim;

    RunParallel(batch.Features(), 64, threads, [&](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> kept;
        std::vector<double> scratch;
        std::vector<unsigned> counts;
        Parameters parameters = settings.parameters;
        for (std::size_t f = begin; f < end; ++f) {
            const std::size_t firstPart = batch.featureParts[f], lastPart = batch.featureParts[f + 1];
            if (settings.byCount) ShareKeep(batch, firstPart, lastPart, settings.keepCount, counts);
            // one plane for the whole feature, so that its parts keep their places to each other
            if (settings.ground.on && lastPart > firstPart) {
                const std::size_t begin = batch.offsets[firstPart], end = batch.offsets[lastPart];
                ToGround(settings.ground, dim, batch.coords.data() + begin * dim, end - begin);
            }
            bool outerDropped = false;
            for (std::size_t p = firstPart; p < lastPart; ++p) {
                const std::size_t n = batch.PartPoints(p);
                double* points = batch.coords.data() + batch.offsets[p] * dim;
                std::size_t* out = batch.kept.data() + batch.offsets[p];
                const bool ring = batch.kinds[p] != PartKind::kLine;
                if (batch.kinds[p] == PartKind::kOuterRing) outerDropped = false;
                if (batch.kinds[p] == PartKind::kInnerRing && outerDropped) {
                    batch.dropped[p] = 1;  // goes with its outer ring
                    continue;
                }

                kept.clear();
                if (settings.byLevel) {
                    PartLevels(batch, settings, p, scratch);
                    for (std::size_t i = 0; i < n; ++i) {
                        if (static_cast<float>(scratch[i]) >= settings.level) kept.push_back(i);
                    }
                } else {
                    parameters.count = settings.byCount ? counts[p - firstPart] : 0;
                    Call call{dim, points, points + n * dim, parameters, kept, scratch};
                    (settings.byCount ? settings.algorithm->byCount : settings.algorithm->byTolerance)(call);
                }

                if (ring && n >= 4 && kept.size() < 4) {
                    if (settings.dropSmall) {
                        batch.dropped[p] = 1;
                        outerDropped = batch.kinds[p] == PartKind::kOuterRing;
                        continue;
                    }
                    kept.resize(4);
                    SmallestRingForm(dim, points, n, kept.data());
                    batch.atMinimum[p] = 1;
                }
                std::copy(kept.begin(), kept.end(), out);
                batch.keptCount[p] = kept.size();
            }
            if (settings.preserveTopology) PreserveTopology(batch, f);
            for (std::size_t p = firstPart; p < lastPart; ++p) {
                if (batch.dropped[p]) continue;
                batch.error[p] = LargestError(dim, batch.coords.data() + batch.offsets[p] * dim, batch.PartPoints(p),
                                              batch.Kept(p), batch.keptCount[p], scratch);
            }
            batch.Finish(f);
        }
    });
}

void Tally::Add(const Batch& batch) {
    features += batch.Features();
    for (std::size_t f = 0; f < batch.Features(); ++f) {
        skipped += batch.skipped[f];
        bool anyRing = false, anyKept = false;
        for (std::size_t p = batch.featureParts[f]; p < batch.featureParts[f + 1]; ++p) {
            verticesIn += batch.PartPoints(p);
            if (batch.kinds[p] != PartKind::kLine) anyRing = true;
            if (batch.dropped[p]) {
                ++ringsDropped;
                continue;
            }
            anyKept = true;
            verticesOut += batch.keptCount[p];
            ringsAtMinimum += batch.atMinimum[p];
            largestError = std::max(largestError, batch.error[p]);
        }
        if (anyRing && !anyKept) ++featuresEmptied;
    }
}

}  // namespace lomir::cli
