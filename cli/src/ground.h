// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OGRSpatialReference;

namespace lomir::cli {

/// The local scale of a projection, through PROJ's scale factors: how many metres of the map
/// (in the projection's plane) one metre on the ground takes at a point. Safe to use from many
/// threads at once: each takes a PROJ context of its own from a pool.
class ProjectionScale {
public:
    /// Throws Failure naming `what` when PROJ cannot take `srs` (a projected reference).
    ProjectionScale(const OGRSpatialReference& srs, const std::string& what);
    ~ProjectionScale();
    ProjectionScale(const ProjectionScale&) = delete;
    ProjectionScale& operator=(const ProjectionScale&) = delete;

    /// The smaller of the scales along the meridian and the parallel (Tissot's semi-minor axis)
    /// at the map point (x, y), in the reference's data axis order; 1 where PROJ cannot tell
    /// (outside the projection's domain). Dividing map distances by it never understates a
    /// distance on the ground.
    double At(double x, double y) const;

private:
    struct Instance;
    std::unique_ptr<Instance> Take() const;
    void Give(std::unique_ptr<Instance> instance) const;

    std::string projected_;   // the reference in metres, as WKT, for the scale factors
    std::string geographic_;  // its geographic base, as WKT
    std::string original_;    // the reference itself, as WKT, for map to longitude/latitude
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<Instance>> pool_;
};

}  // namespace lomir::cli
