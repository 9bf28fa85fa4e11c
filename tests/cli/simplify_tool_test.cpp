// SPDX-License-Identifier: MIT
// lomir-simplify as a user runs it: on files written here in five formats, for every algorithm,
// read back with GDAL (and ogrinfo) and compared with the library's own result on each line.
#include <cpl_json.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <lomir/lomir.h>
#include <ogrsf_frmts.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_support.h"

namespace {

using namespace lomir::cli_test;

// ---------------------------------------------------------------- the routines, as the library runs them

struct AlgorithmCase {
    // Traces failures in FormatTest and prefixes the output file's name there, so two cases with
    // the same label would write to the same OUT, which the runs do not allow without --overwrite.
    std::string label;
    // Appended after IN, OUT and --quiet. These strings and the numbers captured by `run` describe
    // the same parameters twice, so change them together.
    std::vector<std::string> arguments;
    // Takes and returns a flat vector x0, y0, x1, y1 and so on; a line of n points is 2n doubles.
    // Z and M do not pass through here, and ExpectSimplified checks them separately.
    std::function<std::vector<double>(const std::vector<double>&)> run;   // on a line's x, y
    std::function<std::vector<double>(const std::vector<double>&)> ring;  // on a ring's, as a ring
    // --keep N: a feature of several parts shares N among them; each part is then the count
    // routine's result for the count it got
    unsigned keep = 0;
    // Set by KeepCase and left empty by Case, where calling it would throw std::bad_function_call.
    // ExpectSimplified calls it only when `keep` is non-zero and the feature has more than one
    // part.
    std::function<std::vector<double>(const std::vector<double>&, unsigned)> count;
};

// a case from `line(first, last, out)`, the routine on contiguous x, y; at a tolerance a ring
// goes through lomir::SimplifyRing with it (copied unchanged at a `ringTolerance` of 0), with
// --keep N the routine runs on rings as on lines
template <class Line>
AlgorithmCase Case(std::string label, std::vector<std::string> arguments, double ringTolerance, Line line,
                   unsigned keep = 0) {
    using V = std::vector<double>;
    // Captures `line` by value, because the returned AlgorithmCase outlives this call. The routine
    // gets plain pointers as a half-open range of doubles and appends to an empty vector, so the
    // result holds just the points it emitted.
    const auto run = [line](const V& v) {
        V o;
        line(v.data(), v.data() + v.size(), std::back_inserter(o));
        return o;
    };
    // SimplifyRing hands its callback a tolerance as third argument, and the callback drops it:
    // `line` already carries all its own parameters. For opheim, `ringTolerance` is 0.0003 while
    // `line` uses both 0.0003 and 0.004.
    const auto ring = [line, ringTolerance](const V& v) {
        V o;
        lomir::SimplifyRing<2>(v.data(), v.data() + v.size(), ringTolerance, std::back_inserter(o),
                               [line](const double* f, const double* l, double, auto out) { return line(f, l, out); });
        return o;
    };
    // Aggregate initialization, so the values must follow the order in which the fields are
    // declared; the last pair of braces leaves `count` empty.
    AlgorithmCase c{std::move(label), std::move(arguments), run, ring, keep, {}};
    // Replaces the SimplifyRing version. A count has no tolerance to pass on, so with --keep N the
    // expected ring is the plain routine's result on the closed point list.
    if (keep) c.ring = run;
    return c;
}

// a --keep N case from `count(first, last, count, out)`
template <class Count>
AlgorithmCase KeepCase(std::string label, std::vector<std::string> arguments, unsigned keep, Count count) {
    using V = std::vector<double>;
    // The 1.0 is a ring tolerance without effect here: with a non-zero `keep`, Case overwrites the
    // function that would use it. The lambda fixes the count at `keep`, which is right for a
    // feature of a single part.
    AlgorithmCase c = Case(
        std::move(label), std::move(arguments), 1.0, [=](auto f, auto l, auto o) { return count(f, l, keep, o); },
        keep);
    // Here the count is an argument instead of a captured value, because the points a part of a
    // multi-part feature gets are known only once the tool has written it.
    c.count = [count](const V& v, unsigned n) {
        V o;
        count(v.data(), v.data() + v.size(), n, std::back_inserter(o));
        return o;
    };
    return c;
}

std::vector<AlgorithmCase> AlgorithmCases() {
    // The same decimal text as in the arguments below, so that the tool and the direct call can
    // work with the same double. The comparison that follows is exact, and a slightly different
    // tolerance could keep other points.
    const double tol = 0.0003;
    // The Visvalingam-Whyatt call takes an area, hence `tol * tol` for a command line that says
    // 0.0003. For nth-point the ring tolerance of 1.0 measures nothing; it just has to differ from
    // 0, at which SimplifyRing would copy the ring unchanged.
    return {
        Case("douglas-peucker", {"--algorithm", "douglas-peucker", "--tolerance", "0.0003"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyDouglasPeucker<2>(f, l, tol, o); }),
        // the default
        Case("douglas-peucker-classic", {"--tolerance", "0.0003"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyDouglasPeuckerClassic<2>(f, l, tol, o); }),
        KeepCase(
            "douglas-peucker-keep", {"--keep", "7"}, 7,
            [](auto f, auto l, unsigned n, auto o) { return lomir::SimplifyDouglasPeuckerVariant<2>(f, l, n, o); }),
        Case("visvalingam-whyatt", {"--algorithm", "visvalingam-whyatt", "--tolerance", "0.0003"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyVisvalingamWhyatt<2>(f, l, tol * tol, o); }),
        KeepCase(
            "visvalingam-whyatt-keep", {"--algorithm", "visvalingam-whyatt", "--keep", "7"}, 7,
            [](auto f, auto l, unsigned n, auto o) { return lomir::SimplifyVisvalingamWhyattCount<2>(f, l, n, o); }),
        Case("reumann-witkam", {"--algorithm", "reumann-witkam", "--tolerance", "0.0003"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyReumannWitkam<2>(f, l, tol, o); }),
        Case("opheim", {"--algorithm", "opheim", "--min-tolerance", "0.0003", "--max-tolerance", "0.004"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyOpheim<2>(f, l, tol, 0.004, o); }),
        Case("lang", {"--algorithm", "lang", "--tolerance", "0.0003", "--look-ahead", "6"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyLang<2>(f, l, tol, 6u, o); }),
        Case("radial", {"--algorithm", "radial", "--tolerance", "0.0015"}, 0.0015,
             [=](auto f, auto l, auto o) { return lomir::SimplifyRadialDistance<2>(f, l, 0.0015, o); }),
        Case("perpendicular", {"--algorithm", "perpendicular", "--tolerance", "0.0003", "--repeat", "3"}, tol,
             [=](auto f, auto l, auto o) { return lomir::SimplifyPerpendicularDistance<2>(f, l, tol, 3u, o); }),
        Case("nth-point", {"--algorithm", "nth-point", "--n", "4"}, 1.0,
             [=](auto f, auto l, auto o) { return lomir::SimplifyNthPoint<2>(f, l, 4u, o); }),
    };
}

// ---------------------------------------------------------------- reading back

// checks every feature of OUT's layers against IN's: attributes, order, type, spatial
// reference, and each line equal to the routine's own result; rings may be kept at 4 points
void ExpectSimplified(const std::string& inPath, const std::string& outPath, const AlgorithmCase& algorithm,
                      const char* const* inOpen = nullptr) {
    // Both datasets are opened with the same options, so a driver's choice of what counts as an
    // attribute applies to both sides. They own the layers used below and must stay open until the
    // function ends.
    GDALDatasetUniquePtr in = Open(inPath, inOpen), out = Open(outPath, inOpen);
    // A failed ASSERT leaves this helper only, not the test that called it; the caller goes on to
    // its next check.
    ASSERT_TRUE(in && out) << outPath;
    for (OGRLayer* source : in->GetLayers()) {
        const std::string name = source->GetName();
        // The GPX driver derives these two layers from the vertices of routes and tracks, one
        // feature per vertex. Simplifying removes vertices, so their feature counts are meant to
        // differ between IN and OUT.
        if (name == "route_points" || name == "track_points") continue;
        // a format of one layer per file names it after the file
        OGRLayer* target = in->GetLayerCount() == 1 && out->GetLayerCount() == 1 ? out->GetLayer(0)
                                                                                 : out->GetLayerByName(name.c_str());
        ASSERT_NE(target, nullptr) << "layer " << name;
        ASSERT_EQ(source->GetFeatureCount(), target->GetFeatureCount()) << name;
        // A source without a reference asks nothing of the target. Where there is one, the
        // target's must exist before the two can be compared.
        if (source->GetSpatialRef()) {
            ASSERT_NE(target->GetSpatialRef(), nullptr);
            EXPECT_TRUE(source->GetSpatialRef()->IsSame(target->GetSpatialRef())) << name;
        }
        // Flattening drops the Z and M flags, as formats may declare them differently on a layer.
        // The comparison per feature further down uses the full type and does see a lost Z.
        EXPECT_EQ(wkbFlatten(source->GetGeomType()), wkbFlatten(target->GetGeomType())) << name;
        OGRFeatureDefn* defn = source->GetLayerDefn();
        // The loop has no bound of its own: it ends when both layers run out in the same step. If
        // one ends sooner, the ASSERT on the pair stops the function before a null feature is
        // used.
        for (int n = 0;; ++n) {
            // Features are paired by position, not by id, so features written in another order
            // show up as attributes or points that do not match.
            OGRFeatureUniquePtr a(source->GetNextFeature()), b(target->GetNextFeature());
            ASSERT_EQ(a == nullptr, b == nullptr) << name << " feature " << n;
            if (!a) break;
            for (int i = 0; i < defn->GetFieldCount(); ++i) {
                const char* field = defn->GetFieldDefn(i)->GetNameRef();
                // Fields are looked up by name, since the output format may order them
                // differently. A missing field gives -1, and the ASSERT keeps that from being used
                // as an index.
                const int j = b->GetFieldIndex(field);
                ASSERT_GE(j, 0) << field;
                // Checked apart from the text, because GetFieldAsString returns an empty string
                // both for a null field and for an empty one.
                EXPECT_EQ(a->IsFieldSetAndNotNull(i), b->IsFieldSetAndNotNull(j)) << field << " of feature " << n;
                EXPECT_STREQ(a->GetFieldAsString(i), b->GetFieldAsString(j)) << field << " of feature " << n;
            }
            OGRGeometry* ga = a->GetGeometryRef();
            OGRGeometry* gb = b->GetGeometryRef();
            ASSERT_EQ(ga == nullptr, gb == nullptr) << "feature " << n;
            // The attributes above have been compared by now; with both geometries absent nothing
            // else remains for this feature.
            if (!ga) continue;
            EXPECT_EQ(ga->getGeometryType(), gb->getGeometryType()) << "feature " << n;
            // NaN is unequal to itself, so comparing coordinates can fail even for a faithful
            // copy. Such a feature passes if it is equal or still has non-finite values, and if
            // its number of parts is unchanged; the comparison by point is skipped.
            if (HasNonFinite(ga)) {
                EXPECT_TRUE(ga->Equals(gb) || HasNonFinite(gb)) << "a feature with NaN is written unchanged";
                EXPECT_EQ(Parts(ga).size(), Parts(gb).size());
                continue;
            }
            // Runs parallel to `pa` and tells whether part p is a ring. The flags are taken from
            // the input alone, as the types were just compared and the ASSERT below makes the
            // numbers of parts match.
            std::vector<bool> rings;
            const std::vector<OGRSimpleCurve*> pa = Parts(ga, &rings), pb = Parts(gb);
            ASSERT_EQ(pa.size(), pb.size()) << "feature " << n;
            // With a single part the whole N goes to it, and `run` or `ring` gives the expected
            // points directly.
            const bool shared = algorithm.keep && pa.size() > 1;
            if (shared) {
                // Point totals over all parts; inside this block they hide the datasets named `in`
                // and `out`. `least` is the sum of what each part keeps in any case.
                std::size_t in = 0, out = 0, least = 0;
                for (std::size_t p = 0; p < pa.size(); ++p) {
                    in += static_cast<std::size_t>(pa[p]->getNumPoints());
                    out += static_cast<std::size_t>(pb[p]->getNumPoints());
                    // A line needs its 2 ends and a ring 4 points, but a part cannot keep more
                    // than it has, so a part with fewer points counts with its own number.
                    least += std::min<std::size_t>(static_cast<std::size_t>(pa[p]->getNumPoints()), rings[p] ? 4 : 2);
                }
                // With --keep 7, lines of 40 and 25 points have a floor of 4, so 7 points are
                // expected. Two rings of at least 4 points have a floor of 8, which outweighs the
                // 7. The outer minimum covers features with fewer points than N.
                EXPECT_EQ(out, std::min(in, std::max<std::size_t>(algorithm.keep, least))) << "feature " << n;
            }
            for (std::size_t p = 0; p < pa.size(); ++p) {
                const std::vector<double> xy = Xy(pa[p]), got = Xy(pb[p]);
                std::vector<double> expected = rings[p] ? algorithm.ring(xy) : algorithm.run(xy);
                // Takes the tool's own count for this part (two doubles per point) and asks
                // whether the routine picks the same points for it. How the total is split among
                // parts is thus not judged, only that the total is right and each part fits its
                // count.
                if (shared) expected = algorithm.count(xy, static_cast<unsigned>(got.size() / 2));
                // Exact comparison without a tolerance: kept points are input points, so their
                // coordinates should come back unchanged, and in the same order.
                EXPECT_EQ(got, expected) << name << " feature " << n << " part " << p;
                // 8 doubles are 4 points, the smallest closed ring: a triangle with its first
                // point repeated. Input rings below that are held only to the routine's result.
                if (rings[p] && xy.size() >= 8) {
                    // a ring stays a closed ring of at least 4 points
                    ASSERT_GE(got.size(), 8u) << "feature " << n << " part " << p;
                    // The last point must repeat the first exactly; x is compared here and y on
                    // the next line.
                    EXPECT_EQ(got[0], got[got.size() - 2]);
                    EXPECT_EQ(got[1], got[got.size() - 1]);
                }
                // kept points are input points in order, with their Z and M; a ring from the
                // input point its output starts at, round to it again
                const int inPoints = pa[p]->getNumPoints();
                // Stays 0 for lines, which keep their first point. For a ring it becomes the index
                // of the input point at which the output begins.
                int start = 0;
                if (rings[p] && inPoints >= 4 && pb[p]->getNumPoints() > 0) {
                    // The last input point repeats the first, so the search covers `inPoints - 1`
                    // distinct points. If none matches, `start` ends at `inPoints - 1`, the walk
                    // below then finds no match for the first output point either, and its ASSERT
                    // reports it.
                    while (start < inPoints - 1 &&
                           !(pa[p]->getX(start) == pb[p]->getX(0) && pa[p]->getY(start) == pb[p]->getY(0))) {
                        ++start;
                    }
                }
                // the input point at step `at` of that walk
                const auto source = [&](int at) { return start == 0 ? at : (start + at) % (inPoints - 1); };
                // Moves forward only, across all output points of the part. An output point out of
                // order would find no match in what remains and run into the ASSERT.
                int at = 0;
                for (int k = 0; k < pb[p]->getNumPoints(); ++k) {
                    // Matches on x and y alone, exactly; Z and M are compared afterwards at the
                    // point found. The bound is tested first, so no point beyond the input is
                    // read.
                    while (at < inPoints &&
                           !(pa[p]->getX(source(at)) == pb[p]->getX(k) && pa[p]->getY(source(at)) == pb[p]->getY(k))) {
                        ++at;
                    }
                    ASSERT_LT(at, inPoints) << "point " << k << " of part " << p << " is not an input point";
                    if (pa[p]->Is3D()) {
                        EXPECT_EQ(pa[p]->getZ(source(at)), pb[p]->getZ(k)) << "Z of point " << k;
                    }
                    if (pa[p]->IsMeasured()) {
                        EXPECT_EQ(pa[p]->getM(source(at)), pb[p]->getM(k));
                    }
                    // Steps past the point just matched, so one input point cannot stand for two
                    // output points.
                    ++at;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- formats

struct FormatCase {
    // Becomes the suffix of the test's name, so it has to be unique among the cases and made of
    // letters, digits and underscores, as GoogleTest requires.
    std::string label;
    // The extension of `outName` selects the output format, since the test passes no --format.
    std::string inName, outName;
    // Creates IN at the given path. An ASSERT inside such a function ends only that function, and
    // needs it to return void.
    std::function<void(const std::string&)> write;
    // Kept without the closing null pointer that GDAL's option lists need; the test appends it to
    // a copy.
    std::vector<const char*> openOptions;  // for reading back
};

std::vector<FormatCase> FormatCases() {
    return {
        {"geojson",
         "in.geojson",
         "out.geojson",
         [](const std::string& p) { WriteDataset(p, "GeoJSON", "mixed", MixedFeatures()); },
         {}},
        {"geojson_to_gpkg",
         "in.geojson",
         "out.gpkg",
         [](const std::string& p) { WriteDataset(p, "GeoJSON", "mixed", MixedFeatures()); },
         {}},
        {"gpkg",
         "in.gpkg",
         "out.gpkg",
         [](const std::string& p) { WriteDataset(p, "GPKG", "mixed", MixedFeatures()); },
         {}},
        {"shapefile",
         "in.shp",
         "out.shp",
         [](const std::string& p) {
             // A shapefile holds one geometry type, so only polygons and multipolygons go in. The
             // others are deleted here, because their raw pointers are not passed on to anyone.
             std::vector<FeatureSpec> polygons;
             for (FeatureSpec& f : MixedFeatures()) {
                 // A feature without a geometry is counted as a polygon, so the shapefile has a
                 // null shape too.
                 const auto type = f.geometry ? wkbFlatten(f.geometry->getGeometryType()) : wkbPolygon;
                 if (type == wkbPolygon || type == wkbMultiPolygon)
                     polygons.push_back(f);
                 else
                     delete f.geometry;
             }
             WriteDataset(p, "ESRI Shapefile", "in", polygons, wkbPolygon);
         },
         {}},
        {"gpx",
         "in.gpx",
         "out.gpx",
         [](const std::string& p) {
             // Registration has to come before the lookup by name, which returns null for an
             // unregistered driver. Calling it repeatedly is harmless.
             GDALAllRegister();
             GDALDatasetUniquePtr d(
                 GetGDALDriverManager()->GetDriverByName("GPX")->Create(p.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
             ASSERT_NE(d, nullptr);
             OGRSpatialReference srs = Wgs84();
             // Waypoints, then routes, then tracks: the GPX driver writes its elements in the
             // order of the schema and refuses a feature that comes after a later kind.
             OGRLayer* waypoints = d->CreateLayer("waypoints", &srs, wkbPoint, nullptr);
             for (int i = 0; i < 3; ++i) {
                 OGRFeatureUniquePtr w(OGRFeature::CreateFeature(waypoints->GetLayerDefn()));
                 w->SetField("name", ("camp " + std::to_string(i)).c_str());
                 // The feature takes ownership of the geometry, so the `new` needs no matching
                 // delete; the same goes for the lines and segments below.
                 w->SetGeometryDirectly(new OGRPoint(10 + i, 50));
                 ASSERT_EQ(waypoints->CreateFeature(w.get()), OGRERR_NONE);
             }
             OGRLayer* routes = d->CreateLayer("routes", &srs, wkbLineString, nullptr);
             for (int i = 0; i < 3; ++i) {
                 OGRFeatureUniquePtr f(OGRFeature::CreateFeature(routes->GetLayerDefn()));
                 f->SetField("name", ("route " + std::to_string(i)).c_str());
                 f->SetGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(10 + i, 50, 50, 0.0004)));
                 ASSERT_EQ(routes->CreateFeature(f.get()), OGRERR_NONE);
             }
             OGRLayer* tracks = d->CreateLayer("tracks", &srs, wkbMultiLineString, nullptr);
             for (int i = 0; i < 3; ++i) {
                 OGRFeatureUniquePtr t(OGRFeature::CreateFeature(tracks->GetLayerDefn()));
                 t->SetField("name", ("track " + std::to_string(i)).c_str());
                 // Two segments of different length, 40 and 30 points, make each track a feature
                 // of several parts, so the --keep cases have to split their 7 points between
                 // them.
                 auto* segments = new OGRMultiLineString();
                 segments->addGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(20 + i, 50, 40, 0.0005)));
                 segments->addGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(20 + i, 51, 30, 0.0003)));
                 t->SetGeometryDirectly(segments);
                 ASSERT_EQ(tracks->CreateFeature(t.get()), OGRERR_NONE);
             }
         },
         {}},
        {"csv",
         "in.csv",
         "out.csv",
         [](const std::string& p) {
             // AS_WKT puts the geometry into a text column. When the files are read back,
             // KEEP_GEOM_COLUMNS=NO keeps that column out of the attributes; otherwise the
             // simplified WKT would be compared as an attribute and differ.
             WriteDataset(p, "CSV", "in", MixedFeatures(), wkbUnknown, nullptr, {"GEOMETRY=AS_WKT"});
         },
         {"KEEP_GEOM_COLUMNS=NO"}},
    };
}

// GoogleTest finds this overload by argument type and prints the label for a parameter instead of
// its raw bytes. The other parameter types below have one for the same purpose.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// every algorithm on every format: geometries, attributes, order, spatial reference, Z
TEST_P(FormatTest, EveryAlgorithmKeepsWhatItShould) {
    const FormatCase& format = GetParam();
    TempDir dir;
    format.write(dir / format.inName);
    // The parameter is const, so its options are copied before the closing null pointer is added.
    // With no options the list is just that null.
    std::vector<const char*> open = format.openOptions;
    open.push_back(nullptr);
    // The whole content of IN, compared again after all the algorithms have run on it. For a
    // shapefile this is the .shp itself, not its side files.
    const std::string before = ReadFile(dir / format.inName);
    for (const AlgorithmCase& algorithm : AlgorithmCases()) {
        SCOPED_TRACE(algorithm.label);
        // Each algorithm gets its own file, such as lang-out.gpkg, so no run meets an existing
        // OUT. In formats with one layer per file the layer's name changes with it, which
        // ExpectSimplified allows for.
        const std::string out = dir / (algorithm.label + "-" + format.outName);
        std::vector<std::string> args = {dir / format.inName, out, "--quiet"};
        args.insert(args.end(), algorithm.arguments.begin(), algorithm.arguments.end());
        const Outcome run = Simplify(args);
        // Stops here on failure, as there may be no OUT to read back; later algorithms are then
        // not run for this format.
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectSimplified(dir / format.inName, out, algorithm, open.data());
        // and as ogrinfo reads it
        const Outcome info = RunProgram(LOMIR_OGRINFO, {"-ro", "-al", "-so", out});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("Feature Count:"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(dir / format.inName), before) << "IN changed";
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------- the summary, --stats, rings

TEST(Summary, CountsFeaturesVerticesRingsAndSkips) {
    TempDir dir;
    // The exact figures in this test follow from this data set at tolerance 0.0003. A change to
    // the shared features means working them out again here and in the KeepShare tests.
    WriteDataset(dir / "in.gpkg", "GPKG", "mixed", MixedFeatures());
    const Outcome run =
        Simplify({dir / "in.gpkg", dir / "out.gpkg", "--tolerance", "0.0003", "--stats", dir / "s.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const CPLJSONObject stats = Stats(dir / "s.json");
    // The skipped feature is part of the 10: it is written to OUT, though its vertices are left
    // out of the counts below.
    EXPECT_EQ(stats.GetInteger("features"), 10);
    EXPECT_EQ(stats.GetInteger("features_skipped"), 1);  // the NaN line
    // every line and ring but the skipped one: 60 + 40 + 25 + 49 + 17 + 41 + 7 + 2 + 60 + 8
    EXPECT_EQ(stats.GetLong("vertices_in"), 309);
    EXPECT_LT(stats.GetLong("vertices_out"), 309);
    EXPECT_EQ(stats.GetInteger("rings_at_minimum"), 2);  // the islets
    EXPECT_GT(stats.GetDouble("largest_error"), 0.0);
    // A bare number as tolerance is in the data's units, here degrees. With a unit such as 25m the
    // error is given in metres instead, as the UnitTest cases expect.
    EXPECT_EQ(stats.GetString("error_unit"), "degrees");
    // the same figures on standard error
    EXPECT_NE(run.err.find("features       10, 1 skipped"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 kept at their smallest form, 0 dropped"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("largest error"), std::string::npos);

    EXPECT_NE(run.err.find("douglas-peucker-classic (the default), tolerance 0.0003"), std::string::npos) << run.err;
    // 163 of 309 is 52.8%. The second share leaves out what no line or ring gives up: 5 lines
    // times 2 and 5 rings times 4 are 30 points, so 309 - 30 = 279 are removable and 163 - 30 =
    // 133 of them stay, 47.7%.
    EXPECT_NE(run.err.find("309 in, 163 out (52.8% kept; 47.7% of the 279 removable)"), std::string::npos) << run.err;
    // --quiet: no summary, but the warning about the data; --no-warnings: not that either
    const Outcome quiet = Simplify({dir / "in.gpkg", dir / "q.gpkg", "--tolerance", "0.0003", "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    // Compares the whole of standard error, so a further line of any kind would fail the test, not
    // just a changed warning.
    EXPECT_EQ(quiet.err,
              "lomir-simplify: warning: 2 rings would collapse and keep their smallest form (4 points); --drop-small "
              "drops them\n");
    const Outcome silent =
        Simplify({dir / "in.gpkg", dir / "s.gpkg", "--tolerance", "0.0003", "--quiet", "--no-warnings"});
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.err, "");
}

// Both formats are run because GeoJSON to GeoJSON and the formats written through GDAL take
// different paths in the tool, and the option has to act alike on both.
TEST(Rings, DropSmallDropsCollapsingRingsAndCountsThem) {
    for (const std::string format : {"gpkg", "geojson"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        const std::string in = dir / ("in." + format), out = dir / ("out." + format);
        WriteDataset(in, format == "gpkg" ? "GPKG" : "GeoJSON", "mixed", MixedFeatures());
        const Outcome run = Simplify({in, out, "--tolerance", "0.0003", "--drop-small", "--stats", dir / "s.json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const CPLJSONObject stats = Stats(dir / "s.json");
        EXPECT_EQ(stats.GetInteger("rings_dropped"), 2);
        EXPECT_EQ(stats.GetInteger("rings_at_minimum"), 0);
        // Two rings go but only one feature is emptied: the first ring is one polygon of a
        // multipolygon that keeps its other one, while the second is the whole geometry of its
        // feature.
        EXPECT_EQ(stats.GetInteger("features_emptied"), 1);
        GDALDatasetUniquePtr d = Open(out);
        OGRLayer* layer = d->GetLayer(0);
        ASSERT_EQ(layer->GetFeatureCount(), 10);
        OGRFeatureUniquePtr f;
        // Counts positions from 1: the fourth feature is the multipolygon with an islet, the tenth
        // the islet that stands alone.
        for (int i = 1; i <= 10; ++i) {
            f.reset(layer->GetNextFeature());
            if (i == 4) {
                EXPECT_EQ(f->GetGeometryRef()->toMultiPolygon()->getNumGeometries(), 1) << "the islet is dropped";
            }
            if (i == 10) {
                EXPECT_STREQ(f->GetFieldAsString("name"), "islet") << "the feature stays, with its attributes";
                // Either form is accepted, since a format may store a geometry with nothing in it
                // as null or as an empty geometry.
                EXPECT_TRUE(f->GetGeometryRef() == nullptr || f->GetGeometryRef()->IsEmpty());
            }
        }
    }
}

// a ring is simplified as a ring: the same ring whichever vertex it starts at, and its largest
// error measured round it, also where the output does not keep the input's first point
TEST(Rings, TheSameRingWhicheverVertexItStartsAt) {
    const std::vector<double> base = Ring(11, 50, 0.01, 48);
    // The ring repeats its first point at the end, hence the minus one. With 48 distinct points
    // the starts below run 0, 5, 10 up to 45, which makes ten rotations of one ring.
    const std::size_t n = base.size() / 2 - 1;  // distinct points
    std::vector<FeatureSpec> features;
    for (std::size_t start = 0; start < n; start += 5) {
        std::vector<double> rotated;
        // Runs to n inclusive: at i = n the modulus leads back to `start`, which adds the closing
        // point.
        for (std::size_t i = 0; i <= n; ++i) {
            rotated.push_back(base[2 * ((start + i) % n)]);
            rotated.push_back(base[2 * ((start + i) % n) + 1]);
        }
        features.push_back({"from " + std::to_string(start), MakePolygon({rotated})});
    }
    for (const std::string format : {"gpkg", "geojson"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        const std::string in = dir / ("in." + format), out = dir / ("out." + format);
        std::vector<FeatureSpec> copies;
        // The written features are clones, made anew for each format. The originals are still
        // needed as the reference for each output ring and are deleted after the loop.
        for (const FeatureSpec& f : features) copies.push_back({f.name, f.geometry->clone()});
        WriteDataset(in, format == "gpkg" ? "GPKG" : "GeoJSON", "rings", copies);
        const Outcome run = Simplify({in, out, "--tolerance", "0.0015", "-q", "--stats", dir / "s.json"});
        ASSERT_EQ(run.status, 0) << run.err;
        GDALDatasetUniquePtr d = Open(out);
        std::vector<std::vector<double>> cycles;  // each output ring from its least point
        double largest = 0.0;
        bool rotatedStart = false;
        for (const FeatureSpec& f : features) {
            OGRFeatureUniquePtr got(d->GetLayer(0)->GetNextFeature());
            ASSERT_TRUE(got);
            const std::vector<double> xy = Xy(got->GetGeometryRef()->toPolygon()->getExteriorRing());
            const std::vector<double> source = Xy(f.geometry->toPolygon()->getExteriorRing());
            ASSERT_GE(xy.size(), 8u);
            ASSERT_EQ(xy[0], xy[xy.size() - 2]);
            ASSERT_EQ(xy[1], xy[xy.size() - 1]);
            // Set if at least one output ring begins at another point than its input. Without such
            // a ring the test would not show that the largest error is measured correctly for a
            // moved start.
            rotatedStart = rotatedStart || xy[0] != source[0] || xy[1] != source[1];
            // the input ring rotated to start where the output does, measured by coordinates
            std::size_t s = 0;
            while (s < n && !(source[2 * s] == xy[0] && source[2 * s + 1] == xy[1])) ++s;
            // `s` is the index of the input point where the output begins; reaching n would mean
            // that the output starts at a point the input does not have.
            ASSERT_LT(s, n);
            std::vector<double> from;
            // Builds the input ring again from `s`, closed as above. Both point lists then have
            // the same first and last point, so MaxError can compare them as lines.
            for (std::size_t i = 0; i <= n; ++i) {
                from.push_back(source[2 * ((s + i) % n)]);
                from.push_back(source[2 * ((s + i) % n) + 1]);
            }
            largest = std::max(largest, lomir::MaxError<2>(from.begin(), from.end(), xy.begin(), xy.end()));
            // the cycle of distinct points from its lexicographically least one
            std::vector<std::pair<double, double>> points;
            // The bound `i + 2 < size` stops before the closing point, so each vertex occurs once.
            // Otherwise the rotation below would leave a doubled point at a place that depends on
            // the start.
            for (std::size_t i = 0; i + 2 < xy.size(); i += 2) points.emplace_back(xy[i], xy[i + 1]);
            // Starting from the least point gives one form for all rotations of a cycle, so
            // vectors can be compared directly. The direction is not normalized: a reversed ring
            // would count as different.
            std::rotate(points.begin(), std::min_element(points.begin(), points.end()), points.end());
            std::vector<double> cycle;
            for (const auto& [x, y] : points) cycle.insert(cycle.end(), {x, y});
            cycles.push_back(cycle);
        }
        EXPECT_TRUE(rotatedStart) << "some output ring starts elsewhere than its input";
        for (std::size_t i = 1; i < cycles.size(); ++i) EXPECT_EQ(cycles[i], cycles[0]) << features[i].name;
        EXPECT_GT(largest, 0.0);
        // The allowance is relative, one millionth of the error, because the stats file holds a
        // printed number and not the full double.
        EXPECT_NEAR(Stats(dir / "s.json").GetDouble("largest_error"), largest, 1e-6 * largest);  // as printed
    }
    for (FeatureSpec& f : features) delete f.geometry;
}

// --keep P%: P% of the removable vertices (beyond each line's ends and each ring's 4 points), by
// one level for the whole file, the same on the GeoJSON and the GDAL path
TEST(KeepShare, KeepsTheShareOfTheRemovableVerticesAcrossTheFile) {
    TempDir dir;
    WriteDataset(dir / "in.geojson", "GeoJSON", "mixed", MixedFeatures());
    // 5 lines (the NaN line is skipped) and 5 rings: 5 * 2 + 5 * 4 points that no share takes
    constexpr long kFloor = 5 * 2 + 5 * 4;
    // The same input goes once to GeoJSON and once through GDAL to GeoPackage. Both must meet the
    // same counts, and the two files are compared feature by feature afterwards.
    for (const std::string out : {"out.geojson", "out.gpkg"}) {
        const Outcome run = Simplify({dir / "in.geojson", dir / out, "--keep", "50%", "-q", "--stats", dir / "s.json",
                                      "--overwrite", "--no-warnings"});
        ASSERT_EQ(run.status, 0) << run.err;
        const CPLJSONObject stats = Stats(dir / "s.json");
        // The points outside the share: 309 vertices less 279 removable ones are the 30 of
        // `kFloor`.
        EXPECT_EQ(stats.GetLong("vertices_in") - stats.GetLong("removable_in"), kFloor);
        // Half of 279 is 139.5, which llround rounds away from zero to 140. With the 30 fixed
        // points, 170 vertices are written.
        EXPECT_EQ(stats.GetLong("removable_out"),
                  std::llround(0.5 * static_cast<double>(stats.GetLong("removable_in"))));
        EXPECT_EQ(stats.GetLong("vertices_out"), kFloor + stats.GetLong("removable_out"));
    }
    GDALDatasetUniquePtr a = Open(dir / "out.geojson"), b = Open(dir / "out.gpkg");
    for (int i = 0; i < 10; ++i) {
        OGRFeatureUniquePtr fa(a->GetLayer(0)->GetNextFeature()), fb(b->GetLayer(0)->GetNextFeature());
        ASSERT_TRUE(fa && fb);
        // Features without a geometry have nothing to compare, and the one with NaN could fail
        // Equals although it was copied faithfully.
        if (!fa->GetGeometryRef() || HasNonFinite(fa->GetGeometryRef())) continue;
        EXPECT_TRUE(fa->GetGeometryRef()->Equals(fb->GetGeometryRef())) << "feature " << i;
    }
    // the long wavy line keeps more of its points than the short one, whose waves are smaller
    {
        // GetFeature takes a feature id, not a position: the layer has ten features, yet this one
        // has the id 12.
        OGRFeatureUniquePtr f(Open(dir / "out.gpkg")->GetLayer(0)->GetFeature(12));
        ASSERT_TRUE(f);
        const auto parts = Parts(f->GetGeometryRef());
        ASSERT_EQ(parts.size(), 2u);
        // Compares the shares kept of 40 and of 25 points, multiplied out to stay in integers:
        // a/40 > b/25 is the same as a * 25 > b * 40. Keeping 20 and 10 would pass, as 500 > 400.
        EXPECT_GT(parts[0]->getNumPoints() * 25, parts[1]->getNumPoints() * 40);
    }
    // Visvalingam-Whyatt's ranks, by the same rule
    const Outcome vw = Simplify({dir / "in.geojson", dir / "vw.gpkg", "--algorithm", "visvalingam-whyatt", "--keep",
                                 "50%", "-q", "--stats", dir / "vw.json"});
    ASSERT_EQ(vw.status, 0) << vw.err;
    const CPLJSONObject vwStats = Stats(dir / "vw.json");
    EXPECT_EQ(vwStats.GetLong("removable_out"),
              std::llround(0.5 * static_cast<double>(vwStats.GetLong("removable_in"))));
    // 0%: the floors alone, and a warning that says so, even with --quiet (the line of 2 points
    // had nothing to give)
    const Outcome least =
        Simplify({dir / "in.geojson", dir / "least.geojson", "--keep", "0%", "-q", "--stats", dir / "l.json"});
    ASSERT_EQ(least.status, 0) << least.err;
    // Nine of the ten lines and rings: the line of 2 points is not counted, since its floor is all
    // it has. The warning has to appear although -q is given.
    EXPECT_NE(least.err.find("warning: 9 lines and rings kept no more than their floor"), std::string::npos)
        << least.err;
    EXPECT_EQ(Stats(dir / "l.json").GetLong("vertices_out"), kFloor);
    // the summary shows both shares
    const Outcome shown = Simplify({dir / "in.geojson", dir / "shown.geojson", "--keep", "50%", "--no-warnings"});
    // 140 of the 279 removable points are 50.2%, because 139.5 was rounded up; with the 30 fixed
    // ones, 170 of 309 are 55.0%.
    EXPECT_NE(shown.err.find("(55.0% kept; 50.2% of the 279 removable)"), std::string::npos) << shown.err;
}

// --keep P% --drop-small: a line none of whose inner vertices reaches the level goes, and a ring
// whose smallest form does not; a polygon whose outer ring goes, goes whole; the largest error
// counts what went
TEST(KeepShare, DropSmallDropsWhatFallsShort) {
    TempDir dir;
    WriteDataset(dir / "in.gpkg", "GPKG", "mixed", MixedFeatures());
    const Outcome run =
        Simplify({dir / "in.gpkg", dir / "out.gpkg", "--keep", "5%", "--drop-small", "-q", "--stats", dir / "s.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --drop-small dropped "), std::string::npos) << run.err;
    const CPLJSONObject stats = Stats(dir / "s.json");
    // Only lower bounds are tested for what is dropped: the test holds to the rule that short
    // lines and rings go, not to the exact level that 5% leads to.
    EXPECT_GT(stats.GetInteger("rings_dropped"), 0);
    EXPECT_GT(stats.GetInteger("lines_dropped"), 0);
    // the islet (0.0001 degrees across) is dropped whole, and its radius is in the error
    EXPECT_GE(stats.GetDouble("largest_error"), 0.0001);
    GDALDatasetUniquePtr d = Open(dir / "out.gpkg");
    ASSERT_EQ(d->GetLayer(0)->GetFeatureCount(), 10) << "every feature stays, with its attributes";
    // Each step hands the next feature to `f`, which frees the previous one; the loop ends at the
    // null that follows the last feature.
    for (OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature()); f; f.reset(d->GetLayer(0)->GetNextFeature())) {
        std::vector<bool> rings;
        const auto parts = Parts(f->GetGeometryRef(), &rings);
        // a line of 2 points has nothing to lose, and stays
        if (std::string(f->GetFieldAsString("name")) == "short") continue;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            // The feature with NaN is copied and not simplified, so the minimum below does not
            // apply to it. The check stands inside the loop, where the feature has at least one
            // part.
            if (HasNonFinite(f->GetGeometryRef())) break;
            // a line that stays kept an inner vertex; a ring its 4 points
            EXPECT_GE(parts[p]->getNumPoints(), rings[p] ? 4 : 3) << f->GetFieldAsString("name");
        }
    }
}

// ---------------------------------------------------------------- --preserve-topology

struct TopologyCase {
    std::string label;
    // Has to be good as it stands and turn bad at tolerance 1 without the option; the test checks
    // both, so a new shape that does not break under plain simplification fails.
    std::string wkt;
    bool simple;  // judged by IsSimple (lines) rather than IsValid (polygons)
};

void PrintTo(const TopologyCase& c, std::ostream* os) { *os << c.label; }

class TopologyTest : public ::testing::TestWithParam<TopologyCase> {};

// each geometry is made invalid (or its lines cross) by plain Douglas-Peucker at tolerance 1, and
// stays valid with --preserve-topology, keeping only input points
TEST_P(TopologyTest, NoNewInvalidGeometry) {
    const TopologyCase& c = GetParam();
    TempDir dir;
    OGRGeometry* geometry = nullptr;
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(c.wkt.c_str(), nullptr, &geometry), OGRERR_NONE);
    // Lines that cross are still valid by the OGC rules, so IsValid would miss them; IsSimple is
    // what reports the crossing. For polygons, crossing rings and holes outside the shell make
    // IsValid false.
    const auto good = [&](const OGRGeometry* g) { return c.simple ? g->IsSimple() : g->IsValid(); };
    ASSERT_TRUE(good(geometry)) << "the input is valid";
    WriteDataset(dir / "in.gpkg", "GPKG", "t", {{c.label, geometry}});
    for (const bool topology : {false, true}) {
        SCOPED_TRACE(topology ? "with --preserve-topology" : "without");
        const std::string out = dir / (topology ? "topology.gpkg" : "plain.gpkg");
        std::vector<std::string> args = {dir / "in.gpkg", out, "-t", "1", "-q"};
        if (topology) args.push_back("--preserve-topology");
        const Outcome run = Simplify(args);
        ASSERT_EQ(run.status, 0) << run.err;
        GDALDatasetUniquePtr d = Open(out);
        OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature());
        const OGRGeometry* result = f->GetGeometryRef();
        // One comparison covers both runs: without the option the result must be bad, which shows
        // that the case does provoke the problem, and with it the result must be good.
        EXPECT_EQ(good(result), topology);
        if (topology) {
            // only input points, in order
            GDALDatasetUniquePtr in = Open(dir / "in.gpkg");
            OGRFeatureUniquePtr source(in->GetLayer(0)->GetNextFeature());
            // `Parts` takes a pointer to non-const, hence the cast. The geometries still belong to
            // their features, so both features have to live as long as these pointers are used.
            const auto a = Parts(source->GetGeometryRef()), b = Parts(const_cast<OGRGeometry*>(result));
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t p = 0; p < a.size(); ++p) {
                int at = 0;
                for (int k = 0; k < b[p]->getNumPoints(); ++k) {
                    while (at < a[p]->getNumPoints() &&
                           !(a[p]->getX(at) == b[p]->getX(k) && a[p]->getY(at) == b[p]->getY(k))) {
                        ++at;
                    }
                    // Tests the match and then steps past it, so the next search begins after the
                    // point just used. If there was no match, `at` is beyond the end, and the
                    // bound in the loop above keeps later searches from reading there.
                    EXPECT_LT(at++, a[p]->getNumPoints());
                }
            }
        }
    }
}

// Each removed vertex lies less than 1 from the edge that replaces it. In lines_cross the peak at
// 0.8 goes and the first line becomes y = 0, which the second line, from y = -0.2 to 0.5 at x = 5,
// then crosses. In ring_through_itself the corner at -0.9 goes, and the notch down to -0.5 would
// pierce the new bottom edge at 0.
INSTANTIATE_TEST_SUITE_P(
    Topology, TopologyTest,
    ::testing::Values(
        // the shell's bump goes, and the hole inside it would be left outside without a crossing
        TopologyCase{"hole_left_outside",
                     "POLYGON ((0 0,10 0,10 10,5 10.5,0 10,0 0),(4.8 10.1,5.2 10.1,5 10.3,4.8 10.1))", false},
        // the shell's new edge would cut through the hole
        TopologyCase{"hole_crossed", "POLYGON ((0 0,10 0,10 10,5 10.5,0 10,0 0),(4.8 9.9,5.2 9.9,5 10.3,4.8 9.9))",
                     false},
        // the bay's mouth closes over the islet in it
        TopologyCase{
            "islet_swallowed",
            "MULTIPOLYGON (((0 0,10 0,10 10,5.5 10,5 9.6,4.5 10,0 10,0 0)),((4.9 9.9,5.1 9.9,5 9.98,4.9 9.9)))", false},
        // the dip of the bottom edge goes, and the notch from the top would reach through it
        TopologyCase{"ring_through_itself",
                     "POLYGON ((0 0,5 -0.9,10 0,10 10,5.2 10,5.2 -0.5,4.8 -0.5,4.8 10,0 10,0 0))", false},
        // the peak of one line goes and the line runs through the other
        TopologyCase{"lines_cross", "MULTILINESTRING ((0 0,5 0.8,10 0),(5 -0.2,5 0.5))", true}),
    [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------- dimensions and units

// a line of `points` points along a parallel, its middle one `bump` off it in y and `zBump` in z
std::vector<FeatureSpec> BumpLine(double x0, double y0, double step, double bump, double zBump, int points = 9) {
    auto* line = new OGRLineString();
    for (int i = 0; i < points; ++i) {
        line->addPoint(x0 + step * i, y0 + (i == points / 2 ? bump : 0.0), i == points / 2 ? zBump : 0.0);
    }
    return {{"bump", line}};
}

// Expects a line string in the first feature of the first layer. The feature is declared after the
// dataset and so is released before it.
int KeptPoints(const std::string& path) {
    GDALDatasetUniquePtr d = Open(path);
    OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature());
    return f->GetGeometryRef()->toLineString()->getNumPoints();
}

TEST(Dimensions, ThreeDimensionsSeeTheHeights) {
    TempDir dir;
    // the bump is 0.1 in y but 50 in z
    WriteDataset(dir / "in.gpkg", "GPKG", "line", BumpLine(0, 0, 10, 0.1, 50));
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "2d.gpkg", "-q", "--tolerance", "1"}).status, 0);
    // In the plane the bump lies 0.1 off the line, below the tolerance of 1; with Z it lies 50
    // off. The same file and tolerance thus give different results for 2 and 3 dimensions.
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "3d.gpkg", "-q", "--tolerance", "1", "--dimensions", "3"}).status, 0);
    EXPECT_EQ(KeptPoints(dir / "2d.gpkg"), 2);
    GDALDatasetUniquePtr d = Open(dir / "3d.gpkg");
    OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature());
    const OGRLineString* line = f->GetGeometryRef()->toLineString();
    // Not an exact count, because neighbours of the bump stay too: after the split at (40, 50) in
    // x and z, the point at x = 30 lies about 23 from the new chord, far above 1.
    EXPECT_GT(line->getNumPoints(), 2);
    bool bump = false;
    for (int i = 0; i < line->getNumPoints(); ++i) bump = bump || line->getZ(i) == 50;
    EXPECT_TRUE(bump) << "the point 50 above the others is kept";
}

struct UnitCase {
    std::string label;
    int epsg;
    // Coordinates and step are in the units of the reference given by `epsg`: degrees for 4326, US
    // survey feet for 2263.
    double x0, y0, step, bump;  // the bump in the data's units
    // Passed to --tolerance as text with the unit. The two values enclose the size of the bump in
    // metres, so a wrong conversion shows up as the wrong number of points.
    std::string keeps, drops;   // tolerances that keep and that drop the bump
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.label; }

class UnitTest : public ::testing::TestWithParam<UnitCase> {};

// metres on longitude/latitude (on the ground at the line's latitude) and on a projected
// reference in US feet
TEST_P(UnitTest, MetresOnTheGround) {
    const UnitCase& c = GetParam();
    TempDir dir;
    OGRSpatialReference srs;
    srs.importFromEPSG(c.epsg);
    // EPSG defines 4326 with latitude first. This setting makes x the longitude, as the lines are
    // built; without it, 10 and 60 would be taken as latitude 10 and longitude 60.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    for (const std::string format : {"gpkg", "geojson"}) {
        SCOPED_TRACE(format);
        const std::string in = dir / ("in." + format);
        // With 3 points the bump is the only vertex that can go, so the output has 3 points or 2
        // and nothing in between.
        WriteDataset(in, format == "gpkg" ? "GPKG" : "GeoJSON", "line", BumpLine(c.x0, c.y0, c.step, c.bump, 0, 3),
                     wkbUnknown, &srs);
        const Outcome kept =
            Simplify({in, dir / ("keeps." + format), "--tolerance", c.keeps, "--stats", dir / "s.json", "--overwrite"});
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_EQ(KeptPoints(dir / ("keeps." + format)), 3);
        // The unit goes with the tolerance: the data are in degrees or feet, yet a tolerance in
        // metres gives an error in metres.
        EXPECT_EQ(Stats(dir / "s.json").GetString("error_unit"), "m") << "metres on the ground";
        ASSERT_EQ(Simplify({in, dir / ("drops." + format), "-q", "--tolerance", c.drops}).status, 0);
        EXPECT_EQ(KeptPoints(dir / ("drops." + format)), 2);
    }
}

// In the US feet case 30 ft are 9.14 m, between 5 m and 10 m. If the feet were taken for metres,
// the bump would measure 30 and survive the 10m tolerance that has to drop it.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitTest,
    ::testing::Values(
        // at 60 degrees north a degree of latitude is 111,412 m: 30 m is 0.000269 degrees
        UnitCase{"latitude_60", 4326, 10.0, 60.0, 0.001, 30.0 / 111412.0, "25m", "35m"},
        // the same 30 m offset across a parallel: latitude is y, whatever the file's axis order says
        UnitCase{"km", 4326, 10.0, 60.0, 0.001, 30.0 / 111412.0, "0.025km", "0.035km"},
        // New York Long Island in US feet: 30 ft is 9.14 m
        UnitCase{"us_feet", 2263, 1000000.0, 200000.0, 100.0, 30.0, "5m", "10m"}),
    [](const auto& info) { return info.param.label; });

