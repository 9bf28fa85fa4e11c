// SPDX-License-Identifier: MIT
// lomir-simplify's GDAL options (spelt as ogr2ogr spells them), standard input and output,
// --dry-run, and the guarantees that keep files safe, on every format the tool is used with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tool_support.h"

namespace {

using namespace lomir::cli_test;

struct Format {
    std::string label, extension, driver;
    std::string layer;                                  // the layer of lines a run reads
    bool streams = false;                               // written to standard output by GDAL as it goes
    std::vector<std::string> creationOption;            // -lco or -dsco with an effect a test can see
    std::function<void(const std::string& out)> check;  // that effect on OUT
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.label; }

// three named lines, the first a long wavy river; GPX: as tracks
void WriteLines(const Format& format, const std::string& path) {
    std::vector<FeatureSpec> lines = {{"river", MakeCurve<OGRLineString>(WavyLine(10, 50, 300, 0.0004))},
                                      {"brook", MakeCurve<OGRLineString>(WavyLine(10, 51, 40, 0.0006))},
                                      {"canal", MakeCurve<OGRLineString>(WavyLine(10, 52, 25, 0.0002))}};
    if (format.driver == "GPX") {
        WriteGpxTracks(path, std::move(lines));
        return;
    }
    std::vector<const char*> options;
    if (format.driver == "CSV") options.push_back("GEOMETRY=AS_WKT");
    if (format.driver == "FlatGeobuf") options.push_back("SPATIAL_INDEX=NO");  // in this order
    WriteDataset(path, format.driver, format.layer, lines, wkbLineString, nullptr, options);
}

// the names of the features of OUT's layer of lines, in their order (`sorted`: in theirs)
std::vector<std::string> Names(const std::string& path, bool sorted = true) {
    const char* csv[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
    GDALDatasetUniquePtr d = Open(path, csv);
    std::vector<std::string> names;
    if (!d) return names;
    OGRLayer* l = d->GetLayerByName("tracks");
    if (!l) l = d->GetLayer(0);
    for (OGRFeatureUniquePtr f(l->GetNextFeature()); f; f.reset(l->GetNextFeature())) {
        names.push_back(f->GetFieldAsString("name"));
    }
    if (sorted) std::sort(names.begin(), names.end());
    return names;
}

const std::vector<Format>& Formats() {
    static const std::vector<Format> formats = {
        {"geojson",
         ".geojson",
         "GeoJSON",
         "lines",
         true,
         {"-lco", "WRITE_NAME=NO"},
         [](const std::string& out) { EXPECT_EQ(ReadFile(out).find("\"name\": \"lines\""), std::string::npos); }},
        {"gpkg",
         ".gpkg",
         "GPKG",
         "lines",
         false,
         {"-lco", "SPATIAL_INDEX=NO"},
         [](const std::string& out) {
             GDALDatasetUniquePtr d = Open(out);
             OGRLayer* r =
                 d->ExecuteSQL("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'rtree%'", nullptr, nullptr);
             ASSERT_NE(r, nullptr);
             OGRFeatureUniquePtr f(r->GetNextFeature());
             EXPECT_EQ(f->GetFieldAsInteger(0), 0) << "no spatial index";
             d->ReleaseResultSet(r);
         }},
        {"shapefile",
         ".shp",
         "ESRI Shapefile",
         "lines",
         false,
         {"-lco", "ENCODING=ISO-8859-1"},
         [](const std::string& out) { EXPECT_EQ(ReadFile(out.substr(0, out.size() - 4) + ".cpg"), "ISO-8859-1"); }},
        {"flatgeobuf",
         ".fgb",
         "FlatGeobuf",
         "lines",
         true,
         {"-lco", "SPATIAL_INDEX=NO"},
         [](const std::string& out) {
             EXPECT_EQ(Names(out, false), (std::vector<std::string>{"river", "brook", "canal"})) << "in input order";
         }},
        {"csv",
         ".csv",
         "CSV",
         "lines",
         true,
         {"-lco", "SEPARATOR=SEMICOLON"},
         [](const std::string& out) { EXPECT_EQ(ReadFile(out).rfind("WKT;", 0), 0u) << ReadFile(out); }},
        {"gpx",
         ".gpx",
         "GPX",
         "tracks",
         true,
         {"-dsco", "LINEFORMAT=CRLF"},
         [](const std::string& out) { EXPECT_NE(ReadFile(out).find("</trk>\r\n"), std::string::npos); }},
    };
    return formats;
}

class OptionTest : public ::testing::TestWithParam<Format> {};

// -where, -sql, --layer, -f, -oo, -lco or -dsco, -t_srs, --dry-run: each through to GDAL
TEST_P(OptionTest, GdalOptionsGoThrough) {
    const Format& format = GetParam();
    TempDir dir;
    const std::string in = dir / ("lines" + format.extension);
    WriteLines(format, in);
    const auto out = [&](const std::string& name) { return dir / (name + format.extension); };
    const auto run = [&](const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {in, out(name), "-t", "0.0003", "-q", "--no-warnings"};
        args.insert(args.end(), options.begin(), options.end());
        return Simplify(args);
    };
    const std::vector<std::string> all = {"brook", "canal", "river"};
    ASSERT_EQ(Names(in, false), (std::vector<std::string>{"river", "brook", "canal"}));

    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"-where", "name <> 'brook'"}, {"--where", "name <> 'brook'"}}) {
        const Outcome filtered = run("where" + where[0], where);
        ASSERT_EQ(filtered.status, 0) << filtered.err;
        EXPECT_EQ(Names(out("where" + where[0])), (std::vector<std::string>{"canal", "river"}));
    }
    const Outcome sql = run("sql", {"-sql", "SELECT * FROM " + format.layer + " WHERE name = 'canal'"});
    ASSERT_EQ(sql.status, 0) << sql.err;
    EXPECT_EQ(Names(out("sql")), std::vector<std::string>{"canal"});
    const Outcome layer = run("layer", {"--layer", format.layer});
    ASSERT_EQ(layer.status, 0) << layer.err;
    EXPECT_EQ(Names(out("layer")), all);
    // -f: OUT without an extension
    const Outcome named = Simplify({in, dir / "named", "-t", "0.0003", "-q", "-f", "GPKG", "--no-warnings"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(Names(dir / "named"), all);
    // -oo reaches IN's driver, which says what it makes of it
    const Outcome open = run("open", {"-oo", "NO_SUCH_OPTION=1"});
    ASSERT_EQ(open.status, 0) << open.err;
    if (format.driver != "GPX") {  // GDAL's GPX driver lists no open options to check against
        const Outcome warned = Simplify({in, out("open-warned"), "-t", "0.0003", "-q", "-oo", "NO_SUCH_OPTION=1"});
        EXPECT_NE(warned.err.find("does not support open option NO_SUCH_OPTION"), std::string::npos) << warned.err;
    }
    // -lco or -dsco, with an effect on OUT
    const Outcome created = run("created", format.creationOption);
    ASSERT_EQ(created.status, 0) << created.err;
    format.check(out("created"));
    // -t_srs: reprojected, then simplified there (GPX and CSV hold no other reference: a GeoPackage)
    const std::string projected = dir / "projected.gpkg";
    std::vector<std::string> reproject = {in, projected, "-t_srs", "EPSG:3857", "-t", "30", "-q", "--no-warnings"};
    if (format.driver == "CSV") reproject.insert(reproject.end(), {"-s_srs", "EPSG:4326"});  // CSV states none
    const Outcome reprojected = Simplify(reproject);
    ASSERT_EQ(reprojected.status, 0) << reprojected.err;
    {
        GDALDatasetUniquePtr d = Open(projected);
        OGRLayer* l = d->GetLayerByName(format.driver == "GPX" ? "tracks" : format.layer.c_str());
        if (!l) l = d->GetLayer(0);
        ASSERT_NE(l->GetSpatialRef(), nullptr);
        EXPECT_STREQ(l->GetSpatialRef()->GetAuthorityCode(nullptr), "3857");
        OGRFeatureUniquePtr f(l->GetNextFeature());
        OGREnvelope extent;
        f->GetGeometryRef()->getEnvelope(&extent);
        EXPECT_GT(extent.MinX, 1.0e6) << "in metres of the map";
    }
    // --dry-run: the summary, and nothing written
    const Outcome dry = Simplify({in, "--dry-run", "-t", "0.0003", "--stats", dir / "dry.json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.err.find("nothing written (--dry-run)"), std::string::npos) << dry.err;
    EXPECT_EQ(Stats(dir / "dry.json").GetInteger("features"), 3);
    const Outcome dryOut = Simplify({in, out("dry"), "--dry-run", "-t", "0.0003", "-q"});
    ASSERT_EQ(dryOut.status, 0) << dryOut.err;
    EXPECT_FALSE(Exists(out("dry")));
}

// - for IN and OUT: GeoJSON and FlatGeobuf stream; other formats are read into a temporary
// file first; a format GDAL cannot write as a stream is refused on standard output
TEST_P(OptionTest, StandardInputAndOutput) {
    const Format& format = GetParam();
    TempDir dir;
    const std::string in = dir / ("lines" + format.extension);
    WriteLines(format, in);
    const std::vector<std::string> all = {"brook", "canal", "river"};
    if (format.driver != "ESRI Shapefile") {
        for (const std::string keep : {"-t", "--keep"}) {
            const std::string out = dir / ("from-stdin" + keep + ".gpkg");
            const Outcome piped = RunProgram(
                LOMIR_SIMPLIFY, {"-", out, keep, keep == "-t" ? "0.0003" : "50%", "-q", "--no-warnings"}, {}, in);
            ASSERT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(Names(out), all);
        }
    }
    const Outcome piped = RunProgram(LOMIR_SIMPLIFY, {in, "-", "-f", format.driver, "-t", "0.0003", "-q"}, {});
    if (!format.streams) {
        EXPECT_EQ(piped.status, 2);
        EXPECT_NE(piped.err.find("cannot be written to standard output"), std::string::npos) << piped.err;
        EXPECT_EQ(piped.out, "");
        return;
    }
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::string copy = dir / ("stdout" + format.extension);
    std::ofstream(copy, std::ios::binary) << piped.out;
    EXPECT_EQ(Names(copy), all);
    // GeoJSON both ways
    if (format.driver == "GeoJSON") {
        const Outcome both = RunProgram(LOMIR_SIMPLIFY, {"-", "-", "-t", "0.0003", "-q"}, {}, in);
        ASSERT_EQ(both.status, 0) << both.err;
        EXPECT_NE(both.out.find("\"FeatureCollection\""), std::string::npos);
        EXPECT_EQ(both.out, ReadFile(dir / "stdout.geojson")) << "the same as through a file";
        // GDAL's names for them too
        const Outcome named = RunProgram(LOMIR_SIMPLIFY, {"/vsistdin/", "/vsistdout/", "-t", "0.0003", "-q"}, {}, in);
        ASSERT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.out, both.out);
        // standard output cannot be taken back: a run that fails half-way says so and exits 1
        const std::string text = ReadFile(in);
        std::ofstream(dir / "cut.geojson", std::ios::binary) << text.substr(0, text.size() / 2);
        const Outcome cut = RunProgram(LOMIR_SIMPLIFY, {"-", "-", "-t", "0.0003", "-q"}, {}, dir / "cut.geojson");
        EXPECT_EQ(cut.status, 1);
        EXPECT_NE(cut.err.find("-: not valid GeoJSON at byte"), std::string::npos) << cut.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OptionTest, ::testing::ValuesIn(Formats()),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------- the guarantees that stay

// OUT = IN through a link or a side file, a folder that cannot be written, a signal mid-run
TEST(Safety, OutIsNeverInAndSignalsLeaveNothing) {
    TempDir dir;
    WriteDataset(dir / "in.shp", "ESRI Shapefile", "in", {{"lake", MakePolygon({Ring(11, 50, 0.01, 48)})}}, wkbPolygon);
    ASSERT_EQ(symlink((dir / "in.shp").c_str(), (dir / "link.shp").c_str()), 0);
    const std::string dbf = ReadFile(dir / "in.dbf");
    for (const std::string out : {"link.shp", "in.dbf", "in.shp"}) {
        const Outcome run = Simplify({dir / "in.shp", dir / out, "-t", "0.001", "--overwrite", "-f", "ESRI Shapefile"});
        EXPECT_EQ(run.status, 1) << out << ": " << run.err;
        EXPECT_NE(run.err.find("OUT is IN"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFile(dir / "in.dbf"), dbf);
    if (geteuid() != 0) {  // root writes in a read-only folder
        ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
        const Outcome locked = Simplify({dir / "in.shp", dir / "locked/out.gpkg", "-t", "0.001"});
        EXPECT_EQ(locked.status, 1);
        EXPECT_NE(locked.err.find("cannot write in"), std::string::npos) << locked.err;
    }
    ASSERT_EQ(RunProgram(LOMIR_GENERATE, {dir / "big.geojson", "--rings", "150000", "--lines", "35000"}).status, 0);
    for (const int signal : {SIGTERM, SIGHUP}) {
        const Outcome run = RunProgram(
            LOMIR_SIMPLIFY, {dir / "big.geojson", dir / "out.gpkg", "-t", "0.0001", "--threads", "2"}, [&](pid_t pid) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                kill(pid, signal);
            });
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
        EXPECT_FALSE(Exists(dir / "out.gpkg"));
        for (const std::string& name : dir.Entries()) EXPECT_EQ(name.find(".lomir-"), std::string::npos) << name;
    }
}

}  // namespace
