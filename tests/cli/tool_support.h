// SPDX-License-Identifier: MIT
// What the end-to-end tests of lomir-simplify share: running programs, temporary directories,
// the files the tests write in each format, and reading them back.
#pragma once

#include <cpl_json.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace lomir::cli_test {

// ---------------------------------------------------------------- running programs

struct Outcome {
    // Stays -1 when no program was started, as when RunOnTerminal cannot set up its terminal.
    // Otherwise it is the exit code, or 128 plus the signal number, so a program killed by SIGKILL
    // (9) gives 137.
    int status = -1;
    std::string out, err;
};

// Reads bytes unchanged. A file that cannot be opened gives an empty string, just like an empty
// file; use Exists to tell the two apart.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// lstat does not follow symbolic links, so a dangling link counts as existing.
inline bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// in a child process: becomes `program` with `args`
[[noreturn]] inline void Exec(const std::string& program, const std::vector<std::string>& args) {
    // execv wants pointers to non-const char, hence the casts. The pointers borrow from `program`
    // and `args`, which must stay unchanged until the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers inherited
    // from the test process, which would otherwise run or be flushed a second time in the child.
    _exit(127);
}

// runs `program` with `args`; `pid` (when given) receives the child's id right after it starts;
// standard input is the file `input` (when given), and `out` what the program wrote on standard
// output
inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::function<void(pid_t)>& whileRunning = {}, const std::string& input = "") {
    // mkstemp overwrites the X's in place, so these must be writable arrays; the resulting names
    // serve below for reading and unlinking.
    char outName[] = "/tmp/lomir-test-out-XXXXXX", errName[] = "/tmp/lomir-test-err-XXXXXX";
    // Files rather than pipes: the child can write any amount while the parent only waits, with no
    // pipe to fill up and block it.
    const int outFd = mkstemp(outName), errFd = mkstemp(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        // With no input file the child keeps the standard input of the test process.
        if (!input.empty()) {
            const int in = open(input.c_str(), O_RDONLY);
            if (in < 0) _exit(126);
            dup2(in, 0);
        }
        dup2(outFd, 1);
        dup2(errFd, 2);
        Exec(program, args);
    }
    // Called in the parent before waitpid, so the pid stays reserved even if the child has already
    // ended. The callback may signal the child but must not reap it, or the status below is lost.
    // The child may not have reached execv yet.
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    close(outFd);
    close(errFd);
    Outcome outcome;
    // WEXITSTATUS has a meaning only after a normal exit; a child that did not exit normally was
    // ended by a signal here, since waitpid is not asked to report stops.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Opened anew by name, so reading starts at the beginning whatever offset the child's writes
    // left behind.
    outcome.out = ReadFile(outName);
    outcome.err = ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return outcome;
}

// LOMIR_SIMPLIFY must be defined by whoever compiles the tests. It is used as a path, because
// execv does not search PATH.
inline Outcome Simplify(const std::vector<std::string>& args) { return RunProgram(LOMIR_SIMPLIFY, args); }

// runs `program` with its standard output and error on a pseudo-terminal of its own and returns
// all it wrote there (in `out`), read until the last writer closed the terminal
inline Outcome RunOnTerminal(const std::string& program, const std::vector<std::string>& args) {
    Outcome outcome;
    // O_NOCTTY keeps this terminal from becoming the controlling one of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return outcome;
    // ptsname returns a static buffer, so the name is copied at once.
    const std::string slaveName = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child must lead a new session without a controlling terminal before it opens the
        // slave; only then can that open give it one.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);  // the child's controlling terminal
        // Standard input is not the terminal: a program that reads it meets end of file at once
        // instead of waiting for typing.
        const int nothing = open("/dev/null", O_RDONLY);
        if (slave < 0 || nothing < 0) _exit(126);
        dup2(nothing, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        Exec(program, args);
    }
    // read while it runs, so that it never waits on a full terminal; EIO once the child has
    // closed the terminal's last descriptor
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            // Both streams arrive here interleaved and `err` stays empty. With default terminal
            // settings each "\n" written by the program is read as "\r\n".
            outcome.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            continue;
        } else {
            break;
        }
    }
    close(master);
    int status = 0;
    // Reaped only after the output is drained; waiting first could hang on a child blocked by a
    // full terminal.
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// Owns a fresh directory for the object's lifetime. Do not copy it: a copy would hold the same
// path, and the first destructor to run would remove the directory for both.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/lomir-simplify-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    // Removes whatever the test left inside, and runs as well when a failed ASSERT returns early
    // from the test.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // the names in the directory, hidden ones too
    std::vector<std::string> Entries() const {
        // The order is whatever readdir yields, so sort before comparing with a fixed list. A
        // directory that cannot be opened gives an empty list.
        std::vector<std::string> names;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d)) {
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            }
            closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

