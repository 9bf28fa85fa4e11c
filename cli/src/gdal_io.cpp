// SPDX-License-Identifier: MIT
// Reading and writing through GDAL/OGR: every layer of IN, feature by feature, into a new dataset.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "errors.h"
#include "output.h"
#include "pipeline.h"
#include "run.h"

namespace lomir::cli {

namespace {

// Copies every layer of an open dataset into a new one, simplifying lines and polygon rings on the
// way. RunGdal drives it: for each layer it builds Settings, creates the target layer and its
// fields, then runs a pipeline from OgrSource through SimplifyBatch to OgrSink. Coordinates are
// copied out into the batch, and OgrBatch::Finish puts the kept points back into the same feature
// before it is written. A percentage keep adds an earlier ranking pass over all layers. GDAL
// failures land in a per-thread string, so callers empty it before a call and read it after, on
// the same thread.
thread_local std::string lastGdalError;
// Guards warningsShown and keeps the printed lines in step with it, since warnings can arrive from
// several threads at once.
std::mutex warningMutex;
int warningsShown = 0;
constexpr int kMostWarnings = 20;

// Failures are stored rather than printed, so that the code that made the call can put the layer
// and feature in front of them. A later failure overwrites an earlier one that was not taken.
// Debug messages match neither branch and are discarded.
void CPL_STDCALL OnGdalMessage(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure) {
        // The replacement text matters: callers read an empty string as "no failure", so a failure
        // without a message must still leave something here.
        lastGdalError = message ? message : "unknown GDAL error";
    } else if (level == CE_Warning) {
        const std::lock_guard<std::mutex> lock(warningMutex);
        if (warningsShown < kMostWarnings) {
            std::fprintf(stderr, "lomir-simplify: warning: %s\n", message);
        } else if (warningsShown == kMostWarnings) {
            // With a limit of 20, warnings 1 to 20 are printed, the 21st prints this line instead,
            // and later ones only raise the counter.
            std::fprintf(stderr, "lomir-simplify: warning: further GDAL warnings not shown\n");
        }
        ++warningsShown;
    }
}

// the points of a feature's geometry that are simplified: every line string and polygon ring
template <class Visit>
void ForEachPart(OGRGeometry* geometry, Visit&& visit) {
    // A feature may have no geometry at all; it then has no parts.
    if (!geometry) return;
    const auto polygon = [&](OGRPolygon* p) {
        // A polygon without an exterior ring yields no part. Otherwise the outer ring comes first
        // and hole r (counted from 1) is r parts after it, which RemoveDropped relies on to find a
        // ring's flags.
        for (int r = 0; r < (p->getExteriorRing() ? 1 + p->getNumInteriorRings() : 0); ++r) {
            visit(static_cast<OGRSimpleCurve*>(r == 0 ? p->getExteriorRing() : p->getInteriorRing(r - 1)),
                  r == 0 ? PartKind::kOuterRing : PartKind::kInnerRing);
        }
    };
    // Flattening strips the Z and M variants of the type, so a 3D or measured line string takes
    // the same case as a plain one.
    switch (wkbFlatten(geometry->getGeometryType())) {
        case wkbLineString:
            visit(geometry->toLineString(), PartKind::kLine);
            break;
        case wkbPolygon:
            polygon(geometry->toPolygon());
            break;
        case wkbMultiLineString:
            for (OGRLineString* line : *geometry->toMultiLineString()) visit(line, PartKind::kLine);
            break;
        case wkbMultiPolygon:
            for (OGRPolygon* p : *geometry->toMultiPolygon()) polygon(p);
            break;
        default:
            break;  // points, curves, collections, surfaces: unchanged
    }
}

// Names a feature for an error message by its FID, or by its 1-based position in the layer when it
// has none.
std::string FeatureName(const OGRFeature& feature, std::size_t number) {
    return feature.GetFID() != OGRNullFID ? "feature " + std::to_string(feature.GetFID())
                                          : "feature number " + std::to_string(number);
}

// Keeps the source features beside their coordinates: features[f] is the feature whose parts are
// featureParts[f] to featureParts[f + 1]. OgrSource must therefore push exactly one feature for
// each EndFeature.
struct OgrBatch : Batch {
    std::vector<OGRFeatureUniquePtr> features;

