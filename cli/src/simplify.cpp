// SPDX-License-Identifier: MIT
#include <lomir/lomir.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "batch.h"
#include "ground.h"

namespace lomir::cli {

void RunParallel(std::size_t count, std::size_t chunk, unsigned threads,
                 const std::function<void(std::size_t, std::size_t)>& job) {
    const std::size_t chunks = (count + chunk - 1) / chunk;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads, chunks));
    if (workers <= 1) {
        if (count) job(0, count);
        return;
    }
    // chunks are taken in order, so when one fails every earlier one has been taken and runs to
    // its end: the failure of the earliest chunk that fails is the one rethrown, whatever the timing
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::size_t failedChunk = chunks;
    std::mutex failureMutex;
    const auto work = [&] {
        std::size_t c = 0;
        try {
            while ((c = next.fetch_add(1)) < chunks) job(c * chunk, std::min(count, (c + 1) * chunk));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (c < failedChunk) failure = std::current_exception(), failedChunk = c;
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

// The largest distance of a part's points from its simplification. A ring that does not keep its
// first point starts and closes on the kept point that comes first in the input; it is measured
// on the ring rotated to start there, where its indices increase again.
template <unsigned DIM>
double PartError(const double* points, std::size_t n, const std::size_t* kept, std::size_t count,
                 std::vector<double>& rotated, std::vector<std::size_t>& indices) {
    if (count == n || n < 2 || count == 0) return 0.0;
    bool valid = false;
    double error = 0.0;
    if (kept[0] == 0) {
        error = lomir::MaxErrorOfIndices<DIM>(points, points + n * DIM, kept, kept + count, &valid);
    } else {
        // points s .. n - 2, then 0 .. s: the ring from s round to s
        const std::size_t s = kept[0];
        rotated.assign(points + s * DIM, points + (n - 1) * DIM);
        rotated.insert(rotated.end(), points, points + (s + 1) * DIM);
        indices.clear();
        for (std::size_t k = 0; k + 1 < count; ++k) indices.push_back(kept[k] - s);
        indices.push_back(n - 1);
        error = lomir::MaxErrorOfIndices<DIM>(rotated.data(), rotated.data() + rotated.size(), indices.begin(),
                                              indices.end(), &valid);
    }
    if (valid) return error;
    // indices that do not end on the last point (a line whose last points are equal, written once
    // by the topology): the statistics' walk, which ends at the first point equal to the last kept
    rotated.clear();
    for (std::size_t k = 0; k < count; ++k)
        rotated.insert(rotated.end(), points + kept[k] * DIM, points + (kept[k] + 1) * DIM);
    error = lomir::MaxError<DIM>(points, points + n * DIM, rotated.cbegin(), rotated.cend(), &valid);
    return valid ? error : 0.0;
}

// Puts the parts of a feature on longitude/latitude on a local plane in metres: the origin at its
// first point, scaled by the ellipsoid's radii of curvature at its middle latitude.
void ToGround(const Ground& ground, unsigned dim, double* points, std::size_t n) {
    if (n == 0) return;
    if (ground.projected) {
        double low[2] = {points[0], points[1]}, high[2] = {points[0], points[1]};
        for (std::size_t i = 1; i < n; ++i) {
            for (unsigned d = 0; d < 2; ++d) {
                low[d] = std::min(low[d], points[i * dim + d]), high[d] = std::max(high[d], points[i * dim + d]);
            }
        }
        const double scale = ground.scale ? ground.scale->At(0.5 * (low[0] + high[0]), 0.5 * (low[1] + high[1])) : 1.0;
        const double k = ground.metresPerUnit / scale;
        const double x0 = points[0], y0 = points[1];
        for (std::size_t i = 0; i < n; ++i) {
            points[i * dim] = (points[i * dim] - x0) * k;
            points[i * dim + 1] = (points[i * dim + 1] - y0) * k;
        }
        return;
    }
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

// the ranks of part p, its floor (a line's ends, a ring's ends and the two interior points of the
// highest levels: its smallest form) at +infinity, so that every level keeps it; returns the
// level a threshold must stay below for the part to survive --drop-small: a line's highest inner
// level (below it the line would be straight), a ring's lower floor level (below it the ring
// would collapse); +infinity for a part that cannot lose anything
double PartRanks(const Batch& batch, const Settings& settings, std::size_t p, std::vector<lomir::Rank>& ranks) {
    const std::size_t n = batch.PartPoints(p);
    settings.algorithm->rank(batch.dim, batch.coords.data() + batch.offsets[p] * batch.dim, n, ranks);
    double survives = std::numeric_limits<double>::infinity();
    if (batch.kinds[p] == PartKind::kLine) {
        if (n > 2) {
            survives = -std::numeric_limits<double>::infinity();
            for (std::size_t i = 1; i + 1 < n; ++i) survives = std::max(survives, ranks[i].level);
        }
    } else if (n >= 4) {
        for (int pick = 0; pick < 2; ++pick) {
            std::size_t best = 1;
            for (std::size_t i = 1; i + 1 < n; ++i) {
                const double level = ranks[i].level, bestLevel = ranks[best].level;
                if (std::isfinite(level) && (!std::isfinite(bestLevel) || level > bestLevel)) best = i;
            }
            survives = pick == 0 ? ranks[best].level : std::min(survives, ranks[best].level);
            ranks[best].level = std::numeric_limits<double>::infinity();
        }
    }
    return survives;
}

// the points of a part that a share cannot take: a line's 2 ends, a ring's 4 points
std::size_t Floor(const Batch& batch, std::size_t p) {
    return std::min<std::size_t>(batch.PartPoints(p), batch.kinds[p] == PartKind::kLine ? 2 : 4);
}

// the error of a dropped part: the largest distance of its points from its first one, as if the
// part shrank to that point
double DroppedError(const double* points, std::size_t n, unsigned dim) {
    double largest = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        double d2 = 0.0;
        for (unsigned d = 0; d < dim; ++d) {
            const double delta = points[i * dim + d] - points[d];
            d2 += delta * delta;
        }
        largest = std::max(largest, d2);
    }
    return std::sqrt(largest);
}

// a rank level as --keep P% collects it for the whole file: its root (a distance, or a doubled
// area), which a float holds where the level itself could fall below a float's range; +infinity
// stays, so that the points kept at every level stay apart
float StoredLevel(double level) {
    if (level == std::numeric_limits<double>::infinity()) return std::numeric_limits<float>::infinity();
    return static_cast<float>(std::min<double>(std::sqrt(std::max(level, 0.0)), std::numeric_limits<float>::max()));
}

}  // namespace

void RankBatch(Batch& batch, const Settings& settings, unsigned threads, std::vector<float>& levels,
               std::vector<float>& survives) {
    const std::size_t begin = levels.size(), partsBegin = survives.size();
    levels.resize(begin + batch.Points());
    survives.resize(partsBegin + batch.Parts());
    RunParallel(batch.Parts(), 256, threads, [&](std::size_t first, std::size_t last) {
        std::vector<lomir::Rank> ranks;
        for (std::size_t p = first; p < last; ++p) {
            survives[partsBegin + p] = StoredLevel(PartRanks(batch, settings, p, ranks));
            float* out = levels.data() + begin + batch.offsets[p];
            for (std::size_t i = 0; i < ranks.size(); ++i) out[i] = StoredLevel(ranks[i].level);
        }
    });
}

float LevelKeeping(const std::vector<float>& levels, double percent) {
    // the points kept whatever the level (the floors, +infinity) stay out; the share is of the
    // others, all of them 0 or more, whose bits order as the values do: the level is found by
    // its upper 16 bits, then its lower ones, without moving the levels
    constexpr std::uint32_t kInfinity = 0x7f800000u;
    const auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::vector<std::size_t> counts(1u << 16, 0);
    std::size_t removable = 0;
    for (const float v : levels) {
        const std::uint32_t b = bits(v);
        if (b >= kInfinity) continue;
        ++counts[b >> 16];
        ++removable;
    }
    const auto more = static_cast<std::size_t>(std::llround(percent / 100.0 * static_cast<double>(removable)));
    if (more == 0) return std::numeric_limits<float>::infinity();
    if (more >= removable) return 0.0f;
    // the more-th largest: the bucket it falls in, counted from the top
    std::size_t above = 0;
    std::uint32_t high = kInfinity >> 16;
    while (high > 0 && above + counts[high - 1] < more) above += counts[--high];
    --high;
    std::fill(counts.begin(), counts.end(), 0);
    for (const float v : levels) {
        const std::uint32_t b = bits(v);
        if (b < kInfinity && (b >> 16) == high) ++counts[b & 0xffffu];
    }
    std::uint32_t low = 1u << 16;
    while (low > 0 && above + counts[low - 1] < more) above += counts[--low];
    --low;
    const std::uint32_t b = (high << 16) | low;
    float level;
    std::memcpy(&level, &b, sizeof level);
    return level;
}

namespace {

// what one simplifying thread reuses from feature to feature
struct Scratch {
    std::vector<std::size_t> kept;
    std::vector<lomir::Rank> ranks;
    std::vector<double> coordinates;
    std::vector<std::size_t> indices;
    std::vector<unsigned> counts;
    std::vector<std::uint32_t> offsets;
    std::vector<std::size_t> keptOffsets;
    std::vector<std::size_t> topologyParts;  // the parts of the feature the topology simplifies
};

// --preserve-topology: the parts of feature f that are not dropped, as one set through
// lomir::SimplifyPreservingTopology (Douglas-Peucker in x, y), so that no segment of the feature
// meets another and no ring collapses or changes sides. Coordinates it cannot take (outside
// 2^-400 to 2^400 in magnitude) leave the feature unchanged, counted as skipped.
void SimplifyFeatureTopology(Batch& batch, std::size_t f, double tolerance, Scratch& s) {
    const unsigned dim = batch.dim;
    s.coordinates.clear();
    s.offsets.assign(1, 0);
    s.topologyParts.clear();
    for (std::size_t p = batch.featureParts[f]; p < batch.featureParts[f + 1]; ++p) {
        if (batch.dropped[p]) continue;
        const double* points = batch.coords.data() + batch.offsets[p] * dim;
        for (std::size_t i = 0; i < batch.PartPoints(p); ++i) {
            s.coordinates.push_back(points[i * dim]);
            s.coordinates.push_back(points[i * dim + 1]);
        }
        s.offsets.push_back(static_cast<std::uint32_t>(s.coordinates.size() / 2));
        s.topologyParts.push_back(p);
    }
    s.kept.clear();
    s.keptOffsets.clear();
    try {
        lomir::SimplifyPreservingTopology(s.coordinates.data(), s.coordinates.data() + s.coordinates.size(), s.offsets,
                                          tolerance, lomir::Indices(std::back_inserter(s.kept)),
                                          std::back_inserter(s.keptOffsets));
    } catch (const std::invalid_argument&) {
        batch.skipped[f] = 1;
        for (std::size_t p = batch.featureParts[f]; p < batch.featureParts[f + 1]; ++p) {
            batch.dropped[p] = 0;
            batch.atMinimum[p] = 0;
            batch.keptCount[p] = batch.PartPoints(p);
            std::size_t* out = batch.kept.data() + batch.offsets[p];
            for (std::size_t i = 0; i < batch.PartPoints(p); ++i) out[i] = i;
        }
        return;
    }
    for (std::size_t j = 0; j < s.topologyParts.size(); ++j) {
        const std::size_t p = s.topologyParts[j];
        std::size_t* out = batch.kept.data() + batch.offsets[p];
        for (std::size_t q = s.keptOffsets[j]; q < s.keptOffsets[j + 1]; ++q) *out++ = s.kept[q] - s.offsets[j];
        batch.keptCount[p] = s.keptOffsets[j + 1] - s.keptOffsets[j];
    }
}

}  // namespace

void SimplifyBatch(Batch& batch, const Settings& settings, unsigned threads) {
    const std::size_t parts = batch.Parts();
    batch.kept.resize(batch.Points());
    batch.keptCount.assign(parts, 0);
    batch.dropped.assign(parts, 0);
    batch.atMinimum.assign(parts, 0);
    batch.error.assign(parts, 0.0);
    const unsigned dim = batch.dim;
    // --keep P%: the points whose stored level reaches settings.level, through lomir::SelectByLevel
    // on records made of the stored levels (a level above the next double below it)
    const double threshold =
        settings.byLevel ? std::nextafter(static_cast<double>(settings.level), -std::numeric_limits<double>::infinity())
                         : 0.0;

    RunParallel(batch.Features(), 64, threads, [&](std::size_t begin, std::size_t end) {
        Scratch s;
        Parameters parameters = settings.parameters;
        for (std::size_t f = begin; f < end; ++f) {
            const std::size_t firstPart = batch.featureParts[f], lastPart = batch.featureParts[f + 1];
            if (settings.byCount) ShareKeep(batch, firstPart, lastPart, settings.keepCount, s.counts);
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
                    batch.error[p] = DroppedError(points, n, dim);
                    continue;
                }
                // with --preserve-topology the feature is simplified as a whole below; a ring is
                // simplified here only to learn whether --drop-small drops it
                if (settings.preserveTopology && !(ring && settings.dropSmall)) continue;

                s.kept.clear();
                if (settings.byLevel) {
                    const float* levels = settings.levels->data() + batch.firstPoint + batch.offsets[p];
                    const float survives = (*settings.survives)[batch.firstPart + p];
                    // --drop-small: a line none of whose inner points reaches the level, a ring
                    // whose smallest form does not
                    if (settings.dropSmall && !(survives >= settings.level)) {
                        batch.dropped[p] = 1;
                        batch.error[p] = DroppedError(points, n, dim);
                        outerDropped = batch.kinds[p] == PartKind::kOuterRing;
                        continue;
                    }
                    s.ranks.resize(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        s.ranks[i] = lomir::Rank{
                            i == 0 ? std::size_t{0} : (i + 1 == n ? std::size_t{1} : std::size_t{2}), levels[i]};
                    }
                    const auto out = lomir::Indices(std::back_inserter(s.kept));
                    if (dim == 3) {
                        lomir::SelectByLevel<3>(points, points + n * 3, s.ranks.cbegin(), threshold, out);
                    } else {
                        lomir::SelectByLevel<2>(points, points + n * 2, s.ranks.cbegin(), threshold, out);
                    }
                } else {
                    parameters.count = settings.byCount ? s.counts[p - firstPart] : 0;
                    Call call{dim, points, points + n * dim, parameters, s.kept};
                    // a ring at a tolerance through the ring mode, which keeps it a ring; --keep N
                    // gives every ring at least 4 points, and --keep P% keeps two of its points
                    // besides its ends whatever the level
                    call.ring = ring && !settings.byCount;
                    call.dropCollapsed = true;
                    const Routine routine =
                        settings.byCount ? settings.algorithm->byCount : settings.algorithm->byTolerance;
                    routine(call);
                    if (call.dropped) {
                        if (settings.dropSmall) {
                            batch.dropped[p] = 1;
                            batch.error[p] = DroppedError(points, n, dim);
                            outerDropped = batch.kinds[p] == PartKind::kOuterRing;
                            continue;
                        }
                        // the ring kept at its smallest form
                        call.dropCollapsed = false;
                        call.dropped = false;
                        routine(call);
                        batch.atMinimum[p] = 1;
                    }
                }
                std::copy(s.kept.begin(), s.kept.end(), out);
                batch.keptCount[p] = s.kept.size();
            }
            if (settings.preserveTopology) SimplifyFeatureTopology(batch, f, settings.parameters.tolerance, s);
            if (!batch.skipped[f]) {
                for (std::size_t p = firstPart; p < lastPart; ++p) {
                    if (batch.dropped[p]) continue;
                    const double* points = batch.coords.data() + batch.offsets[p] * dim;
                    batch.error[p] = dim == 3 ? PartError<3>(points, batch.PartPoints(p), batch.Kept(p),
                                                             batch.keptCount[p], s.coordinates, s.indices)
                                              : PartError<2>(points, batch.PartPoints(p), batch.Kept(p),
                                                             batch.keptCount[p], s.coordinates, s.indices);
                }
            }
            batch.Finish(f);
        }
    });
}