// ---------------------------------------------------------------- the data written to each format

inline constexpr double kPi = 3.14159265358979323846;

// a wavy line of n points from (x0, y0) eastwards
inline std::vector<double> WavyLine(double x0, double y0, int n, double amplitude) {
    // Flat x, y pairs. Steps in x are 0.001 and y strays at most 1.3 times the amplitude:
    // WavyLine(10, 50, 60, 0.0004) runs from x = 10 to 10.059 with y within 0.00052 of 50.
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        xy.push_back(x0 + 0.001 * i);
        xy.push_back(y0 + amplitude * std::sin(0.7 * i) + 0.3 * amplitude * std::sin(2.9 * i));
    }
    return xy;
}

// a closed, star-shaped ring of n distinct points
inline std::vector<double> Ring(double cx, double cy, double radius, int n) {
    std::vector<double> xy;
    // Runs to n inclusive, giving n + 1 points: Ring(..., 6) yields 7.
    for (int i = 0; i <= n; ++i) {
        // Wrapping the index makes the last point equal the first bit for bit; computing it from
        // the angle 2π would leave a rounding difference and an unclosed ring.
        const int k = i % n;
        // The radius varies between 0.85 and 1.15 times the nominal one.
        const double r = radius * (1.0 + 0.15 * std::sin(3.0 * k));
        xy.push_back(cx + r * std::cos(2.0 * kPi * k / n));
        xy.push_back(cy + r * std::sin(2.0 * kPi * k / n));
    }
    return xy;
}

// The caller owns the new curve. A non-empty `z` needs one height per point, so half as many
// values as `xy`.
template <class Curve>
inline Curve* MakeCurve(const std::vector<double>& xy, const std::vector<double>& z = {}) {
    auto* curve = new Curve();
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        if (z.empty()) {
            curve->addPoint(xy[2 * i], xy[2 * i + 1]);
        } else {
            curve->addPoint(xy[2 * i], xy[2 * i + 1], z[i]);
        }
    }
    return curve;
}

// The first ring becomes the exterior and later ones holes. The polygon takes ownership of the
// rings, and the caller owns the polygon.
inline OGRPolygon* MakePolygon(const std::vector<std::vector<double>>& rings) {
    auto* polygon = new OGRPolygon();
    for (const auto& ring : rings) polygon->addRingDirectly(MakeCurve<OGRLinearRing>(ring));
    return polygon;
}

// Copying a spec copies only the pointer, so a list of specs can be written once; build a new list
// for a second dataset.
struct FeatureSpec {
    std::string name;
    OGRGeometry* geometry;  // owned by the feature once written
};