    // writes the kept points into the feature's own geometry and takes out the dropped rings
    void Finish(std::size_t f) override {
        // A skipped feature had its parts discarded and one without lines or rings never had any;
        // both keep their geometry as read.
        if (skipped[f] || featureParts[f] == featureParts[f + 1]) return;
        OGRGeometry* geometry = features[f]->GetGeometryRef();
        // Part numbers are not stored with the curves. They are recovered by walking the geometry
        // with the same ForEachPart that filled the batch, so p has to advance once per visit,
        // also for parts left alone.
        std::size_t p = featureParts[f];
        // Finish runs on several threads, so each has its own buffers, and they keep their
        // capacity from one feature to the next.
        thread_local std::vector<double> xs, ys, zs, ms;
        ForEachPart(geometry, [&](OGRSimpleCurve* curve, PartKind) {
            const std::size_t n = PartPoints(p), count = keptCount[p];
            // A part that kept all its points needs no rewrite, and a dropped ring is about to be
            // removed.
            if (!dropped[p] && count < n) {
                const std::size_t* k = Kept(p);
                const bool hasZ = curve->Is3D(), hasM = curve->IsMeasured();
                xs.resize(count), ys.resize(count), zs.resize(count), ms.resize(count);
                for (std::size_t i = 0; i < count; ++i) {
                    const int at = static_cast<int>(k[i]);
                    // Values are taken from the curve itself, not from the batch, because the
                    // batch holds no M and holds Z only when simplifying in three dimensions.
                    // Going through buffers keeps the curve intact until all kept points are read.
                    xs[i] = curve->getX(at);
                    ys[i] = curve->getY(at);
                    if (hasZ) zs[i] = curve->getZ(at);
                    if (hasM) ms[i] = curve->getM(at);
                }
                curve->setPoints(static_cast<int>(count), xs.data(), ys.data(), hasZ ? zs.data() : nullptr,
                                 hasM ? ms.data() : nullptr);
            }
            ++p;
        });
        // Rings may only go after the walk above; removing them earlier would shift the part
        // numbering.
        RemoveDropped(geometry, f);
    }

    // Takes the rings flagged as dropped out of the geometry. Losing the outer ring takes the
    // whole polygon with it, holes included.
    void RemoveDropped(OGRGeometry* geometry, std::size_t f) {
        const std::size_t first = featureParts[f];
        bool any = false;
        for (std::size_t p = first; p < featureParts[f + 1]; ++p) any = any || dropped[p];
        if (!any) return;
        // remove rings from the back, so that the indices in front stay valid
        const auto prune = [&](OGRPolygon* polygon, std::size_t outer) {
            if (dropped[outer]) return true;
            for (int r = polygon->getNumInteriorRings(); r >= 1; --r) {
                if (dropped[outer + static_cast<std::size_t>(r)]) polygon->removeRing(r);
            }
            return false;
        };
        switch (wkbFlatten(geometry->getGeometryType())) {
            case wkbPolygon:
                // A lone polygon cannot be removed from a parent, so it becomes an empty geometry
                // and the feature is still written with its attributes.
                if (prune(geometry->toPolygon(), first)) geometry->empty();
                break;
            case wkbMultiPolygon: {
                OGRMultiPolygon* multi = geometry->toMultiPolygon();
                // The first part of each polygon is noted before anything is removed, since the
                // ring counts it is derived from change during pruning. Polygons with 3, 0 and 1
                // rings starting at part 10 give 10, 13 and 13; the empty one is passed over
                // below.
                std::vector<std::size_t> outers;
                std::size_t p = first;
                for (OGRPolygon* polygon : *multi) {
                    outers.push_back(p);
                    p += polygon->getExteriorRing() ? 1 + static_cast<std::size_t>(polygon->getNumInteriorRings()) : 0;
                }
                // Back to front, so that removing polygon i leaves the indices still to be visited
                // unchanged.
                for (int i = multi->getNumGeometries() - 1; i >= 0; --i) {
                    OGRPolygon* polygon = multi->getGeometryRef(i);
                    if (polygon->getExteriorRing() && prune(polygon, outers[static_cast<std::size_t>(i)])) {
                        multi->removeGeometry(i);
                    }
                }
                break;
            }
            default:
                break;
        }
    }
};

// Both limits are tested before a feature is read, so a batch can exceed this one by the points of
// its last feature. The feature limit bounds batches of points or small geometries.
constexpr std::size_t kBatchPoints = 1 << 16;
constexpr const char* kBelowForced =
    "the share asked for is below that of the points always kept (the ends of every line, 4 points of every ring)";
constexpr std::size_t kBatchFeatures = 4096;

// Reads one layer from its current position; the caller resets the reading first. The layer is
// borrowed and must outlive the source.
class OgrSource : public BatchSource {
public:
    OgrSource(OGRLayer* layer, unsigned dim, const std::string& what, GIntBig total)
        : layer_(layer), dim_(dim), what_(what), total_(total) {}

