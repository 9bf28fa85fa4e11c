// SPDX-License-Identifier: MIT
#include "run.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <strings.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.h"
#include "output.h"

namespace lomir::cli {

namespace {

// Carries out one run from the options to a RunReport: finds the formats of IN and OUT, opens IN,
// has RunGeoJson or RunGdal do the conversion, and puts the result in place. Input that cannot be
// read again is first copied to a temporary folder when a FIFO, a second pass or the driver calls
// for it. The checks that keep OUT and --stats off the files of IN come before the conversion, and
// the written names are checked once more before Commit. Failures are thrown, and the folders held
// by local objects are then removed as the stack unwinds.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsVectorWriter(GDALDriver* driver) {
    // Both are needed: a driver that handles vectors but cannot create a dataset is no candidate
    // for OUT.
    return driver->GetMetadataItem(GDAL_DCAP_VECTOR) && driver->GetMetadataItem(GDAL_DCAP_CREATE);
}

// the formats GDAL writes as a stream, which standard output can take
bool StreamsOut(const std::string& driver) {
    for (const char* name : {"GeoJSON", "GeoJSONSeq", "FlatGeobuf", "CSV", "GPX", "KML", "GML", "GeoRSS"}) {
        if (driver == name) return true;
    }
    return false;
}

// the formats GDAL reads from standard input in one pass, without seeking back
bool StreamsIn(const std::string& driver) { return driver == "FlatGeobuf" || driver == "GeoJSONSeq"; }

GDALDriver* WriterNamed(const std::string& format) {
    std::string name = format;
    // The one alias accepted beside GDAL's own driver names.
    if (Lower(name) == "shapefile") name = "ESRI Shapefile";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(name.c_str());
    if (!driver || !IsVectorWriter(driver)) {
        throw Failure("--format " + format + ": not a vector format GDAL writes (see ogrinfo --formats)", kUsage);
    }
    return driver;
}

// the driver that writes OUT: --format, or the first writer that claims OUT's extension; GeoJSON
// on standard output; with --dry-run and no OUT, IN's own format where GDAL writes it
std::string OutputDriver(const Options& options, const std::string& inDriver) {
    GDALDriverManager* drivers = GetGDALDriverManager();
    // GetDescription returns GDAL's own spelling, which the comparisons with names such as "GPX"
    // further on depend on.
    if (!options.format.empty()) return WriterNamed(options.format)->GetDescription();
    if (options.OutToStdout()) return "GeoJSON";
    if (options.out.empty()) {
        GDALDriver* same = drivers->GetDriverByName(inDriver.c_str());
        // Only a dry run without OUT should get here, so the choice decides what is reported and
        // not what a file contains.
        return same && IsVectorWriter(same) ? inDriver : "GeoJSON";
    }
    const std::size_t slash = options.out.find_last_of('/');
    const std::size_t dot = options.out.find_last_of('.');
    // A dot inside a directory name is no extension: in "data.v1/roads" the last dot is at 4,
    // before the slash at 7.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        throw Failure(options.out + ": no extension to tell the format by; name one with --format", kUsage);
    }
    const std::string extension = Lower(options.out.substr(dot + 1));
    // Goes in GDAL's registration order, so of several writers sharing an extension the first
    // wins.
    for (int i = 0; i < drivers->GetDriverCount(); ++i) {
        GDALDriver* driver = drivers->GetDriver(i);
        if (!IsVectorWriter(driver)) continue;
        const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
        // Some drivers give only the single-extension item, so it serves when the list is absent.
        if (!extensions) extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSION);
        if (!extensions) continue;
        // The list object takes over the tokens and frees them.
        const CPLStringList list(CSLTokenizeString(extensions));
        for (int k = 0; k < list.size(); ++k) {
            if (Lower(list[k]) == extension) return driver->GetDescription();
        }
    }
    throw Failure(
        options.out + ": no vector format GDAL writes has the extension ." + extension + "; name one with --format",
        kUsage);
}

// IN exists and can be read (local files; GDAL's virtual paths are left to GDAL)
void CheckInput(const std::string& in) {
    VSIStatBufL st;
    if (VSIStatL(in.c_str(), &st) != 0) throw Failure(in + ": no such file or directory");
    // VSIStatL understands virtual paths as well as local ones, but access knows only local ones.
    if (in.rfind("/vsi", 0) != 0 && access(in.c_str(), R_OK) != 0) {
        throw Failure(in + ": cannot be read: " + std::strerror(errno));
    }
}

