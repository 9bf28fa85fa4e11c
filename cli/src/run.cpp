// SPDX-License-Identifier: MIT
#include "run.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "output.h"

namespace lomir::cli {

namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsVectorWriter(GDALDriver* driver) {
    // Both capabilities are required: the first alone admits formats GDAL can only read, the
    // second alone raster formats.
    return driver->GetMetadataItem(GDAL_DCAP_VECTOR) && driver->GetMetadataItem(GDAL_DCAP_CREATE);
}

// the driver that writes OUT: --format, or the first writer that claims OUT's extension
std::string OutputDriver(const Options& options) {
    GDALDriverManager* drivers = GetGDALDriverManager();
    if (!options.format.empty()) {
        std::string name = options.format;
        if (Lower(name) == "shapefile") name = "ESRI Shapefile";
        GDALDriver* driver = drivers->GetDriverByName(name.c_str());
        if (!driver || !IsVectorWriter(driver)) {
            throw Failure("--format " + options.format + ": not a vector format GDAL writes (see ogrinfo --formats)",
                          kUsage);
        }
        // Returns the driver's own spelling, not the user's. GDAL looks names up without regard to
        // case, so --format geojson gives "GeoJSON", which Run compares exactly when it chooses
        // the fast path.
        return driver->GetDescription();
    }
    const std::size_t slash = options.out.find_last_of('/');
    const std::size_t dot = options.out.find_last_of('.');
    // A dot before the last slash belongs to a directory: /data.v2/roads has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        throw Failure(options.out + ": no extension to tell the format by; name one with --format", kUsage);
    }
    const std::string extension = Lower(options.out.substr(dot + 1));
    // When several writers claim the extension, the one registered first with GDAL wins.
    for (int i = 0; i < drivers->GetDriverCount(); ++i) {
        GDALDriver* driver = drivers->GetDriver(i);
        if (!IsVectorWriter(driver)) continue;
        const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
        if (!extensions) extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSION);
        if (!extensions) continue;
        // The list takes ownership of the tokens and frees them.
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
    // access knows only the real file system and would refuse a path under /vsi, which VSIStatL
    // has already found through GDAL.
    if (in.rfind("/vsi", 0) != 0 && access(in.c_str(), R_OK) != 0) {
        throw Failure(in + ": cannot be read: " + std::strerror(errno));
    }
}

std::vector<std::string> FilesOf(GDALDataset& dataset, const std::string& path) {
    std::vector<std::string> files;
    // The caller owns the list GDAL returns; TRUE makes the wrapper free it.
    const CPLStringList list(dataset.GetFileList(), TRUE);
    for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
    // The result is never empty, so the comparisons against IN's files in Run have at least the
    // path itself to work on.
    if (files.empty()) files.push_back(path);
    return files;
}

// the files of the dataset OUT replaces: those of a dataset of several files, or OUT alone (a
// single-file dataset is not opened: GDAL would read a GeoJSON whole to open it)
std::vector<std::string> ReplacedFiles(const std::string& out) {
    GDALDriverH driver = GDALIdentifyDriverEx(out.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    // Discards what identification may have raised, so that it does not turn up in a later,
    // unrelated message.
    TakeGdalError();
    const std::string name = driver ? GDALGetDescription(driver) : "";
    if (name == "ESRI Shapefile" || name == "MapInfo File") {
        GDALDatasetUniquePtr dataset(GDALDataset::Open(out.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        TakeGdalError();
        // The names are copied out and the dataset is closed on return, before Commit touches its
        // files. If it does not open, OUT alone is taken as replaced.
        if (dataset) return FilesOf(*dataset, out);
    }
    return {out};
}

GDALDatasetUniquePtr OpenInput(const std::string& in, const std::string& driver) {
    // CSV: the geometry column is the geometry, not an attribute beside it
    CPLStringList openOptions;
    if (driver == "CSV") openOptions.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
    // Clears any older failure first, so that the text added to the message below comes from this
    // open.
    TakeGdalError();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(in.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, openOptions.List(), nullptr));
    if (!dataset) {
        const std::string error = TakeGdalError();
        throw Failure(in + ": cannot be opened" + (error.empty() ? "" : ": " + error));
    }
    return dataset;
}

}  // namespace

// Input, format and driver are checked before the target is made, and the target is committed only
// after the dataset is fully written and the last interrupt check has passed.
RunReport Run(const Options& options) {
    const auto start = std::chrono::steady_clock::now();
    GDALAllRegister();
    InstallGdalErrorHandler();

    CheckInput(options.in);
    const std::string outDriver = OutputDriver(options);
    GDALDriverH identified = GDALIdentifyDriverEx(options.in.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
    TakeGdalError();
    if (!identified) throw Failure(options.in + ": not in a vector format GDAL reads");
    const std::string inDriver = GDALGetDescription(identified);
    // All three conditions are needed: GeoJSON to another format, or GeoJSON that IsGeoJsonFile
    // declines, goes through GDAL.
    const bool fast = inDriver == "GeoJSON" && outDriver == "GeoJSON" && IsGeoJsonFile(options.in);

    GDALDatasetUniquePtr in = fast ? nullptr : OpenInput(options.in, inDriver);
    // On the fast path `in` is null and must not be dereferenced, so IN's single file is listed
    // directly.
    const std::vector<std::string> inputFiles = fast ? std::vector<std::string>{options.in} : FilesOf(*in, options.in);
    OutputTarget target(options.out, options.overwrite, inputFiles);
    std::vector<std::string> replaced;
    struct stat st;
    // lstat looks at a symbolic link itself, so a link whose target is gone still counts as an
    // existing OUT. Without an OUT, the list stays empty and Commit has nothing old to remove.
    if (options.overwrite && lstat(options.out.c_str(), &st) == 0) replaced = ReplacedFiles(options.out);
    for (const std::string& file : replaced) {
        // Each pair is compared, since two datasets can share a side file even when OUT itself is
        // not part of IN; Commit would overwrite or remove that file.
        for (const std::string& input : inputFiles) {
            if (SameFile(file, input)) throw Failure(options.out + ": shares the file " + file + " with IN");
        }
    }

    RunReport report;
    report.in = options.in;
    report.out = options.out;
    report.format = outDriver;
    report.settings = options.Describe();
    Progress progress(!options.quiet && isatty(STDERR_FILENO));
    try {
        if (fast) {
            RunGeoJson(options, target.Path(), report, progress);
        } else {
            RunGdal(options, *in, inDriver, outDriver, target.Path(), report, progress);
        }
    } catch (...) {
        // The bar is cleared before the error leaves, so that its message does not land on the
        // bar's line.
        progress.Done();
        throw;
    }
    progress.Done();
    // The last point at which a signal stops the run here with OUT untouched.
    CheckInterrupted();
    target.Commit(replaced);
    // Taken after Commit, so the time reported includes moving the files into place.
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace lomir::cli