    std::unique_ptr<Batch> Next() override {
        auto batch = std::make_unique<OgrBatch>();
        batch->dim = dim_;
        while (batch->features.size() < kBatchFeatures && batch->Points() < kBatchPoints) {
            // Empties the string first, so that an error found after the read belongs to this
            // read.
            TakeGdalError();
            OGRFeatureUniquePtr feature(layer_->GetNextFeature());
            const std::string error = TakeGdalError();
            // Checked before the end-of-layer test: a null feature with an error is a failed read,
            // and treating it as the end would silently cut the output short.
            if (!error.empty()) {
                throw Failure(
                    what_ + ": " +
                    (feature ? FeatureName(*feature, read_ + 1) : "after feature number " + std::to_string(read_)) +
                    ": " + error);
            }
            if (!feature) break;
            ++read_;
            bool nonFinite = false;
            ForEachPart(feature->GetGeometryRef(), [&](OGRSimpleCurve* curve, PartKind kind) {
                const std::size_t n = static_cast<std::size_t>(curve->getNumPoints());
                double* points = batch->AddPart(kind, n);
                const int stride = static_cast<int>(dim_ * sizeof(double));
                // Coordinates are interleaved, so x, y and z start one double apart and advance by
                // dim_ doubles. When three dimensions are asked of a curve without Z, z stays at
                // the 0 that AddPart filled in.
                curve->getPoints(points, stride, points + 1, stride, dim_ == 3 && curve->Is3D() ? points + 2 : nullptr,
                                 stride);
                // One NaN or infinity in any part marks the whole feature; EndFeature then
                // discards all its parts and the feature is passed on as it was.
                for (std::size_t i = 0; i < n * dim_; ++i) nonFinite = nonFinite || !std::isfinite(points[i]);
            });
            batch->EndFeature(nonFinite);
            batch->features.push_back(std::move(feature));
        }
        // Relaxed order is enough, as the number only feeds the progress display and no other data
        // depends on it.
        shared_.store(read_, std::memory_order_relaxed);
        // The loop runs at least once, so an empty batch can only mean that the layer has ended.
        if (batch->features.empty()) return nullptr;
        return batch;
    }

    double Fraction() const override {
        // A negative result means that the share is unknown.
        return total_ > 0 ? static_cast<double>(shared_.load(std::memory_order_relaxed)) / static_cast<double>(total_)
                          : -1.0;
    }

private:
    OGRLayer* layer_;
    unsigned dim_;
    std::string what_;
    GIntBig total_;
    std::size_t read_ = 0;
    std::atomic<std::size_t> shared_{0};  // read_, for Fraction on the writer's thread
};

// Writes batches into one layer of the output, inside transactions where the dataset offers them.
// The last transaction is committed by Finish, not by a destructor, so a run that throws leaves it
// uncommitted.
class OgrSink : public BatchSink {
public:
    OgrSink(GDALDataset* dataset, OGRLayer* layer, std::vector<int> fieldMap, bool preserveFid, const std::string& what)
        : dataset_(dataset), layer_(layer), fieldMap_(std::move(fieldMap)), preserveFid_(preserveFid), what_(what) {
        transactions_ = dataset_->TestCapability(ODsCTransactions) != 0;
        if (transactions_) Begin();
    }

