// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "batch.h"
#include "options.h"
#include "report.h"

class GDALDataset;
class OGRSpatialReference;

namespace lomir::cli {

/// Simplifies IN into OUT as the options say; throws Failure on any error, leaving no OUT.
RunReport Run(const Options& options);

// the pieces Run joins

/// Routes GDAL's messages: failures are kept for TakeGdalError on the thread that raised them,
/// warnings go to standard error (the first few of them).
void InstallGdalErrorHandler();
/// The last GDAL failure on this thread, cleared; empty when there was none.
std::string TakeGdalError();

/// The simplification settings for data in `srs` (null: none), and the unit of its errors.
/// `what` names the data in an error message.
Settings MakeSettings(const Options& options, const OGRSpatialReference* srs, const std::string& what,
                      std::string& errorUnit);

/// Simplifies through GDAL, the layers of IN the options select into a new dataset at `path` made
/// by `driver` (empty `path`: nowhere, --dry-run).
void RunGdal(const Options& options, GDALDataset& in, const std::string& inDriver, const std::string& outDriver,
             const std::string& path, RunReport& report, Progress& progress);

/// Fails (exit 1) when --drop-small left no feature of a layer (`what`) with a geometry.
void CheckEmptied(const Options& options, const std::string& what, const Tally& tally);

/// Writes the GPX file at `path` to `result` with every coordinate in its shortest exact form.
void RewriteGpxNumbers(const std::string& path, const std::string& result);

/// Whether IN is a GeoJSON FeatureCollection in a regular file, which RunGeoJson reads.
bool IsGeoJsonFile(const std::string& in);

/// Simplifies the GeoJSON FeatureCollection at `in` (a file, or /vsistdin/) into GeoJSON at `path`
/// (/vsistdout/: standard output; empty: nowhere, --dry-run), copying everything but the
/// simplified coordinates byte for byte.
void RunGeoJson(const Options& options, const std::string& in, const std::string& path, RunReport& report,
                Progress& progress);

}  // namespace lomir::cli