// whether IN is a stream that can be read once only: a FIFO or a device
bool IsStream(const std::string& in) {
    struct stat st;
    return in.rfind("/vsi", 0) != 0 && stat(in.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

std::vector<std::string> FilesOf(GDALDataset& dataset, const std::string& path) {
    std::vector<std::string> files;
    // The caller owns the array that GetFileList returns; TRUE hands it to the list object to
    // free.
    const CPLStringList list(dataset.GetFileList(), TRUE);
    for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
    // A driver that lists nothing still leaves the path itself for the later comparisons with IN.
    if (files.empty()) files.push_back(path);
    return files;
}

// the files of the dataset OUT replaces: its own and every side file beside it, with those GDAL
// lists for a dataset of several files (a single-file dataset is not opened: GDAL would read a
// GeoJSON whole to open it)
std::vector<std::string> ReplacedFiles(const std::string& out) {
    std::vector<std::string> files = DatasetFiles(out);
    GDALDriverH driver = GDALIdentifyDriverEx(out.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    TakeGdalError();
    const std::string name = driver ? GDALGetDescription(driver) : "";
    // These two formats spread over several files, so GDAL's own list can add to what DatasetFiles
    // found by name.
    if (name == "ESRI Shapefile" || name == "MapInfo File") {
        GDALDatasetUniquePtr dataset(GDALDataset::Open(out.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        TakeGdalError();
        if (dataset) {
            for (const std::string& file : FilesOf(*dataset, out)) {
                bool known = false;
                // Compares files and not strings, as GDAL may spell the same path differently.
                for (const std::string& f : files) known = known || SameFile(f, file);
                if (!known) files.push_back(file);
            }
        }
    }
    return files;
}

GDALDatasetUniquePtr OpenInput(const Options& options, const std::string& in, const std::string& driver) {
    // CSV: the geometry column is the geometry, not an attribute beside it
    CPLStringList openOptions;
    // Set before the user's options, so that a KEEP_GEOM_COLUMNS given there replaces it.
    if (driver == "CSV") openOptions.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
    for (const std::string& option : options.openOptions) {
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
        const std::size_t equals = option.find('=');
        openOptions.SetNameValue(option.substr(0, equals).c_str(), option.substr(equals + 1).c_str());
    }
    TakeGdalError();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(in.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, openOptions.List(), nullptr));
    if (!dataset) {
        const std::string error = TakeGdalError();
        // Names IN as the user gave it, because `in` may be a temporary copy or /vsistdin/.
        throw Failure(options.in + ": cannot be opened" + (error.empty() ? "" : ": " + error));
    }
    return dataset;
}

std::string TemporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

// copies a stream (standard input through GDAL, or a FIFO) into `path`
void Spool(const std::string& from, const std::string& path, const std::string& what) {
    // GDAL's file layer opens /vsistdin/ and a local FIFO alike.
    VSILFILE* in = VSIFOpenL(from.c_str(), "rb");
    if (!in) throw Failure(what + ": cannot be read");
    // O_EXCL means that the path must not exist yet, and the mode lets only the user read the
    // copy.
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        VSIFCloseL(in);
        throw Failure(what + ": cannot be copied to " + path + ": " + std::strerror(errno));
    }
    std::vector<char> buffer(1 << 20);
    bool failed = false;
    for (;;) {
        CheckInterrupted();
        const std::size_t got = VSIFReadL(buffer.data(), 1, buffer.size(), in);
        if (got == 0) break;
        // write may take only part of the block: if 600 of 1000 bytes go out, the next turn sends
        // the other 400. EINTR repeats the same part.
        for (std::size_t at = 0; at < got && !failed;) {
            const ssize_t put = write(out, buffer.data() + at, got - at);
            if (put < 0 && errno == EINTR) continue;
            failed = put < 0;
            at += put > 0 ? static_cast<std::size_t>(put) : 0;
        }
        if (failed) break;
    }
    // Saved before the closes, which may change errno.
    const std::string reason = std::strerror(errno);
    VSIFCloseL(in);
    close(out);
    if (failed) throw Failure(what + ": cannot be copied to " + path + ": " + reason);
    // A read cut short by a signal can look like the end of the input. Checking again here keeps a
    // partial copy from being converted as if it were whole.
    CheckInterrupted();
}

// The copy gets an extension that fits its driver, because GDAL recognises some formats, such as
// CSV, by name.
std::string SpoolExtension(const std::string& driver) {
    if (driver == "GeoJSON") return ".geojson";
    if (driver == "CSV") return ".csv";
    if (driver == "GPX") return ".gpx";
    if (driver == "FlatGeobuf") return ".fgb";
    if (driver == "GPKG") return ".gpkg";
    if (driver == "GeoJSONSeq") return ".geojsons";
    if (driver == "KML") return ".kml";
    return ".dat";
}

// copies a file to standard output
void CopyToStdout(const std::string& path, const std::string& what) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Failure(what + ": cannot be read back: " + std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        // The signal handlers do not restart system calls, so a read may return early without
        // being at the end.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const ssize_t put = write(STDOUT_FILENO, buffer.data() + at, static_cast<std::size_t>(got - at));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                // Taken before close, which may overwrite errno.
                const std::string reason = std::strerror(errno);
                close(in);
                throw Failure("standard output cannot be written: " + reason);
            }
            at += put;
        }
    }
    close(in);
}