    void Write(Batch& batch) override {
        // The cast holds because the batches come from OgrSource, which creates OgrBatch objects
        // only.
        auto& features = static_cast<OgrBatch&>(batch).features;
        OGRFeatureDefn* defn = layer_->GetLayerDefn();
        for (OGRFeatureUniquePtr& source : features) {
            OGRFeatureUniquePtr target(OGRFeature::CreateFeature(defn));
            // fieldMap_ gives the target index for each source field, with -1 for a field to leave
            // out. TRUE lets values be converted where the field types differ.
            target->SetFieldsFrom(source.get(), fieldMap_.data(), TRUE);
            if (preserveFid_) target->SetFID(source->GetFID());
            if (source->GetStyleString()) target->SetStyleString(source->GetStyleString());
            if (source->GetNativeData()) {
                target->SetNativeData(source->GetNativeData());
                target->SetNativeMediaType(source->GetNativeMediaType());
            }
            for (int g = 0; g < std::min(source->GetGeomFieldCount(), target->GetGeomFieldCount()); ++g) {
                // The geometry is moved rather than copied, so a source feature has no geometry
                // left after this.
                target->SetGeomFieldDirectly(g, source->StealGeometry(g));
            }
            TakeGdalError();
            if (layer_->CreateFeature(target.get()) != OGRERR_NONE) {
                const std::string error = TakeGdalError();
                throw Failure(what_ + ": " + FeatureName(*source, written_ + 1) + ": cannot be written" +
                              (error.empty() ? "" : ": " + error));
            }
            ++written_;
            // Commits every 100000 features, which bounds the size of a single transaction. The
            // counter restarts in Begin and runs across batches.
            if (transactions_ && ++inTransaction_ >= 100000) {
                Commit();
                Begin();
            }
        }
    }

    void Finish() {
        if (transactions_) Commit();
    }

    std::size_t Written() const { return written_; }

private:
    void Begin() {
        // If a transaction cannot be started, writing goes on without any, and Finish then has
        // nothing to commit.
        if (dataset_->StartTransaction() != OGRERR_NONE) transactions_ = false;
        inTransaction_ = 0;
    }
    void Commit() {
        if (dataset_->CommitTransaction() != OGRERR_NONE) {
            throw Failure(what_ + ": cannot be written: " + TakeGdalError());
        }
    }

    GDALDataset* dataset_;
    OGRLayer* layer_;
    std::vector<int> fieldMap_;
    bool preserveFid_;
    std::string what_;
    bool transactions_ = false;
    std::size_t inTransaction_ = 0;
    std::size_t written_ = 0;
};

// the sink of a pass that only ranks
class NoSink : public BatchSink {
public:
    void Write(Batch&) override {}
};

// Tells whether the driver's layers take a creation option, by searching the XML list it
// publishes. Both quote styles are tried, and the closing quote is part of the search so that FID
// does not match a longer name beginning with it.
bool HasCreationOption(GDALDriver* driver, const char* option) {
    const char* list = driver->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
    if (!list) return false;
    const std::string text(list);
    return text.find(std::string("name='") + option + "'") != std::string::npos ||
           text.find(std::string("name=\"") + option + "\"") != std::string::npos;
}

}  // namespace

void InstallGdalErrorHandler() { CPLSetErrorHandler(OnGdalMessage); }

// Returns this thread's last failure and clears it; empty means none since the previous call.
std::string TakeGdalError() {
    std::string error;
    error.swap(lastGdalError);
    return error;
}

