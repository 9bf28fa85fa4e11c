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

/// Simplifies through GDAL, every layer of IN into a new dataset at `path` made by `driver`.
void RunGdal(const Options& options, GDALDataset& in, const std::string& inDriver, const std::string& outDriver,
             const std::string& path, RunReport& report, Progress& progress);

/// Whether IN is a GeoJSON FeatureCollection in a regular file, which RunGeoJson reads.
bool IsGeoJsonFile(const std::string& in);

/// Simplifies a GeoJSON FeatureCollection into GeoJSON at `path`, copying everything but the
/// simplified coordinates byte for byte.
void RunGeoJson(const Options& options, const std::string& path, RunReport& report, Progress& progress);

}  // namespace lomir::cli
