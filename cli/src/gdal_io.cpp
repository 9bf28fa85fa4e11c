// SPDX-License-Identifier: MIT
// Reading and writing through GDAL/OGR: every layer of IN, feature by feature, into a new dataset.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "errors.h"
#include "ground.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"
#include "run.h"

namespace lomir::cli {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holding a UTF-8 byte can have.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// OnGdalMessage stores the text here and TakeGdalError empties it. Being thread_local, a message
// raised on one thread is visible to that thread alone, so a GDAL call and the TakeGdalError that
// asks about it must run on the same thread.
thread_local std::string lastGdalError;
// Guards warningsShown and keeps the printed lines in step with it, since GDAL may call the
// handler from several threads at once. Failures don't need the lock, as they go to a thread_local
// string.
std::mutex warningMutex;
int warningsShown = 0;
constexpr int kMostWarnings = 20;

// Failures are stored instead of printed, so that the caller can put them into the message of a
// Failure; a later one overwrites an earlier one. Warnings go straight to standard error, and
// levels below a warning are ignored.
void CPL_STDCALL OnGdalMessage(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure) {
        lastGdalError = message ? message : "unknown GDAL error";
    } else if (level == CE_Warning) {
        const std::lock_guard<std::mutex> lock(warningMutex);
        if (!WarningsOn()) return;
        // The count runs on past the limit, which makes the closing notice appear once: warnings 1
        // to 20 are printed, the 21st prints the notice in its place, and from the 22nd on nothing
        // is shown.
        if (warningsShown < kMostWarnings) {
            std::fprintf(stderr, "lomir-simplify: warning: %s\n", message);
        } else if (warningsShown == kMostWarnings) {
            std::fprintf(stderr, "lomir-simplify: warning: further GDAL warnings not shown\n");
        }
        ++warningsShown;
    }
}

