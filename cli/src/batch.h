// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "algorithms.h"

namespace lomir::cli {

/// What a part of a feature's geometry is.
enum class PartKind : unsigned char {
    kLine,       ///< a line string, or one line of a multi-line
    kOuterRing,  ///< the first ring of a polygon
    kInnerRing,  ///< a hole, following its polygon's outer ring
};

class ProjectionScale;

/// How distances in metres apply: on longitude/latitude each feature is put on a local plane at
/// its middle latitude, scaled by the ellipsoid's radii of curvature there; on a projected
/// reference each feature's map coordinates are scaled to metres on the ground by the
/// projection's local scale at its middle.
struct Ground {
    bool on = false;
    bool projected = false;
    double metresPerUnit = 1.0;                    ///< the projected reference's linear unit
    std::shared_ptr<const ProjectionScale> scale;  ///< null: the map is the ground (a geocentric reference)
    unsigned latitudeAxis = 1;                     ///< the coordinate that holds the latitude (0 or 1)
    double semiMajor = 6378137.0;
    double eccentricity2 = 0.00669437999014;
    double radiansPerUnit = 0.017453292519943295;  ///< the angular unit of the coordinates
};

/// How one run simplifies.
struct Settings {
    const Algorithm* algorithm = nullptr;
    Parameters parameters;  ///< in the coordinates' units, or metres with `ground`
    bool byCount = false;   ///< --keep N: `keepCount` points per feature
    unsigned keepCount = 0;
    bool byLevel = false;  ///< --keep P%: the points whose stored level is at least `level`
    float level = 0.0f;
    const std::vector<float>* levels = nullptr;    ///< the stored levels of every point of the file
    const std::vector<float>* survives = nullptr;  ///< per part of the file, for --drop-small
    bool dropSmall = false;
    bool preserveTopology = false;  ///< refine where parts of a feature would meet anew
    Ground ground;
};

/// A batch of features, their lines and rings laid out as coordinates and offsets, and what the
/// simplification kept. A reader fills it, SimplifyBatch simplifies it on the threads and a
/// writer writes it; the reader's own records of the features live in a derived class.
struct Batch {
    virtual ~Batch() = default;

    unsigned dim = 2;                           ///< coordinates per point
    std::vector<double> coords;                 ///< the points of every part, `dim` values each
    std::vector<std::size_t> offsets{0};        ///< part p holds points [offsets[p], offsets[p + 1])
    std::vector<PartKind> kinds;                ///< per part
    std::vector<std::size_t> featureParts{0};   ///< feature f owns parts [featureParts[f], featureParts[f + 1])
    std::vector<unsigned char> skipped;         ///< per feature: non-finite coordinates, written unchanged
    std::vector<unsigned char> otherGeometry;   ///< per feature: a geometry that is not simplified (a point)
    std::size_t firstPoint = 0, firstPart = 0;  ///< the batch's place among the file's points and parts

    // filled by SimplifyBatch
    std::vector<std::size_t> kept;         ///< part p's kept indices: [offsets[p], offsets[p] + keptCount[p])
    std::vector<std::size_t> keptCount;    ///< per part
    std::vector<unsigned char> dropped;    ///< per part: a collapsed ring left out (--drop-small)
    std::vector<unsigned char> atMinimum;  ///< per part: a collapsed ring kept at its smallest form
    std::vector<double> error;             ///< per part: the largest distance of a point to the result

    std::size_t Features() const { return featureParts.size() - 1; }
    std::size_t Parts() const { return kinds.size(); }
    std::size_t Points() const { return offsets.back(); }
    std::size_t PartPoints(std::size_t p) const { return offsets[p + 1] - offsets[p]; }

    /// Appends a part of `points` points and returns where its coordinates go.
    double* AddPart(PartKind kind, std::size_t points) {
        kinds.push_back(kind);
        offsets.push_back(offsets.back() + points);
        coords.resize(offsets.back() * dim);
        return coords.data() + (offsets.back() - points) * dim;
    }
    /// Removes the parts added since the feature began (its coordinates turned out non-finite).
    void DiscardFeatureParts() {
        const std::size_t first = featureParts.back();
        kinds.resize(first);
        offsets.resize(first + 1);
        coords.resize(offsets.back() * dim);
    }
    /// Ends the feature whose parts were added since the last call; `other`: it has a geometry
    /// besides them that is not simplified (a point, a curve), or its geometry was not read.
    void EndFeature(bool nonFinite, bool other = false) {
        if (nonFinite) DiscardFeatureParts();
        featureParts.push_back(kinds.size());
        skipped.push_back(nonFinite ? 1 : 0);
        otherGeometry.push_back(other || nonFinite ? 1 : 0);
    }
    bool HasOtherGeometry(std::size_t f) const { return otherGeometry[f] != 0; }
    /// The kept indices of part p.
    const std::size_t* Kept(std::size_t p) const { return kept.data() + offsets[p]; }

    /// The writer's work on feature f once it is simplified (run on the simplifying threads).
    virtual void Finish(std::size_t /*feature*/) {}
};

/// Totals of a run.
struct Tally {
    std::size_t features = 0;
    std::size_t skipped = 0;     ///< non-finite coordinates, written unchanged
    std::size_t verticesIn = 0;  ///< of the lines and rings simplified
    std::size_t verticesOut = 0;
    std::size_t removableIn = 0;  ///< the vertices beyond each part's floor (2 for a line, 4 for a ring)
    std::size_t removableOut = 0;
    std::size_t partsAtFloor = 0;    ///< lines and rings that kept nothing beyond their floor
    std::size_t ringsAtMinimum = 0;  ///< rings that would collapse, kept at their smallest form
    std::size_t ringsDropped = 0;
    std::size_t linesDropped = 0;
    std::size_t featuresEmptied = 0;       ///< every line and ring dropped
    std::size_t featuresWithGeometry = 0;  ///< written with a geometry that is not empty
    std::size_t featuresWithInputGeometry = 0;
    double largestError = 0.0;  ///< dropped parts included

    void Add(const Batch& batch);
    void Add(const Tally& other);
};

/// Runs job(begin, end) over [0, count) in chunks on up to `threads` threads (the caller's among
/// them); rethrows the exception of the earliest chunk that threw, the same for every timing
/// (work that SimplifyEach does per polyline, done here per feature with the writer's work fused in).
void RunParallel(std::size_t count, std::size_t chunk, unsigned threads,
                 const std::function<void(std::size_t, std::size_t)>& job);

/// Simplifies every part of the batch and calls batch.Finish on each feature, on `threads` threads.
void SimplifyBatch(Batch& batch, const Settings& settings, unsigned threads);

/// The rank levels of every point of the batch's parts, as --keep P% stores them (the root of the
/// routine's level, +infinity for each part's floor), appended to `levels`, and per part the level
/// it survives --drop-small up to, appended to `survives`.
void RankBatch(Batch& batch, const Settings& settings, unsigned threads, std::vector<float>& levels,
               std::vector<float>& survives);

/// The level that keeps `percent` of the points whose stored levels are `levels` and that the
/// floors leave (those below +infinity).
float LevelKeeping(const std::vector<float>& levels, double percent);

}  // namespace lomir::cli