void Tally::Add(const Batch& batch) {
    features += batch.Features();
    for (std::size_t f = 0; f < batch.Features(); ++f) {
        skipped += batch.skipped[f];
        bool anyPart = false, anyKept = false;
        for (std::size_t p = batch.featureParts[f]; p < batch.featureParts[f + 1]; ++p) {
            const std::size_t n = batch.PartPoints(p), floor = Floor(batch, p);
            verticesIn += n;
            removableIn += n - floor;
            anyPart = true;
            largestError = std::max(largestError, batch.error[p]);
            if (batch.dropped[p]) {
                ++(batch.kinds[p] == PartKind::kLine ? linesDropped : ringsDropped);
                continue;
            }
            anyKept = true;
            verticesOut += batch.keptCount[p];
            removableOut += batch.keptCount[p] > floor ? batch.keptCount[p] - floor : 0;
            ringsAtMinimum += batch.atMinimum[p];
            if (n > floor && batch.keptCount[p] <= floor) ++partsAtFloor;
        }
        if (anyPart && !anyKept) ++featuresEmptied;
        if (anyKept || batch.HasOtherGeometry(f)) ++featuresWithGeometry;
        if (anyPart || batch.HasOtherGeometry(f)) ++featuresWithInputGeometry;
    }
}

void Tally::Add(const Tally& o) {
    features += o.features;
    skipped += o.skipped;
    verticesIn += o.verticesIn;
    verticesOut += o.verticesOut;
    removableIn += o.removableIn;
    removableOut += o.removableOut;
    partsAtFloor += o.partsAtFloor;
    ringsAtMinimum += o.ringsAtMinimum;
    ringsDropped += o.ringsDropped;
    linesDropped += o.linesDropped;
    featuresEmptied += o.featuresEmptied;
    featuresWithGeometry += o.featuresWithGeometry;
    featuresWithInputGeometry += o.featuresWithInputGeometry;
    largestError = std::max(largestError, o.largestError);
}

}  // namespace lomir::cli