// the mixed set: every geometry type, a NaN, a Z line, a null geometry, rings that collapse
inline std::vector<FeatureSpec> MixedFeatures() {
    std::vector<FeatureSpec> features;
    features.push_back({"wavy line", MakeCurve<OGRLineString>(WavyLine(10, 50, 60, 0.0004))});
    auto* multiLine = new OGRMultiLineString();
    multiLine->addGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(10, 51, 40, 0.0006)));
    multiLine->addGeometryDirectly(MakeCurve<OGRLineString>(WavyLine(10, 52, 25, 0.0002)));
    features.push_back({"two lines", multiLine});
    // The hole reaches at most 0.00345 from the centre and the outer ring at least 0.0085, so they
    // cannot cross.
    features.push_back({"lake with island", MakePolygon({Ring(11, 50, 0.01, 48), Ring(11, 50, 0.003, 16)})});
    auto* multiPolygon = new OGRMultiPolygon();
    multiPolygon->addGeometryDirectly(MakePolygon({Ring(12, 50, 0.01, 40)}));
    multiPolygon->addGeometryDirectly(MakePolygon({Ring(12.05, 50, 0.0001, 6)}));
    features.push_back({"coast and islet", multiPolygon});
    // The umlaut and the quotes exercise encoding and escaping in each format.
    features.push_back({"Zürich \"quoted\"", new OGRPoint(8.54, 47.37)});
    std::vector<double> broken = WavyLine(13, 50, 10, 0.0004);
    // Index 7 is the y of the fourth point (2 * 3 + 1); its x stays finite.
    broken[7] = std::nan("");
    features.push_back({"broken", MakeCurve<OGRLineString>(broken)});
    features.push_back({"short", MakeCurve<OGRLineString>({14, 50, 14.1, 50.1})});
    features.push_back({"no geometry", nullptr});
    std::vector<double> heights;
    // One height for each of the 60 points below, 100 to 159.
    for (int i = 0; i < 60; ++i) heights.push_back(100.0 + i);
    features.push_back({"with heights", MakeCurve<OGRLineString>(WavyLine(15, 50, 60, 0.0004), heights)});
    features.push_back({"islet", MakePolygon({Ring(16, 50, 0.0001, 7)})});
    return features;
}

inline OGRSpatialReference Wgs84() {
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    // Keeps x as longitude and y as latitude, as the test data has them; the EPSG definition
    // itself puts latitude first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// writes `features` into a new dataset at `path` (layer `layer`), with the attributes id,
// name and value, and FIDs from 11 on
inline void WriteDataset(const std::string& path, const std::string& driverName, const std::string& layerName,
                         std::vector<FeatureSpec> features, OGRwkbGeometryType type = wkbUnknown,
                         const OGRSpatialReference* srs = nullptr, const std::vector<const char*>& layerOptions = {}) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
    // ASSERT only leaves this function, which must therefore return void. The calling test goes on
    // unless it checks for a fatal failure.
    ASSERT_NE(driver, nullptr);
    // The dataset is closed, and its file completed, when this pointer goes out of scope, so read
    // the file only after the function returns.
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_NE(dataset, nullptr) << path;
    std::vector<const char*> options = layerOptions;
    // GDAL option lists end with a null pointer.
    options.push_back(nullptr);
    OGRSpatialReference wgs84 = Wgs84();
    OGRLayer* layer = dataset->CreateLayer(layerName.c_str(), const_cast<OGRSpatialReference*>(srs ? srs : &wgs84),
                                           type, const_cast<char**>(options.data()));
    ASSERT_NE(layer, nullptr);
    OGRFieldDefn id("id", OFTInteger), name("name", OFTString), value("value", OFTReal);
    layer->CreateField(&id);
    layer->CreateField(&name);
    layer->CreateField(&value);
    int number = 0;
    for (FeatureSpec& spec : features) {
        ++number;
        OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        // The FID differs from the id on purpose of telling them apart: the first feature has id 1
        // and FID 11.
        feature->SetFID(10 + number);
        feature->SetField("id", number);
        feature->SetField("name", spec.name.c_str());
        // Multiples of 1.25 are exact in binary, so they can be compared for equality after
        // reading: number 4 gives 5.0.
        if (number % 3 != 0) feature->SetField("value", number * 1.25);  // every third one null
        // The feature takes ownership here. A null geometry is left unset.
        if (spec.geometry) feature->SetGeometryDirectly(spec.geometry);
        ASSERT_EQ(layer->CreateFeature(feature.get()), OGRERR_NONE) << spec.name;
    }
}