// the points of a feature's geometry that are simplified: every line string and polygon ring
template <class Visit>
void ForEachPart(OGRGeometry* geometry, Visit&& visit) {
    // The order of the visits is a contract. OgrSource::Next adds parts to the batch in this
    // order, and OgrBatch::Finish and RemoveDropped find a part again by counting in the same
    // order. A change here, or to the types visited, must be matched there and in
    // HasOtherGeometry.
    if (!geometry) return;
    const auto polygon = [&](OGRPolygon* p) {
        // A polygon without an exterior ring yields no visits. Otherwise the outer ring comes
        // first and the holes follow: a polygon with two holes gives three parts, the outer ring
        // at offset 0 and the holes at offsets 1 and 2.
        for (int r = 0; r < (p->getExteriorRing() ? 1 + p->getNumInteriorRings() : 0); ++r) {
            visit(static_cast<OGRSimpleCurve*>(r == 0 ? p->getExteriorRing() : p->getInteriorRing(r - 1)),
                  r == 0 ? PartKind::kOuterRing : PartKind::kInnerRing);
        }
    };
    // wkbFlatten strips the Z and M variants from the type, so that a LineString ZM is handled by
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

// Falls back to the running number when the feature has no id, so an error message can still point
// at it. The callers pass a number that counts from 1.
std::string FeatureName(const OGRFeature& feature, std::size_t number) {
    return feature.GetFID() != OGRNullFID ? "feature " + std::to_string(feature.GetFID())
                                          : "feature number " + std::to_string(number);
}

// A batch that also owns the OGR features its parts came from. features[f] belongs to the same f
// as featureParts and skipped, so a feature must be pushed exactly when EndFeature is called for
// it.
struct OgrBatch : Batch {
    std::vector<OGRFeatureUniquePtr> features;

    // writes the kept points into the feature's own geometry and takes out the dropped rings
    void Finish(std::size_t f) override {
        // A skipped feature keeps its geometry as read, and so does one without parts, such as a
        // point.
        if (skipped[f] || featureParts[f] == featureParts[f + 1]) return;
        OGRGeometry* geometry = features[f]->GetGeometryRef();
        std::size_t p = featureParts[f];
        // The buffers outlive the call so that their memory is reused from one feature to the
        // next, and being thread_local they aren't shared when features are finished on several
        // threads.
        thread_local std::vector<double> xs, ys, zs, ms;
        ForEachPart(geometry, [&](OGRSimpleCurve* curve, PartKind) {
            const std::size_t n = PartPoints(p), count = keptCount[p];
            // A part that lost no points needs no rewriting, and the points of a dropped one don't
            // matter.
            if (!dropped[p] && count < n) {
                // These are indices into the original curve, so the points are gathered in the
                // buffers first and written back in one step. Kept indices 0, 4 and 9 of a
                // ten-point line become its points 0, 1 and 2. Z and M are fetched from the curve
                // itself, so M survives although the batch doesn't carry it.
                const std::size_t* k = Kept(p);
                const bool hasZ = curve->Is3D(), hasM = curve->IsMeasured();
                xs.resize(count), ys.resize(count), zs.resize(count), ms.resize(count);
                for (std::size_t i = 0; i < count; ++i) {
                    const int at = static_cast<int>(k[i]);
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
        // Must come after the loop: p counts the rings as they were read, and removing one earlier
        // would shift the numbers of those behind it.
        RemoveDropped(geometry, f);
    }

    void RemoveDropped(OGRGeometry* geometry, std::size_t f) {
        const std::size_t first = featureParts[f];
        bool any = false;
        for (std::size_t p = first; p < featureParts[f + 1]; ++p) any = any || dropped[p];
        // Leaves early in the common case, before any ring is counted or touched.
        if (!any) return;
        // remove rings from the back, so that the indices in front stay valid
        const auto prune = [&](OGRPolygon* polygon, std::size_t outer) {
            // The holes can't stay without their outer ring, so a true result tells the caller to
            // take away the whole polygon, whatever the flags of its holes say.
            if (dropped[outer]) return true;
            // OGR numbers the exterior ring 0 and the holes from 1, which matches the part
            // offsets: hole r is part outer + r. With holes 1 and 3 dropped, 3 is removed first
            // and 1 still means the same ring.
            for (int r = polygon->getNumInteriorRings(); r >= 1; --r) {
                if (dropped[outer + static_cast<std::size_t>(r)]) polygon->removeRing(r);
            }
            return false;
        };
        switch (wkbFlatten(geometry->getGeometryType())) {
            case wkbPolygon:
                // The feature itself stays, with an empty polygon and its attributes.
                if (prune(geometry->toPolygon(), first)) geometry->empty();
                break;
            case wkbMultiPolygon: {
                OGRMultiPolygon* multi = geometry->toMultiPolygon();
                // The first part number of each polygon is worked out before anything is removed,
                // as the ring counts it rests on change during the pruning. With first = 5, a
                // polygon with one hole followed by a plain one gives 5 and 7.
                std::vector<std::size_t> outers;
                std::size_t p = first;
                for (OGRPolygon* polygon : *multi) {
                    outers.push_back(p);
                    p += polygon->getExteriorRing() ? 1 + static_cast<std::size_t>(polygon->getNumInteriorRings()) : 0;
                }
                // Going from the last polygon to the first keeps both the indices in the
                // collection and their entries in outers valid after a removal. A polygon without
                // an exterior ring has no part of its own, so its entry must not be used to look
                // up a flag.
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

// A threshold and not a limit: OgrSource::Next checks it before reading a feature, so a batch can
// pass 65536 points by the size of its last feature, and a feature of a million points still fits
// into one batch.
constexpr std::size_t kBatchPoints = 1 << 16;
constexpr const char* kBelowForced =
    "the share asked for is below that of the points always kept (the ends of every line, 4 points of every ring)";
// Bounds a batch whose features add few or no points, such as those of a point layer, where the
// point threshold alone would let the batch take in the whole layer.
constexpr std::size_t kBatchFeatures = 4096;

// whether a geometry has something besides the lines and rings ForEachPart visits
bool HasOtherGeometry(const OGRGeometry* geometry) {
    if (!geometry || geometry->IsEmpty()) return false;
    switch (wkbFlatten(geometry->getGeometryType())) {
        case wkbLineString:
        case wkbPolygon:
        case wkbMultiLineString:
        case wkbMultiPolygon:
            return false;
        default:
            return true;
    }
}

// Reads a layer from its current position, so the caller must call ResetReading first. The layer
// and the transformation are borrowed and have to outlive the source.
class OgrSource : public BatchSource {
public:
    /// `keep` (when set) passes over the features it refuses; `transform` (when set) reprojects
    OgrSource(OGRLayer* layer, unsigned dim, const std::string& what, GIntBig total,
              std::function<bool(const OGRFeature&)> keep = {}, OGRCoordinateTransformation* transform = nullptr)
        : layer_(layer), dim_(dim), what_(what), total_(total), keep_(std::move(keep)), transform_(transform) {}

    std::unique_ptr<Batch> Next() override {
        auto batch = std::make_unique<OgrBatch>();
        batch->dim = dim_;
        // Refused features don't count towards either threshold, so the loop goes on past them. A
        // batch that comes back therefore holds at least one feature, even when thousands before
        // it were refused.
        while (batch->features.size() < kBatchFeatures && batch->Points() < kBatchPoints) {
            // Discards what an earlier call left behind, so that an error found after the read
            // belongs to this read.
            TakeGdalError();
            OGRFeatureUniquePtr feature(layer_->GetNextFeature());
            // A null feature means both the end of the layer and a failed read; the stored error
            // tells them apart. It is checked even when a feature came back, so that one read with
            // an error isn't written as if it were whole.
            const std::string error = TakeGdalError();
            if (!error.empty()) {
                throw Failure(
                    what_ + ": " +
                    (feature ? FeatureName(*feature, read_ + 1) : "after feature number " + std::to_string(read_)) +
                    ": " + error);
            }
            if (!feature) break;
            ++read_;
            // Runs before the reprojection, so no work is spent on a refused feature. The feature
            // has been counted in read_ already, which keeps the progress moving.
            if (keep_ && !keep_(*feature)) {
                ++passedOver_;
                continue;
            }
            if (transform_) {
                // The columns beyond the first are not simplified, but they are written with the
                // same spatial reference in mind, so they are reprojected too. An empty geometry
                // has nothing to transform and is passed over.
                for (int g = 0; g < feature->GetGeomFieldCount(); ++g) {
                    OGRGeometry* geometry = feature->GetGeomFieldRef(g);
                    if (geometry && !geometry->IsEmpty() && geometry->transform(transform_) != OGRERR_NONE) {
                        const std::string reason = TakeGdalError();
                        throw Failure(what_ + ": " + FeatureName(*feature, read_) + ": cannot be reprojected" +
                                      (reason.empty() ? "" : ": " + reason));
                    }
                }
            }
            bool nonFinite = false;
            // Parts are taken from the first geometry column, after the reprojection, so that
            // distances are measured in the target's coordinates.
            OGRGeometry* geometry = feature->GetGeometryRef();
            ForEachPart(geometry, [&](OGRSimpleCurve* curve, PartKind kind) {
                const std::size_t n = static_cast<std::size_t>(curve->getNumPoints());
                double* points = batch->AddPart(kind, n);
                // OGR's strides are in bytes. With three dimensions a stride of 24 makes getPoints
                // write x, y and z interleaved, the layout the batch uses; with two it is 16 and z
                // isn't requested.
                const int stride = static_cast<int>(dim_ * sizeof(double));
                curve->getPoints(points, stride, points + 1, stride, dim_ == 3 && curve->Is3D() ? points + 2 : nullptr,
                                 stride);
                // One NaN or infinite coordinate marks the entire feature, since the flag is
                // gathered over its parts and handed to EndFeature once.
                for (std::size_t i = 0; i < n * dim_; ++i) nonFinite = nonFinite || !std::isfinite(points[i]);
            });
            batch->EndFeature(nonFinite, HasOtherGeometry(geometry));
            batch->features.push_back(std::move(feature));
        }
        // Published once per batch instead of per feature. Relaxed order is enough, because the
        // number feeds the progress display and no other data is read on the strength of it.
        shared_.store(read_, std::memory_order_relaxed);
        // A null batch tells the pipeline that the layer is finished.
        if (batch->features.empty()) return nullptr;
        return batch;
    }

    double Fraction() const override {
        // A negative result stands for an unknown share, which is what a layer without a quick
        // feature count leads to.
        return total_ > 0 ? static_cast<double>(shared_.load(std::memory_order_relaxed)) / static_cast<double>(total_)
                          : -1.0;
    }

    /// The features `keep` refused.
    std::size_t PassedOver() const { return passedOver_; }

private:
    OGRLayer* layer_;
    unsigned dim_;
    std::string what_;
    GIntBig total_;
    std::function<bool(const OGRFeature&)> keep_;
    OGRCoordinateTransformation* transform_;
    std::size_t read_ = 0, passedOver_ = 0;
    std::atomic<std::size_t> shared_{0};  // read_, for Fraction on the writer's thread
};

// a double in the shortest text that reads back as the same double
std::string Shortest(double value) {
    // The longest shortest form of a double has 24 characters, as in -1.7976931348623157e+308, so
    // 32 are enough and the error code needs no check. std::to_chars writes no terminating zero,
    // hence the string built from two pointers.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// `text` with every number in it rewritten in its shortest form (GDAL's WKT and GPX writers
// write 17 significant digits, which read back exactly but show 46.100000000000001 for 46.1)
std::string ShortestNumbers(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        // A sign or a point starts a number only when a digit or a further point follows, so a
        // lone hyphen or full stop in the text is copied as it is.
        const bool starts =
            (c >= '0' && c <= '9') || ((c == '-' || c == '.') && at + 1 < text.size() &&
                                       ((text[at + 1] >= '0' && text[at + 1] <= '9') || text[at + 1] == '.'));
        // Digits that continue a word or a number are left alone; without this the 2 of a name
        // such as A2 would be parsed by itself.
        const bool inWord = at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
        if (!starts || inWord) {
            out += c;
            ++at;
            continue;
        }
        double value = 0.0;
        // std::from_chars takes the longest number it finds, exponent included, and ignores the
        // locale. "46.100000000000001 7" yields 46.1 and stops at the blank, so the loop resumes
        // there and the separator is copied as a plain character.
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        const std::size_t length = static_cast<std::size_t>(end - (text.data() + at));
        // On a failed parse one character is copied and the scan moves on by one, so the loop
        // makes progress whatever the text holds.
        if (error != std::errc() || length == 0) {
            out += c;
            ++at;
            continue;
        }
        out += std::isfinite(value) ? Shortest(value) : text.substr(at, length);
        at += length;
    }
    return out;
}

// the geometry as WKT (ISO: LINESTRING Z ...) with every coordinate in its shortest exact form
std::string ShortestWkt(const OGRGeometry& geometry) {
    OGRWktOptions options;
    options.variant = wkbVariantIso;
    options.precision = 17;
    options.round = false;
    options.format = OGRWktFormat::G;
    OGRErr error = OGRERR_NONE;
    return ShortestNumbers(geometry.exportToWkt(options, &error));
}

}  // namespace

// Copies the file at `path` to `result` line by line and shortens the coordinates on the way. Only
// the text between known markers is touched, so that digits in names, times and extensions stay as
// written.
void RewriteGpxNumbers(const std::string& path, const std::string& result) {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(result, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw Failure(result + ": cannot be written: " + std::strerror(errno));
    // the coordinates: a point's lat and lon, the bounds' four, and its elevation
    static const std::pair<const char*, char> kNumbers[] = {
        {" lat=\"", '"'},    {" lon=\"", '"'},    {" minlat=\"", '"'}, {" minlon=\"", '"'},
        {" maxlat=\"", '"'}, {" maxlon=\"", '"'}, {"<ele>", '<'}};
    for (std::string line; std::getline(in, line);) {
        // A quick test that spares other lines the search below. It has no leading blank, so it
        // also lets through the lines that hold minlat, maxlat, minlon or maxlon.
        if (line.find("lat=\"") != std::string::npos || line.find("lon=\"") != std::string::npos ||
            line.find("<ele>") != std::string::npos) {
            std::string rewritten;
            std::size_t at = 0;
            while (at < line.size()) {
                std::size_t best = std::string::npos, bestLength = 0;
                char close = '"';
                // Finds the marker nearest to `at`, whichever it is, so that several values on a
                // line are handled from left to right. The blank in front of lat and lon keeps
                // them from matching inside minlat or maxlon.
                for (const auto& [open, end] : kNumbers) {
                    const std::size_t found = line.find(open, at);
                    if (found < best) best = found, bestLength = std::strlen(open), close = end;
                }
                if (best == std::string::npos) break;
                const std::size_t valueBegin = best + bestLength, valueEnd = line.find(close, valueBegin);
                // The value isn't closed on this line, so the rest of the line is copied unchanged
                // after the loop.
                if (valueEnd == std::string::npos) break;
                double value = 0.0;
                const auto [end, error] = std::from_chars(line.data() + valueBegin, line.data() + valueEnd, value);
                rewritten.append(line, at, valueBegin - at);
                // The number must fill the whole space up to the closing character. A value with
                // blanks or other text around it is copied as it stands: 46.100000000000001
                // becomes 46.1, while "46.1 " is kept.
                if (error == std::errc() && end == line.data() + valueEnd && std::isfinite(value)) {
                    rewritten += Shortest(value);
                } else {
                    rewritten.append(line, valueBegin, valueEnd - valueBegin);
                }
                // Resumes at the closing character, not behind it, so that it is copied with the
                // next stretch or with the rest of the line.
                at = valueEnd;
            }
            rewritten.append(line, at, std::string::npos);
            line.swap(rewritten);
        }
        out << line;
        // std::getline sets eof when the last line lacks a newline, so the copy ends with a
        // newline exactly when the source does.
        if (!in.eof()) out << '\n';
    }
    // Closing flushes the buffer; a full disk may show up only here, so the stream is tested
    // afterwards.
    out.close();
    if (!out || in.bad()) throw Failure(result + ": cannot be written: " + std::strerror(errno));
}

namespace {

/// How a layer's features are written besides their attributes and geometry.
struct WriteRules {
    bool preserveFid = false;
    int wktField = -1;  ///< the field that takes the geometry as shortest WKT (CSV), or -1
    /// fills what the output needs besides the copied fields (a GPX point's track name)
    std::function<void(const OGRFeature& source, OGRFeature& target)> decorate;
};

// Writes the features of finished batches into one layer. Finish must be called after the last
// batch, or the transaction that is still open is not committed here. Dataset and layer are
// borrowed, and both are null when nothing is to be written.
class OgrSink : public BatchSink {
public:
    OgrSink(GDALDataset* dataset, OGRLayer* layer, std::vector<int> fieldMap, WriteRules rules, const std::string& what)
        : dataset_(dataset), layer_(layer), fieldMap_(std::move(fieldMap)), rules_(std::move(rules)), what_(what) {
        transactions_ = dataset_ && dataset_->TestCapability(ODsCTransactions) != 0;
        if (transactions_) Begin();
    }

    void Write(Batch& batch) override {
        auto& features = static_cast<OgrBatch&>(batch).features;
        // The same holds for a GPX lines layer that is written through its point view: its batches
        // pass through the pipeline for the record of kept vertices, and nothing is stored from
        // them.
        if (!layer_) return;  // --dry-run
        OGRFeatureDefn* defn = layer_->GetLayerDefn();
        for (OGRFeatureUniquePtr& source : features) {
            OGRFeatureUniquePtr target(OGRFeature::CreateFeature(defn));
            // fieldMap_ gives the target index for each source field, and -1 leaves the field out.
            // With the map {1, -1, 0} the first field goes to place 1, the second is lost and the
            // third goes to place 0.
            target->SetFieldsFrom(source.get(), fieldMap_.data(), TRUE);
            if (rules_.preserveFid) target->SetFID(source->GetFID());
            if (source->GetStyleString()) target->SetStyleString(source->GetStyleString());
            if (source->GetNativeData()) {
                target->SetNativeData(source->GetNativeData());
                target->SetNativeMediaType(source->GetNativeMediaType());
            }
            if (rules_.decorate) rules_.decorate(*source, *target);
            // The WKT column takes the place of a geometry column, since RunGdal creates the layer
            // without one in this case. A feature without geometry leaves the field unset.
            if (rules_.wktField >= 0) {
                const OGRGeometry* geometry = source->GetGeometryRef();
                if (geometry) target->SetField(rules_.wktField, ShortestWkt(*geometry).c_str());
            } else {
                // The geometry changes owner instead of being copied, so the source feature has
                // none afterwards. The smaller of the two counts applies, as the target may have
                // fewer geometry columns.
                for (int g = 0; g < std::min(source->GetGeomFieldCount(), target->GetGeomFieldCount()); ++g) {
                    target->SetGeomFieldDirectly(g, source->StealGeometry(g));
                }
            }
            TakeGdalError();
            if (layer_->CreateFeature(target.get()) != OGRERR_NONE) {
                // Kept from the first attempt, because that reason is the one to report when the
                // second attempt fails as well.
                std::string error = TakeGdalError();
                // an id that came before (GeoJSON allows that, a GeoPackage's key does not): a
                // new one, as ogr2ogr gives
                bool renumbered = false;
                // Without an id of its own the refusal can't come from a repeated id, so there is
                // no second attempt. Clearing the id lets the driver choose a free one.
                if (rules_.preserveFid && target->GetFID() != OGRNullFID) {
                    target->SetFID(OGRNullFID);
                    renumbered = layer_->CreateFeature(target.get()) == OGRERR_NONE;
                    if (!renumbered) TakeGdalError();
                }
                if (!renumbered) {
                    throw Failure(what_ + ": " + FeatureName(*source, written_ + 1) + ": cannot be written" +
                                  (error.empty() ? "" : ": " + error));
                }
                // The first repeated id is named in a warning, and the later ones are merely
                // counted; Finish gives the total if there was more than one.
                if (renumbered_++ == 0) {
                    Warn(what_ + ": feature id " + std::to_string(source->GetFID()) +
                         " comes more than once; a repeated id is given a new one");
                }
            }
            ++written_;
            // Groups the writes, since a transaction per feature would be slow in a database
            // format, while an endless one would grow without bound.
            if (transactions_ && ++inTransaction_ >= 100000) {
                Commit();
                Begin();
            }
        }
    }

    void Finish() {
        if (transactions_) Commit();
        if (renumbered_ > 1) Warn(what_ + ": " + Grouped(renumbered_) + " features given new ids");
    }

    std::size_t Written() const { return written_; }

private:
    void Begin() {
        // When the dataset refuses a transaction, the sink goes on without them, and neither Write
        // nor Finish tries to commit.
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
    WriteRules rules_;
    std::string what_;
    bool transactions_ = false;
    std::size_t inTransaction_ = 0;
    std::size_t written_ = 0;
    std::size_t renumbered_ = 0;
};

// the sink of a pass that only ranks
class NoSink : public BatchSink {
public:
    void Write(Batch&) override {}
};

// Searches the driver's XML list of layer options as text. The quotes around the name are part of
// the search, so FID doesn't match a longer name that contains it, and both quote styles are
// tried.
bool HasCreationOption(GDALDriver* driver, const char* option) {
    const char* list = driver->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
    if (!list) return false;
    const std::string text(list);
    return text.find(std::string("name='") + option + "'") != std::string::npos ||
           text.find(std::string("name=\"") + option + "\"") != std::string::npos;
}

}  // namespace

void InstallGdalErrorHandler() { CPLSetErrorHandler(OnGdalMessage); }

// Returns the stored message and clears it in one step. Calling it just for the clearing, with the
// result ignored, is how the code drops an error it expects or has dealt with.
std::string TakeGdalError() {
    std::string error;
    error.swap(lastGdalError);
    return error;
}

// `srs` must be the reference of the coordinates as they will be simplified, so with -t_srs it is
// the target's. It may be null, which is accepted as long as no distance is given in metres.
// `errorUnit` receives the unit in which the errors are reported.
Settings MakeSettings(const Options& options, const OGRSpatialReference* srs, const std::string& what,
                      std::string& errorUnit) {
    Settings settings;
    settings.algorithm = options.algorithm;
    settings.dropSmall = options.dropSmall;
    settings.preserveTopology = options.preserveTopology;
    if (options.keep && options.keep->share) {
        // A share can't be turned into a count per line without distorting the result, so it is
        // served by one level for the entire run; RunGdal fills that in later. A plain count
        // applies directly.
        settings.byLevel = true;  // the level itself comes from a first pass over the file
    } else if (options.keep) {
        settings.byCount = true;
        settings.keepCount = options.keep->count;
    }
    Parameters& p = settings.parameters;
    // Options that were not given leave the defaults of Parameters in place.
    if (options.lookAhead) p.lookAhead = *options.lookAhead;
    if (options.repeat) p.repeat = *options.repeat;
    if (options.n) p.n = *options.n;

    const bool geographic = srs && srs->IsGeographic();
    const bool projected = srs && (srs->IsProjected() || srs->IsGeocentric());
    if (geographic) {
        const char* name = nullptr;
        srs->GetAngularUnits(&name);
        // GDAL's unit names are turned into the forms used in the report: "degree" becomes
        // "degrees" and "metre" becomes "m", while another name, such as a foot, is shown as GDAL
        // spells it.
        errorUnit = name && std::string(name) == "degree" ? "degrees" : (name ? name : "degrees");
    } else if (projected) {
        const char* name = nullptr;
        srs->GetLinearUnits(&name);
        errorUnit = name && std::string(name) == "metre" ? "m" : (name ? name : "data units");
    } else {
        errorUnit = "data units";
    }

    if (options.UsesMetres()) {
        if (!srs) {
            throw Failure(what +
                          ": has no spatial reference, so a distance in metres cannot be applied; give it in "
                          "the data's units, without a unit");
        }
        if (!geographic && !projected) {
            throw Failure(what + ": its spatial reference (" + (srs->GetName() ? srs->GetName() : "unnamed") +
                          ") has no linear unit GDAL knows the length of on the ground, so a distance in metres "
                          "cannot be applied; give it in the data's units, without a unit");
        }
        // every distance of the run must then be in metres, since the coordinates are
        for (const auto* d : {&options.tolerance, &options.minTolerance, &options.maxTolerance}) {
            if (*d && !(*d)->metres) {
                throw Failure(what + ": give every distance in metres or none (mixed units)");
            }
        }
        // Replaces the unit chosen above: the coordinates may be degrees, but the errors are now
        // measured on the ground.
        settings.ground.on = true;
        errorUnit = "m";
    }
    const auto distance = [&](const std::optional<Distance>& d) { return d ? d->value : 0.0; };
    if (geographic && options.UsesMetres()) {
        settings.ground.semiMajor = srs->GetSemiMajor();
        const double inverseFlattening = srs->GetInvFlattening();
        // An inverse flattening of 0 is how a sphere is described, and it must not be divided by.
        // The squared eccentricity then becomes 0. For 298.257 the flattening is about 0.0033528
        // and f * (2 - f) about 0.0066944.
        const double f = inverseFlattening > 0 ? 1.0 / inverseFlattening : 0.0;
        settings.ground.eccentricity2 = f * (2.0 - f);
        settings.ground.radiansPerUnit = srs->GetAngularUnits();
        // which data axis is the latitude
        const std::vector<int> mapping = srs->GetDataAxisToSRSAxisMapping();
        OGRAxisOrientation orientation = OAO_Other;
        // mapping[0] names, counted from 1 and possibly negative, the axis of the reference that
        // the first coordinate holds. For EPSG:4326 in traditional order it is 2, the eastward
        // longitude, so the latitude is data axis 1; in the authority's order it is 1, the
        // northward one, and the latitude is data axis 0.
        srs->GetAxis(nullptr, mapping.empty() ? 0 : std::abs(mapping[0]) - 1, &orientation);
        settings.ground.latitudeAxis = (orientation == OAO_North || orientation == OAO_South) ? 0 : 1;
    } else if (projected && options.UsesMetres()) {
        // map units to metres on the ground at each feature, by the projection's scale there
        settings.ground.projected = true;
        settings.ground.metresPerUnit = srs->GetLinearUnits();
        // Geocentric coordinates are true distances in space apart from their unit, so they need
        // no scale of a map projection.
        if (srs->IsProjected()) settings.ground.scale = std::make_shared<ProjectionScale>(*srs, what);
    }
    // A distance that was not given becomes 0.
    p.tolerance = distance(options.tolerance);
    p.minTolerance = distance(options.minTolerance);
    p.maxTolerance = distance(options.maxTolerance);
    return settings;
}

namespace {

// a points layer that holds the vertices of a lines layer, one feature per vertex with its own
// attributes (GPX's track_points and route_points, and copies of them in other formats)
enum class PointView { kNone, kTrack, kRoute };

bool HasFields(OGRLayer* layer, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (layer->GetLayerDefn()->GetFieldIndex(name) < 0) return false;
    }
    return true;
}

// Judges by the geometry type and the field names alone, not by the layer's name or the driver, so
// that a copy of GPX's points in a GeoPackage is recognised too.
PointView ViewOf(OGRLayer* layer) {
    if (wkbFlatten(layer->GetGeomType()) != wkbPoint) return PointView::kNone;
    if (HasFields(layer, {"track_fid", "track_seg_id", "track_seg_point_id"})) return PointView::kTrack;
    if (HasFields(layer, {"route_fid", "route_point_id"})) return PointView::kRoute;
    return PointView::kNone;
}

// How one layer takes part in the run. `lines` is an index into the vector of plans, so it holds
// only as long as that vector keeps its order.
struct LayerPlan {
    OGRLayer* layer = nullptr;
    std::string name;
    PointView view = PointView::kNone;
    int lines = -1;        // the plan of the lines layer whose vertices this view holds
    bool hasView = false;  // a lines layer whose view is read too: its kept vertices are recorded
    bool written = true;   // false: a lines layer written through its view (GPX's tracks as points)
};

// the vertices a lines layer kept, for its point view: per line feature (its FID in GPX, its
// place in the layer elsewhere) a flag per vertex of each part, and the feature's name
struct KeptVertices {
    std::unordered_map<GIntBig, std::vector<std::vector<bool>>> parts;
    std::unordered_map<GIntBig, std::string> names;
    std::size_t ordinal = 0;
    bool filtered = false;  // -where: a line not read was left out, and its vertices go with it

    // Must see the batches of a layer in reading order, because `ordinal` runs on from one batch
    // to the next. The flags refer to the vertices as they were read, which is how the ids in a
    // point view count them.
    void Record(const OgrBatch& batch, bool byFid) {
        for (std::size_t f = 0; f < batch.Features(); ++f, ++ordinal) {
            const OGRFeature& feature = *batch.features[f];
            const GIntBig key = byFid ? feature.GetFID() : static_cast<GIntBig>(ordinal);
            std::vector<std::vector<bool>>& flags = parts[key];
            // A key that comes again replaces the earlier flags instead of adding parts to them.
            flags.clear();
            for (std::size_t p = batch.featureParts[f]; p < batch.featureParts[f + 1]; ++p) {
                // The initial value covers two cases at once: a skipped feature starts with every
                // vertex kept, since it is written unchanged, and the others start with none, so a
                // dropped part stays at none.
                std::vector<bool> kept(batch.PartPoints(p), batch.skipped[f] != 0);
                if (!batch.skipped[f] && !batch.dropped[p]) {
                    const std::size_t* k = batch.Kept(p);
                    for (std::size_t i = 0; i < batch.keptCount[p]; ++i) kept[k[i]] = true;
                }
                flags.push_back(std::move(kept));
            }
            const int name = feature.GetFieldIndex("name");
            if (name >= 0 && feature.IsFieldSetAndNotNull(name)) names[key] = feature.GetFieldAsString(name);
        }
    }

    // whether the vertex `point` of part `part` of line `line` stays; vertices of lines not read
    // (or beyond them) stay
    bool Keeps(GIntBig line, GIntBig part, GIntBig point) const {
        const auto found = parts.find(line);
        // With a filter, a line without a record was excluded and its points go too; without one,
        // the points belong to no line that was read, and they stay.
        if (found == parts.end()) return !filtered;
        // Ids outside the recorded range keep their point. For a part with 4 vertices, point 3 is
        // looked up, while point 4 or -1 is kept without a look.
        if (part < 0 || part >= static_cast<GIntBig>(found->second.size())) return true;
        const std::vector<bool>& flags = found->second[static_cast<std::size_t>(part)];
        return point < 0 || point >= static_cast<GIntBig>(flags.size()) || flags[static_cast<std::size_t>(point)];
    }
};

std::string LayerNames(const std::vector<LayerPlan>& plans, bool writtenOnly = false) {
    std::string names;
    for (const LayerPlan& plan : plans) {
        if (writtenOnly && !plan.written) continue;
        names += (names.empty() ? "" : ", ") + plan.name;
    }
    return names;
}

// The equals sign is part of the prefix, so ENCODING isn't found in an option whose name merely
// begins that way. Case is ignored, as GDAL ignores it in option names.
bool HasOption(const std::vector<std::string>& options, const char* name) {
    const std::string prefix = Lower(std::string(name)) + "=";
    for (const std::string& option : options) {
        if (Lower(option).rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

// Runs the whole job: choose layers, create the dataset, rank if a share is asked for, then
// simplify and write layer by layer. The data goes to `path` while messages name options.out; an
// empty `path` means that everything is computed and nothing is written.
void RunGdal(const Options& options, GDALDataset& in, const std::string& inDriver, const std::string& outDriverName,
             const std::string& path, RunReport& report, Progress& progress) {
    // WKT (CSV and the like) and GPX with every digit a double needs, and no rounding of its last
    // ones (unless the user asked for other settings); CSV's WKT and GPX's numbers are then
    // written in their shortest exact form
    if (!CPLGetConfigOption("OGR_WKT_PRECISION", nullptr)) CPLSetConfigOption("OGR_WKT_PRECISION", "17");
    if (!CPLGetConfigOption("OGR_WKT_ROUND", nullptr)) CPLSetConfigOption("OGR_WKT_ROUND", "FALSE");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(outDriverName.c_str());
    TakeGdalError();

    // the layers to read: the result of -sql, those --layer names, or every one
    OGRLayer* sqlLayer = nullptr;
    std::vector<LayerPlan> plans;
    if (!options.sql.empty()) {
        sqlLayer = in.ExecuteSQL(options.sql.c_str(), nullptr, nullptr);
        if (!sqlLayer) {
            const std::string error = TakeGdalError();
            throw Failure(options.in + ": -sql '" + options.sql + "' fails" + (error.empty() ? "" : ": " + error));
        }
        plans.push_back({sqlLayer, sqlLayer->GetName()});
    } else if (!options.layers.empty()) {
        for (const std::string& name : options.layers) {
            OGRLayer* layer = in.GetLayerByName(name.c_str());
            // Drops any message about an unknown layer, as the Failure below explains it better by
            // listing the layers there are.
            TakeGdalError();
            if (!layer) {
                std::string names;
                for (OGRLayer* l : in.GetLayers()) names += (names.empty() ? "" : ", ") + std::string(l->GetName());
                throw Failure(options.in + ": no layer " + name + " (its layers: " + names + ")", kUsage);
            }
            plans.push_back({layer, layer->GetName()});
        }
    } else {
        for (OGRLayer* layer : in.GetLayers()) plans.push_back({layer, layer->GetName()});
    }
    // The result of ExecuteSQL has to be given back to its dataset. Doing this in a destructor
    // covers the many places below that throw as well as the normal end.
    struct ReleaseSql {
        GDALDataset& in;
        OGRLayer* layer;
        ~ReleaseSql() {
            if (layer) in.ReleaseResultSet(layer);
        }
    } releaseSql{in, sqlLayer};

    // point views whose lines are read too
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // A view counts only if its lines layer is among the chosen plans. With --layer
        // track_points alone there is nothing to follow, so the layer falls back to plain points
        // and is copied as such.
        plans[i].view = ViewOf(plans[i].layer);
        if (plans[i].view == PointView::kNone) continue;
        const char* linesName = plans[i].view == PointView::kTrack ? "tracks" : "routes";
        for (std::size_t j = 0; j < plans.size(); ++j) {
            if (plans[j].name == linesName && ViewOf(plans[j].layer) == PointView::kNone) {
                plans[i].lines = static_cast<int>(j);
                plans[j].hasView = true;
            }
        }
        if (plans[i].lines < 0) plans[i].view = PointView::kNone;  // plain points
    }
    const bool gpxOut = outDriverName == "GPX";
    // GPX writes a track (a route) with its points' own elevation, time and extensions only from
    // its point view: the lines are simplified, and written through it
    if (gpxOut) {
        for (LayerPlan& plan : plans) {
            if (plan.view != PointView::kNone) plans[static_cast<std::size_t>(plan.lines)].written = false;
        }
    }
    // a format of one layer: the one layer worth writing, or an error that names them
    const bool multiLayer = driver->GetMetadataItem(GDAL_DCAP_MULTIPLE_VECTOR_LAYERS) != nullptr;
    std::size_t writtenLayers = 0;
    for (const LayerPlan& plan : plans) writtenLayers += plan.written && plan.view == PointView::kNone ? 1 : 0;
    if (!multiLayer && plans.size() > 1) {
        // the point views go with their lines; empty layers go when others have features
        std::vector<LayerPlan> chosen;
        for (const LayerPlan& plan : plans) {
            // The forced count is exact even where the driver must scan the layer for it, because
            // a guess could pick the wrong layer.
            if (plan.view == PointView::kNone && plan.layer->GetFeatureCount(TRUE) != 0) chosen.push_back(plan);
        }
        if (chosen.size() != 1) {
            throw Failure((options.out.empty() ? std::string("OUT") : options.out) + ": " + outDriverName +
                              " holds one layer, and IN has " + std::to_string(plans.size()) + " (" +
                              LayerNames(plans) +
                              "); name the one to write with --layer, or write a format of "
                              "several layers (GPKG)",
                          kUsage);
        }
        report.notes.push_back("layer " + chosen[0].name + " written alone: " + outDriverName +
                               " holds one layer, and the others of IN (" + LayerNames(plans) +
                               ") are empty or its point view");
        // The view is no longer in the plans, so recording vertices for it would be wasted, and
        // the lines have to be written themselves.
        chosen[0].hasView = false;
        chosen[0].written = true;
        plans = chosen;
    }
    (void)writtenLayers;
    // the lines before their point views, so that the views know which vertices stayed
    std::stable_partition(plans.begin(), plans.end(), [](const LayerPlan& p) { return p.view == PointView::kNone; });
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].view == PointView::kNone) continue;
        const char* linesName = plans[i].view == PointView::kTrack ? "tracks" : "routes";
        for (std::size_t j = 0; j < plans.size(); ++j) {
            if (plans[j].name == linesName && plans[j].view == PointView::kNone) plans[i].lines = static_cast<int>(j);
        }
    }

    // -t_srs: every layer reprojected to it, and simplified there; -s_srs: what IN is in
    const auto reference = [](const std::string& text, const char* option) {
        std::unique_ptr<OGRSpatialReference> srs;
        if (text.empty()) return srs;
        srs = std::make_unique<OGRSpatialReference>();
        // Fixes x as longitude or easting and y as latitude or northing, whatever order the
        // authority defines; otherwise a reference such as EPSG:4326 would have its coordinates
        // swapped.
        srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (srs->SetFromUserInput(text.c_str()) != OGRERR_NONE) {
            TakeGdalError();
            throw Failure(std::string(option) + " " + text + ": not a spatial reference GDAL knows", kUsage);
        }
        return srs;
    };
    const std::unique_ptr<OGRSpatialReference> targetSrs = reference(options.targetSrs, "-t_srs");
    const std::unique_ptr<OGRSpatialReference> sourceSrs = reference(options.sourceSrs, "-s_srs");

    CPLStringList datasetOptions;
    for (const std::string& option : options.datasetOptions) datasetOptions.AddString(option.c_str());
    // GPX: attributes beyond GPX's own (a track point's heart rate) as extensions, as they came
    if (gpxOut && !HasOption(options.datasetOptions, "GPX_USE_EXTENSIONS")) {
        datasetOptions.SetNameValue("GPX_USE_EXTENSIONS", "YES");
    }
    GDALDatasetUniquePtr out;
    if (!path.empty()) {
        out.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, datasetOptions.List()));
        if (!out) throw Failure(options.out + ": cannot be created: " + TakeGdalError());
    }

    GIntBig total = 0;
    for (const LayerPlan& plan : plans) {
        const GIntBig count = plan.layer->GetFeatureCount(FALSE);
        // One unknown count makes the total unknown, and -1 then sticks: counts of 10, -1 and 5
        // give -1 and not 14.
        total = (count < 0 || total < 0) ? -1 : total + count;
    }
    std::size_t done = 0;
    const bool preserveFid = HasCreationOption(driver, "FID");
    // Used by both the ranking pass and the writing pass, so that they see the same features in
    // the same coordinates; stored levels would otherwise not match the points they are applied
    // to. The caller owns `transform` and must keep it while it reads.
    const auto setUp = [&](const LayerPlan& plan, const std::string& what, std::string& unit,
                           std::unique_ptr<OGRCoordinateTransformation>& transform) {
        OGRLayer* source = plan.layer;
        // a point view follows its lines, whatever the filter says of its points
        if (!options.where.empty() && plan.view == PointView::kNone) {
            TakeGdalError();
            if (source->SetAttributeFilter(options.where.c_str()) != OGRERR_NONE) {
                throw Failure(what + ": -where '" + options.where + "' fails: " + TakeGdalError());
            }
        }
        // -s_srs overrides what the layer says of itself, and is used even without -t_srs.
        const OGRSpatialReference* srs = sourceSrs ? sourceSrs.get() : source->GetSpatialRef();
        if (targetSrs) {
            // A layer without geometry has nothing to reproject, so a missing reference is no
            // error there.
            if (!srs && source->GetGeomType() != wkbNone) {
                throw Failure(what + ": has no spatial reference to reproject from (-t_srs); name it with -s_srs");
            }
            if (srs) {
                transform.reset(OGRCreateCoordinateTransformation(srs, targetSrs.get()));
                if (!transform)
                    throw Failure(what + ": cannot be reprojected to " + options.targetSrs + ": " + TakeGdalError());
            }
            srs = targetSrs.get();
        }
        return MakeSettings(options, srs, what, unit);
    };

    // --keep P%: every point of every layer ranked first, for the one level that keeps P% of
    // the vertices the floors leave
    float level = 0.0f;
    std::vector<float> levels, survives;
    if (options.keep && options.keep->share) {
        // The layers are walked in the order of the writing pass, with the point views left out,
        // since they have no lines or rings to rank.
        for (const LayerPlan& plan : plans) {
            if (plan.view != PointView::kNone) continue;
            const std::string what = options.in + ": layer " + plan.name;
            std::string unit;
            std::unique_ptr<OGRCoordinateTransformation> transform;
            const Settings settings = setUp(plan, what, unit, transform);
            plan.layer->ResetReading();
            OgrSource reader(plan.layer, options.dimensions, what, total, {}, transform.get());
            NoSink nowhere;
            RunPipeline(
                reader, [&](Batch& batch) { RankBatch(batch, settings, options.threads, levels, survives); }, nowhere,
                [&](const Batch& batch) {
                    done += batch.Features();
                    // The ranking takes the first half of the progress and the writing pass the
                    // second. With 50 of 200 features done, this shows 0.125 and the later pass
                    // 0.625.
                    progress.Update(total > 0 ? 0.5 * static_cast<double>(done) / static_cast<double>(total) : -1.0,
                                    done);
                });
        }
        // One level for all layers means that a detailed layer may keep a larger share than a
        // plain one, with the percentage met over the whole file.
        level = LevelKeeping(levels, options.keep->percent);
        done = 0;
    }

    // Sized once and not resized afterwards, because the filters of the point views hold
    // references to its elements.
    std::vector<KeptVertices> kept(plans.size());
    // These run on across layers and batches, as the levels do. After a first batch of 1000 points
    // in 20 parts, the second starts at point 1000 and part 20. They must be advanced in reading
    // order, and a pass that read other features than the ranking would pair points with foreign
    // levels.
    std::size_t firstPoint = 0, firstPart = 0;  // of the next batch, among the stored levels
    for (std::size_t index = 0; index < plans.size(); ++index) {
        const LayerPlan& plan = plans[index];
        OGRLayer* source = plan.layer;
        const std::string& name = plan.name;
        const std::string what = options.in + ": layer " + name;
        OGRFeatureDefn* defn = source->GetLayerDefn();
        kept[index].filtered = !options.where.empty();
        std::string errorUnit;
        std::unique_ptr<OGRCoordinateTransformation> transform;
        Settings settings = setUp(plan, what, errorUnit, transform);
        const OGRSpatialReference* srs =
            targetSrs ? targetSrs.get() : (sourceSrs ? sourceSrs.get() : source->GetSpatialRef());
        settings.level = level;
        settings.levels = &levels;
        settings.survives = &survives;
        // Layers may differ in their units: once two disagree, the report says so instead of
        // naming the unit of one of them. Point views are left out, as nothing is simplified in
        // them.
        if (plan.view == PointView::kNone) {
            if (report.errorUnit.empty() || report.errorUnit == errorUnit)
                report.errorUnit = errorUnit;
            else
                report.errorUnit = "mixed units";
        }

        OGRLayer* target = nullptr;
        // Starts with no field mapped, so one that gets no place in the target is left out by
        // SetFieldsFrom.
        std::vector<int> fieldMap(static_cast<std::size_t>(defn->GetFieldCount()), -1);
        WriteRules rules;
        if (out && plan.written) {
            CPLStringList layerOptions;
            if (preserveFid && source->GetFIDColumn() && *source->GetFIDColumn()) {
                layerOptions.SetNameValue("FID", source->GetFIDColumn());
            }
            if (source->GetGeometryColumn() && *source->GetGeometryColumn() &&
                HasCreationOption(driver, "GEOMETRY_NAME")) {
                layerOptions.SetNameValue("GEOMETRY_NAME", source->GetGeometryColumn());
            }
            // coordinates as text: 17 significant digits bring every double back; GDAL's default
            // rounds to 15 decimals
            if (outDriverName == "GeoJSON" || outDriverName == "GeoJSONSeq") {
                layerOptions.SetNameValue("SIGNIFICANT_FIGURES", "17");
            }
            // Shapefile: UTF-8 text stays UTF-8 (with a .cpg that says so), not ISO-8859-1 with
            // '?' for what that lacks
            if (outDriverName == "ESRI Shapefile" && source->TestCapability(OLCStringsAsUTF8) &&
                !HasOption(options.layerOptions, "ENCODING")) {
                layerOptions.SetNameValue("ENCODING", "UTF-8");
            }
            // CSV: the geometry as WKT in a first column, written here in its shortest exact form
            OGRwkbGeometryType geometryType = source->GetGeomType();
            // Left to GDAL when the user chose a GEOMETRY option, when a field named WKT would
            // clash with the new column, or when there isn't exactly one geometry column.
            const bool csvWkt = outDriverName == "CSV" && geometryType != wkbNone && defn->GetGeomFieldCount() == 1 &&
                                defn->GetFieldIndex("WKT") < 0 && !HasOption(options.layerOptions, "GEOMETRY");
            if (csvWkt) geometryType = wkbNone;
            // GPX makes waypoints, routes or tracks by the layer's type: a layer of any type
            // (GeoJSON, CSV) takes that of its first geometry
            if (gpxOut && wkbFlatten(geometryType) == wkbUnknown) {
                // Peeking moves the layer's read position, which is why the reading below starts
                // with ResetReading. If the first feature has no geometry, the type stays unknown.
                source->ResetReading();
                OGRFeatureUniquePtr first(source->GetNextFeature());
                if (first && first->GetGeometryRef()) geometryType = first->GetGeometryRef()->getGeometryType();
                TakeGdalError();
            }
            // -lco last, over the defaults above
            for (const std::string& option : options.layerOptions) {
                const std::size_t equals = option.find('=');
                layerOptions.SetNameValue(option.substr(0, equals).c_str(), option.substr(equals + 1).c_str());
            }
            // The layer gets a reference of its own because `srs` may belong to the input or to
            // this function. The objects are counted, so this function gives up its share with
            // Release once the layer exists.
            OGRSpatialReference* layerSrs = srs ? srs->Clone() : nullptr;
            TakeGdalError();
            target = out->CreateLayer(name.c_str(), layerSrs, geometryType, layerOptions.List());
            if (layerSrs) layerSrs->Release();
            if (!target) throw Failure(options.out + ": layer " + name + " cannot be created: " + TakeGdalError());
            if (csvWkt) {
                OGRFieldDefn wkt("WKT", OFTString);
                if (target->CreateField(&wkt) != OGRERR_NONE) {
                    throw Failure(options.out + ": layer " + name +
                                  ": field WKT cannot be created: " + TakeGdalError());
                }
                // Holds because the WKT field is created before the source's fields, in a layer
                // that starts without any.
                rules.wktField = 0;
            }
            for (int g = 1; g < defn->GetGeomFieldCount(); ++g) {
                OGRGeomFieldDefn field(defn->GetGeomFieldDefn(g));
                if (target->CreateGeomField(&field) != OGRERR_NONE) {
                    throw Failure(options.out + ": layer " + name + " cannot hold its geometry column " +
                                  field.GetNameRef() + " (" + outDriverName + " writes one per layer)");
                }
            }
            for (int i = 0; i < defn->GetFieldCount(); ++i) {
                // Compared with the count after CreateField to find out where the field went. The
                // name can't be relied on, since a driver may shorten it: a Shapefile cuts names
                // to 10 characters.
                const int before = target->GetLayerDefn()->GetFieldCount();
                const int existing = target->GetLayerDefn()->GetFieldIndex(defn->GetFieldDefn(i)->GetNameRef());
                if (existing >= 0 && gpxOut) {
                    fieldMap[static_cast<std::size_t>(i)] = existing;  // one of GPX's own
                    continue;
                }
                if (target->CreateField(defn->GetFieldDefn(i), TRUE) != OGRERR_NONE) {
                    // GPX without extensions (-dsco GPX_USE_EXTENSIONS=NO) has no place for it
                    if (gpxOut) {
                        TakeGdalError();
                        report.notes.push_back("layer " + name + ": field " + defn->GetFieldDefn(i)->GetNameRef() +
                                               " not written: GPX without extensions has no place for it");
                        continue;
                    }
                    throw Failure(options.out + ": layer " + name + ": field " + defn->GetFieldDefn(i)->GetNameRef() +
                                  " cannot be created: " + TakeGdalError());
                }
                // a new field, perhaps with a laundered name, or one the layer had already (GPX's own)
                fieldMap[static_cast<std::size_t>(i)] =
                    target->GetLayerDefn()->GetFieldCount() > before
                        ? before
                        : target->GetLayerDefn()->GetFieldIndex(defn->GetFieldDefn(i)->GetNameRef());
            }
            rules.preserveFid = preserveFid;
        }

        // a point view keeps the vertices its lines kept, each with all its attributes
        std::function<bool(const OGRFeature&)> keep;
        if (plan.view != PointView::kNone) {
            const KeptVertices& lines = kept[static_cast<std::size_t>(plan.lines)];
            const bool track = plan.view == PointView::kTrack;
            const int lineField = defn->GetFieldIndex(track ? "track_fid" : "route_fid");
            const int partField = track ? defn->GetFieldIndex("track_seg_id") : -1;
            const int pointField = defn->GetFieldIndex(track ? "track_seg_point_id" : "route_point_id");
            keep = [&lines, lineField, partField, pointField](const OGRFeature& f) {
                // A point without the ids that tie it to a vertex can't be judged, so it stays.
                if (!f.IsFieldSetAndNotNull(lineField) || !f.IsFieldSetAndNotNull(pointField)) return true;
                return lines.Keeps(f.GetFieldAsInteger64(lineField),
                                   partField >= 0 ? f.GetFieldAsInteger64(partField) : 0,
                                   f.GetFieldAsInteger64(pointField));
            };
            if (gpxOut && target) {
                const int nameField = target->GetLayerDefn()->GetFieldIndex(track ? "track_name" : "route_name");
                // Only needed when the source points carry no name field; otherwise the field is
                // copied like the others and must not be overwritten.
                if (nameField >= 0 && defn->GetFieldIndex(track ? "track_name" : "route_name") < 0) {
                    rules.decorate = [&lines, lineField, nameField](const OGRFeature& s, OGRFeature& t) {
                        const auto found = lines.names.find(s.GetFieldAsInteger64(lineField));
                        if (found != lines.names.end()) t.SetField(nameField, found->second.c_str());
                    };
                }
            }
        }

        // The ranking pass has read the layer to its end, and the look at the first geometry may
        // have moved it, so the reading has to start over.
        source->ResetReading();
        OgrSource reader(source, options.dimensions, what, total, keep, transform.get());
        OgrSink writer(target ? out.get() : nullptr, target, std::move(fieldMap), std::move(rules),
                       options.out + ": layer " + name);
        Tally layerTally;
        KeptVertices& record = kept[index];
        // GPX's points name their track by its feature id. In other formats the ids may have been
        // changed by the copying, so the position in the layer is used.
        const bool byFid = inDriver == "GPX";
        RunPipeline(
            reader,
            [&](Batch& batch) {
                // Set before the offsets are advanced, so that the batch gets its own start and
                // not that of the next one.
                batch.firstPoint = firstPoint, batch.firstPart = firstPart;
                firstPoint += batch.Points(), firstPart += batch.Parts();
                SimplifyBatch(batch, settings, options.threads);
            },
            writer,
            [&](const Batch& batch) {
                layerTally.Add(batch);
                // Recorded only when a view will ask for it, since the flags of a whole layer stay
                // in memory until the end of the run.
                if (plan.hasView) record.Record(static_cast<const OgrBatch&>(batch), byFid);
            },
            [&](const Batch& batch) {
                done += batch.Features();
                const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : -1.0;
                progress.Update(options.keep && options.keep->share && share >= 0 ? 0.5 + 0.5 * share : share, done);
            });
        writer.Finish();
        CheckEmptied(options, what, layerTally);
        // A view whose layer had no points gets no note.
        if (plan.view != PointView::kNone && layerTally.features + reader.PassedOver() > 0) {
            report.notes.push_back("layer " + name + ": " + Grouped(layerTally.features) + " of " +
                                   Grouped(layerTally.features + reader.PassedOver()) +
                                   " points kept, those of the vertices that " +
                                   plans[static_cast<std::size_t>(plan.lines)].name + " kept" +
                                   (gpxOut ? ", written as " + plans[static_cast<std::size_t>(plan.lines)].name : ""));
            layerTally.features = 0;  // the points are not features of the summary's count
        }
        report.tally.Add(layerTally);
    }
    if (!out) return;
    progress.Finishing(outDriverName == "GPKG" ? "building the spatial index of OUT" : "closing OUT");
    TakeGdalError();
    // Much of the writing can happen at closing, so it is done explicitly and its errors are
    // collected. release() comes first so that the unique pointer doesn't close the dataset a
    // second time.
    GDALClose(GDALDataset::ToHandle(out.release()));
    if (const std::string error = TakeGdalError(); !error.empty()) {
        throw Failure(options.out + ": cannot be written: " + error);
    }
    if (gpxOut) {
        // Has to wait until the dataset is closed, as the file isn't complete before. The
        // shortened copy is written beside it and then renamed over it, so `path` holds either the
        // one or the other complete text.
        const std::string shortest = path + ".shortest";
        RewriteGpxNumbers(path, shortest);
        if (rename(shortest.c_str(), path.c_str()) != 0) {
            throw Failure(options.out + ": cannot be written: " + std::strerror(errno));
        }
    }
}

void CheckEmptied(const Options& options, const std::string& what, const Tally& tally) {
    // Complains only about a layer that had geometries and lost every one. With 12 features with a
    // geometry going in, one left is enough to pass; a layer of pure attributes passes too, as it
    // had nothing to lose.
    if (!options.dropSmall || tally.featuresWithInputGeometry == 0 || tally.featuresWithGeometry > 0) return;
    throw Failure(what + ": --drop-small would leave none of its " + Grouped(tally.featuresWithInputGeometry) +
                  " features with a geometry (" + Grouped(tally.ringsDropped) + " rings and " +
                  Grouped(tally.linesDropped) +
                  " lines dropped); nothing written: lower the tolerance, raise the share or leave out --drop-small");
}

}  // namespace lomir::cli