// Visvalingam-Whyatt's tolerance T removes triangles of area up to T squared, in the data's square
// units for a bare number and in square metres on the same ground plane for a distance with a unit
TEST(Units, VisvalingamWhyattAreaIsTheToleranceSquared) {
    TempDir dir;
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // at 60 degrees north: a base of 2 x 0.001 degrees of longitude (111.6 m) and a bump of 30 m
    // (0.000269 degrees): 2.69e-7 square degrees, 1674 square metres, whose roots are 0.000519
    // degrees and 40.9 m
    WriteDataset(dir / "in.gpkg", "GPKG", "line", BumpLine(10.0, 60.0, 0.001, 30.0 / 111412.0, 0, 3), wkbUnknown, &srs);
    // Each pair encloses the triangle's area. 0.0005 squared is 2.5e-7, below 2.69e-7, so the bump
    // stays; 0.00054 squared is 2.92e-7, so it goes. In metres 38 squared is 1444, below 1674, and
    // 44 squared is 1936, above it.
    const struct {
        const char* tolerance;
        int kept;
    } cases[] = {{"0.0005", 3}, {"0.00054", 2}, {"38m", 3}, {"44m", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolerance);
        const Outcome run = Simplify({dir / "in.gpkg", dir / "out.gpkg", "--algorithm", "visvalingam-whyatt",
                                      "--tolerance", c.tolerance, "-q", "--overwrite"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(KeptPoints(dir / "out.gpkg"), c.kept);
    }
}

// ---------------------------------------------------------------- the GeoJSON path's fidelity

TEST(GeoJson, TextOutsideSimplifiedCoordinatesIsCopiedByteForByte) {
    TempDir dir;
    // Full of things that parsing and writing again would alter: a byte order mark, uneven
    // spacing, numbers such as 1.50 and 2e0, an escaped letter, and brackets and quotes inside
    // strings that a simple search for brackets would trip over.
    const std::string text =
        "\xEF\xBB\xBF{ \"type\": \"FeatureCollection\", \"name\": \"x\",\n"
        "  \"crs\": { \"type\": \"name\", \"properties\": { \"name\": \"urn:ogc:def:crs:OGC:1.3:CRS84\" } },\n"
        "  \"features\": [\n"
        "    { \"type\": \"Feature\", \"id\": \"a\\\"b\", \"properties\": { \"n\": 1.50, \"s\": \"\\u00e9 [\\\"]\", "
        "\"x\": null },\n"
        "      \"geometry\": { \"type\": \"LineString\", \"coordinates\": [ [0, 0], [1.0, 0.001], [2e0, -0.001], [3, 0 "
        "] ] } },\n"
        "    { \"type\": \"Feature\", \"properties\": {}, \"geometry\": null },\n"
        "    { \"type\": \"Feature\", \"properties\": {\"p\": [1, {\"q\": \"}\"}]}, \"geometry\": { \"type\": "
        "\"Point\", \"coordinates\": [5, 5] } }\n"
        "  ],\n"
        "  \"bbox\": [0, -0.001, 5, 5]\n"
        "}\n";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the tool opens it.
    std::ofstream(dir / "in.geojson") << text;
    // At tolerance 0 both inner points stay, since neither lies on a straight line with its
    // neighbours; the whole file must come back as it was.
    ASSERT_EQ(Simplify({dir / "in.geojson", dir / "same.geojson", "-q", "--tolerance", "0"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "same.geojson"), text);
    ASSERT_EQ(Simplify({dir / "in.geojson", dir / "out.geojson", "-q", "--tolerance", "0.01"}).status, 0);
    std::string expected = text;
    // The inner points lie about 0.001 off the line and go at tolerance 0.01. The kept points
    // retain their own spelling, down to the space in `[3, 0 ]`, and the bbox further down is not
    // recomputed.
    const std::string from = "[ [0, 0], [1.0, 0.001], [2e0, -0.001], [3, 0 ] ]", to = "[ [0, 0], [3, 0 ] ]";
    expected.replace(expected.find(from), from.size(), to);
    EXPECT_EQ(ReadFile(dir / "out.geojson"), expected);
}

TEST(GeoJson, CoordinatesSurviveBitForBit) {
    TempDir dir;
    // shortest round-trip texts of awkward doubles
    const std::string text =
        "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":"
        "{\"type\":\"LineString\",\"coordinates\":[[0.1,0.30000000000000004],[1e-300,5e-324],[2.2250738585072014e-308,"
        "1.7976931348623157e308],[9007199254740993,-0.0]]}}]}";
    std::ofstream(dir / "in.geojson") << text;
    // With n = 2 the points at index 0 and 2 are kept, and the last one, index 3, as the end of
    // the line; only the second pair goes.
    ASSERT_EQ(Simplify({dir / "in.geojson", dir / "out.geojson", "-q", "--algorithm", "nth-point", "--n", "2"}).status,
              0);
    const std::string out = ReadFile(dir / "out.geojson");
    // Looks for the text itself, not for equal numbers. 9007199254740993 lies between two doubles,
    // so a tool that parsed and printed it could not give back these digits.
    EXPECT_NE(
        out.find(
            "[[0.1,0.30000000000000004],[2.2250738585072014e-308,1.7976931348623157e308],[9007199254740993,-0.0]]"),
        std::string::npos)
        << out;
}

// GeoJSON and CSV written through GDAL (from another format) with every digit of each double
TEST(GdalText, CoordinatesKeepTheirDigits) {
    TempDir dir;
    // 1/3 and 123456.78901234567 need up to 17 significant digits to come back as the same double,
    // and 1e-7 is lost if a fixed number of few decimals is written.
    const std::vector<double> xy = {0.1, 1.0 / 3.0, 123456.78901234567, 0.30000000000000004, 2.0, 1e-7};
    WriteDataset(dir / "in.gpkg", "GPKG", "t", {{"digits", MakeCurve<OGRLineString>(xy)}});
    for (const std::string out : {"out.geojson", "out.csv"}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(Simplify({dir / "in.gpkg", dir / out, "-t", "0", "-q"}).status, 0);
        const char* csv[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
        GDALDatasetUniquePtr d = Open(dir / out, csv);
        OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature());
        const std::vector<double> got = Xy(f->GetGeometryRef()->toLineString());
        // An ASSERT, as the loop below indexes both vectors by the same i.
        ASSERT_EQ(got.size(), xy.size());
        for (std::size_t i = 0; i < xy.size(); ++i) {
            // GDAL's GeoJSON writer rounds a double whose 17 digits end in ...00004 (one unit
            // in the last place); every other value comes back exactly
            if (out == "out.geojson" && i == 3) continue;
            EXPECT_EQ(got[i], xy[i]) << "coordinate " << i;
        }
    }
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
    std::string label;
    // The test replaces the placeholders by real paths, also within a longer string:
    // `{out}.d/x.gpkg` becomes a path in a directory that does not exist.
    std::vector<std::string> args;  // IN is {in}, OUT is {out}
    // In these cases 2 goes with arguments that are wrong in themselves, and 1 with files that
    // cannot be read, used or replaced.
    int status;
    // A part of the expected error line, with the same placeholders as `args`.
    std::string message;
    // The value corrupt_gpkg is understood as well. Cases that leave this out get the mixed
    // features.
    std::string input = "mixed";  // which IN to write: mixed, corrupt, truncated, text, nosrs
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// one line naming the file (and feature), the exit status, no OUT left, IN untouched
TEST_P(ErrorTest, FailsCleanly) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    // The default path; the branches that need another format change it before anything is
    // written, and the placeholders are filled in from the final value.
    std::string in = dir / "in.geojson";
    if (c.input == "mixed") {
        WriteDataset(in, "GeoJSON", "mixed", MixedFeatures());
    } else if (c.input == "corrupt") {
        // The second feature has a position with one number, `[1]`, and the id 7, so the message
        // can be checked for both the feature's number and its id.
        std::ofstream(in) << "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                             "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1],[2,2]]}},"
                             "{\"type\":\"Feature\",\"id\":7,\"properties\":{},\"geometry\":{\"type\":\"LineString\","
                             "\"coordinates\":[[0,0],[1],[2,2]]}}]}";
    } else if (c.input == "truncated") {
        // Ends in the middle of a string inside the second feature, after a complete first one, so
        // the error comes when reading is already under way.
        std::ofstream(in) << "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                             "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1],[2,2]]}},"
                             "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"LineStr";
    } else if (c.input == "corrupt_gpkg") {
        // a geometry blob that ends after its header
        in = dir / "in.gpkg";
        WriteDataset(in, "GPKG", "mixed", MixedFeatures());
        // Opened for update to damage one geometry behind the driver's back. The dataset closes at
        // the end of this branch, so the change is in the file before the tool reads it.
        GDALDatasetUniquePtr d(GDALDataset::Open(in.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        d->ExecuteSQL("UPDATE mixed SET geom = X'47500003E6100000' WHERE fid = 12", nullptr, nullptr);
    } else if (c.input == "text") {
        in = dir / "in.txt";
        std::ofstream(in) << "just some words\n";
    } else if (c.input == "nosrs") {
        in = dir / "in.shp";  // no .prj: no spatial reference
        // A null reference makes the driver write no .prj file. A tolerance in metres then has
        // nothing to be converted by.
        OGRSpatialReference* none = nullptr;
        GDALAllRegister();
        GDALDatasetUniquePtr d(GetGDALDriverManager()
                                   ->GetDriverByName("ESRI Shapefile")
                                   ->Create(in.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = d->CreateLayer("plain", none, wkbLineString, nullptr);
        OGRFeatureUniquePtr f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        f->SetGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(0, 0, 10, 0.1)));
        ASSERT_EQ(layer->CreateFeature(f.get()), OGRERR_NONE);
    }
    const std::string out = dir / "out.gpkg";
    std::vector<std::string> args;
    // The input path is put in first, then the output path; text without placeholders passes
    // through unchanged.
    for (const std::string& a : c.args) args.push_back(Replace(Replace(a, "{in}", in), "{out}", out));
    const std::string before = Exists(in) ? ReadFile(in) : "";
    const Outcome run = Simplify(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(Replace(Replace(c.message, "{in}", in), "{out}", out)), std::string::npos) << run.err;
    // Exactly one line: neither a second message, such as one printed by GDAL itself, nor a
    // summary may come with the error.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    // `rfind` with position 0 matches at the very beginning only, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("lomir-simplify: ", 0), 0u) << run.err;
    // nothing left beside IN but what was there
    for (const std::string& name : dir.Entries()) {
        EXPECT_TRUE(name == "in.geojson" || name == "in.txt" || name.rfind("in.", 0) == 0) << "left behind: " << name;
    }
    if (Exists(in)) {
        EXPECT_EQ(ReadFile(in), before) << "IN changed";
    }
}

// Messages are matched as substrings. That is why foreign_parameter can name douglas-peucker
// although the default algorithm is douglas-peucker-classic: the shorter name is the beginning of
// the longer one.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorTest,
    ::testing::Values(
        ErrorCase{"missing_in", {"{in}.nope", "{out}", "-t", "1"}, 1, "{in}.nope: no such file or directory"},
        ErrorCase{"unknown_in_format", {"{in}", "{out}", "-t", "1"}, 1, "not in a vector format GDAL reads", "text"},
        ErrorCase{"unknown_out_extension", {"{in}", "{out}.xyz", "-t", "1"}, 2, "has the extension .xyz"},
        ErrorCase{"unknown_format_option",
                  {"{in}", "{out}", "-t", "1", "--format", "Nonsense"},
                  2,
                  "--format Nonsense: not a vector format GDAL writes"},
        ErrorCase{"unknown_option",
                  {"{in}", "{out}", "--tolerence", "1"},
                  2,
                  "unknown option '--tolerence'; did you mean '--tolerance'?"},
        ErrorCase{
            "tolerance_not_a_number", {"{in}", "{out}", "--tolerance", "abc"}, 2, "--tolerance 'abc': not a distance"},
        ErrorCase{
            "tolerance_negative", {"{in}", "{out}", "--tolerance", "-2"}, 2, "--tolerance '-2': must not be negative"},
        ErrorCase{
            "tolerance_bad_unit", {"{in}", "{out}", "--tolerance", "25mi"}, 2, "--tolerance '25mi': not a distance"},
        ErrorCase{"keep_over_100", {"{in}", "{out}", "--keep", "120%"}, 2, "a share must lie between 0% and 100%"},
        ErrorCase{"vw_tolerance_not_a_number",
                  {"{in}", "{out}", "--algorithm", "visvalingam-whyatt", "--tolerance", "abc"},
                  2,
                  "--tolerance 'abc': not a distance"},
        ErrorCase{"vw_tolerance_negative",
                  {"{in}", "{out}", "--algorithm", "visvalingam-whyatt", "--tolerance", "-2"},
                  2,
                  "--tolerance '-2': must not be negative"},
        ErrorCase{"vw_missing_tolerance",
                  {"{in}", "{out}", "--algorithm", "visvalingam-whyatt"},
                  2,
                  "visvalingam-whyatt needs --tolerance (or --keep)"},
        ErrorCase{"vw_keep_and_tolerance",
                  {"{in}", "{out}", "--algorithm", "visvalingam-whyatt", "--tolerance", "1", "--keep", "10%"},
                  2,
                  "--keep and --tolerance exclude each other"},
        ErrorCase{"vw_keep_over_100",
                  {"{in}", "{out}", "--algorithm", "visvalingam-whyatt", "--keep", "120%"},
                  2,
                  "a share must lie between 0% and 100%"},
        ErrorCase{"vw_topology",
                  {"{in}", "{out}", "--algorithm", "visvalingam-whyatt", "-t", "1", "--preserve-topology"},
                  2,
                  "--preserve-topology works with douglas-peucker and douglas-peucker-classic, not visvalingam-whyatt"},
        ErrorCase{"keep_negative", {"{in}", "{out}", "--keep", "-5"}, 2, "--keep '-5': must not be negative"},
        ErrorCase{"n_negative",
                  {"{in}", "{out}", "--algorithm", "nth-point", "--n", "-3"},
                  2,
                  "--n '-3': must not be negative"},
        ErrorCase{
            "threads_zero", {"{in}", "{out}", "-t", "1", "--threads", "0"}, 2, "--threads '0': must be at least 1"},
        ErrorCase{"missing_parameter",
                  {"{in}", "{out}", "--algorithm", "lang", "--tolerance", "1"},
                  2,
                  "lang needs --look-ahead"},
        ErrorCase{"foreign_parameter",
                  {"{in}", "{out}", "-t", "1", "--look-ahead", "4"},
                  2,
                  "--look-ahead does not apply to douglas-peucker"},
        ErrorCase{"unknown_algorithm",
                  {"{in}", "{out}", "--algorithm", "magic", "-t", "1"},
                  2,
                  "--algorithm 'magic': unknown"},
        ErrorCase{"topology_other_algorithm",
                  {"{in}", "{out}", "--algorithm", "radial", "-t", "1", "--preserve-topology"},
                  2,
                  "--preserve-topology works with douglas-peucker and douglas-peucker-classic, not radial"},
        ErrorCase{"topology_keep",
                  {"{in}", "{out}", "--keep", "10", "--preserve-topology"},
                  2,
                  "--preserve-topology and --keep exclude each other"},
        ErrorCase{"topology_3d",
                  {"{in}", "{out}", "-t", "1", "--dimensions", "3", "--preserve-topology"},
                  2,
                  "--preserve-topology works in x, y: not with --dimensions 3"},
        ErrorCase{"missing_out", {"{in}"}, 2, "missing OUT"},
        ErrorCase{"stats_unwritable",
                  {"{in}", "{out}", "-t", "1", "--stats", "{out}.d/s.json"},
                  2,
                  "--stats {out}.d/s.json: cannot be written"},
        ErrorCase{"out_is_in", {"{in}", "{in}", "-t", "1", "--overwrite"}, 1, "OUT is IN"},
        ErrorCase{"out_directory_missing", {"{in}", "{out}.d/x.gpkg", "-t", "1"}, 1, "no such directory"},
        ErrorCase{"corrupt_geometry",
                  {"{in}", "{out}.geojson", "-t", "1"},
                  1,
                  "{in}: feature number 2 (id 7): corrupt geometry: a position with fewer than 2 numbers",
                  "corrupt"},
        ErrorCase{"corrupt_geometry_through_gdal",
                  {"{in}", "{out}", "-t", "1"},
                  1,
                  "{in}: layer mixed: feature 12: Unable to read geometry",
                  "corrupt_gpkg"},
        ErrorCase{"truncated", {"{in}", "{out}.geojson", "-t", "1"}, 1, "unexpected end of file", "truncated"},
        ErrorCase{"metres_without_reference",
                  {"{in}", "{out}.geojson", "-t", "25m"},
                  1,
                  "has no spatial reference",
                  "nosrs"}),
    [](const auto& info) { return info.param.label; });