// Turns the options into Settings for one layer, because units depend on that layer's spatial
// reference. errorUnit receives the name of the unit in which the errors are reported.
Settings MakeSettings(const Options& options, const OGRSpatialReference* srs, const std::string& what,
                      std::string& errorUnit) {
    Settings settings;
    settings.algorithm = options.algorithm;
    settings.dropSmall = options.dropSmall;
    settings.preserveTopology = options.preserveTopology;
    if (options.keep && options.keep->share) {
        settings.byLevel = true;  // the level itself comes from a first pass over the file
    } else if (options.keep) {
        settings.byCount = true;
        settings.keepCount = options.keep->count;
    }
    Parameters& p = settings.parameters;
    if (options.lookAhead) p.lookAhead = *options.lookAhead;
    if (options.repeat) p.repeat = *options.repeat;
    if (options.n) p.n = *options.n;

    const bool geographic = srs && srs->IsGeographic();
    const bool projected = srs && srs->IsProjected();
    if (geographic) {
        const char* name = nullptr;
        srs->GetAngularUnits(&name);
        errorUnit = name && std::string(name) == "degree" ? "degrees" : (name ? name : "degrees");
    } else if (projected) {
        const char* name = nullptr;
        srs->GetLinearUnits(&name);
        errorUnit = name && std::string(name) == "metre" ? "m" : (name ? name : "data units");
    } else {
        errorUnit = "data units";
    }

    if (options.UsesMetres()) {
        if (!geographic && !projected) {
            throw Failure(what +
                          ": has no spatial reference, so a distance in metres cannot be applied; give it in "
                          "the data's units, without a unit");
        }
        if (options.dimensions == 3 && geographic) {
            // z is taken as metres, the same as the plane the part is put on
        }
    }
    double scale = 1.0;  // data units per metre, on a projected reference
    // GetLinearUnits gives metres per unit, so the inverse is needed: with feet of 0.3048 m the
    // scale is about 3.281, and a tolerance of 10 m becomes about 32.81 units.
    if (projected) scale = 1.0 / srs->GetLinearUnits();
    const auto distance = [&](const std::optional<Distance>& d) {
        if (!d) return 0.0;
        if (!d->metres) return d->value;
        // On longitude/latitude the value stays in metres, as the coordinates are brought to a
        // plane in metres instead.
        return geographic ? d->value : d->value * scale;
    };
    if (geographic && options.UsesMetres()) {
        // every distance of the run must then be in metres, since the coordinates are
        for (const auto* d : {&options.tolerance, &options.minTolerance, &options.maxTolerance}) {
            if (*d && !(*d)->metres) {
                throw Failure(what + ": on longitude/latitude, give every distance in metres or none (mixed units)");
            }
        }
        settings.ground.on = true;
        errorUnit = "m";
        settings.ground.semiMajor = srs->GetSemiMajor();
        const double inverseFlattening = srs->GetInvFlattening();
        // An inverse flattening of 0 denotes a sphere, giving f = 0 and no eccentricity. For
        // 298.257223563, f is about 0.0033528 and f * (2 - f) about 0.0066944.
        const double f = inverseFlattening > 0 ? 1.0 / inverseFlattening : 0.0;
        settings.ground.eccentricity2 = f * (2.0 - f);
        settings.ground.radiansPerUnit = srs->GetAngularUnits();
        // which data axis is the latitude
        const std::vector<int> mapping = srs->GetDataAxisToSRSAxisMapping();
        OGRAxisOrientation orientation = OAO_Other;
        // The mapping is 1-based and negative for a reversed axis, hence abs and - 1. A mapping of
        // 2,1 on a latitude-first reference looks at axis 1, which points east, so the latitude is
        // coordinate 1; a mapping of 1,2 finds north and gives 0.
        srs->GetAxis(nullptr, mapping.empty() ? 0 : std::abs(mapping[0]) - 1, &orientation);
        settings.ground.latitudeAxis = (orientation == OAO_North || orientation == OAO_South) ? 0 : 1;
    }
    p.tolerance = distance(options.tolerance);
    p.minTolerance = distance(options.minTolerance);
    p.maxTolerance = distance(options.maxTolerance);
    return settings;
}