// --stats names neither a file of IN nor one of OUT's
void CheckStats(const Options& options, const std::vector<std::string>& inputFiles,
                const std::vector<std::string>& outFiles) {
    if (options.stats.empty() || options.stats == "-") return;
    for (const std::string& file : inputFiles) {
        if (SameFile(file, options.stats)) {
            throw Failure("--stats " + options.stats + ": is IN (or one of its files); write to another name", kUsage);
        }
    }
    for (const std::string& file : outFiles) {
        // The plain comparison covers an OUT that does not exist yet, for which SameFile is always
        // false.
        if (file == options.stats || SameFile(file, options.stats)) {
            throw Failure("--stats " + options.stats + ": is OUT (or one of its files); write to another name", kUsage);
        }
    }
}

}  // namespace

RunReport Run(const Options& options) {
    const auto start = std::chrono::steady_clock::now();
    GDALAllRegister();
    InstallGdalErrorHandler();

    const bool toStdout = options.OutToStdout();
    // Done before any input is read, so that an unusable OUT does not use up a FIFO first.
    // OutputTarget makes the same check again later.
    if (!toStdout && !options.out.empty()) RefuseSpecialFile(options.out, "OUT");
    std::string in = options.InFromStdin() ? "/vsistdin/" : options.in;
    if (!options.InFromStdin()) CheckInput(in);
    // IN's format, from its first bytes (standard input keeps them for the reader after)
    const bool stream = options.InFromStdin() || IsStream(in);
    // Declared before the dataset, so it is destroyed after it: the input is closed before its
    // copy is removed.
    std::unique_ptr<TemporaryFolder> spool;
    if (stream && !options.InFromStdin()) {
        // a FIFO can be read once: into a file first
        spool = std::make_unique<TemporaryFolder>(TemporaryDirectory(), "lomir-simplify-in", options.in);
        const std::string copy = spool->Data() + "/in";
        Spool(in, copy, options.in);
        in = copy;
    }
    GDALDriverH identified = GDALIdentifyDriverEx(in.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    TakeGdalError();
    if (!identified && stream) {
        // GDAL tells CSV by its name's extension alone: text on standard input is tried as CSV
        if (!spool) {
            spool = std::make_unique<TemporaryFolder>(TemporaryDirectory(), "lomir-simplify-in", "standard input");
            Spool(in, spool->Data() + "/in", "standard input");
        }
        const std::string csv = spool->Data() + "/in.csv";
        // Only the name changes, and the same bytes are then identified a second time.
        if (rename((spool->Data() + "/in").c_str(), csv.c_str()) == 0) in = csv;
        identified = GDALIdentifyDriverEx(in.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
        TakeGdalError();
    }
    if (!identified) throw Failure(options.in + ": not in a vector format GDAL reads");
    const std::string inDriver = GDALGetDescription(identified);
    // Settled before the dataset is opened, so a wrong --format or extension fails early.
    const std::string outDriver = OutputDriver(options, inDriver);
    if (toStdout && !StreamsOut(outDriver)) {
        throw Failure("-: " + outDriver +
                          " cannot be written to standard output (it needs a file it can seek in); "
                          "write it to a file, or write GeoJSON or FlatGeobuf to -",
                      kUsage);
    }
    // One of these options is enough to rule out the fast path, and the run then goes through
    // GDAL.
    const bool gdalOptions = !options.layers.empty() || !options.where.empty() || !options.sql.empty() ||
                             !options.openOptions.empty() || !options.layerOptions.empty() ||
                             !options.datasetOptions.empty() || !options.targetSrs.empty() ||
                             !options.sourceSrs.empty();
    const bool twoPasses = options.keep && options.keep->share;
    // The fast path needs GeoJSON on both sides and none of those options, and it works without a
    // GDAL dataset.
    bool fast = inDriver == "GeoJSON" && outDriver == "GeoJSON" && !gdalOptions && IsGeoJsonFile(in);
    // standard input that must be read twice, or by a GDAL driver that seeks back: into a file
    if (options.InFromStdin() && !spool && (twoPasses || (!fast && !StreamsIn(inDriver)))) {
        spool = std::make_unique<TemporaryFolder>(TemporaryDirectory(), "lomir-simplify-in", "standard input");
        const std::string copy = spool->Data() + "/in" + SpoolExtension(inDriver);
        Spool(in, copy, "standard input");
        in = copy;
        // `in` now names the copy, so the test is repeated on the file that will be read.
        fast = fast && IsGeoJsonFile(in);
    }

    GDALDatasetUniquePtr dataset = fast ? nullptr : OpenInput(options, in, inDriver);
    std::vector<std::string> inputFiles;
    // A stream has no files that OUT could overwrite, so its list stays empty. The dataset is null
    // only when fast is set, so it can be used here.
    if (!stream) inputFiles = fast ? std::vector<std::string>{in} : FilesOf(*dataset, in);

    // If a later step throws, destroying this removes the temporary folder and leaves OUT as it
    // was.
    std::unique_ptr<OutputTarget> target;
    std::unique_ptr<TemporaryFolder> gpxSpool;  // GPX to standard output: written, then rewritten there
    std::vector<std::string> replaced;
    std::string path;
    if (options.dryRun) {
        CheckStats(options, inputFiles, {options.out});
    } else if (toStdout) {
        path = outDriver == "FlatGeobuf" ? "/vsistdout/out.fgb" : "/vsistdout/";
        if (outDriver == "GPX") {
            gpxSpool = std::make_unique<TemporaryFolder>(TemporaryDirectory(), "lomir-simplify-out", "-");
            path = gpxSpool->Data() + "/out.gpx";
        }
        CheckStats(options, inputFiles, {});
    } else {
        // May throw for the reasons its constructor checks, before the files to be replaced are
        // collected.
        target = std::make_unique<OutputTarget>(options.out, options.overwrite, inputFiles);
        struct stat st;
        if (options.overwrite && lstat(options.out.c_str(), &st) == 0) replaced = ReplacedFiles(options.out);
        // Commit unlinks replaced files that the new dataset lacks, so none of them may belong to
        // IN. With IN roads.mif and an existing OUT roads.tab, the .mif counts as a side file of
        // OUT and would be deleted.
        for (const std::string& file : replaced) {
            for (const std::string& input : inputFiles) {
                if (SameFile(file, input)) throw Failure(options.out + ": shares the file " + file + " with IN");
            }
        }
        std::vector<std::string> outFiles = replaced;
        // Added because OUT may not exist yet, in which case `replaced` is empty.
        outFiles.push_back(options.out);
        CheckStats(options, inputFiles, outFiles);
        path = target->Path();
    }

    RunReport report;
    report.in = options.in;
    report.out = options.out;
    report.format = outDriver;
    report.settings = options.Describe();
    report.dryRun = options.dryRun;
    report.share = twoPasses;
    // Escape codes and redrawing make sense only on a terminal, so output redirected to a file
    // gets no bar.
    Progress progress(!options.quiet && isatty(STDERR_FILENO));
    try {
        if (fast) {
            RunGeoJson(options, in, path, report, progress);
        } else {
            RunGdal(options, *dataset, inDriver, outDriver, path, report, progress);
        }
    } catch (...) {
        // Clears the bar before the error travels on, so that a message does not land on the same
        // line.
        progress.Done();
        throw;
    }
    progress.Done();
    // Catches a signal that came after the last check inside the conversion, while nothing has
    // been moved yet.
    CheckInterrupted();
    if (gpxSpool) CopyToStdout(path, "-");
    if (target) {
        // --stats must not land on a file the driver wrote
        std::string directory, name;
        SplitPath(options.out, directory, name);
        std::vector<std::string> written;
        // The side files are known only now. They are listed under the paths they are about to
        // get, since most may not exist there yet.
        for (const std::string& file : target->Written()) written.push_back(directory + "/" + file);
        CheckStats(options, {}, written);
        // The last step that can refuse the output; the report is completed only after it
        // succeeds.
        target->Commit(replaced);
    }
    // Measured after Commit, so the time covers copying the input and moving the result as well.
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.WarnAboutData();
    return report;
}

}  // namespace lomir::cli
