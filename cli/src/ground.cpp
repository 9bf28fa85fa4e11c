// SPDX-License-Identifier: MIT
#include "ground.h"

#include <ogr_spatialref.h>
#include <proj.h>
#include <proj_experimental.h>

#include <cmath>
#include <initializer_list>

#include "errors.h"

namespace lomir::cli {

struct ProjectionScale::Instance {
    PJ_CONTEXT* context = nullptr;
    PJ* factors = nullptr;  // the projection: longitude, latitude in radians to metres
    PJ* inverse = nullptr;  // map coordinates to longitude, latitude in degrees
    ~Instance() {
        if (inverse) proj_destroy(inverse);
        if (factors) proj_destroy(factors);
        if (context) proj_context_destroy(context);
    }
};

namespace {

std::string Wkt(const OGRSpatialReference& srs) {
    char* text = nullptr;
    const char* options[] = {"FORMAT=WKT2_2019", nullptr};
    if (srs.exportToWkt(&text, options) != OGRERR_NONE || !text) {
        CPLFree(text);
        return "";
    }
    std::string wkt(text);
    CPLFree(text);
    return wkt;
}

// The projection of a projected reference as an operation from longitude, latitude in radians
// on its own datum to easting, northing in metres: what proj_factors takes. Handed the reference
// itself, proj_factors builds this operation again on every call (milliseconds each, most of a
// run on a file of many features), and on a reference whose axes run northing first it fails.
PJ* FactorsOperation(PJ_CONTEXT* context, const std::string& wkt) {
    PJ* crs = proj_create(context, wkt.c_str());
    PJ* normalized = crs ? proj_normalize_for_visualization(context, crs) : nullptr;
    PJ* geodetic = crs ? proj_crs_get_geodetic_crs(context, crs) : nullptr;
    PJ* datum = geodetic ? proj_crs_get_datum_forced(context, geodetic) : nullptr;
    PJ* radians = proj_create_ellipsoidal_2D_cs(context, PJ_ELLPS2D_LONGITUDE_LATITUDE, "Radian", 1.0);
    PJ* source =
        datum && radians ? proj_create_geographic_crs_from_datum(context, "unnamed crs", datum, radians) : nullptr;
    PJ* operation =
        source && normalized ? proj_create_crs_to_crs_from_pj(context, source, normalized, nullptr, nullptr) : nullptr;
    for (PJ* made : {source, radians, datum, geodetic, normalized, crs}) {
        if (made) proj_destroy(made);
    }
    return operation;
}

}  // namespace

ProjectionScale::ProjectionScale(const OGRSpatialReference& srs, const std::string& what) {
    // PROJ's factors of a reference in another linear unit come out in that unit per radian; in
    // metres they are the plain ratio
    OGRSpatialReference metres(srs);
    metres.SetLinearUnits(SRS_UL_METER, 1.0);
    std::unique_ptr<OGRSpatialReference> base(srs.CloneGeogCS());
    projected_ = Wkt(metres);
    original_ = Wkt(srs);
    geographic_ = base ? Wkt(*base) : "";
    if (projected_.empty() || original_.empty() || geographic_.empty()) {
        throw Failure(what + ": its projection cannot be handed to PROJ, so metres on the ground cannot be applied");
    }
    Give(Take());  // fails here, once, when PROJ cannot take it
}

ProjectionScale::~ProjectionScale() = default;

std::unique_ptr<ProjectionScale::Instance> ProjectionScale::Take() const {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!pool_.empty()) {
            std::unique_ptr<Instance> instance = std::move(pool_.back());
            pool_.pop_back();
            return instance;
        }
    }
    auto instance = std::make_unique<Instance>();
    instance->context = proj_context_create();
    instance->factors = FactorsOperation(instance->context, projected_);
    PJ* transform = proj_create_crs_to_crs(instance->context, original_.c_str(), geographic_.c_str(), nullptr);
    if (transform) {
        instance->inverse = proj_normalize_for_visualization(instance->context, transform);
        proj_destroy(transform);
    }
    if (!instance->factors || !instance->inverse) {
        throw Failure("PROJ cannot take the projection: " +
                      std::string(proj_context_errno_string(instance->context, proj_context_errno(instance->context))));
    }
    return instance;
}

void ProjectionScale::Give(std::unique_ptr<Instance> instance) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    pool_.push_back(std::move(instance));
}

double ProjectionScale::At(double x, double y) const {
    std::unique_ptr<Instance> instance = Take();
    double scale = 1.0;
    const PJ_COORD lonLat = proj_trans(instance->inverse, PJ_FWD, proj_coord(x, y, 0, 0));
    if (std::isfinite(lonLat.v[0]) && std::isfinite(lonLat.v[1])) {
        constexpr double kRadians = 3.14159265358979323846 / 180.0;
        const PJ_FACTORS f =
            proj_factors(instance->factors, proj_coord(lonLat.v[0] * kRadians, lonLat.v[1] * kRadians, 0, 0));
        if (proj_errno(instance->factors) == 0 && std::isfinite(f.tissot_semiminor) && f.tissot_semiminor > 0) {
            scale = f.tissot_semiminor;
        }
        proj_errno_reset(instance->factors);
    }
    proj_errno_reset(instance->inverse);
    Give(std::move(instance));
    return scale;
}

}  // namespace lomir::cli
