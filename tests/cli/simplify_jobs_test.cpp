// SPDX-License-Identifier: MIT
// lomir-simplify on the jobs of a new GIS user, each run as the user types it on a file written
// here, in every format the tool is used with: what it writes, what it says, how it exits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tool_support.h"

namespace {

using namespace lomir::cli_test;

// ---------------------------------------------------------------- the files

// a shoreline: one large ring of `n` points with bays, and `islets` small rings of 6 points
std::vector<FeatureSpec> Shoreline(int n = 1200, int islets = 60) {
    std::vector<FeatureSpec> features;
    std::vector<double> coast;
    for (int i = 0; i <= n; ++i) {
        const double a = 2.0 * kPi * (i % n) / n;
        const double r = 0.5 * (1.0 + 0.2 * std::sin(9.0 * a) + 0.05 * std::sin(47.0 * a) + 0.01 * std::sin(301.0 * a));
        coast.push_back(10.0 + r * std::cos(a));
        coast.push_back(50.0 + r * std::sin(a));
    }
    features.push_back({"mainland", MakePolygon({coast})});
    for (int k = 0; k < islets; ++k) {
        features.push_back(
            {"islet " + std::to_string(k), MakePolygon({Ring(11.0 + 0.01 * k, 51.0, 0.002 * (1.0 + 0.01 * k), 5)})});
    }
    return features;
}

// rivers: a long wavy line of `n` points and short ones of 9
std::vector<FeatureSpec> Rivers(int n = 1500, int brooks = 60) {
    std::vector<FeatureSpec> features;
    std::vector<double> river;
    for (int i = 0; i < n; ++i) {
        river.push_back(10.0 + 0.001 * i);
        river.push_back(50.0 + 0.05 * std::sin(0.01 * i) + 0.004 * std::sin(0.13 * i) + 0.0005 * std::sin(1.7 * i));
    }
    features.push_back({"river", MakeCurve<OGRLineString>(river)});
    for (int k = 0; k < brooks; ++k) {
        features.push_back({"brook " + std::to_string(k),
                            MakeCurve<OGRLineString>(WavyLine(12.0 + 0.02 * k, 51, 9, 0.0001 * (1.0 + 0.01 * k)))});
    }
    return features;
}

// a GPX file as a GPS device writes it: a named track whose points have elevation, time and a
// heart rate in an extension; `n` points along a parallel at 46.1 degrees, 0.0001 degrees apart
// (7.7 m), every tenth 0.001 degrees (111 m) off it
std::string GpxTrack(int n = 200) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"a watch\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
        "<trk><name>Morning walk</name><trkseg>\n";
    for (int i = 0; i < n; ++i) {
        char point[512];
        std::snprintf(point, sizeof point,
                      "<trkpt lat=\"%.4f\" lon=\"%.4f\"><ele>%d.5</ele><time>2024-05-01T08:%02d:%02dZ</time>"
                      "<extensions><gpxtpx:hr>%d</gpxtpx:hr></extensions></trkpt>\n",
                      46.1 + (i % 10 == 5 ? 0.001 : 0.0), 7.1 + 0.0001 * i, 400 + i, i / 60, i % 60, 100 + i % 50);
        text += point;
    }
    return text + "</trkseg></trk>\n</gpx>\n";
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ---------------------------------------------------------------- formats

struct Format {
    std::string label, extension, driver;
    bool polygonsOnly = false;  // a Shapefile holds one geometry type
    bool linesOnly = false;     // GPX holds lines
};

const std::vector<Format>& Formats() {
    static const std::vector<Format> formats = {
        {"geojson", ".geojson", "GeoJSON"},   {"gpkg", ".gpkg", "GPKG"}, {"shapefile", ".shp", "ESRI Shapefile", true},
        {"flatgeobuf", ".fgb", "FlatGeobuf"}, {"csv", ".csv", "CSV"},    {"gpx", ".gpx", "GPX", false, true},
    };
    return formats;
}

// writes `features` in `format` (GPX: each line a track)
void WriteIn(const Format& format, const std::string& path, std::vector<FeatureSpec> features) {
    if (format.driver == "GPX") {
        WriteGpxTracks(path, std::move(features));
        return;
    }
    std::vector<const char*> options;
    if (format.driver == "CSV") options.push_back("GEOMETRY=AS_WKT");
    WriteDataset(path, format.driver, "data", std::move(features), format.polygonsOnly ? wkbPolygon : wkbUnknown,
                 nullptr, options);
}

// the layer of OUT with the simplified lines (GPX: its tracks)
OGRLayer* DataLayer(GDALDataset& d) {
    OGRLayer* tracks = d.GetLayerByName("tracks");
    return tracks ? tracks : d.GetLayer(0);
}

std::vector<int> PointsPerFeature(const std::string& path) {
    const char* csv[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
    GDALDatasetUniquePtr d = Open(path, csv);
    std::vector<int> points;
    if (!d) return points;
    OGRLayer* layer = DataLayer(*d);
    for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
        int n = 0;
        for (OGRSimpleCurve* part : Parts(f->GetGeometryRef())) n += part->getNumPoints();
        points.push_back(n);
    }
    return points;
}

void PrintTo(const Format& f, std::ostream* os) { *os << f.label; }

class JobTest : public ::testing::TestWithParam<Format> {};

// --keep 10% takes 10% of the vertices the floors leave, by one threshold for the file: the
// large feature keeps its detail, the small ones sit at their floor (it crushed them all before)
TEST_P(JobTest, KeepShareLeavesLargeFeaturesTheirDetail) {
    const Format& format = GetParam();
    TempDir dir;
    const std::string in = dir / ("in" + format.extension), out = dir / ("out" + format.extension);
    WriteIn(format, in, format.linesOnly ? Rivers() : Shoreline());
    const Outcome run = Simplify({in, out, "--keep", "10%", "--stats", dir / "s.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("% of the "), std::string::npos) << "both shares: " << run.err;
    const CPLJSONObject stats = Stats(dir / "s.json");
    const long removable = stats.GetLong("removable_in");
    // (points of equal levels stay or go together: GPX's rounded coordinates make a few)
    EXPECT_GE(stats.GetLong("removable_out"), std::llround(0.1 * static_cast<double>(removable)));
    EXPECT_LE(stats.GetLong("removable_out"), std::llround(0.1 * static_cast<double>(removable)) + 2);
    // the large feature has nearly all the removable vertices, so it keeps nearly all of the 10%
    // (FlatGeobuf writes the features in the order of its spatial index: the largest first here)
    std::vector<int> points = PointsPerFeature(out);
    std::sort(points.begin(), points.end(), std::greater<int>());
    ASSERT_EQ(points.size(), 61u);
    EXPECT_GT(points[0], format.linesOnly ? 120 : 100) << "the large feature keeps its detail";
    for (std::size_t f = 1; f < points.size(); ++f) EXPECT_LE(points[f], format.linesOnly ? 9 : 6);
    EXPECT_NE(run.err.find("kept no more than their floor"), std::string::npos) << run.err;
}

// --drop-small empties no file: what would leave a layer without any geometry fails and writes
// nothing; a share drops the small rings and lines, keeps the large one, and counts the error
TEST_P(JobTest, DropSmallNeverEmptiesTheFile) {
    const Format& format = GetParam();
    TempDir dir;
    const std::string in = dir / ("in" + format.extension), out = dir / ("out" + format.extension);
    WriteIn(format, in, format.linesOnly ? Rivers() : Shoreline());
    const std::string before = ReadFile(in);
    if (!format.linesOnly) {
        const Outcome crushed = Simplify({in, out, "-t", "5", "--drop-small"});
        EXPECT_EQ(crushed.status, 1) << crushed.err;
        EXPECT_NE(crushed.err.find("--drop-small would leave none of its 61 features with a geometry"),
                  std::string::npos)
            << crushed.err;
        EXPECT_NE(crushed.err.find("nothing written"), std::string::npos) << crushed.err;
        EXPECT_FALSE(Exists(out));
        for (const std::string& name : dir.Entries()) EXPECT_EQ(name.rfind("in", 0), 0u) << "left behind: " << name;
    }
    const Outcome dropped = Simplify({in, out, "--keep", "10%", "--drop-small", "--quiet", "--stats", dir / "s.json"});
    ASSERT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_NE(dropped.err.find("warning: --drop-small dropped 60 "), std::string::npos)
        << "with --quiet: " << dropped.err;
    const CPLJSONObject stats = Stats(dir / "s.json");
    EXPECT_EQ(stats.GetInteger(format.linesOnly ? "lines_dropped" : "rings_dropped"), 60);
    // an islet's radius is 0.002 degrees, a brook's length 0.008
    EXPECT_GE(stats.GetDouble("largest_error"), format.linesOnly ? 0.008 : 0.002) << "the dropped parts count";
    const std::vector<int> points = PointsPerFeature(out);
    ASSERT_FALSE(points.empty());
    EXPECT_GT(*std::max_element(points.begin(), points.end()), 100);
    EXPECT_EQ(ReadFile(in), before) << "IN changed";
}

INSTANTIATE_TEST_SUITE_P(Formats, JobTest, ::testing::ValuesIn(Formats()),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------- GPX

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t a = text.find(open);
    if (a == std::string::npos) return "";
    const std::size_t b = text.find(close, a + open.size());
    return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// the README's example: every kept track point keeps its elevation, time and extensions; the
// track its name; the points layer follows the kept vertices into other formats
TEST(Gpx, TrackPointsKeepElevationTimeAndExtensions) {
    TempDir dir;
    WriteText(dir / "walk.gpx", GpxTrack());
    const Outcome run = Simplify({dir / "walk.gpx", dir / "thin.gpx", "--algorithm", "radial", "--tolerance", "20m"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("not copied"), std::string::npos) << run.err;
    const std::string gpx = ReadFile(dir / "thin.gpx");
    const std::size_t points = Count(gpx, "<trkpt ");
    EXPECT_GT(points, 20u);
    EXPECT_LT(points, 200u);
    EXPECT_EQ(Count(gpx, "<trk>"), 1u) << "one track, not its lines and its points twice";
    EXPECT_EQ(Count(gpx, "<ele>"), points);
    EXPECT_EQ(Count(gpx, "<time>"), points);
    EXPECT_EQ(Count(gpx, "hr>"), 2 * points) << "the heart rate of every kept point";
    EXPECT_EQ(Between(gpx, "<name>", "</name>"), "Morning walk");
    EXPECT_NE(gpx.find("<trkpt lat=\"46.1\" lon=\"7.1\">"), std::string::npos) << "the first point, as it came";
    EXPECT_EQ(gpx.find("00000000"), std::string::npos) << "shortest coordinates: " << gpx.substr(0, 600);
    EXPECT_NE(gpx.find("<ele>400.5</ele>"), std::string::npos) << "and elevations";
    // the first point's own time and elevation
    EXPECT_EQ(Between(gpx, "<time>", "</time>"), "2024-05-01T08:00:00Z");
    // into a GeoPackage: the tracks simplified, the track points those of the kept vertices
    ASSERT_EQ(Simplify({dir / "walk.gpx", dir / "thin.gpkg", "-a", "radial", "-t", "20m", "-q"}).status, 0);
    GDALDatasetUniquePtr d = Open(dir / "thin.gpkg");
    ASSERT_TRUE(d);
    OGRLayer* trackPoints = d->GetLayerByName("track_points");
    ASSERT_NE(trackPoints, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(trackPoints->GetFeatureCount()), points);
    OGRFeatureUniquePtr track(d->GetLayerByName("tracks")->GetNextFeature());
    ASSERT_TRUE(track);
    EXPECT_EQ(static_cast<std::size_t>(track->GetGeometryRef()->toMultiLineString()->getGeometryRef(0)->getNumPoints()),
              points);
    OGRFeatureUniquePtr first(trackPoints->GetNextFeature());
    EXPECT_STREQ(first->GetFieldAsString("time"), "2024/05/01 08:00:00+00");
    EXPECT_EQ(first->GetFieldAsDouble("ele"), 400.5);
    // and GPX to GeoJSON, the one layer with features (the tracks)
    const Outcome geojson = Simplify({dir / "walk.gpx", dir / "thin.geojson", "-t", "20m"});
    ASSERT_EQ(geojson.status, 0) << geojson.err;
    EXPECT_NE(geojson.err.find("layer tracks written alone"), std::string::npos) << geojson.err;
    EXPECT_EQ(FeatureCount(dir / "thin.geojson"), 1u);
    // a GPX of waypoints and tracks names its layers when it cannot choose
    std::string two = GpxTrack(20);
    two.replace(two.find("<trk>"), 0, "<wpt lat=\"46.2\" lon=\"7.2\"><name>camp</name></wpt>\n");
    WriteText(dir / "two.gpx", two);
    const Outcome refused = Simplify({dir / "two.gpx", dir / "two.geojson", "-t", "20m"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("GeoJSON holds one layer, and IN has 5 (waypoints, routes, tracks, route_points, "
                               "track_points); name the one to write with --layer"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(Exists(dir / "two.geojson"));
    ASSERT_EQ(Simplify({dir / "two.gpx", dir / "two.geojson", "-t", "20m", "--layer", "waypoints", "-q"}).status, 0);
    EXPECT_EQ(FeatureCount(dir / "two.geojson"), 1u);
    // the extensions can be left out, as GDAL's own option says
    ASSERT_EQ(Simplify({dir / "walk.gpx", dir / "plain.gpx", "-t", "20m", "-q", "-dsco", "GPX_USE_EXTENSIONS=NO",
                        "--no-warnings"})
                  .status,
              0);
    EXPECT_EQ(ReadFile(dir / "plain.gpx").find("hr>"), std::string::npos);
}

// CSV's WKT and GPX's coordinates in the shortest form that reads back exactly
TEST(Coordinates, ShortestExactText) {
    TempDir dir;
    const std::vector<double> xy = {7.1, 46.1, 7.2, 46.300000000000004, 7.3, 1.0 / 3.0};
    WriteDataset(dir / "in.gpkg", "GPKG", "t", {{"digits", MakeCurve<OGRLineString>(xy)}});
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "out.csv", "-t", "0", "-q"}).status, 0);
    const std::string csv = ReadFile(dir / "out.csv");
    EXPECT_NE(csv.find("\"LINESTRING (7.1 46.1,7.2 46.300000000000004,7.3 0.3333333333333333)\""), std::string::npos)
        << csv;
    const char* open[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
    GDALDatasetUniquePtr d = Open(dir / "out.csv", open);
    OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature());
    EXPECT_EQ(Xy(f->GetGeometryRef()->toLineString()), xy) << "read back exactly";
    EXPECT_STREQ(f->GetFieldAsString("name"), "digits");
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "out.gpx", "-t", "0", "-q"}).status, 0);
    const std::string gpx = ReadFile(dir / "out.gpx");
    EXPECT_NE(gpx.find("lat=\"46.300000000000004\" lon=\"7.2\""), std::string::npos) << gpx;
    EXPECT_NE(gpx.find("<bounds minlat=\"0.333333333333333\" minlon=\"7.1\""), std::string::npos) << gpx;
    EXPECT_EQ(gpx.find("46.100000000000001"), std::string::npos) << gpx;
}

// ---------------------------------------------------------------- safety

// --stats follows OUT's rules
TEST(Stats, RefusesWhatItWouldDestroy) {
    TempDir dir;
    WriteDataset(dir / "in.geojson", "GeoJSON", "mixed", MixedFeatures());
    WriteDataset(dir / "data.geojson", "GeoJSON", "mixed", MixedFeatures());
    const std::string data = ReadFile(dir / "data.geojson");
    const Outcome refused =
        Simplify({dir / "in.geojson", dir / "out.gpkg", "-t", "0.0003", "--stats", dir / "data.geojson"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--stats " + dir / "data.geojson" + ": exists; add --overwrite to replace it"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(dir / "data.geojson"), data) << "the data file it replaced";
    EXPECT_FALSE(Exists(dir / "out.gpkg")) << "nothing read, nothing written";
    // IN, and a file of OUT, not even with --overwrite
    const Outcome in =
        Simplify({dir / "in.geojson", dir / "out.gpkg", "-t", "1", "--stats", dir / "in.geojson", "--overwrite"});
    EXPECT_EQ(in.status, 2);
    EXPECT_NE(in.err.find("must name a file other than IN and OUT"), std::string::npos) << in.err;
    WriteDataset(dir / "shape.shp", "ESRI Shapefile", "shape", {{"lake", MakePolygon({Ring(11, 50, 0.01, 48)})}},
                 wkbPolygon);
    const std::string dbf = ReadFile(dir / "shape.dbf");
    const Outcome side = Simplify({dir / "in.geojson", dir / "shape.shp", "-t", "1", "--stats", dir / "shape.dbf",
                                   "--overwrite", "-q", "--layer", "mixed", "-where", "name = 'lake with island'"});
    EXPECT_EQ(side.status, 2) << side.err;
    EXPECT_NE(side.err.find("is OUT (or one of its files)"), std::string::npos) << side.err;
    EXPECT_EQ(ReadFile(dir / "shape.dbf"), dbf);
    // with --overwrite an ordinary file is replaced, and written whole
    const Outcome replaced = Simplify(
        {dir / "in.geojson", dir / "out.gpkg", "-t", "0.0003", "--stats", dir / "data.geojson", "--overwrite", "-q"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(Stats(dir / "data.geojson").GetInteger("features"), 10);
}

// --overwrite takes every side file of the Shapefile it replaces; UTF-8 text stays UTF-8
TEST(Shapefile, OverwriteLeavesNoStaleSideFileAndTextStaysUtf8) {
    TempDir dir;
    WriteDataset(dir / "in.gpkg", "GPKG", "lakes",
                 {{"Zürich See", MakePolygon({Ring(8.6, 47.3, 0.01, 48)})},
                  {"Łódź", MakePolygon({Ring(19.4, 51.7, 0.01, 48)})}});
    WriteDataset(dir / "out.shp", "ESRI Shapefile", "out", {{"old", MakePolygon({Ring(1, 1, 0.01, 48)})}}, wkbPolygon,
                 nullptr, {"ENCODING=ISO-8859-1"});
    for (const char* side : {"out.sbn", "out.sbx", "out.shp.xml", "out.qix", "OUT.CPG"}) {
        WriteText(dir / side, "UTF-8");
    }
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "out.shp", "-t", "0.0003", "--overwrite", "-q"}).status, 0);
    for (const char* side : {"out.sbn", "out.sbx", "out.shp.xml", "out.qix", "OUT.CPG"}) {
        EXPECT_FALSE(Exists(dir / side)) << side << " is stale";
    }
    EXPECT_EQ(ReadFile(dir / "out.cpg"), "UTF-8");
    GDALDatasetUniquePtr d = Open(dir / "out.shp");
    OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature());
    EXPECT_STREQ(f->GetFieldAsString("name"), "Zürich See");
    f.reset(d->GetLayer(0)->GetNextFeature());
    EXPECT_STREQ(f->GetFieldAsString("name"), "Łódź");
    // an encoding asked for is the one written
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "latin.shp", "-t", "0.0003", "-q", "--no-warnings", "-lco",
                        "ENCODING=ISO-8859-1"})
                  .status,
              0);
    EXPECT_EQ(ReadFile(dir / "latin.cpg"), "ISO-8859-1");
}