// writes a GPX file whose tracks are `lines` (one segment each), named as the features
inline void WriteGpxTracks(const std::string& path, std::vector<FeatureSpec> lines) {
    GDALAllRegister();
    GDALDatasetUniquePtr d(
        GetGDALDriverManager()->GetDriverByName("GPX")->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_NE(d, nullptr);
    OGRSpatialReference srs = Wgs84();
    OGRLayer* tracks = d->CreateLayer("tracks", &srs, wkbMultiLineString, nullptr);
    for (FeatureSpec& f : lines) {
        OGRFeatureUniquePtr t(OGRFeature::CreateFeature(tracks->GetLayerDefn()));
        t->SetField("name", f.name.c_str());
        auto* multi = new OGRMultiLineString();
        // Each geometry must be a line string; it passes to the multi line, which passes to the
        // feature on the next line.
        multi->addGeometryDirectly(f.geometry);
        t->SetGeometryDirectly(multi);
        ASSERT_EQ(tracks->CreateFeature(t.get()), OGRERR_NONE);
    }
}

// Null when the file cannot be opened. Layers and features' definitions belong to the dataset, so
// keep the pointer while using them.
inline GDALDatasetUniquePtr Open(const std::string& path, const char* const* openOptions = nullptr) {
    GDALAllRegister();
    return GDALDatasetUniquePtr(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, openOptions));
}

// the lines and rings of a geometry, in the order the tool walks them
inline std::vector<OGRSimpleCurve*> Parts(OGRGeometry* g, std::vector<bool>* rings = nullptr) {
    // The pointers borrow from `g` and die with it. `rings`, when given, is appended to without
    // clearing, one entry per part: true for a polygon ring, false for a line.
    std::vector<OGRSimpleCurve*> parts;
    if (!g) return parts;
    const auto polygon = [&](OGRPolygon* p) {
        // An empty polygon has no exterior ring and adds nothing.
        if (!p->getExteriorRing()) return;
        parts.push_back(p->getExteriorRing());
        for (int i = 0; i < p->getNumInteriorRings(); ++i) parts.push_back(p->getInteriorRing(i));
        if (rings) rings->insert(rings->end(), 1 + p->getNumInteriorRings(), true);
    };
    // Flattening drops the Z flag, so a line with heights is handled like a flat one.
    switch (wkbFlatten(g->getGeometryType())) {
        case wkbLineString:
            parts.push_back(g->toLineString());
            if (rings) rings->push_back(false);
            break;
        case wkbMultiLineString:
            for (auto* line : *g->toMultiLineString()) {
                parts.push_back(line);
                if (rings) rings->push_back(false);
            }
            break;
        case wkbPolygon:
            polygon(g->toPolygon());
            break;
        case wkbMultiPolygon:
            for (auto* p : *g->toMultiPolygon()) polygon(p);
            break;
        // Other types, such as points, have no parts.
        default:
            break;
    }
    return parts;
}

// Same flat layout as WavyLine and Ring, so the results compare directly; heights are left out.
inline std::vector<double> Xy(const OGRSimpleCurve* c) {
    std::vector<double> xy;
    for (int i = 0; i < c->getNumPoints(); ++i) {
        xy.push_back(c->getX(i));
        xy.push_back(c->getY(i));
    }
    return xy;
}

// Checks x and y of lines and rings only; a null geometry or a point gives false.
inline bool HasNonFinite(OGRGeometry* g) {
    for (OGRSimpleCurve* c : Parts(g)) {
        for (double v : Xy(c)) {
            if (!std::isfinite(v)) return true;
        }
    }
    return false;
}

// Sums over the layers. A file that cannot be opened counts as 0, like an empty one.
inline std::size_t FeatureCount(const std::string& path) {
    GDALDatasetUniquePtr d = Open(path);
    std::size_t n = 0;
    if (d) {
        for (OGRLayer* layer : d->GetLayers()) n += static_cast<std::size_t>(layer->GetFeatureCount());
    }
    return n;
}

// EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; on
// failure the file's text is shown and the test continues.
inline CPLJSONObject Stats(const std::string& path) {
    CPLJSONDocument doc;
    EXPECT_TRUE(doc.Load(path)) << ReadFile(path);
    return doc.GetRoot();
}

// Each search starts again from the beginning, so `from` must not be empty and `to` must not
// contain it, or the loop never ends. Text newly formed by a replacement is replaced too: "aab"
// with "ab" to "b" becomes "b".
inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    return s;
}

}  // namespace lomir::cli_test