// The dataset is created at `path`, while messages name options.out, the output the user asked
// for.
void RunGdal(const Options& options, GDALDataset& in, const std::string& inDriver, const std::string& outDriverName,
             const std::string& path, RunReport& report, Progress& progress) {
    // WKT (CSV and the like) with every digit a double needs, and no rounding of its last ones
    // (unless the user asked for other settings)
    if (!CPLGetConfigOption("OGR_WKT_PRECISION", nullptr)) CPLSetConfigOption("OGR_WKT_PRECISION", "17");
    if (!CPLGetConfigOption("OGR_WKT_ROUND", nullptr)) CPLSetConfigOption("OGR_WKT_ROUND", "FALSE");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(outDriverName.c_str());
    TakeGdalError();
    GDALDatasetUniquePtr out(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!out) throw Failure(options.out + ": cannot be created: " + TakeGdalError());

    GIntBig total = 0;
    for (OGRLayer* layer : in.GetLayers()) {
        const GIntBig count = layer->GetFeatureCount(FALSE);
        // An unforced count may be negative for "unknown". One such layer makes the total -1 for
        // good, and progress then reports no share.
        total = (count < 0 || total < 0) ? -1 : total + count;
    }
    std::size_t done = 0;
    const bool preserveFid = HasCreationOption(driver, "FID");
    // These GPX layers repeat, as points, the vertices of the routes and tracks that have layers
    // of their own. Both passes leave them out.
    const auto pointView = [&](const std::string& name) {
        return inDriver == "GPX" && (name == "route_points" || name == "track_points");
    };

    // --keep P%: every point of every layer ranked first, for the one level that keeps P% of them
    float level = 0.0f;
    if (options.keep && options.keep->share) {
        // Shared by all layers, so that one threshold applies to the whole file and a layer may
        // keep more or less than P% of its own points.
        std::vector<float> levels;
        for (OGRLayer* source : in.GetLayers()) {
            if (pointView(source->GetName())) continue;
            const std::string what = options.in + ": layer " + source->GetName();
            std::string unit;
            const Settings settings = MakeSettings(options, source->GetSpatialRef(), what, unit);
            source->ResetReading();
            OgrSource reader(source, options.dimensions, what, total);
            NoSink nowhere;
            RunPipeline(
                reader, [&](Batch& batch) { RankBatch(batch, settings, options.threads, levels); }, nowhere,
                [&](const Batch& batch) {
                    done += batch.Features();
                    // Ranking fills the first half of the progress bar and simplifying the second.
                    progress.Update(total > 0 ? 0.5 * static_cast<double>(done) / static_cast<double>(total) : -1.0,
                                    done);
                });
        }
        level = LevelKeeping(levels, options.keep->percent);
        // An infinite level is not an error: the run continues and the report explains why more
        // was kept than asked.
        if (std::isinf(level)) report.notes.push_back(kBelowForced);
        done = 0;
    }

    for (OGRLayer* source : in.GetLayers()) {
        const std::string name = source->GetName();
        const std::string what = options.in + ": layer " + name;
        if (pointView(name)) {
            report.notes.push_back("layer " + name + " not copied: GPX's point view of the " +
                                   (name == "route_points" ? "routes" : "tracks") + ", which are written simplified");
            continue;
        }
        OGRFeatureDefn* defn = source->GetLayerDefn();
        const OGRSpatialReference* srs = source->GetSpatialRef();
        std::string errorUnit;
        Settings settings = MakeSettings(options, srs, what, errorUnit);
        settings.level = level;
        // Once two layers disagree the text stays "mixed units", since no layer's own unit equals
        // it.
        if (report.errorUnit.empty() || report.errorUnit == errorUnit)
            report.errorUnit = errorUnit;
        else
            report.errorUnit = "mixed units";

        CPLStringList layerOptions;
        // The FID column keeps its name only where the source has a named one; an empty name means
        // there is none.
        if (preserveFid && source->GetFIDColumn() && *source->GetFIDColumn()) {
            layerOptions.SetNameValue("FID", source->GetFIDColumn());
        }
        if (source->GetGeometryColumn() && *source->GetGeometryColumn() && HasCreationOption(driver, "GEOMETRY_NAME")) {
            layerOptions.SetNameValue("GEOMETRY_NAME", source->GetGeometryColumn());
        }
        if (outDriverName == "CSV" && source->GetGeomType() != wkbNone) {
            layerOptions.SetNameValue("GEOMETRY", "AS_WKT");
        }
        // coordinates as text: 17 significant digits bring every double back; GDAL's default
        // rounds to 15 decimals
        if (outDriverName == "GeoJSON" || outDriverName == "GeoJSONSeq") {
            layerOptions.SetNameValue("SIGNIFICANT_FIGURES", "17");
        }
        OGRSpatialReference* targetSrs = srs ? srs->Clone() : nullptr;
        TakeGdalError();
        OGRLayer* target = out->CreateLayer(name.c_str(), targetSrs, source->GetGeomType(), layerOptions.List());
        // Gives up this function's own reference to the clone, before the check below so that the
        // failure path releases it too.
        if (targetSrs) targetSrs->Release();
        if (!target) throw Failure(options.out + ": layer " + name + " cannot be created: " + TakeGdalError());
        // Starts at 1 because CreateLayer has already made the first geometry column.
        for (int g = 1; g < defn->GetGeomFieldCount(); ++g) {
            OGRGeomFieldDefn field(defn->GetGeomFieldDefn(g));
            if (target->CreateGeomField(&field) != OGRERR_NONE) {
                throw Failure(options.out + ": layer " + name + " cannot hold its geometry column " +
                              field.GetNameRef() + " (" + outDriverName + " writes one per layer)");
            }
        }
        std::vector<int> fieldMap(static_cast<std::size_t>(defn->GetFieldCount()), -1);
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            const int before = target->GetLayerDefn()->GetFieldCount();
            if (target->CreateField(defn->GetFieldDefn(i), TRUE) != OGRERR_NONE) {
                throw Failure(options.out + ": layer " + name + ": field " + defn->GetFieldDefn(i)->GetNameRef() +
                              " cannot be created: " + TakeGdalError());
            }
            // a new field, perhaps with a laundered name, or one the layer had already (GPX's own)
            fieldMap[static_cast<std::size_t>(i)] =
                target->GetLayerDefn()->GetFieldCount() > before
                    ? before
                    : target->GetLayerDefn()->GetFieldIndex(defn->GetFieldDefn(i)->GetNameRef());
        }

        // Needed after a ranking pass, which leaves the layer read to its end.
        source->ResetReading();
        OgrSource reader(source, options.dimensions, what, total);
        // Constructed once the layer's fields exist, as its constructor opens the first
        // transaction.
        OgrSink writer(out.get(), target, std::move(fieldMap), preserveFid, options.out + ": layer " + name);
        RunPipeline(
            reader, [&](Batch& batch) { SimplifyBatch(batch, settings, options.threads); }, writer,
            [&](const Batch& batch) { report.tally.Add(batch); },
            [&](const Batch& batch) {
                done += batch.Features();
                const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : -1.0;
                // With 50 of 200 features done the share is 0.25, shown as 0.625 after a ranking
                // pass and as 0.25 without one.
                progress.Update(options.keep && options.keep->share && share >= 0 ? 0.5 + 0.5 * share : share, done);
            });
        writer.Finish();
    }
    progress.Finishing(outDriverName == "GPKG" ? "building the spatial index of OUT" : "closing OUT");
    TakeGdalError();
    // Closed by hand rather than by the smart pointer, because closing flushes what is still
    // buffered and can fail; the error is then picked up below instead of being lost in a
    // destructor.
    GDALClose(GDALDataset::ToHandle(out.release()));
    if (const std::string error = TakeGdalError(); !error.empty()) {
        throw Failure(options.out + ": cannot be written: " + error);
    }
}

}  // namespace lomir::cli