bool HiddenFolderIn(const TempDir& dir) {
    for (const std::string& name : dir.Entries()) {
        if (name.find(".lomir-") != std::string::npos) return true;
    }
    return false;
}

// a FIFO (or a link to one) as OUT is refused at once: no hang, nothing left behind
TEST(SpecialFiles, FifoAsOutIsRefused) {
    TempDir dir;
    WriteDataset(dir / "in.geojson", "GeoJSON", "mixed", MixedFeatures());
    ASSERT_EQ(mkfifo((dir / "pipe.gpkg").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir / "pipe.gpkg").c_str(), (dir / "link.gpkg").c_str()), 0);
    for (const std::string out : {"pipe.gpkg", "link.gpkg"}) {
        const Outcome run = Simplify({dir / "in.geojson", dir / out, "-t", "1", "--overwrite"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("OUT " + dir / out + ": is a FIFO (named pipe)"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("write to - (standard output)"), std::string::npos) << run.err;
        const Outcome stats =
            Simplify({dir / "in.geojson", dir / "out.gpkg", "-t", "1", "--stats", dir / out, "--overwrite"});
        EXPECT_EQ(stats.status, 1) << stats.err;
        EXPECT_NE(stats.err.find("--stats " + dir / out + ": is a FIFO"), std::string::npos) << stats.err;
    }
    EXPECT_FALSE(HiddenFolderIn(dir));
    EXPECT_FALSE(Exists(dir / "out.gpkg"));
}

// the hidden folder of a killed run goes with the next run beside it on the same host; folders
// of other hosts, folders whose lock a living run holds and folders without a lock stay
TEST(SpecialFiles, KilledRunsFolderIsRemovedLater) {
    TempDir dir;
    ASSERT_EQ(RunProgram(LOMIR_GENERATE, {dir / "in.geojson", "--rings", "150000", "--lines", "35000"}).status, 0);
    const Outcome killed = RunProgram(
        LOMIR_SIMPLIFY, {dir / "in.geojson", dir / "out.gpkg", "-t", "0.0001", "--threads", "1"}, [&](pid_t pid) {
            // until the run is writing OUT in its folder
            for (int i = 0; i < 1500 && !HiddenFolderIn(dir); ++i) usleep(20000);
            usleep(100000);
            kill(pid, SIGKILL);
        });
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    std::string stale;
    for (const std::string& name : dir.Entries()) {
        if (name.find(".lomir-") != std::string::npos) stale = name;
    }
    ASSERT_FALSE(stale.empty()) << "the killed run left its folder";
    // the folders that must stay
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string other = dir / ".x.gpkg.lomir-OTHER1", held = dir / ".y.gpkg.lomir-HELD01",
                      bare = dir / ".z.gpkg.lomir-BARE01";
    for (const std::string& folder : {other, held, bare}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    WriteText(other + "/lock", "host not-" + std::string(host) + "\npid 1\n");
    WriteText(held + "/lock", "host " + std::string(host) + "\npid 1\n");
    const int lock = open((held + "/lock").c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const Outcome next =
        Simplify({dir / "in.geojson", dir / "small.geojson", "-t", "0.01", "-q", "--no-warnings", "--threads", "2"});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(Exists(dir / stale)) << "the killed run's folder";
    EXPECT_TRUE(Exists(other)) << "another host's";
    EXPECT_TRUE(Exists(held)) << "a living run's";
    EXPECT_TRUE(Exists(bare)) << "one without a lock";
    close(lock);
}

// ---------------------------------------------------------------- what ogr2ogr does

// GeoJSON ids that repeat into a GeoPackage: renumbered, with a warning
TEST(Ogr2ogr, RepeatedGeoJsonIdsAreRenumbered) {
    TempDir dir;
    WriteText(dir / "in.geojson",
              "{\"type\":\"FeatureCollection\",\"features\":["
              "{\"type\":\"Feature\",\"id\":1,\"properties\":{\"n\":\"a\"},\"geometry\":{\"type\":\"LineString\","
              "\"coordinates\":[[0,0],[1,1],[2,0]]}},"
              "{\"type\":\"Feature\",\"id\":1,\"properties\":{\"n\":\"b\"},\"geometry\":{\"type\":\"LineString\","
              "\"coordinates\":[[0,0],[1,1],[2,0]]}},"
              "{\"type\":\"Feature\",\"id\":2,\"properties\":{\"n\":\"c\"},\"geometry\":{\"type\":\"LineString\","
              "\"coordinates\":[[0,0],[1,1],[2,0]]}}]}");
    const Outcome run = Simplify({dir / "in.geojson", dir / "out.gpkg", "-t", "0.1", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a repeated id is given a new one"), std::string::npos) << run.err;
    GDALDatasetUniquePtr d = Open(dir / "out.gpkg");
    std::vector<std::string> names;
    for (OGRFeatureUniquePtr f(d->GetLayer(0)->GetNextFeature()); f; f.reset(d->GetLayer(0)->GetNextFeature())) {
        names.push_back(f->GetFieldAsString("n"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

// a GeoPackage of several layers into GeoJSON: the layers named, and --layer picks one
TEST(Ogr2ogr, ManyLayersIntoOneLayerFormat) {
    TempDir dir;
    WriteDataset(dir / "in.gpkg", "GPKG", "roads", {{"road", MakeCurve<OGRLineString>(WavyLine(10, 50, 60, 0.0004))}});
    {
        GDALDatasetUniquePtr d(GDALDataset::Open((dir / "in.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        OGRSpatialReference srs = Wgs84();
        OGRLayer* rivers = d->CreateLayer("rivers", &srs, wkbLineString, nullptr);
        OGRFeatureUniquePtr f(OGRFeature::CreateFeature(rivers->GetLayerDefn()));
        f->SetGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(11, 50, 60, 0.0004)));
        ASSERT_EQ(rivers->CreateFeature(f.get()), OGRERR_NONE);
    }
    const Outcome refused = Simplify({dir / "in.gpkg", dir / "out.geojson", "-t", "0.0003"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("GeoJSON holds one layer, and IN has 2 (roads, rivers)"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(Exists(dir / "out.geojson"));
    const Outcome picked = Simplify({dir / "in.gpkg", dir / "out.geojson", "-t", "0.0003", "--layer", "rivers", "-q"});
    ASSERT_EQ(picked.status, 0) << picked.err;
    EXPECT_EQ(FeatureCount(dir / "out.geojson"), 1u);
    const Outcome missing = Simplify({dir / "in.gpkg", dir / "x.geojson", "-t", "0.0003", "--layer", "lakes"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no layer lakes (its layers: roads, rivers)"), std::string::npos) << missing.err;
}

// ---------------------------------------------------------------- units

// the default algorithm honours the tolerance (the radial pass let the error reach twice it)
TEST(Units, DefaultAlgorithmBoundsTheError) {
    TempDir dir;
    std::vector<FeatureSpec> lines;
    for (int k = 0; k < 20; ++k) lines.push_back({"line", MakeCurve<OGRLineString>(WavyLine(10 + k, 60, 400, 0.02))});
    WriteDataset(dir / "in.gpkg", "GPKG", "lines", lines);
    const Outcome classic = Simplify({dir / "in.gpkg", dir / "c.gpkg", "-t", "1km", "--stats", dir / "c.json"});
    ASSERT_EQ(classic.status, 0) << classic.err;
    EXPECT_NE(classic.err.find("douglas-peucker-classic (the default), tolerance 1km"), std::string::npos)
        << classic.err;
    EXPECT_LE(Stats(dir / "c.json").GetDouble("largest_error"), 1000.0);
    const Outcome radial = Simplify(
        {dir / "in.gpkg", dir / "r.gpkg", "-a", "douglas-peucker", "-t", "1km", "-q", "--stats", dir / "r.json"});
    ASSERT_EQ(radial.status, 0) << radial.err;
    EXPECT_GT(Stats(dir / "r.json").GetDouble("largest_error"), 1000.0) << "the radial pass's share";
}

// on EPSG:3857 a unit is metres on the ground: at 60 degrees north a map unit is half a metre
TEST(Units, ProjectedMetresAreOnTheGround) {
    TempDir dir;
    OGRSpatialReference mercator;
    mercator.importFromEPSG(3857);
    // a bump of 1,800 map units: 900 m on the ground at 60 degrees north (y = 8,399,738)
    auto* line = new OGRLineString();
    line->addPoint(1113195.0, 8399738.0);
    line->addPoint(1118195.0, 8401538.0);
    line->addPoint(1123195.0, 8399738.0);
    WriteDataset(dir / "in.gpkg", "GPKG", "line", {{"bump", line}}, wkbUnknown, &mercator);
    const Outcome keeps = Simplify({dir / "in.gpkg", dir / "k.gpkg", "-t", "850m", "--stats", dir / "k.json"});
    ASSERT_EQ(keeps.status, 0) << keeps.err;
    EXPECT_EQ(PointsPerFeature(dir / "k.gpkg"), std::vector<int>{3});
    const Outcome drops = Simplify({dir / "in.gpkg", dir / "d.gpkg", "-t", "1km", "--stats", dir / "d.json"});
    ASSERT_EQ(drops.status, 0) << drops.err;
    EXPECT_EQ(PointsPerFeature(dir / "d.gpkg"), std::vector<int>{2});
    EXPECT_NEAR(Stats(dir / "d.json").GetDouble("largest_error"), 900.0, 5.0) << "ground metres";
    EXPECT_EQ(Stats(dir / "d.json").GetString("error_unit"), "m");
    // a bare number is map units
    ASSERT_EQ(Simplify({dir / "in.gpkg", dir / "b.gpkg", "-t", "1700", "-q"}).status, 0);
    EXPECT_EQ(PointsPerFeature(dir / "b.gpkg"), std::vector<int>{3});
    // a reference without a linear unit refuses a unit
    OGRSpatialReference local;
    local.SetLocalCS("site grid");
    local.SetLinearUnits("unknown", 1.0);
    WriteDataset(dir / "local.gpkg", "GPKG", "line", {{"l", MakeCurve<OGRLineString>(WavyLine(0, 0, 10, 0.1))}},
                 wkbUnknown, &local);
    const Outcome refused = Simplify({dir / "local.gpkg", dir / "l.gpkg", "-t", "5m"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("a distance in metres cannot be applied"), std::string::npos) << refused.err;
}

// a reference whose axes run northing first (EPSG:3035, Europe's equal-area grid) has its scale
// too: at 35 degrees east, 36 north a metre on the ground is 0.979 map units at the least, so a
// bump of 1,000 map units lies 1,022 m from its chord on the ground
TEST(Units, NorthingFirstReferenceHasItsScale) {
    TempDir dir;
    OGRSpatialReference laea;
    laea.importFromEPSG(3035);
    auto* line = new OGRLineString();
    line->addPoint(6664535.0, 1728877.0);
    line->addPoint(6669535.0, 1729877.0);
    line->addPoint(6674535.0, 1728877.0);
    WriteDataset(dir / "in.gpkg", "GPKG", "line", {{"bump", line}}, wkbUnknown, &laea);
    const Outcome keeps = Simplify({dir / "in.gpkg", dir / "k.gpkg", "-t", "1010m", "--stats", dir / "k.json"});
    ASSERT_EQ(keeps.status, 0) << keeps.err;
    EXPECT_EQ(PointsPerFeature(dir / "k.gpkg"), std::vector<int>{3}) << "1,000 map units taken for 1,000 m";
    const Outcome drops = Simplify({dir / "in.gpkg", dir / "d.gpkg", "-t", "1030m", "--stats", dir / "d.json"});
    ASSERT_EQ(drops.status, 0) << drops.err;
    EXPECT_EQ(PointsPerFeature(dir / "d.gpkg"), std::vector<int>{2});
    EXPECT_NEAR(Stats(dir / "d.json").GetDouble("largest_error"), 1000.0 / 0.978666, 3.0) << "ground metres";
}

}  // namespace