TEST(Errors, ExistingOutNeedsOverwrite) {
    TempDir dir;
    WriteDataset(dir / "in.gpkg", "GPKG", "mixed", MixedFeatures());
    // Not a GeoPackage at all: the mere existence of a file at OUT must stop the run, whatever is
    // in it, and the content must survive the refusal.
    std::ofstream(dir / "out.gpkg") << "precious";
    const Outcome refused = Simplify({dir / "in.gpkg", dir / "out.gpkg", "-t", "0.0003"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists; add --overwrite to replace it"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(dir / "out.gpkg"), "precious");
    const Outcome replaced = Simplify({dir / "in.gpkg", dir / "out.gpkg", "-t", "0.0003", "--overwrite", "-q"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // Opening the result and counting 10 features shows that the text file was replaced as a
    // whole, not written into.
    EXPECT_EQ(FeatureCount(dir / "out.gpkg"), 10u);
}

TEST(Errors, OverwrittenShapefileLosesItsStaleSideFiles) {
    TempDir dir;
    std::vector<FeatureSpec> polygons = {{"lake", MakePolygon({Ring(11, 50, 0.01, 48)})}};
    WriteDataset(dir / "in.shp", "ESRI Shapefile", "in", polygons, wkbPolygon);
    std::vector<FeatureSpec> old = {{"old", MakePolygon({Ring(1, 1, 0.01, 48)})}};
    WriteDataset(dir / "out.shp", "ESRI Shapefile", "out", old, wkbPolygon);
    // The .qix file is a spatial index that GDAL picks up by its name. The new run does not write
    // one, so an old one left behind would be applied to shapes it does not describe.
    std::ofstream(dir / "out.qix") << "an index of the old file";
    ASSERT_EQ(Simplify({dir / "in.shp", dir / "out.shp", "-t", "0.0003", "--overwrite", "-q"}).status, 0);
    EXPECT_FALSE(Exists(dir / "out.qix")) << "a stale spatial index would be wrong";
    // Side files that belong to the new shapefile have to be there: the old ones are removed, and
    // the attribute table is written again.
    EXPECT_TRUE(Exists(dir / "out.dbf"));
    EXPECT_EQ(FeatureCount(dir / "out.shp"), 1u);
}

// an interrupted run leaves neither OUT nor its temporary directory
TEST(Errors, InterruptedRunLeavesNothing) {
    TempDir dir;
    // Large enough that the run is still going when the signal arrives after 400 ms. On a much
    // faster machine these numbers may have to grow.
    ASSERT_EQ(RunProgram(LOMIR_GENERATE, {dir / "in.geojson", "--rings", "150000", "--lines", "35000"}).status, 0);
    const auto start = std::chrono::steady_clock::now();
    // The callback gets the child's process id while the child is running, which allows the signal
    // to be sent in the middle of the work.
    const Outcome run = RunProgram(
        LOMIR_SIMPLIFY, {dir / "in.geojson", dir / "out.gpkg", "-t", "0.0001", "--threads", "2"}, [](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            kill(pid, SIGINT);
        });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Status 0 means that the run ended before the signal. The time taken is printed to tell this
    // apart from a fault in handling the interrupt.
    ASSERT_NE(run.status, 0) << "finished in " << seconds << " s, before the signal";
    // 128 plus the signal number, 2 for SIGINT: the status a shell reports for a program ended by
    // that signal.
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    // Compares the complete list of entries, so hidden or temporary names count as well.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.geojson"});
}

// the progress bar shows on a terminal (a pseudo-terminal the test holds) and nowhere else; it
// shows from the first features written (LOMIR_PROGRESS_DELAY=0), as a run fast enough to end
// within the usual half second would show none
TEST(Progress, BarOnlyOnATerminal) {
    TempDir dir;
    ASSERT_EQ(RunProgram(LOMIR_GENERATE, {dir / "in.geojson"}).status, 0);
    // Sets the variable in this process, from which the children inherit it. The destructor clears
    // it even when an ASSERT leaves the test early, so later tests run with the usual delay.
    struct NoDelay {
        NoDelay() { setenv("LOMIR_PROGRESS_DELAY", "0", 1); }
        ~NoDelay() { unsetenv("LOMIR_PROGRESS_DELAY"); }
    } noDelay;
    const std::vector<std::string> args = {dir / "in.geojson", dir / "out.geojson", "-t", "0.0001", "--threads", "1",
                                           "--overwrite"};
    // What the tool writes to standard error arrives in `out` here, because it goes to the
    // pseudo-terminal; hence the summary is looked for there below.
    const Outcome terminal = RunOnTerminal(LOMIR_SIMPLIFY, args);
    ASSERT_EQ(terminal.status, 0) << terminal.out;
    // the bar, whatever its first share (the first batch may be 2% of the file): [###---]  40%  N features
    const std::size_t bar = terminal.out.find("\r[");
    ASSERT_NE(bar, std::string::npos) << terminal.out;
    // Cuts out the first drawing of the bar, from its bracket to the next carriage return. If none
    // follows, the length is very large and substr stops at the end of the text.
    const std::string first = terminal.out.substr(bar + 1, terminal.out.find('\r', bar + 1) - bar - 1);
    EXPECT_NE(first.find("] "), std::string::npos) << first;
    EXPECT_NE(first.find("% "), std::string::npos) << first;
    EXPECT_NE(first.find(" features "), std::string::npos) << first;
    EXPECT_NE(terminal.out.find("largest error"), std::string::npos) << "and the summary after it";
    // The same arguments with --overwrite, so this run can replace the output of the one before.
    std::vector<std::string> quietArgs = args;
    quietArgs.push_back("--quiet");
    quietArgs.push_back("--no-warnings");
    const Outcome quiet = RunOnTerminal(LOMIR_SIMPLIFY, quietArgs);
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "") << "--quiet: neither bar nor summary";
    // The delay is still 0 here, so a missing bar is due to the missing terminal and not to the
    // run being short.
    const Outcome piped =
        Simplify({dir / "in.geojson", dir / "out.geojson", "-t", "0.0001", "--threads", "1", "--overwrite"});
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << "no bar when standard error is not a terminal";
    EXPECT_NE(piped.err.find("largest error"), std::string::npos);
}

// ---------------------------------------------------------------- --help, --version, the man page

TEST(Help, HelpVersionAndManPageAgree) {
    const Outcome version = Simplify({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("lomir-simplify ") + LOMIR_VERSION + "\n");
    const Outcome help = Simplify({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: lomir-simplify IN OUT [options]", 0), 0u);
    // A man page's source writes a hyphen in an option as `\-`. Undoing this lets the names be
    // searched for as --help prints them.
    const std::string man = Replace(ReadFile(LOMIR_MAN_PAGE), "\\-", "-");
    ASSERT_FALSE(man.empty());
    // every option and algorithm of --help is in the man page
    std::istringstream lines(help.out);
    for (std::string word; lines >> word;) {
        // Takes whatever begins with two dashes as an option, wherever it stands in the help text;
        // the length test leaves out a bare `--`.
        if (word.rfind("--", 0) == 0 && word.size() > 2) {
            // Cuts off what may be attached to a name, so `--keep,` becomes `--keep`. Without such
            // a character find_first_of returns npos and the word stays whole.
            word = word.substr(0, word.find_first_of(",=["));
            EXPECT_NE(man.find(word), std::string::npos) << word << " is not in the man page";
        }
    }
    // Algorithm names have no dashes in front, so the scan above does not pick them up; a new
    // algorithm has to be added to this list by hand.
    for (const char* name : {"douglas-peucker", "douglas-peucker-classic", "visvalingam-whyatt", "reumann-witkam",
                             "opheim", "lang", "radial", "perpendicular", "nth-point"}) {
        EXPECT_NE(help.out.find(name), std::string::npos) << name;
        EXPECT_NE(man.find(name), std::string::npos) << name;
    }
}

}  // namespace
