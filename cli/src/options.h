// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "algorithms.h"

namespace lomir::cli {

/// A distance from the command line: a bare number in the data's units, or metres (25m, 2km).
struct Distance {
    double value = 0.0;
    bool metres = false;
};

/// --keep: a number of points per feature, or a share of the file's removable vertices.
struct Keep {
    bool share = false;
    unsigned count = 0;    ///< points per feature (share false)
    double percent = 0.0;  ///< 0 to 100 (share true): of the vertices beyond each part's floor
};

/// Everything the command line says.
struct Options {
    std::string in;                   ///< "-" (or /vsistdin/): standard input
    std::string out;                  ///< "-" (or /vsistdout/): standard output; empty with --dry-run alone
    std::string format;               ///< GDAL driver name; empty: from OUT's extension
    std::vector<std::string> layers;  ///< --layer: the layers of IN to read; empty: every one
    std::string where;                ///< -where: an attribute filter on every layer read
    std::string sql;                  ///< -sql: a statement whose result is the one layer read
    std::vector<std::string> openOptions, layerOptions, datasetOptions;  ///< -oo, -lco, -dsco
    std::string targetSrs;  ///< -t_srs: reproject to it first, and simplify there
    std::string sourceSrs;  ///< -s_srs: IN's spatial reference, in place of the one it states (or lacks)
    const Algorithm* algorithm = nullptr;
    std::optional<Distance> tolerance, minTolerance, maxTolerance;
    std::optional<unsigned> lookAhead, repeat, n;
    std::optional<Keep> keep;
    unsigned dimensions = 2;
    bool preserveTopology = false;
    bool dropSmall = false;
    bool overwrite = false;
    bool quiet = false;
    bool noWarnings = false;
    bool dryRun = false;
    unsigned threads = 1;
    std::string stats;  ///< --stats FILE.json; empty: none

    bool help = false;
    bool version = false;

    /// whether IN is standard input, OUT standard output
    bool InFromStdin() const;
    bool OutToStdout() const;
    /// whether any distance is given in metres
    bool UsesMetres() const;
    /// the command line's settings of the algorithm, as text for the summary ("tolerance 25m")
    std::string Describe() const;
};

/// Reads the command line; throws UsageError on anything wrong with it.
Options ParseOptions(const std::vector<std::string>& arguments);

/// The text of --help.
std::string HelpText();

}  // namespace lomir::cli
